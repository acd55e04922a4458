// rivori-pack run on small folders: the files of every root end up in one table
// under their paths, an earlier root's file wins over a later one's, and hidden
// files (the voice generator's stamps) stay out.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/assets.h"

using namespace rivori::core;
namespace fs = std::filesystem;

namespace {

// Creates the parent folders first so that a nested asset path can be written in one call. Binary
// mode keeps the bytes exactly as given.
void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Reads the whole file byte for byte through stream iterators, with no newline translation, so the
// pack can be parsed as raw bytes.
std::string read_all(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

#ifdef _WIN32
// Discards the tool's output and errors so that only its exit status reaches the test.
constexpr const char* k_quiet = " >NUL 2>&1";
#else
constexpr const char* k_quiet = " >/dev/null 2>&1";
#endif

// Runs the RIVORI_PACK command through the shell and returns std::system's status, where 0 means
// success.
int pack(const std::string& args) {
    return std::system((std::string(RIVORI_PACK) + " " + args + k_quiet).c_str());
}

class PackTest : public ::testing::Test {
protected:
    // The process id in the folder name keeps test processes that run at the same time apart.
    // TearDown removes the folder after each test.
    fs::path dir = fs::temp_directory_path() / ("rivori-pack-test-" + std::to_string(::getpid()));
    void TearDown() override { fs::remove_all(dir); }
};

// The arguments are the first root, then the output file, then further roots. ui's abc.mp3 shadows
// the one under voices, and .stamps is left out, so the table holds 3 entries.
TEST_F(PackTest, files_of_every_root_are_packed_and_the_earlier_root_wins) {
    write(dir / "ui/index.html", "<!doctype html>");
    write(dir / "ui/voice/nl/abc.mp3", "recorded by hand");
    write(dir / "voices/voice/nl/abc.mp3", "synthesised");
    write(dir / "voices/voice/nl/klok/h9.mp3", "negen uur");
    write(dir / "voices/.stamps/nl.json", "{}");
    const auto out = dir / "ui.pack";
    ASSERT_EQ(pack((dir / "ui").string() + " " + out.string() + " " + (dir / "voices").string()), 0);

    const auto bytes = read_all(out);
    auto table = AssetTable::from_pack({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    ASSERT_TRUE(table.ok());
    EXPECT_EQ(table.value().size(), 3u);
    EXPECT_EQ(table.value().read("/index.html"), "<!doctype html>");
    EXPECT_EQ(table.value().read("/voice/nl/abc.mp3"), "recorded by hand");
    EXPECT_EQ(table.value().read("/voice/nl/klok/h9.mp3"), "negen uur");
    EXPECT_FALSE(table.value().contains("/.stamps/nl.json"));
}

// The voices root is never created, so the tool must exit nonzero and leave no ui.pack behind.
TEST_F(PackTest, a_missing_root_fails_instead_of_packing_without_it) {
    write(dir / "ui/index.html", "<!doctype html>");
    EXPECT_NE(pack((dir / "ui").string() + " " + (dir / "ui.pack").string() + " " + (dir / "voices").string()), 0);
    EXPECT_FALSE(fs::exists(dir / "ui.pack"));
}

}  // namespace
