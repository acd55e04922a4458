// The few file-system operations the data file is built on, one implementation per
// platform (file_ops_linux.cpp, file_ops_win.cpp). Paths are std::filesystem paths;
// names and messages are UTF-8.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "core/result.h"

namespace rivori::core::file_ops {

// A random suffix for temporary names: every writer (another copy of the program
// included) gets its own file, so two writes never interleave into one.
inline std::string random_suffix() {
    static constexpr char k_digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::string suffix(12, 'x');
    for (char& c : suffix) c = k_digits[device() % (sizeof k_digits - 1)];
    return suffix;
}

/** Which file a name leads to: two names with the same identity are one file. */
struct FileId {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const FileId&) const = default;
};

/** What reading one named file found; its text is judged by the caller. */
struct NamedRead {
    enum class Outcome { missing, failed, read };
    Outcome outcome = Outcome::missing;
    std::string bytes;          // everything that could be read
    bool complete = false;      // bytes hold the whole file
    bool regular = false;       // the name itself is a regular file (not a link, folder or pipe)
    FileId id;
    unsigned permissions = 0600;
    std::string problem;        // why it failed
};

/** Reads the file under the name; never blocks on a pipe; a link that leads nowhere is missing. */
NamedRead read_named(const std::filesystem::path& path);

/** The whole content of a regular file, or nothing (never blocks on a pipe, never follows a link). */
std::optional<std::string> read_regular(const std::filesystem::path& path);

/** Size and identity of a name that is itself a regular file (links are not followed). */
struct RegularInfo {
    std::uint64_t size = 0;
    FileId id;
};
std::optional<RegularInfo> regular_info(const std::filesystem::path& path);

/**
 * Writes the whole text into a new file of its own next to `beside` ("<beside>-<random>") and
 * forces it to the disk, so that a rename afterwards leaves either the old file or the
 * complete new one. Answers the new file's path; on a failure nothing of it remains.
 */
Result<std::filesystem::path> write_temp(const std::filesystem::path& beside, std::string_view bytes,
                                         unsigned permissions);

/** How giving a file a further name went. */
enum class Publish { done, name_taken, failed };

/** A second name for the same file (a hard link); never replaces an existing name. */
Publish link_new(const std::filesystem::path& source, const std::filesystem::path& target);

/** Moves the file to a name that must not exist yet. */
Publish move_new(const std::filesystem::path& source, const std::filesystem::path& target);

/** Moves the file over the target, replacing it in one step; fails with the target's name and the system's message. */
Status replace(const std::filesystem::path& source, const std::filesystem::path& target);

/**
 * Takes away what group and others may do with a folder or a regular file (and a file's execute
 * bits), so it is 0700 or 0600 at most; never grants anything and never follows a link. A failure
 * is ignored. Windows has no mode bits: the user's own folder already keeps others out.
 */
void make_private(const std::filesystem::path& path);

/** Removes a file; a failure is ignored. */
void remove(const std::filesystem::path& path);

/** Makes renames and new names in the folder durable where the system needs telling. */
Status sync_folder(const std::filesystem::path& folder);

/** The local time as "YYYYMMDD-HHMMSS". */
std::string local_timestamp();

}  // namespace rivori::core::file_ops
