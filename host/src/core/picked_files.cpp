/*
 * Hands out one-time tokens for picked paths and opens the granted file. The grant map is guarded
 * by a mutex. grant drops expired entries and evicts the oldest so the map stays below capacity
 * before it adds a new one. take removes the entry whether or not it has expired. token_in accepts
 * only the 32 lower-case hex form that random_token produces. open_picked_file judges the open
 * descriptor, not the name.
 */
#include "core/picked_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "core/random_token.h"

namespace rivori::core {

std::string PickedFiles::grant(const std::filesystem::path& path, Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    // Expired grants go first, so the eviction below only removes live ones.
    std::erase_if(m_grants, [&](const auto& entry) { return now - entry.second.at > m_lifetime; });
    // The map is trimmed to below capacity before the insert, so it never holds more than capacity
    // grants.
    while (m_grants.size() >= m_capacity) {
        auto oldest = std::min_element(m_grants.begin(), m_grants.end(),
                                       [](const auto& a, const auto& b) { return a.second.at < b.second.at; });
        m_grants.erase(oldest);
    }
    std::string token = random_token();
    m_grants[token] = Grant{path, now};
    return token;
}

std::optional<std::filesystem::path> PickedFiles::take(std::string_view token, Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    auto it = m_grants.find(token);
    if (it == m_grants.end()) return std::nullopt;
    Grant grant = std::move(it->second);
    // The entry is erased before the lifetime check, so an expired token is spent as well.
    m_grants.erase(it);
    if (now - grant.at > m_lifetime) return std::nullopt;
    return grant.path;
}

std::string_view PickedFiles::token_in(std::string_view request_path) {
    if (!request_path.starts_with(k_prefix)) return {};
    std::string_view token = request_path.substr(k_prefix.size());
    // Only exactly 32 characters of 0-9 or a-f pass; upper-case hex or any other length gives an
    // empty view.
    if (token.size() != 32) return {};
    if (!std::all_of(token.begin(), token.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
        return {};
    return token;
}

OpenedPick open_picked_file(const std::filesystem::path& path, std::uint64_t limit) {
    OpenedPick out;
    // O_NONBLOCK keeps the open of a named pipe from waiting for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        out.refused = PickedRefusal::unreadable;
        return out;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        out.refused = PickedRefusal::not_a_file;
    } else if (static_cast<std::uint64_t>(info.st_size) > limit) {
        out.refused = PickedRefusal::too_large;
    } else if (const int flags = ::fcntl(fd, F_GETFL); flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        out.refused = PickedRefusal::unreadable;
    }
    // On any refusal the descriptor is closed here; only a success hands it to the caller.
    if (out.refused) {
        ::close(fd);
        return out;
    }
    out.fd = fd;
    out.size = static_cast<std::uint64_t>(info.st_size);
    return out;
}

}  // namespace rivori::core
