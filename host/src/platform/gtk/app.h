// The GTK/WebKitGTK program: one frameless window with the page in a web view,
// the page's files served from the built-in pack, and the bridge to the host.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/assets.h"
#include "core/commands.h"
#include "core/page_guard.h"
#include "core/picked_files.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/scheme_handler.h"

namespace rivori::platform::gtk {

struct AppOptions {
    std::filesystem::path data_folder;   // web view storage lives below it
    std::filesystem::path cache_folder;  // web view caches
    int gpu_policy = -1;                 // -1: from the machine; else a WebKitHardwareAccelerationPolicy (bench builds)
    std::chrono::milliseconds stall_limit{20000};  // a page silent this long has stopped answering
    std::function<void()> on_page_started;         // a new page starts loading (the first, or a reload)
};

class App final : public core::EventSink, public core::MainThread {
public:
    App(const core::AssetTable& assets, core::CommandRegistry& commands, AppOptions options);
    ~App() override;
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    /** Builds the window and the web view and loads the page. */
    core::Status start();
    /** Runs until the window is closed; answers the exit status. */
    int run();

    void emit(const std::string& event, const core::Json& detail) override;
    void post(std::function<void()> task) override;

    /** Runs a script in the page and hands its JSON result (or an error) back. Test build only. */
    void evaluate(const std::string& body, std::function<void(bool ok, std::string json)> done);
    /** Blocks the page's main thread for good, as a hung page would. Test build only. */
    void stall_page();
    /** Writes a PNG of the visible page. Test build only. */
    void snapshot(const std::string& png_path, std::function<void(bool ok, std::string message)> done);
    GtkWindow* window() const { return m_window; }

private:
    void create_web_view();
    void register_platform_commands();
    void on_script_message(JSCValue* value, WebKitScriptMessageReply* reply);
    gboolean decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    gboolean on_delete();
    void on_window_state(GdkEventWindowState* event);
    void emit_window_state();
    /** Hides the tooltip on show, if any. */
    void hide_tooltip();
    /** The view's name for assistive technology. */
    void name_view(const char* name);
    void close_now();
    void on_web_process_terminated(WebKitWebProcessTerminationReason reason);
    void recover(const char* reason);
    gboolean on_heartbeat();

    static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
    static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_window_state_event(GtkWidget*, GdkEventWindowState* event, gpointer self);
    static void on_active_changed(GObject*, GParamSpec*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);

    const core::AssetTable& m_assets;
    core::CommandRegistry& m_commands;
    core::PickedFiles m_picked;
    SchemeHandler m_scheme{m_assets, m_picked};
    AppOptions m_options;

    GtkWindow* m_window = nullptr;  // owned by GTK's toplevel list
    WebKitWebView* m_view = nullptr;  // owned by the window
    GObjectPtr<WebKitWebContext> m_context;
    GObjectPtr<WebKitUserContentManager> m_content;

    struct Press {
        guint button = 0;
        int x_root = 0, y_root = 0;
        guint32 time = 0;
    } m_last_press;
    bool m_maximized = false;
    bool m_minimized = false;
    bool m_focused = false;
    bool m_close_requested = false;
    bool m_microphone_allowed = false;  // speech is on and asked for the microphone
    guint m_close_timer = 0;
    int m_exit_status = 0;

    core::BridgeGate m_gate;
    core::RecoveryPolicy m_recovery;
    core::Heartbeat m_heartbeat;
    guint m_heartbeat_timer = 0;
    unsigned m_page_generation = 0;   // counts loads, so a late answer of an old page is ignored
    bool m_page_loaded = false;       // the heartbeat runs once the page has finished loading
    bool m_stall_kill = false;        // the host itself ended a page that stopped answering
    std::string m_recovered_from;     // why the page was last reloaded; told to the page once

    // The handlers on the window, the view and its content manager (all given `this`):
    // gone with the app, also should the window outlive it. Last, so they go first.
    std::vector<SignalConnection> m_signals;
};

/** The page-facing bridge script (generated from bridge.js at build time). */
extern const char* const k_bridge_script;

}  // namespace rivori::platform::gtk
