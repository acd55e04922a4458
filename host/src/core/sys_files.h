// Read-only access to the kernel's /proc and /sys views, rooted at a folder so
// the readers can run against a small tree of sample files as well as "/".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rivori::core {

/** The files the system sampler reads; paths are absolute as on the running system ("/proc/stat"). */
class SystemFiles {
public:
    virtual ~SystemFiles() = default;
    /** The whole content of a file, or nothing when it is missing or cannot be read. */
    virtual std::optional<std::string> read(const std::string& path) const = 0;
    /** The entry names of a folder, sorted; empty when it is missing. */
    virtual std::vector<std::string> list(const std::string& path) const = 0;
    /** Whether anything exists at the path (following links). */
    virtual bool exists(const std::string& path) const = 0;
    /** The path with every link resolved, still as a system path; nothing when it leads nowhere. */
    virtual std::optional<std::string> resolve(const std::string& path) const = 0;
};

/** SystemFiles served from a folder: "/" for the running system, or a tree of sample files. */
class FolderFiles : public SystemFiles {
public:
    explicit FolderFiles(std::filesystem::path root = "/");
    std::optional<std::string> read(const std::string& path) const override;
    std::vector<std::string> list(const std::string& path) const override;
    bool exists(const std::string& path) const override;
    std::optional<std::string> resolve(const std::string& path) const override;

private:
    std::filesystem::path host_path(const std::string& path) const;
    std::filesystem::path m_root;
};

/** The text with white space removed at both ends. */
std::string_view trim(std::string_view text);

/** The first line of a file's content, trimmed ("" when there is none). */
std::string first_line(const std::optional<std::string>& content);

/** Bytes as UTF-8 text: every byte sequence that is not valid UTF-8 becomes U+FFFD. */
std::string to_valid_utf8(std::string_view bytes);

/** The white-space separated words of a line. */
std::vector<std::string_view> split_words(std::string_view line);

/** A whole unsigned decimal number, or nothing when the text is anything else. */
std::optional<unsigned long long> parse_unsigned(std::string_view text);

/** A whole signed decimal number, or nothing when the text is anything else. */
std::optional<long long> parse_signed(std::string_view text);

}  // namespace rivori::core
