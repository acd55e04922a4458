// The page's window controls, opener and file dialog as bridge commands.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "core/commands.h"

namespace rivori::platform::gtk {

/** What the commands do to the window; filled in by the App that owns it. */
struct PlatformActions {
    std::function<void()> minimize, toggle_maximize, close, focus, restore, request_attention, begin_move;
    std::function<void(GdkWindowEdge)> begin_resize;
    std::function<core::Json()> state;
    std::function<GtkWindow*()> window;
    /** The window's thread, where answers of work done elsewhere are handed back. */
    core::MainThread* main = nullptr;
    /** A one-time page address ("picked/<token>") under which the page may read `path`. */
    std::function<std::string(const std::string&)> grant_read;
};

/** Registers window_*, open_url, open_path and pick_file. */
void register_platform_commands_into(core::CommandRegistry& commands, PlatformActions actions);

}  // namespace rivori::platform::gtk
