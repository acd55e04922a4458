/*
 * Checks that serve() resolves request paths through its fallback steps to an entry of an
 * AssetTable, answers the decompressed bytes, and attaches headers. Fixture fills a table with
 * texts compressed by brotli_compress, as a pack would hold them, and each Serving test sends
 * requests against it. The Pack test writes the pack layout byte by byte and reads it back through
 * AssetTable::from_pack, then checks that a cut or foreign buffer is refused.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/assets.h"

using namespace rivori::core;

namespace {

/** A small table of real brotli entries, as the pack would hold them. */
struct Fixture {
    // Owns the compressed bytes. The table is handed only a pointer and a length into each string,
    // so these strings must stay where they are for as long as the table is used.
    std::vector<std::string> blobs;
    AssetTable table;

    // Compresses the text, keeps the result in blobs, and registers the path with the compressed
    // view and the original length, which the table receives as its third argument.
    void add(const std::string& path, const std::string& text) {
        blobs.push_back(brotli_compress(text));
        const auto& blob = blobs.back();
        table.add(path, {reinterpret_cast<const uint8_t*>(blob.data()), blob.size()}, text.size());
    }

    Fixture() {
        // Reserving room for sixteen keeps the vector from reallocating during the ten adds below.
        // Without it, the short strings would move and the pointers already given to the table
        // would no longer point at their bytes.
        blobs.reserve(16);
        add("/index.html", "<!doctype html><title>RIVORI</title>");
        add("/widgets/notes.js", "const Notes = {};");
        add("/lang/nl.json", "{}");
        add("/about.html", "about");
        add("/docs/index.html", "docs");
        add("/voice/nl/klok/h9.mp3", "ID3");
        add("/img/cover en.webp", "RIFF");
        add("/img/logo.png", "PNG");
        add("/style.css", "body{}");
        add("/LICENSE.txt", "licence");
    }
};

}  // namespace

// Every request must answer 200. The expected entries trace the fallbacks: "" and "/" give
// "/index.html", and a trailing slash or missing leading slash is ignored. "%2F" and "%20" are
// decoded, and "?x=1" is dropped. "/about" finds "/about.html" and "/docs" finds
// "/docs/index.html". An unknown path or the undecodable "%zz" falls back to "/index.html".
TEST(Serving, RequestPathsResolveByTheFallbackSteps) {
    Fixture f;
    struct Case {
        const char* request;
        const char* served;
        const char* type;
    } cases[] = {
        {"", "/index.html", "text/html; charset=utf-8"},
        {"/", "/index.html", "text/html; charset=utf-8"},
        {"/widgets/notes.js", "/widgets/notes.js", "text/javascript; charset=utf-8"},
        {"/widgets/notes.js/", "/widgets/notes.js", "text/javascript; charset=utf-8"},
        {"widgets/notes.js", "/widgets/notes.js", "text/javascript; charset=utf-8"},
        {"/widgets%2Fnotes.js", "/widgets/notes.js", "text/javascript; charset=utf-8"},
        {"/img/cover%20en.webp", "/img/cover en.webp", "image/webp"},
        {"/about", "/about.html", "text/html; charset=utf-8"},
        {"/docs", "/docs/index.html", "text/html; charset=utf-8"},
        {"/docs/", "/docs/index.html", "text/html; charset=utf-8"},
        {"/no/such/file.js", "/index.html", "text/html; charset=utf-8"},
        {"/lang/nl.json?x=1", "/lang/nl.json", "application/json; charset=utf-8"},
        {"/voice/nl/klok/h9.mp3", "/voice/nl/klok/h9.mp3", "audio/mpeg"},
        {"/img/logo.png", "/img/logo.png", "image/png"},
        {"/style.css", "/style.css", "text/css; charset=utf-8"},
        {"/LICENSE.txt", "/LICENSE.txt", "text/plain; charset=utf-8"},
        {"/%zz", "/index.html", "text/html; charset=utf-8"},
    };
    for (const auto& c : cases) {
        auto served = serve(f.table, c.request);
        EXPECT_EQ(served.status, 200) << c.request;
        EXPECT_EQ(served.path, c.served) << c.request;
        EXPECT_EQ(served.content_type, c.type) << c.request;
    }
}

// The body is the original text, not the stored brotli bytes, both for a direct path and for "/"
// resolved to the index.
TEST(Serving, AnswersTheDecompressedBytes) {
    Fixture f;
    EXPECT_EQ(serve(f.table, "/widgets/notes.js").body, "const Notes = {};");
    EXPECT_EQ(serve(f.table, "/").body, "<!doctype html><title>RIVORI</title>");
}

// The Content-Security-Policy header appears only on HTML answers, including "/about" reached by
// the ".html" fallback, and its value must equal content_security_policy(). The two find checks
// pin directives the pages depend on.
TEST(Serving, OnlyHtmlAnswersCarryTheSecurityPolicy) {
    Fixture f;
    auto has_policy = [](const ServedFile& s) {
        for (const auto& [name, value] : s.headers)
            if (name == "Content-Security-Policy") return value == content_security_policy();
        return false;
    };
    EXPECT_TRUE(has_policy(serve(f.table, "/")));
    EXPECT_TRUE(has_policy(serve(f.table, "/about")));
    EXPECT_FALSE(has_policy(serve(f.table, "/widgets/notes.js")));
    EXPECT_FALSE(has_policy(serve(f.table, "/lang/nl.json")));
    EXPECT_NE(content_security_policy().find("default-src 'self'"), std::string::npos);
    EXPECT_NE(content_security_policy().find("script-src 'self' 'wasm-unsafe-eval' 'unsafe-eval' blob:"), std::string::npos);
}

TEST(Serving, ContentTypeIsAlsoAHeader) {
    Fixture f;
    auto served = serve(f.table, "/lang/nl.json");
    bool found = false;
    // The header value must match the content_type field exactly, so the two cannot drift apart.
    for (const auto& [name, value] : served.headers) found |= name == "Content-Type" && value == served.content_type;
    EXPECT_TRUE(found);
}

// With no "/index.html" to fall back to, even "/" answers 404 rather than 200.
TEST(Serving, AnEmptyTableAnswersNotFound) {
    AssetTable empty;
    EXPECT_EQ(serve(empty, "/").status, 404);
}

TEST(Pack, ARoundTripThroughThePackFormatKeepsEveryFile) {
    // Build a pack by hand in the documented layout.
    const std::string a = "hello", b = std::string(5000, 'x');
    const std::string ca = brotli_compress(a), cb = brotli_compress(b);
    // Layout as written here: the 8-byte magic, a 32-bit entry count, then per entry a 32-bit path
    // length, the path, and 64-bit offset, compressed size and original size. The compressed blobs
    // follow back to back. Offsets count from the first blob, so "/b" starts at ca.size().
    std::string pack = "RVPACK01";
    // Integers are appended in the host's byte order by copying their bytes.
    auto put32 = [&](uint32_t v) { pack.append(reinterpret_cast<const char*>(&v), 4); };
    auto put64 = [&](uint64_t v) { pack.append(reinterpret_cast<const char*>(&v), 8); };
    put32(2);
    put32(2); pack += "/a"; put64(0); put64(ca.size()); put64(a.size());
    put32(2); pack += "/b"; put64(ca.size()); put64(cb.size()); put64(b.size());
    pack += ca + cb;
    auto table = AssetTable::from_pack({reinterpret_cast<const uint8_t*>(pack.data()), pack.size()});
    ASSERT_TRUE(table.ok());
    EXPECT_EQ(table->size(), 2u);
    EXPECT_EQ(table->read("/a"), a);
    EXPECT_EQ(table->read("/b"), b);

    // Dropping three bytes cuts into the last blob, so from_pack must fail rather than answer a
    // short "/b". A buffer without the magic fails too.
    auto truncated = AssetTable::from_pack({reinterpret_cast<const uint8_t*>(pack.data()), pack.size() - 3});
    EXPECT_FALSE(truncated.ok());
    auto bad = AssetTable::from_pack({reinterpret_cast<const uint8_t*>("NOTAPACK"), 8});
    EXPECT_FALSE(bad.ok());
}
