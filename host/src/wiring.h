// Connects the core's commands to the running program.
#pragma once

#include <filesystem>
#include <memory>

#include "core/commands.h"
#include "core/result.h"

namespace rivori {

struct Folders {
    std::filesystem::path data;   // the user's data file and the web view's storage
    std::filesystem::path cache;  // the web view's caches
};

/** The per-user folders, created when missing. */
core::Result<Folders> resolve_folders();

/** Owns the long-lived services behind the commands (monitor, fetcher, data file). */
struct Services {
    virtual ~Services() = default;
    /** The window starts loading a new page: its saves wait for its own load of the data file. */
    virtual void page_started() {}
};

/** Registers the data file, system and HTTP commands. */
core::Result<std::unique_ptr<Services>> wire_core_commands(core::CommandRegistry& commands, core::EventSink& events,
                                                           core::MainThread& main_thread, const Folders& folders);

}  // namespace rivori
