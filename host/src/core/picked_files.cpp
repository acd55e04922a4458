#include "core/picked_files.h"

#include <algorithm>

#include "core/random_token.h"

namespace rivori::core {

std::string PickedFiles::grant(const std::filesystem::path& path, Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_grants, [&](const auto& entry) { return now - entry.second.at > m_lifetime; });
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
    m_grants.erase(it);
    if (now - grant.at > m_lifetime) return std::nullopt;
    return grant.path;
}

std::string_view PickedFiles::token_in(std::string_view request_path) {
    if (!request_path.starts_with(k_prefix)) return {};
    std::string_view token = request_path.substr(k_prefix.size());
    if (token.size() != 32) return {};
    if (!std::all_of(token.begin(), token.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
        return {};
    return token;
}

}  // namespace rivori::core
