// The page's files, built into the program as one brotli-compressed pack, and
// the rules for answering the page's requests from it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace rivori::core {

/** One file of the pack: compressed bytes and the size they unpack to. */
struct AssetEntry {
    std::span<const uint8_t> compressed;
    uint64_t raw_size = 0;
};

/** A read-only table of page files keyed by "/path". */
class AssetTable {
public:
    /** Reads a pack made by rivori-pack; the bytes must outlive the table. */
    static Result<AssetTable> from_pack(std::span<const uint8_t> pack);

    /** Adds an entry (tests build small tables this way). */
    void add(std::string path, std::span<const uint8_t> compressed, uint64_t raw_size);
    bool contains(std::string_view path) const;
    /** Decompressed bytes of a file, or nothing when absent or damaged. */
    std::optional<std::string> read(std::string_view path) const;
    size_t size() const { return m_entries.size(); }

private:
    std::map<std::string, AssetEntry, std::less<>> m_entries;
};

/** What the page gets back for one request. */
struct ServedFile {
    int status = 200;
    std::string path;  // the table entry that answered
    std::string content_type;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // includes Content-Type
};

/**
 * Answers a request path: strip one trailing "/", percent-decode, empty means
 * "index.html"; then the path, path + ".html", path + "/index.html" and finally
 * "index.html". HTML answers carry the content security policy.
 */
ServedFile serve(const AssetTable& table, std::string_view request_path);

/** Content type by file name extension. */
std::string content_type_for(std::string_view path);

/** The page's content security policy, one header value. */
const std::string& content_security_policy();

/** Percent-decodes; malformed escapes are kept as they are. */
std::string percent_decode(std::string_view text);

/** Compresses with brotli (used by tests and tools). */
std::string brotli_compress(std::string_view raw, int quality = 5);

}  // namespace rivori::core
