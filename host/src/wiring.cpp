#include "wiring.h"

#include <cstdlib>

namespace rivori {

namespace {

std::filesystem::path xdg(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    if (value && *value == '/') return value;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "/") / fallback;
}

struct CoreServices : Services {};

}  // namespace

core::Result<Folders> resolve_folders() {
    Folders folders{xdg("XDG_DATA_HOME", ".local/share") / "com.vezodarevuv.rivori",
                    xdg("XDG_CACHE_HOME", ".cache") / "com.vezodarevuv.rivori"};
    std::error_code ec;
    std::filesystem::create_directories(folders.data, ec);
    if (ec) return core::io_error(folders.data.string() + ": " + ec.message());
    std::filesystem::create_directories(folders.cache, ec);
    if (ec) return core::io_error(folders.cache.string() + ": " + ec.message());
    return folders;
}

core::Result<std::unique_ptr<Services>> wire_core_commands(core::CommandRegistry&, core::EventSink&, core::MainThread&,
                                                           const Folders&) {
    return std::unique_ptr<Services>(std::make_unique<CoreServices>());
}

}  // namespace rivori
