/*
 * Turns the page's bridge requests into window actions, launches of URLs and paths, and a native
 * file dialog, each registered by name in a command registry. The window commands share one
 * PlatformActions through a shared pointer, so every registered lambda keeps it alive. open_path
 * splits its work in two: find_target looks at the disk on a worker through OffThread, then the
 * reply callback runs launch_target on the window's thread with what was found. pick_file and the
 * path case "other" answer later, from GLib callbacks, through a heap-held reply that the callback
 * takes back and frees.
 */
#include "platform/gtk/platform_commands.h"

#include <gio/gdesktopappinfo.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <regex>

#include "core/off_thread.h"
#include "core/opener.h"
#include "platform/gtk/gobject_ptr.h"

namespace rivori::platform::gtk {

namespace {

using core::Json;
using core::Reply;

// Answers null on success; on failure it gives GLib's error message, or a fixed text when GLib set
// no error.
core::Result<Json> launch_uri(const std::string& uri) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        std::string message = error ? error->message : "no program to open it";
        g_clear_error(&error);
        return core::Error{core::ErrorKind::io, message};
    }
    return Json(nullptr);
}

// What the opener found on disk, carried from the worker thread to the window's thread.
struct FoundTarget {
    core::OpenTarget target;
    GObjectPtr<GDesktopAppInfo> launcher;  // read from its file on the worker, for desktop_entry
};

// On a worker thread: every look at the disk (the path's kind, a launcher file's contents),
// which may wait on a slow or hung mount.
core::Result<FoundTarget> find_target(const std::string& requested) {
    const char* home = g_get_home_dir();
    auto target = core::resolve_open_path(requested, home ? home : "");
    if (!target) return target.error();
    // The launcher starts empty and only the desktop_entry case fills it, so launch_target reads
    // it only in that case.
    FoundTarget found{target.value(), {}};
    if (target->kind == core::PathKind::desktop_entry) {
        // adopt, because g_desktop_app_info_new_from_filename returns a new reference; it returns
        // null for a file that is not a valid launcher, which the next line rejects.
        found.launcher = GObjectPtr<GDesktopAppInfo>::adopt(g_desktop_app_info_new_from_filename(target->path.c_str()));
        if (!found.launcher) return core::Error{core::ErrorKind::invalid_argument, "not a valid launcher: " + target->path.string()};
    }
    return found;
}

// On the window's thread: starts what was found, without looking at the disk again.
void launch_target(FoundTarget found, const Reply& reply) {
    // Kept as a string for the error messages, and used as the desktop id or the program path.
    const std::string path = found.target.path.string();
    GError* error = nullptr;
    // Each case either replies and returns, or breaks with `error` possibly set and falls through
    // to the shared error reply below; an unknown desktop id replies on its own.
    switch (found.target.kind) {
    case core::PathKind::desktop_entry:
        if (!g_app_info_launch(G_APP_INFO(found.launcher.get()), nullptr, nullptr, &error)) break;
        return reply.value(nullptr);
    case core::PathKind::desktop_id: {
        GObjectPtr<GDesktopAppInfo> info = GObjectPtr<GDesktopAppInfo>::adopt(g_desktop_app_info_new(path.c_str()));
        if (!info) return reply.error("no installed program named " + path);
        if (!g_app_info_launch(G_APP_INFO(info.get()), nullptr, nullptr, &error)) break;
        return reply.value(nullptr);
    }
    case core::PathKind::executable: {
        // The program itself, as one argument, never through a shell.
        g_autofree char* dir = g_path_get_dirname(path.c_str());
        char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
        // The working folder is the program's own folder; without G_SPAWN_SEARCH_PATH the path is
        // used as given, not looked up.
        if (!g_spawn_async(dir, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) break;
        return reply.value(nullptr);
    }
    case core::PathKind::other: {
        g_autofree char* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
        // A failed conversion sets `error`, so the shared reply below carries GLib's message.
        if (!uri) break;
        // The handler is chosen by the file's type, which is read from the disk: asynchronously.
        auto* pending = new Reply(reply);
        g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, [](GObject*, GAsyncResult* result, gpointer data) {
            // The reply was copied onto the heap because this runs after launch_target has
            // returned; the unique_ptr frees it on both the success and the failure path.
            std::unique_ptr<Reply> reply(static_cast<Reply*>(data));
            GError* error = nullptr;
            if (g_app_info_launch_default_for_uri_finish(result, &error)) return reply->value(nullptr);
            reply->error(error ? error->message : "no program to open it");
            g_clear_error(&error);
        }, pending);
        // Returns without reaching the shared error reply: the callback above answers.
        return;
    }
    }
    // Without a GError the message names the path, as in "cannot open /some/file".
    std::string message = error ? error->message : "cannot open " + path;
    g_clear_error(&error);
    reply.error(message);
}

// Maps the compass abbreviations to GDK edges, e.g. "ne" to GDK_WINDOW_EDGE_NORTH_EAST; the lookup
// is exact, so "NE" is refused as unknown.
core::Result<GdkWindowEdge> parse_edge(const Json& args) {
    static const std::map<std::string, GdkWindowEdge> edges = {
        {"n", GDK_WINDOW_EDGE_NORTH}, {"s", GDK_WINDOW_EDGE_SOUTH}, {"e", GDK_WINDOW_EDGE_EAST},
        {"w", GDK_WINDOW_EDGE_WEST}, {"ne", GDK_WINDOW_EDGE_NORTH_EAST}, {"nw", GDK_WINDOW_EDGE_NORTH_WEST},
        {"se", GDK_WINDOW_EDGE_SOUTH_EAST}, {"sw", GDK_WINDOW_EDGE_SOUTH_WEST}};
    auto edge = core::arg_string(args, "edge");
    if (!edge) return edge.error();
    auto it = edges.find(edge.value());
    if (it == edges.end()) return core::invalid_argument("unknown window edge: " + edge.value());
    return it->second;
}

using GrantRead = std::function<std::string(const std::string&)>;

// Counted in UTF-8 characters with g_utf8_strlen, not in bytes.
constexpr glong k_title_limit = 120;

// Lives on the heap from the dialog's creation until its response; grant_read is empty when the
// page did not ask to read the file.
struct PendingPick {
    Reply reply;
    GrantRead grant_read;
};

// Takes ownership of the PendingPick, so it is freed exactly once; any response but accept, or a
// chooser that gives no filename, answers null.
void on_pick_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<PendingPick> pending(static_cast<PendingPick*>(data));
    Json answer = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        g_autofree char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        if (file && pending->grant_read)
            answer = Json{{"path", file}, {"url", pending->grant_read(file)}};
        else if (file)
            answer = file;
    }
    pending->reply.value(answer);
    // Releases the reference gtk_file_chooser_native_new returned, after the answer is sent.
    g_object_unref(dialog);
}

// The dialog answers the chosen path, or null. With `read`, the answer is
// { path, url }: the page may read that one file once, at url.
void pick_file(GtkWindow* parent, const GrantRead& grant_read, const Json& args, const Reply& reply) {
    auto name = core::arg_string(args, "filterName");
    if (!name) return reply.error(name.error().message);
    auto extensions = args.find("extensions");
    // Every check runs before the dialog is made, so a bad request gets an error and no dialog.
    if (extensions == args.end() || !extensions->is_array() || extensions->empty() || extensions->size() > 32)
        return reply.error("argument extensions must be a list of 1 to 32 extensions");
    // Each extension is 1 to 16 letters, digits, '_', '+' or '-'; a dot is refused, so "tar.gz"
    // fails, while "desktop" becomes the pattern "*.desktop".
    static const std::regex extension_shape("[A-Za-z0-9_+-]{1,16}");
    std::vector<std::string> patterns;
    for (const auto& item : *extensions) {
        if (!item.is_string() || !std::regex_match(item.get<std::string>(), extension_shape))
            return reply.error("argument extensions: each must be letters or digits, like \"desktop\"");
        patterns.push_back("*." + item.get<std::string>());
    }

    auto all_files = core::arg_bool(args, "allFiles", false);
    if (!all_files) return reply.error(all_files.error().message);
    auto read = core::arg_bool(args, "read", false);
    if (!read) return reply.error(read.error().message);
    // The dialog's title, in the page's language; the toolkit's own title without one.
    std::string title;
    // An absent or null title leaves `title` empty, and the dialog is then given nullptr below.
    if (auto given = args.find("title"); given != args.end() && !given->is_null()) {
        if (!given->is_string()) return reply.error("argument title must be a text");
        title = given->get<std::string>();
        // Needs valid UTF-8 with no byte below 0x20 and no 0x7f, so a newline or tab makes the
        // title unreadable.
        const bool readable = g_utf8_validate(title.c_str(), static_cast<gssize>(title.size()), nullptr) &&
                              std::none_of(title.begin(), title.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
        if (!readable || g_utf8_strlen(title.c_str(), -1) > k_title_limit)
            return reply.error("argument title must be one line of at most 120 characters");
    }

    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.empty() ? nullptr : title.c_str(), parent,
                                                               GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name.value().c_str());
    for (const auto& pattern : patterns) gtk_file_filter_add_pattern(filter, pattern.c_str());
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
    if (all_files.value()) {
        // Programs often have no extension; the user may switch to every file.
        GtkFileFilter* any = gtk_file_filter_new();
        gtk_file_filter_set_name(any, "*");
        gtk_file_filter_add_pattern(any, "*");
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), any);
    }

    // With read false an empty GrantRead is stored, so the response answers the plain path.
    auto* pending = new PendingPick{reply, read.value() ? grant_read : GrantRead{}};
    // pick_file itself never replies: only on_pick_response answers, and it frees `pending`.
    g_signal_connect(dialog, "response", G_CALLBACK(on_pick_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

void register_platform_commands_into(core::CommandRegistry& commands, PlatformActions actions) {
    // Each command lambda copies this pointer, so the actions live as long as any registered
    // command.
    auto shared = std::make_shared<PlatformActions>(std::move(actions));
    // `commands` is captured by reference, which holds because `simple` is only called inside this
    // function; each member is a no-argument action whose command answers null.
    auto simple = [&commands, shared](const char* name, std::function<void()> PlatformActions::*member) {
        commands.add_sync(name, [shared, member](const Json&) -> core::Result<Json> {
            ((*shared).*member)();
            return Json(nullptr);
        });
    };
    simple("window_minimize", &PlatformActions::minimize);
    simple("window_toggle_maximize", &PlatformActions::toggle_maximize);
    simple("window_close", &PlatformActions::close);
    simple("window_focus", &PlatformActions::focus);
    simple("window_restore", &PlatformActions::restore);
    simple("window_request_attention", &PlatformActions::request_attention);
    simple("window_begin_move", &PlatformActions::begin_move);
    commands.add_sync("window_begin_resize", [shared](const Json& args) -> core::Result<Json> {
        auto edge = parse_edge(args);
        if (!edge) return edge.error();
        shared->begin_resize(edge.value());
        return Json(nullptr);
    });
    commands.add_sync("window_state", [shared](const Json&) -> core::Result<Json> { return shared->state(); });
    commands.add_sync("open_url", [](const Json& args) -> core::Result<Json> {
        auto url = core::arg_string(args, "url");
        if (!url) return url.error();
        // Only a URL that checked_open_url accepts reaches launch_uri; its refusal becomes the
        // command's error.
        auto checked = core::checked_open_url(url.value());
        if (!checked) return checked.error();
        return launch_uri(checked.value());
    });
    // The path is looked at on a worker thread (a hung mount must not hold the window); what it
    // found comes back to this thread, which starts it.
    auto finder = std::make_shared<core::OffThread>(*shared->main);
    commands.add("open_path", [finder](const Json& args, const Reply& reply) {
        auto path = core::arg_string(args, "path");
        if (!path) return reply.error(path.error().message);
        // Starts as an internal error, so if the worker never assigns it, the reply reports "not
        // looked at" instead of launching anything.
        auto found = std::make_shared<core::Result<FoundTarget>>(core::Error{core::ErrorKind::internal, "not looked at"});
        // The worker answers plain null: the real result travels through `found`, because a
        // FoundTarget holds a GObject, which Json cannot carry.
        finder->run([found, requested = path.value()]() -> core::Result<Json> {
            *found = find_target(requested);
            return Json(nullptr);
        }, Reply([found, reply](bool, const Json&) {
            // The callback ignores its own flag and value and reads `found`, which the worker
            // filled.
            if (!*found) return reply.error(found->error().message);
            // The value is moved out; `found` is not used again.
            launch_target(std::move(found->value()), reply);
        }));
    });
    commands.add("pick_file", [shared](const Json& args, const Reply& reply) {
        // window() is called per request, so the dialog's parent is the window at that moment.
        pick_file(shared->window(), shared->grant_read, args, reply);
    });
}

}  // namespace rivori::platform::gtk
