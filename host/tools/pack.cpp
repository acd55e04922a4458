// rivori-pack UI_DIR OUT [ROOT...]: compresses every file below UI_DIR, and below
// each further ROOT (build output such as the voice clips), with brotli into one
// blob that the program links in. Paths are relative to their root; where two
// roots hold the same path, the earlier root wins, so a file kept in ui/ replaces
// a generated one. Layout (little endian):
//   "RVPACK01" u32 count, then per entry: u32 path length, path, u64 offset,
//   u64 compressed size, u64 raw size; then the compressed bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/assets.h"

namespace fs = std::filesystem;

namespace {

struct Entry {
    std::string path;
    std::string raw;
    std::string packed;
};

bool already_compressed(const fs::path& p) {
    static const char* kinds[] = {".mp3", ".webp", ".png", ".gz", ".jpg", ".wasm.gz"};
    auto ext = p.extension().string();
    return std::any_of(std::begin(kinds), std::end(kinds), [&](const char* k) { return ext == k; });
}

template <typename T>
void put(std::string& out, T value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: rivori-pack UI_DIR OUT [ROOT...]\n";
        return 2;
    }
    try {
        std::vector<fs::path> roots{argv[1]};
        for (int i = 3; i < argc; ++i) roots.emplace_back(argv[i]);
        std::vector<Entry> entries;
        std::set<std::string> seen;
        for (const auto& root : roots) {
            if (!fs::is_directory(root)) throw std::runtime_error("not a folder: " + root.string());
            for (const auto& item : fs::recursive_directory_iterator(root)) {
                if (!item.is_regular_file()) continue;
                auto rel = fs::relative(item.path(), root).generic_string();
                if (rel.empty() || rel.front() == '.' || rel.find("/.") != std::string::npos) continue;
                if (!seen.insert(rel).second) continue;
                std::ifstream in(item.path(), std::ios::binary);
                std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                entries.push_back({"/" + rel, std::move(raw), {}});
            }
        }
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });

        // Text compresses well and is read often; media is already compressed.
        std::vector<std::thread> workers;
        const unsigned n = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned w = 0; w < n; ++w) {
            workers.emplace_back([&, w] {
                for (size_t i = w; i < entries.size(); i += n) {
                    auto& e = entries[i];
                    const bool media = already_compressed(e.path);
                    const int quality = media ? 1 : (e.raw.size() > 1'000'000 ? 9 : 11);
                    e.packed = rivori::core::brotli_compress(e.raw, quality);
                    if (e.packed.empty() && !e.raw.empty()) throw std::runtime_error("brotli failed: " + e.path);
                }
            });
        }
        for (auto& t : workers) t.join();

        std::string head = "RVPACK01";
        put<uint32_t>(head, static_cast<uint32_t>(entries.size()));
        uint64_t offset = 0;
        for (const auto& e : entries) {
            put<uint32_t>(head, static_cast<uint32_t>(e.path.size()));
            head += e.path;
            put<uint64_t>(head, offset);
            put<uint64_t>(head, e.packed.size());
            put<uint64_t>(head, e.raw.size());
            offset += e.packed.size();
        }
        const fs::path out_path = argv[2];
        const fs::path tmp = out_path.string() + ".tmp";
        {
            std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
            out.write(head.data(), static_cast<std::streamsize>(head.size()));
            for (const auto& e : entries) out.write(e.packed.data(), static_cast<std::streamsize>(e.packed.size()));
            if (!out) throw std::runtime_error("cannot write " + tmp.string());
        }
        fs::rename(tmp, out_path);
        std::cout << "packed " << entries.size() << " files\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "rivori-pack: " << e.what() << "\n";
        return 1;
    }
}
