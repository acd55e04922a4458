/*
 * POSIX and Linux versions of the data file's file operations, each holding its raw descriptor in
 * an Fd so it is closed on every return. Reads open without blocking and judge the opened file's
 * type with fstat, so a pipe or folder under a name is reported instead of read. write_temp
 * creates a fresh file exclusively, sets its mode, writes, fsyncs and closes it. The caller then
 * gives it its name with link_new, move_new or replace and makes that durable with sync_folder.
 * Error texts carry the file's name and the system's text for the error number.
 */
#include "core/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "core/folders.h"

namespace rivori::core::file_ops {

namespace fs = std::filesystem;

namespace {

/** Owns one file descriptor. */
class Fd {
public:
    // A negative number owns nothing, and the destructor then closes nothing.
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    /** Closes now; answers the error number of a failed close, else 0. */
    int close_now() {
        // m_fd is cleared before closing so the destructor cannot close the same number again once
        // another open may have reused it.
        const int fd = m_fd;
        m_fd = -1;
        // Linux releases the descriptor even when close reports EINTR; retrying would close a stranger's.
        return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
    }

private:
    int m_fd;
};

// Only the file name goes into the text, not its folder, followed by a colon and the system's
// text.
std::string file_error(const fs::path& path, int error_number) {
    return path.filename().string() + ": " + os_error_text(error_number);
}

FileId id_of(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace

NamedRead read_named(const fs::path& path) {
    using Outcome = NamedRead::Outcome;
    NamedRead reading;
    struct stat name_info {};
    // lstat answers the name itself: its type and identity are recorded even when the open below
    // follows a link to another file, so the caller can tell a link from a file.
    if (::lstat(path.c_str(), &name_info) != 0) {
        if (errno == ENOENT) return reading;
        reading.outcome = Outcome::failed;
        reading.problem = file_error(path, errno);
        return reading;
    }
    reading.regular = S_ISREG(name_info.st_mode);
    reading.id = id_of(name_info);
    // From here on the outcome stays failed until the whole file has been read.
    reading.outcome = Outcome::failed;

    // Non-blocking, so a pipe under the data file's name cannot hang the program.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        // The name existed a moment ago, so ENOENT here means a link that leads nowhere, or a name
        // removed in between.
        if (errno == ENOENT) reading.outcome = Outcome::missing;  // a link to nowhere holds no text
        else reading.problem = file_error(path, errno);
        return reading;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        reading.problem = file_error(path, errno);
        return reading;
    }
    // The type is judged on the opened file: a link to a regular file is read, and a link to a
    // folder is answered with EISDIR's text.
    if (!S_ISREG(info.st_mode)) {
        reading.problem = S_ISDIR(info.st_mode) ? file_error(path, EISDIR)
                                                : path.filename().string() + ": not a regular file";
        return reading;
    }
    // Permissions are taken only from a regular file; in every other case the default 0600 stays.
    reading.permissions = info.st_mode & 0777;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            reading.problem = file_error(path, errno);
            return reading;
        }
        // O_NONBLOCK does not affect a regular file, so a read of 0 bytes is its end.
        if (got == 0) break;
        reading.bytes.append(buffer, static_cast<size_t>(got));
    }
    // A read error midway keeps the partial bytes, with complete still false and the outcome
    // failed.
    reading.complete = true;
    reading.outcome = Outcome::read;
    return reading;
}

std::optional<std::string> read_regular(const fs::path& path) {
    // O_NOFOLLOW makes a link fail to open; a missing file, a link, a folder, a pipe and a read
    // error all answer nullopt alike, while an empty file answers "".
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) return bytes;
        bytes.append(buffer, static_cast<size_t>(got));
    }
}

std::optional<RegularInfo> regular_info(const fs::path& path) {
    struct stat info {};
    // lstat does not follow a link, so a link to a regular file answers nullopt.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return RegularInfo{static_cast<std::uint64_t>(info.st_size), id_of(info)};
}

Result<fs::path> write_temp(const fs::path& beside, std::string_view bytes, unsigned permissions) {
    int raw = -1;
    fs::path path;
    // Up to 100 names are tried; only EEXIST moves on to a new suffix, any other error stops at
    // once, and after 100 collisions errno still holds EEXIST for the error below.
    for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
        path = beside;
        path += "-" + random_suffix();
        // O_EXCL: never an existing file, never through a link.
        raw = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (raw < 0 && errno != EEXIST) break;
    }
    Fd fd(raw);
    // The error names beside, not the random name that was tried.
    if (!fd.valid()) return io_error(file_error(beside, errno));
    // Removes the half-written file so a failure leaves nothing of it; fd still closes the
    // descriptor when the function returns.
    auto failed = [&](int error_number) {
        ::unlink(path.c_str());
        return io_error(file_error(beside, error_number));
    };
    // The mode asked for exactly, whatever the umask.
    if (::fchmod(fd.get(), static_cast<mode_t>(permissions)) != 0) return failed(errno);
    // write may take fewer bytes than asked, so the loop resumes from done until every byte is
    // written.
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0) return failed(errno);
        done += static_cast<size_t>(wrote);
    }
    // The data reaches the disk before the caller renames, so after a crash the name leads to the
    // old file or the whole new one, not a partial one.
    while (::fsync(fd.get()) != 0) {
        if (errno != EINTR) return failed(errno);
    }
    // A failing close also counts as a failed write and removes the file.
    if (const int error = fd.close_now()) return failed(error);
    return path;
}

Publish link_new(const fs::path& source, const fs::path& target) {
    // link never overwrites; EEXIST answers name_taken so the caller can tell a taken name from
    // any other failure, and both names then lead to one file.
    if (::link(source.c_str(), target.c_str()) == 0) return Publish::done;
    return errno == EEXIST ? Publish::name_taken : Publish::failed;
}

Publish move_new(const fs::path& source, const fs::path& target) {
    // RENAME_NOREPLACE refuses an existing target in one step instead of replacing it; any other
    // error, such as a file system without the flag, answers failed.
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return Publish::done;
    return errno == EEXIST ? Publish::name_taken : Publish::failed;
}

Status replace(const fs::path& source, const fs::path& target) {
    // rename swaps the target for the source in one step, so the target name never goes missing
    // between the two.
    if (::rename(source.c_str(), target.c_str()) != 0) return io_error(file_error(target, errno));
    return ok_status();
}

void make_private(const fs::path& path) {
    // Masks the mode down and never adds bits: a folder of 0755 becomes 0700, a file of 0755
    // becomes 0600, and anything else is left as it is.
    const auto narrowed = [](const struct stat& info) -> mode_t {
        const mode_t allowed = S_ISDIR(info.st_mode) ? 0700 : S_ISREG(info.st_mode) ? 0600 : 07777;
        return info.st_mode & 07777 & allowed;
    };
    // Through a descriptor, so a name swapped for a link in between changes nothing elsewhere.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (fd.valid()) {
        // fchmod runs only when the narrowed mode differs, so an already private file is left
        // untouched.
        if (::fstat(fd.get(), &info) == 0 && narrowed(info) != (info.st_mode & 07777))
            (void)::fchmod(fd.get(), narrowed(info));
        return;
    }
    // A file its owner may not read (others may) cannot be opened: its name is checked instead.
    if (errno != EACCES || ::lstat(path.c_str(), &info) != 0) return;
    if ((S_ISDIR(info.st_mode) || S_ISREG(info.st_mode)) && narrowed(info) != (info.st_mode & 07777))
        (void)::chmod(path.c_str(), narrowed(info));
}

// A missing file or a failed unlink is ignored.
void remove(const fs::path& path) { ::unlink(path.c_str()); }

Status sync_folder(const fs::path& folder) {
    // A folder's entries, including a rename done in it, are flushed by fsyncing the folder
    // itself.
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return io_error(folder.string() + ": " + os_error_text(errno));
    while (::fsync(fd.get()) != 0) {
        if (errno == EINTR) continue;
        if (errno == EINVAL || errno == EROFS) break;  // the file system has nothing to flush for folders
        return io_error(folder.string() + ": " + os_error_text(errno));
    }
    return ok_status();
}

std::string local_timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's own tm rather than shared storage; the 15 characters and
    // their terminator fit the 32-byte buffer.
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

}  // namespace rivori::core::file_ops
