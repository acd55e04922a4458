// The per-user folders on Windows: the roaming application-data folder for the
// user's data, the local one for caches, both joined with the identifier.
#include "core/folders.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "core/utf16_win.h"

namespace rivori::core {
namespace {

namespace fs = std::filesystem;

Result<fs::path> known_folder(const KNOWNFOLDERID& id, const char* what) {
    PWSTR folder = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &folder);
    if (FAILED(result) || folder == nullptr) {
        if (folder != nullptr) ::CoTaskMemFree(folder);
        return io_error(std::string("cannot find the ") + what + " folder: " +
                        os_error_text(static_cast<int>(HRESULT_CODE(result))));
    }
    fs::path path{std::wstring(folder)};
    ::CoTaskMemFree(folder);
    return path / app_identifier;
}

}  // namespace

std::string os_error_text(int error_number) {
    return windows_error_message(static_cast<unsigned long>(error_number)) + " (os error " +
           std::to_string(error_number) + ")";
}

Result<fs::path> data_folder() { return known_folder(FOLDERID_RoamingAppData, "roaming application-data"); }

Result<fs::path> cache_folder() { return known_folder(FOLDERID_LocalAppData, "local application-data"); }

Status ensure_folder(const fs::path& folder) {
    // Each missing folder from the root down; the folders inherit the user's own access rights
    // from the application-data folder, which no other user may read.
    fs::path made;
    for (const auto& part : folder) {
        made /= part;
        if (!made.has_relative_path()) continue;  // "C:\" itself
        if (::CreateDirectoryW(made.c_str(), nullptr)) continue;
        const DWORD why = ::GetLastError();
        const DWORD attributes = ::GetFileAttributesW(made.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        if (why == ERROR_ALREADY_EXISTS)  // a file holds the name
            return io_error(to_utf8(folder.wstring()) + ": " + os_error_text(ERROR_DIRECTORY));
        return io_error(to_utf8(folder.wstring()) + ": " + os_error_text(static_cast<int>(why)));
    }
    return ok_status();
}

}  // namespace rivori::core
