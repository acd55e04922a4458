#include "core/folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace rivori::core {
namespace {

namespace fs = std::filesystem;

// An environment value that names an absolute folder; the XDG rules say relative
// values are to be ignored, and an empty value counts as unset.
const char* absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return nullptr;
    return value;
}

Result<fs::path> home_folder() {
    if (const char* home = absolute_env("HOME")) return fs::path(home);
    // A session started without HOME (some service managers) still has a passwd entry.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    int error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') return fs::path(found->pw_dir);
    std::string why = error != 0 ? os_error_text(error) : std::string("no such user entry");
    return io_error("cannot find the home folder: HOME is not set to an absolute path and the user database has none (" +
                    why + ")");
}

Result<fs::path> xdg_folder(const char* variable, const char* fallback_below_home) {
    if (const char* base = absolute_env(variable)) return fs::path(base) / app_identifier;
    auto home = home_folder();
    if (!home) return home.error();
    return home.value() / fallback_below_home / app_identifier;
}

}  // namespace

std::string os_error_text(int error_number) {
    return std::error_code(error_number, std::generic_category()).message() + " (os error " +
           std::to_string(error_number) + ")";
}

Result<fs::path> data_folder() { return xdg_folder("XDG_DATA_HOME", ".local/share"); }

Result<fs::path> cache_folder() { return xdg_folder("XDG_CACHE_HOME", ".cache"); }

Status ensure_folder(const fs::path& folder) {
    std::error_code error;
    // The parents are ordinary folders; the folder itself is the user's alone (an existing one keeps its mode).
    if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), error);
    if (error) return io_error(folder.string() + ": " + os_error_text(error.value()));
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        // A folder that exists is fine even where a new one could not be made (a read-only parent).
        const int why = errno;
        if (!fs::is_directory(folder, error)) return io_error(folder.string() + ": " + os_error_text(why));
    }
    // create_directories reports success when a non-folder already holds the name.
    if (!fs::is_directory(folder, error)) return io_error(folder.string() + ": " + os_error_text(ENOTDIR));
    return ok_status();
}

}  // namespace rivori::core
