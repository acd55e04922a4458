// The data file's file operations on Windows: wide paths at every call, files read
// with every sharing right so another program can still replace them, new files
// flushed with FlushFileBuffers and put in place with MoveFileExW(write-through).
#include "core/file_ops.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "core/folders.h"
#include "core/utf16_win.h"

namespace rivori::core::file_ops {

namespace fs = std::filesystem;

namespace {

/** Owns one file handle. */
class Handle {
public:
    explicit Handle(HANDLE handle) : m_handle(handle) {}
    ~Handle() {
        if (valid()) ::CloseHandle(m_handle);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE get() const { return m_handle; }
    bool valid() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
    /** Closes now; answers the error code of a failed close, else 0. */
    DWORD close_now() {
        const HANDLE handle = m_handle;
        m_handle = INVALID_HANDLE_VALUE;
        return ::CloseHandle(handle) ? 0 : ::GetLastError();
    }

private:
    HANDLE m_handle;
};

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::string file_error(const fs::path& path, DWORD code) {
    return to_utf8(path.filename().wstring()) + ": " + os_error_text(static_cast<int>(code));
}

bool is_missing(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

bool is_taken(DWORD code) { return code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS; }

// The name itself, not what a link under it leads to.
Handle open_name(const fs::path& path) {
    return Handle(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

bool is_plain_file(const BY_HANDLE_FILE_INFORMATION& info) {
    return (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) ==
           0;
}

FileId id_of(const BY_HANDLE_FILE_INFORMATION& info) {
    return {info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// Reads to the end; answers 0 or the failing call's error code.
DWORD read_all(HANDLE file, std::string& bytes) {
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file, buffer, sizeof buffer, &got, nullptr)) return ::GetLastError();
        if (got == 0) return 0;
        bytes.append(buffer, got);
    }
}

}  // namespace

NamedRead read_named(const fs::path& path) {
    using Outcome = NamedRead::Outcome;
    NamedRead reading;
    {
        Handle name(open_name(path));
        if (!name.valid()) {
            const DWORD why = ::GetLastError();
            if (is_missing(why)) return reading;
            reading.outcome = Outcome::failed;
            reading.problem = file_error(path, why);
            return reading;
        }
        BY_HANDLE_FILE_INFORMATION info{};
        if (::GetFileInformationByHandle(name.get(), &info)) {
            reading.regular = is_plain_file(info);
            reading.id = id_of(info);
            if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                reading.outcome = Outcome::failed;
                reading.problem = to_utf8(path.filename().wstring()) + ": is a folder, not a file";
                return reading;
            }
        }
    }
    reading.outcome = Outcome::failed;

    // Every sharing right: a program that wants to replace or delete the file meanwhile may.
    Handle file(::CreateFileW(path.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr));
    if (!file.valid()) {
        const DWORD why = ::GetLastError();
        if (is_missing(why)) reading.outcome = Outcome::missing;  // a link to nowhere holds no text
        else reading.problem = file_error(path, why);
        return reading;
    }
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
        reading.problem = to_utf8(path.filename().wstring()) + ": not a regular file";
        return reading;
    }
    if (const DWORD why = read_all(file.get(), reading.bytes)) {
        reading.problem = file_error(path, why);
        return reading;
    }
    reading.complete = true;
    reading.outcome = Outcome::read;
    return reading;
}

std::optional<std::string> read_regular(const fs::path& path) {
    Handle file(::CreateFileW(path.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file.valid() || !::GetFileInformationByHandle(file.get(), &info) || !is_plain_file(info)) return std::nullopt;
    std::string bytes;
    if (read_all(file.get(), bytes) != 0) return std::nullopt;
    return bytes;
}

std::optional<RegularInfo> regular_info(const fs::path& path) {
    Handle name(open_name(path));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!name.valid() || !::GetFileInformationByHandle(name.get(), &info) || !is_plain_file(info)) return std::nullopt;
    return RegularInfo{(static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow, id_of(info)};
}

Result<fs::path> write_temp(const fs::path& beside, std::string_view bytes, unsigned) {
    // Windows has no mode bits: a new file takes the access rights of its folder, the user's own.
    HANDLE raw = INVALID_HANDLE_VALUE;
    DWORD why = 0;
    fs::path path;
    for (int attempt = 0; attempt < 100 && raw == INVALID_HANDLE_VALUE; ++attempt) {
        path = beside;
        path += "-" + random_suffix();
        // CREATE_NEW: never an existing file, never through a link.
        raw = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (raw == INVALID_HANDLE_VALUE) {
            why = ::GetLastError();
            if (!is_taken(why)) break;
        }
    }
    Handle file(raw);
    if (!file.valid()) return io_error(file_error(beside, why));
    auto failed = [&](DWORD code) {
        if (file.valid()) file.close_now();
        ::DeleteFileW(path.c_str());
        return io_error(file_error(beside, code));
    };
    size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
        DWORD wrote = 0;
        if (!::WriteFile(file.get(), bytes.data() + done, chunk, &wrote, nullptr)) return failed(::GetLastError());
        done += wrote;
    }
    if (!::FlushFileBuffers(file.get())) return failed(::GetLastError());
    if (const DWORD error = file.close_now()) return failed(error);
    return path;
}

Publish link_new(const fs::path& source, const fs::path& target) {
    if (::CreateHardLinkW(target.c_str(), source.c_str(), nullptr)) return Publish::done;
    return is_taken(::GetLastError()) ? Publish::name_taken : Publish::failed;
}

Publish move_new(const fs::path& source, const fs::path& target) {
    // Without MOVEFILE_REPLACE_EXISTING an existing target makes the move fail.
    if (::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) return Publish::done;
    return is_taken(::GetLastError()) ? Publish::name_taken : Publish::failed;
}

Status replace(const fs::path& source, const fs::path& target) {
    // One step on the same volume; write-through: the call returns once the move is on the disk.
    // A virus scanner or indexer often holds a file it has just seen for a moment: a few short
    // retries ride that out, while a program that keeps the file open still fails the save.
    DWORD why = 0;
    for (DWORD pause_ms = 25; pause_ms <= 200; pause_ms *= 2) {
        if (::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return ok_status();
        why = ::GetLastError();
        if (why != ERROR_SHARING_VIOLATION && why != ERROR_ACCESS_DENIED && why != ERROR_LOCK_VIOLATION) break;
        ::Sleep(pause_ms);
    }
    return io_error(file_error(target, why));
}

// Access rights come from the user's own application-data folder; there are no mode bits to narrow.
void make_private(const fs::path&) {}

void remove(const fs::path& path) { ::DeleteFileW(path.c_str()); }

// MOVEFILE_WRITE_THROUGH has already made every rename durable; a folder has nothing more to flush.
Status sync_folder(const fs::path&) { return ok_status(); }

std::string local_timestamp() {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    char text[32];
    std::snprintf(text, sizeof text, "%04u%02u%02u-%02u%02u%02u", now.wYear, now.wMonth, now.wDay, now.wHour,
                  now.wMinute, now.wSecond);
    return text;
}

}  // namespace rivori::core::file_ops
