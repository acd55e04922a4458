// The per-user folders of the program and their creation: the XDG base directories
// on Linux (folders_linux.cpp), the known application-data folders on Windows (folders_win.cpp).
#pragma once

#include <filesystem>
#include <string>

#include "core/result.h"

namespace rivori::core {

/** The application identifier that names the per-user folders. */
inline constexpr const char* app_identifier = "com.vezodarevuv.rivori";

/** The folder for the user's data: $XDG_DATA_HOME (default ~/.local/share), on Windows the roaming
 *  application-data folder, joined with the identifier; creates nothing. */
Result<std::filesystem::path> data_folder();

/** The folder for caches: $XDG_CACHE_HOME (default ~/.cache), on Windows the local application-data
 *  folder, joined with the identifier; creates nothing. */
Result<std::filesystem::path> cache_folder();

/** Creates the folder (0700, private to the user) and its missing parents; fails with the system's message. */
Status ensure_folder(const std::filesystem::path& folder);

/** The system's description of an error number (errno; on Windows a GetLastError code), followed by
 *  the number: "Permission denied (os error 13)". */
std::string os_error_text(int error_number);

}  // namespace rivori::core
