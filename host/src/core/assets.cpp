/*
 * Unpacks the page pack into a table of brotli-compressed entries and answers page requests from
 * it. from_pack checks the "RVPACK01" header and reads a 32-bit count, then one row per file: a
 * length-prefixed path followed by 64-bit offset, compressed size and unpacked size. Offsets count
 * from the first byte after the last row. Entries hold spans into the pack rather than copies, so
 * the pack must outlive the table. serve turns a request path into candidate names and
 * decompresses the first one that reads; read decompresses again on every call.
 */
#include "core/assets.h"

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <cstring>

namespace rivori::core {

namespace {

// Copies the value's raw bytes in host byte order; memcpy also avoids an unaligned read. On too
// few bytes it answers false and leaves the span untouched.
template <typename T>
bool take(std::span<const uint8_t>& in, T& out) {
    if (in.size() < sizeof(T)) return false;
    std::memcpy(&out, in.data(), sizeof(T));
    in = in.subspan(sizeof(T));
    return true;
}

// -1 marks a non-hex character, and percent_decode then keeps that escape as it is.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

Result<AssetTable> AssetTable::from_pack(std::span<const uint8_t> pack) {
    constexpr std::string_view magic = "RVPACK01";
    if (pack.size() < magic.size() || std::memcmp(pack.data(), magic.data(), magic.size()) != 0)
        return Error{ErrorKind::invalid_argument, "page pack: bad header"};
    auto in = pack.subspan(magic.size());
    uint32_t count = 0;
    if (!take(in, count)) return Error{ErrorKind::invalid_argument, "page pack: truncated"};

    struct Row {
        std::string path;
        uint64_t offset, size, raw;
    };
    std::vector<Row> rows;
    rows.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t len = 0;
        Row row{};
        // The length is checked against the remaining bytes before the path is copied, so a short
        // pack is refused instead of read past its end.
        if (!take(in, len) || in.size() < len) return Error{ErrorKind::invalid_argument, "page pack: truncated"};
        row.path.assign(reinterpret_cast<const char*>(in.data()), len);
        in = in.subspan(len);
        if (!take(in, row.offset) || !take(in, row.size) || !take(in, row.raw))
            return Error{ErrorKind::invalid_argument, "page pack: truncated"};
        rows.push_back(std::move(row));
    }
    AssetTable table;
    for (auto& row : rows) {
        // The offset is checked first, so the subtraction cannot wrap and offset + size is never
        // computed. Example: with 100 bytes left, offset 10 and size 95 gives 95 > 90, so the
        // entry is refused.
        if (row.offset > in.size() || row.size > in.size() - row.offset)
            return Error{ErrorKind::invalid_argument, "page pack: entry out of range: " + row.path};
        table.add(std::move(row.path), in.subspan(row.offset, row.size), row.raw);
    }
    return table;
}

void AssetTable::add(std::string path, std::span<const uint8_t> compressed, uint64_t raw_size) {
    // A repeated path replaces the earlier entry, so the last row with that path wins.
    m_entries[std::move(path)] = AssetEntry{compressed, raw_size};
}

bool AssetTable::contains(std::string_view path) const { return m_entries.find(path) != m_entries.end(); }

std::optional<std::string> AssetTable::read(std::string_view path) const {
    auto it = m_entries.find(path);
    if (it == m_entries.end()) return std::nullopt;
    // The output is sized from raw_size. If raw_size is too small, decoding does not succeed; if
    // it is too large, the size check fails. Either way the entry counts as damaged.
    std::string out(it->second.raw_size, '\0');
    size_t size = out.size();
    auto rc = BrotliDecoderDecompress(it->second.compressed.size(), it->second.compressed.data(), &size,
                                      reinterpret_cast<uint8_t*>(out.data()));
    if (rc != BROTLI_DECODER_RESULT_SUCCESS || size != out.size()) return std::nullopt;
    return out;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // An escape needs two characters after the '%': "%41" becomes "A", while "%4" at the end
        // and "%zz" are copied unchanged. This is a single pass, so "%2541" becomes "%41", not
        // "A".
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string content_type_for(std::string_view path) {
    // Suffixes are matched case-sensitively and the first match wins, so "A.HTML" falls through to
    // application/octet-stream.
    static const std::pair<std::string_view, std::string_view> types[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json; charset=utf-8"},
        {".txt", "text/plain; charset=utf-8"},
        {".mp3", "audio/mpeg"},
        {".webp", "image/webp"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".wasm", "application/wasm"},
        {".gz", "application/gzip"},
    };
    for (const auto& [ext, type] : types)
        if (ends_with(path, ext)) return std::string(type);
    return "application/octet-stream";
}

const std::string& content_security_policy() {
    // Built once from the text in csp.inc on the first call; later calls return the same string.
    static const std::string policy =
#include "csp.inc"
        ;
    return policy;
}

ServedFile serve(const AssetTable& table, std::string_view request_path) {
    std::string_view raw = request_path;
    // The query and fragment are cut before decoding, so an encoded "%3F" stays part of the path.
    if (auto q = raw.find_first_of("?#"); q != std::string_view::npos) raw = raw.substr(0, q);
    // Only one trailing slash is removed: "/docs/" gives "/docs", then "/docs.html" and
    // "/docs/index.html". "/" becomes empty and so "/index.html".
    if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
    std::string path = percent_decode(raw);
    if (path.empty()) path = "/index.html";
    else if (path.front() != '/') path.insert(path.begin(), '/');

    // Because "/index.html" is the last candidate, any unknown path is answered with the index
    // page; a 404 comes only when the index is missing or damaged too.
    const std::string candidates[] = {path, path + ".html", path + "/index.html", "/index.html"};
    ServedFile served;
    for (const auto& candidate : candidates) {
        if (!table.contains(candidate)) continue;
        auto body = table.read(candidate);
        // A damaged entry does not stop the search; the next candidate is tried.
        if (!body) continue;
        served.path = candidate;
        served.body = std::move(*body);
        break;
    }
    if (served.path.empty()) {
        served.status = 404;
        served.content_type = "text/plain; charset=utf-8";
        served.body = "not found";
    } else {
        served.content_type = content_type_for(served.path);
    }
    served.headers.emplace_back("Content-Type", served.content_type);
    served.headers.emplace_back("Cache-Control", "no-cache");
    served.headers.emplace_back("X-Content-Type-Options", "nosniff");
    // Only HTML answers carry the policy header, since the policy governs what a loaded page may
    // do.
    if (served.content_type.starts_with("text/html"))
        served.headers.emplace_back("Content-Security-Policy", content_security_policy());
    return served;
}

std::string brotli_compress(std::string_view raw, int quality) {
    // If the bound is reported as 0, raw.size() + 1024 is used instead. After compression size
    // holds the real length; a failure returns an empty string.
    size_t size = BrotliEncoderMaxCompressedSize(raw.size());
    if (size == 0) size = raw.size() + 1024;
    std::string out(size, '\0');
    if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                               reinterpret_cast<const uint8_t*>(raw.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data())))
        return {};
    out.resize(size);
    return out;
}

}  // namespace rivori::core
