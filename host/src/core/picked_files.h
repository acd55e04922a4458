// Files the user chose in the file dialog for the page to read. The page never
// names a path itself: it gets a one-time, unguessable address for the file
// the user picked, and the address is good for that one file only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace rivori::core {

class PickedFiles {
public:
    using Clock = std::chrono::steady_clock;

    /** The address prefix under the app's origin ("picked/<token>"). */
    static constexpr std::string_view k_prefix = "/picked/";

    explicit PickedFiles(std::chrono::seconds lifetime = std::chrono::minutes(10), std::size_t capacity = 8)
        : m_lifetime(lifetime), m_capacity(capacity) {}

    /** A fresh token for `path`; the oldest grants make room when too many wait. */
    std::string grant(const std::filesystem::path& path, Clock::time_point now = Clock::now());

    /** The path granted to `token`, once: a second take, or one after the lifetime, finds nothing. */
    std::optional<std::filesystem::path> take(std::string_view token, Clock::time_point now = Clock::now());

    /** The token in a request path such as "/picked/abc", or an empty view when the path is not one. */
    static std::string_view token_in(std::string_view request_path);

private:
    struct Grant {
        std::filesystem::path path;
        Clock::time_point at;
    };
    std::chrono::seconds m_lifetime;
    std::size_t m_capacity;
    std::mutex m_mutex;
    std::map<std::string, Grant, std::less<>> m_grants;
};

/** The largest file the page may read (speech packs are some tens of megabytes). */
inline constexpr std::uint64_t k_picked_size_limit = std::uint64_t{200} << 20;

/** Why a picked file is not served. */
enum class PickedRefusal { unreadable, not_a_file, too_large };

/** A picked file opened for reading: its descriptor (the caller closes it) and size, or why not. */
struct OpenedPick {
    int fd = -1;
    std::uint64_t size = 0;
    std::optional<PickedRefusal> refused;
};

/**
 * Opens a picked file for reading without waiting for a writer (a named pipe answers at
 * once instead of hanging) and keeps it only when it is a regular file of at most
 * `limit` bytes. The descriptor is checked, not the name, so a file swapped after the
 * check is never the one read. May block on a hung mount: call it off the window's thread.
 */
OpenedPick open_picked_file(const std::filesystem::path& path, std::uint64_t limit = k_picked_size_limit);

}  // namespace rivori::core
