#include "platform/gtk/app.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <utility>

#include "platform/gtk/platform_commands.h"

namespace rivori::platform::gtk {

namespace {

constexpr const char* k_start_page = "rivori://app/index.html";
constexpr int k_width = 1280, k_height = 780;
constexpr int k_min_width = 1040, k_min_height = 620;
constexpr guint k_close_grace_ms = 8000;
constexpr guint k_heartbeat_ms = 1000;
const GdkRGBA k_background = {3 / 255.0, 6 / 255.0, 12 / 255.0, 1.0};
// The web process's memory budget. WebKit measures its own footprint against these
// fractions of it every k_memory_poll_s and then releases what it can: above the
// conservative share its caches and free heap pages, above the strict share a full
// collection at once. Its default budget is the machine's whole memory, under which a
// page that re-creates its elements all day keeps gigabytes of garbage and cache.
constexpr guint k_memory_limit_mb = 512;
constexpr double k_memory_conservative = 0.3;  // about 150 MB
constexpr double k_memory_strict = 0.45;       // about 230 MB
constexpr double k_memory_poll_s = 20;

/** Software rendering composites the eye far cheaper without GL: use GL only with a real render node. */
bool has_render_node() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
        const auto name = entry.path().filename().string();
        if (name.rfind("renderD", 0) == 0 && ::access(entry.path().c_str(), R_OK | W_OK) == 0) return true;
    }
    return false;
}

/** The host's answer to one message, valid until used once. */
struct PendingReply {
    PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
        : reply(webkit_script_message_reply_ref(r)), context(GObjectPtr<JSCContext>::ref(c)) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() { webkit_script_message_reply_unref(reply); }
    WebKitScriptMessageReply* reply;
    GObjectPtr<JSCContext> context;
};

}  // namespace

App::App(const core::AssetTable& assets, core::CommandRegistry& commands, AppOptions options)
    : m_assets(assets), m_commands(commands), m_options(std::move(options)), m_heartbeat(m_options.stall_limit) {
    register_platform_commands();
}

App::~App() {
    if (m_close_timer) g_source_remove(m_close_timer);
    if (m_heartbeat_timer) g_source_remove(m_heartbeat_timer);
    if (m_window) gtk_widget_destroy(GTK_WIDGET(m_window));
}

core::Status App::start() {
    // The page is dark: the toolkit draws its drop-down lists, date pop-ups,
    // scrollbars and tooltips in the dark variant of its theme to match.
    if (GtkSettings* settings = gtk_settings_get_default()) {
        g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
    }
    m_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(m_window, "RIVORI");
    gtk_window_set_role(m_window, "main");
    gtk_window_set_decorated(m_window, FALSE);
    gtk_window_set_default_size(m_window, k_width, k_height);
    GdkGeometry hints{};
    hints.min_width = k_min_width;
    hints.min_height = k_min_height;
    gtk_window_set_geometry_hints(m_window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(m_window, GTK_WIN_POS_CENTER);

    // The first frame is already dark: the window and the view share the page's base colour.
    GObjectPtr<GtkCssProvider> css = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
    gtk_css_provider_load_from_data(css.get(), "window, .background { background-color: #03060c; }", -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css.get()),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    if (auto icon = m_assets.read("/img/rivori-icon.png")) {
        GObjectPtr<GdkPixbufLoader> loader = GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
        if (gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(icon->data()), icon->size(), nullptr) &&
            gdk_pixbuf_loader_close(loader.get(), nullptr)) {
            if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get())) {
                gtk_window_set_icon(m_window, pixbuf);
                gtk_window_set_default_icon(pixbuf);
            }
        }
    }

    m_signals.push_back(connect(m_window, "delete-event", on_delete_event, this));
    m_signals.push_back(connect(m_window, "window-state-event", on_window_state_event, this));
    // A tooltip left behind where the window was, after a move or a resize, would float over other windows.
    m_signals.push_back(connect(m_window, "configure-event", +[](GtkWidget*, GdkEventConfigure*, gpointer self) -> gboolean {
                                static_cast<App*>(self)->hide_tooltip();
                                return FALSE;
                            }, this));
    m_signals.push_back(connect(m_window, "notify::is-active", on_active_changed, this));
    m_signals.push_back(connect(m_window, "destroy", on_destroy, this));

    create_web_view();
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));

    webkit_web_view_load_uri(m_view, k_start_page);
    gtk_widget_show_all(GTK_WIDGET(m_window));
    gtk_window_present(m_window);
    m_heartbeat_timer = g_timeout_add(k_heartbeat_ms, [](gpointer self) -> gboolean {
        return static_cast<App*>(self)->on_heartbeat();
    }, this);
    return core::ok_status();
}

int App::run() {
    gtk_main();
    return m_exit_status;
}

void App::create_web_view() {
    namespace fs = std::filesystem;
    const auto data_dir = (m_options.data_folder / "webview").string();
    const auto cache_dir = (m_options.cache_folder / "webview").string();
    GObjectPtr<WebKitWebsiteDataManager> data = GObjectPtr<WebKitWebsiteDataManager>::adopt(
        webkit_website_data_manager_new("base-data-directory", data_dir.c_str(), "base-cache-directory",
                                        cache_dir.c_str(), nullptr));
    WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(memory, k_memory_limit_mb);
    webkit_memory_pressure_settings_set_conservative_threshold(memory, k_memory_conservative);
    webkit_memory_pressure_settings_set_strict_threshold(memory, k_memory_strict);
    webkit_memory_pressure_settings_set_poll_interval(memory, k_memory_poll_s);
    m_context = GObjectPtr<WebKitWebContext>::adopt(WEBKIT_WEB_CONTEXT(g_object_new(
        WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(), "memory-pressure-settings", memory, nullptr)));
    webkit_memory_pressure_settings_free(memory);
    webkit_web_context_set_cache_model(m_context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    m_scheme.register_in(m_context.get());

    m_content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    webkit_user_content_manager_register_script_message_handler_with_reply(m_content.get(), "rivori", nullptr);
    m_signals.push_back(connect(m_content.get(), "script-message-with-reply-received::rivori",
                            +[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                gpointer self) -> gboolean {
                                static_cast<App*>(self)->on_script_message(value, reply);
                                return TRUE;
                            },
                            this));
    // The bridge goes into the app's own top-level document only, with this run's token.
    std::string bridge = k_bridge_script;
    const std::string placeholder = "@RIVORI_BRIDGE_TOKEN@";
    bridge.replace(bridge.find(placeholder), placeholder.size(), m_gate.token());
    const char* const only_the_app[] = {"rivori://app/*", nullptr};
    const char* const never_a_picked_file[] = {"rivori://app/picked/*", nullptr};
    WebKitUserScript* script = webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, only_the_app,
                                                      never_a_picked_file);
    webkit_user_content_manager_add_script(m_content.get(), script);
    webkit_user_script_unref(script);

    WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context.get(), "user-content-manager",
                                          m_content.get(), "website-policies", policies, "is-controlled-by-automation",
                                          FALSE, nullptr));
    g_object_unref(policies);

    WebKitSettings* settings = webkit_web_view_get_settings(m_view);
    const auto policy = m_options.gpu_policy >= 0 ? static_cast<WebKitHardwareAccelerationPolicy>(m_options.gpu_policy)
                        : has_render_node()       ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND
                                                  : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
    webkit_settings_set_hardware_acceleration_policy(settings, policy);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    webkit_settings_set_enable_webaudio(settings, TRUE);
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
    webkit_web_view_set_background_color(m_view, &k_background);

    m_signals.push_back(connect(m_view, "button-press-event", on_button_press, this));
    // A key can open a dialog or a big window too: a tooltip must not stay on top of it.
    m_signals.push_back(connect(m_view, "key-press-event", +[](GtkWidget*, GdkEventKey*, gpointer self) -> gboolean {
                                static_cast<App*>(self)->hide_tooltip();
                                return FALSE;
                            },
                            this));
    // The heartbeat watches a page that has loaded: start-up itself may keep its thread busy for a while.
    m_signals.push_back(connect(m_view, "load-changed", +[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                                auto* app = static_cast<App*>(self);
                                if (event == WEBKIT_LOAD_STARTED) {
                                    app->m_page_loaded = false;
                                    app->m_heartbeat.reset();
                                    ++app->m_page_generation;
                                    if (app->m_options.on_page_started) app->m_options.on_page_started();
                                } else if (event == WEBKIT_LOAD_FINISHED) {
                                    app->m_page_loaded = true;
                                }
                            },
                            this));
    m_signals.push_back(connect(m_view, "web-process-terminated",
                            +[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
                                static_cast<App*>(self)->on_web_process_terminated(reason);
                            },
                            this));
    // A screen reader names the view, the one control the window holds, as the window: the
    // persona's name, following the page's title.
    name_view("RIVORI");
    // The window's title follows the page's (the persona's name), never empty.
    m_signals.push_back(connect(m_view, "notify::title", +[](WebKitWebView* view, GParamSpec*, gpointer self) {
                                auto* app = static_cast<App*>(self);
                                const char* title = webkit_web_view_get_title(view);
                                if (!title || !*title) return;
                                if (app->m_window) gtk_window_set_title(app->m_window, title);
                                app->name_view(title);
                            },
                            this));
    m_signals.push_back(connect(m_view, "decide-policy",
                            +[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer self) -> gboolean { return static_cast<App*>(self)->decide_policy(decision, type); },
                            this));
    // window.open and target=_blank arrive here when not already handled by decide-policy.
    m_signals.push_back(connect(m_view, "create",
                            +[](WebKitWebView*, WebKitNavigationAction* action, gpointer self) -> GtkWidget* {
                                const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                                // Through the page's opener, like every link: the parental switches live there.
                                if (uri && core::is_outside_address(uri) && webkit_navigation_action_is_user_gesture(action))
                                    static_cast<App*>(self)->emit("open-link", core::Json{{"url", uri}});
                                return nullptr;
                            },
                            this));
    m_signals.push_back(connect(m_view, "context-menu",
                            +[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) -> gboolean {
                                return TRUE;  // no browser menu in an app window
                            },
                            nullptr));
    m_signals.push_back(connect(m_view, "permission-request",
                            +[](WebKitWebView*, WebKitPermissionRequest* request, gpointer self) -> gboolean {
                                // Only the microphone is granted, and only while speech commands asked for it
                                // (microphone_allow); everything else is refused.
                                if (static_cast<App*>(self)->m_microphone_allowed && WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) &&
                                    webkit_user_media_permission_is_for_audio_device(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request)) &&
                                    !webkit_user_media_permission_is_for_video_device(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request)))
                                    webkit_permission_request_allow(request);
                                else
                                    webkit_permission_request_deny(request);
                                return TRUE;
                            },
                            this));
}

gboolean App::decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // Nothing loads into a frame: a frame of the app's own origin could reach the page's objects.
        if (webkit_response_policy_decision_is_main_frame_main_resource(WEBKIT_RESPONSE_POLICY_DECISION(decision)))
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const guint modifiers = webkit_navigation_action_get_modifiers(action);
    core::NavigationRequest request;
    request.uri = uri ? uri : "";
    request.new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    request.link_click = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    request.ctrl_or_shift = modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    request.alt_or_super = modifiers & (GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK);
    request.mouse_button = static_cast<int>(webkit_navigation_action_get_mouse_button(action));
    // The view never leaves the app's own documents (no data:, blob: or about: page can reach the bridge).
    switch (core::judge_navigation(request)) {
    case core::Navigation::load:
        webkit_policy_decision_use(decision);
        return TRUE;
    case core::Navigation::open_outside:
        // The page's opener decides, under the parental switches only the page knows.
        emit("open-link", core::Json{{"url", uri}});
        break;
    case core::Navigation::refuse:
        break;
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void App::on_script_message(JSCValue* value, WebKitScriptMessageReply* reply) {
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    core::Reply answer([pending](bool ok, const core::Json& payload) {
        if (ok) {
            // The answer travels as JSON text that the bridge parses: it can never run as script.
            const std::string text = payload.dump(-1, ' ', true, core::Json::error_handler_t::replace);
            GObjectPtr<JSCValue> result = GObjectPtr<JSCValue>::adopt(jsc_value_new_string(pending->context.get(), text.c_str()));
            webkit_script_message_reply_return_value(pending->reply, result.get());
        } else {
            const std::string message = payload.is_string() ? payload.get<std::string>() : payload.dump();
            webkit_script_message_reply_return_error_message(pending->reply, message.c_str());
        }
    });
    if (!jsc_value_is_string(value)) {
        answer.error("bridge: a message must be a JSON text");
        return;
    }
    g_autofree char* text = jsc_value_to_string(value);
    core::Json message = core::Json::parse(text ? text : "", nullptr, false);
    // Only the app's own document, which alone knows this run's token, is answered.
    const char* page = m_view ? webkit_web_view_get_uri(m_view) : nullptr;
    if (auto refused = m_gate.refuses(page ? page : "", message.is_discarded() ? core::Json() : message)) {
        answer.error(*refused);
        return;
    }
    if (!message.contains("cmd") || !message["cmd"].is_string()) {
        answer.error("bridge: a message is { cmd, args }");
        return;
    }
    core::Json args = message.value("args", core::Json::object());
    if (args.is_null()) args = core::Json::object();
    m_commands.dispatch(message["cmd"].get<std::string>(), args, answer);
}

void App::emit(const std::string& event, const core::Json& detail) {
    if (!m_view) return;
    // ASCII-only JSON literals are valid script and carry no markup.
    const std::string script = "window.__rivoriHostEmit(" + core::Json(event).dump(-1, ' ', true) + "," +
                               detail.dump(-1, ' ', true, core::Json::error_handler_t::replace) + ")";
    webkit_web_view_evaluate_javascript(m_view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void App::post(std::function<void()> task) {
    auto* boxed = new std::function<void()>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void App::evaluate(const std::string& body, std::function<void(bool, std::string)> done) {
    auto* boxed = new std::function<void(bool, std::string)>(std::move(done));
    // The body runs as an async function, so tests can await page promises.
    const std::string wrapped = "return JSON.stringify(await (async () => {" + body + "})()) ?? 'null';";
    webkit_web_view_call_async_javascript_function(
        m_view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void(bool, std::string)>> callback(static_cast<std::function<void(bool, std::string)>*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
            if (!value) {
                (*callback)(false, error ? error->message : "script failed");
                g_clear_error(&error);
                return;
            }
            g_autofree char* text = jsc_value_to_string(value);
            g_object_unref(value);
            (*callback)(true, text ? text : "null");
        },
        boxed);
}

void App::stall_page() {
    if (m_view) webkit_web_view_evaluate_javascript(m_view, "for (;;) {}", -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void App::snapshot(const std::string& png_path, std::function<void(bool, std::string)> done) {
    struct Job {
        std::string path;
        std::function<void(bool, std::string)> done;
    };
    auto* job = new Job{png_path, std::move(done)};
    webkit_web_view_get_snapshot(
        m_view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Job> job(static_cast<Job*>(data));
            GError* error = nullptr;
            cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
            if (!surface) {
                job->done(false, error ? error->message : "snapshot failed");
                g_clear_error(&error);
                return;
            }
            const auto status = cairo_surface_write_to_png(surface, job->path.c_str());
            cairo_surface_destroy(surface);
            job->done(status == CAIRO_STATUS_SUCCESS, cairo_status_to_string(status));
        },
        job);
}

void App::register_platform_commands() {
    PlatformActions actions;
    actions.minimize = [this] { gtk_window_iconify(m_window); };
    actions.toggle_maximize = [this] {
        if (m_maximized) gtk_window_unmaximize(m_window);
        else gtk_window_maximize(m_window);
    };
    actions.close = [this] {
        // Let the reply reach the page before the view goes away.
        post([this] { close_now(); });
    };
    actions.focus = [this] { gtk_window_present(m_window); };
    actions.restore = [this] {
        gtk_window_deiconify(m_window);
        gtk_window_present(m_window);
    };
    actions.request_attention = [this] {
        if (!gtk_window_is_active(m_window)) gtk_window_set_urgency_hint(m_window, TRUE);
    };
    actions.state = [this] {
        int width = 0, height = 0;
        gtk_window_get_size(m_window, &width, &height);
        return core::Json{{"maximized", m_maximized}, {"minimized", m_minimized}, {"focused", m_focused},
                          {"width", width}, {"height", height}};
    };
    actions.begin_move = [this] {
        if (m_last_press.button != 1) return;
        gtk_window_begin_move_drag(m_window, 1, m_last_press.x_root, m_last_press.y_root, m_last_press.time);
    };
    actions.begin_resize = [this](GdkWindowEdge edge) {
        if (m_last_press.button != 1 || m_maximized) return;
        gtk_window_begin_resize_drag(m_window, edge, 1, m_last_press.x_root, m_last_press.y_root, m_last_press.time);
    };
    actions.window = [this] { return m_window; };
    actions.main = this;
    actions.grant_read = [this](const std::string& path) { return std::string(core::PickedFiles::k_prefix.substr(1)) + m_picked.grant(path); };
    register_platform_commands_into(m_commands, std::move(actions));
    // The page kept the window open after all (its last save failed): the next request goes to it again.
    m_commands.add_sync("window_close_cancel", [this](const core::Json&) -> core::Result<core::Json> {
        m_close_requested = false;
        if (m_close_timer) {
            g_source_remove(m_close_timer);
            m_close_timer = 0;
        }
        return core::Json(nullptr);
    });
    // Speech commands switch the microphone on and off; a request at any other time is refused.
    m_commands.add_sync("microphone_allow", [this](const core::Json& args) -> core::Result<core::Json> {
        if (!args.is_object() || !args.contains("allow") || !args["allow"].is_boolean())
            return core::Error{core::ErrorKind::invalid_argument, "microphone_allow needs { allow: true | false }"};
        m_microphone_allowed = args["allow"].get<bool>();
        return core::Json(nullptr);
    });
    // Why the page was reloaded ("crashed" or "stalled"), answered once; null otherwise.
    m_commands.add_sync("page_recovery", [this](const core::Json&) -> core::Result<core::Json> {
        if (m_recovered_from.empty()) return core::Json(nullptr);
        return core::Json{{"reason", std::exchange(m_recovered_from, std::string())}};
    });
}

gboolean App::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
    // Remember the press the page saw: a drag must start with its button and time.
    auto* app = static_cast<App*>(self);
    if (event->type == GDK_BUTTON_PRESS) {
        app->m_last_press = {event->button, static_cast<int>(event->x_root), static_cast<int>(event->y_root), event->time};
    }
    // A click usually opens or changes something (a dialog, a menu): the tooltip of
    // what was clicked must not stay over it.
    app->hide_tooltip();
    return FALSE;
}

void App::name_view(const char* name) {
    if (AtkObject* accessible = m_view ? gtk_widget_get_accessible(GTK_WIDGET(m_view)) : nullptr)
        atk_object_set_name(accessible, name);
}

void App::hide_tooltip() {
    // The view shows the hovered element's title as a toolkit tooltip and enables it
    // again when the pointer reaches another element with a title.
    if (m_view) gtk_widget_set_has_tooltip(GTK_WIDGET(m_view), FALSE);
}

gboolean App::on_delete_event(GtkWidget*, GdkEvent*, gpointer self) { return static_cast<App*>(self)->on_delete(); }

gboolean App::on_delete() {
    // A second request while the page is closing closes at once.
    if (m_close_requested || !m_view) return FALSE;
    m_close_requested = true;
    const char* script = "return window.__rivoriHostEmit('close-requested', null) === true;";
    webkit_web_view_call_async_javascript_function(
        m_view, script, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer self) {
            auto* app = static_cast<App*>(self);
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
            const bool handled = value && jsc_value_to_boolean(value);
            if (value) g_object_unref(value);
            if (!handled) {
                app->close_now();
                return;
            }
            // The page says goodbye and saves; if it never answers, close anyway.
            app->m_close_timer = g_timeout_add(k_close_grace_ms, [](gpointer self) -> gboolean {
                auto* app = static_cast<App*>(self);
                app->m_close_timer = 0;
                app->close_now();
                return G_SOURCE_REMOVE;
            }, app);
        },
        this);
    return TRUE;
}

void App::on_web_process_terminated(WebKitWebProcessTerminationReason reason) {
    const bool stalled = std::exchange(m_stall_kill, false);
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API && !stalled) return;  // ended on purpose, not by a fault
    recover(stalled ? "stalled" : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory" : "crashed");
}

// One road back for a page that crashed, was killed or stopped answering: the data file is
// the host's and untouched, so a fresh page loads it as it was last saved.
void App::recover(const char* reason) {
    if (!m_view || !m_window) return;
    ++m_page_generation;
    m_heartbeat.reset();
    m_page_loaded = false;
    const auto cause = std::string_view(reason) == "stalled" ? core::RecoveryPolicy::Cause::stall : core::RecoveryPolicy::Cause::crash;
    if (!m_recovery.may_reload(core::RecoveryPolicy::Clock::now(), cause)) {
        // A page that keeps failing would only show a blank window.
        g_printerr("RIVORI kon niet starten: the page failed again and again (%s)\n", reason);
        m_exit_status = 1;
        // Not inside the view's own signal: the window and the view go once it has returned.
        post([this] { close_now(); });
        return;
    }
    g_printerr("RIVORI: the page %s and is loaded again\n", reason);
    m_recovered_from = reason;
    webkit_web_view_load_uri(m_view, k_start_page);
}

gboolean App::on_heartbeat() {
    if (!m_view) {
        m_heartbeat_timer = 0;
        return G_SOURCE_REMOVE;
    }
    if (!m_page_loaded) return G_SOURCE_CONTINUE;
    const auto now = core::Heartbeat::Clock::now();
    if (m_heartbeat.stalled(now)) {
        // The page's thread is stuck: end its process, which brings it back through recover().
        m_heartbeat.reset();
        m_stall_kill = true;
        webkit_web_view_terminate_web_process(m_view);
        return G_SOURCE_CONTINUE;
    }
    if (!m_heartbeat.send(now)) return G_SOURCE_CONTINUE;
    struct Ping {
        App* app;
        unsigned generation;
    };
    webkit_web_view_evaluate_javascript(
        m_view, "0", -1, nullptr, nullptr, nullptr,
        [](GObject*, GAsyncResult*, gpointer data) {
            std::unique_ptr<Ping> ping(static_cast<Ping*>(data));
            // Any answer, even an error, means the page's thread ran it.
            if (ping->app->m_view && ping->generation == ping->app->m_page_generation) ping->app->m_heartbeat.answered();
        },
        new Ping{this, m_page_generation});
    return G_SOURCE_CONTINUE;
}

void App::close_now() {
    if (m_close_timer) {
        g_source_remove(m_close_timer);
        m_close_timer = 0;
    }
    if (m_heartbeat_timer) {
        g_source_remove(m_heartbeat_timer);
        m_heartbeat_timer = 0;
    }
    if (m_window) gtk_widget_destroy(GTK_WIDGET(m_window));
}

void App::on_destroy(GtkWidget*, gpointer self) {
    auto* app = static_cast<App*>(self);
    app->m_window = nullptr;
    app->m_view = nullptr;
    gtk_main_quit();
}

gboolean App::on_window_state_event(GtkWidget*, GdkEventWindowState* event, gpointer self) {
    static_cast<App*>(self)->on_window_state(event);
    return FALSE;
}

void App::on_window_state(GdkEventWindowState* event) {
    hide_tooltip();
    // The state read right after a call is stale; this event is the truth.
    m_maximized = event->new_window_state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN);
    m_minimized = event->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
    emit_window_state();
}

// Whether the window has the keyboard focus. GDK's FOCUSED window state depends
// on the window manager supporting it and reads as always set elsewhere; the
// active flag follows the real focus changes.
void App::on_active_changed(GObject*, GParamSpec*, gpointer self) {
    auto* app = static_cast<App*>(self);
    const bool active = gtk_window_is_active(app->m_window);
    if (active) gtk_window_set_urgency_hint(app->m_window, FALSE);
    if (active == app->m_focused) return;
    app->m_focused = active;
    app->emit_window_state();
}

void App::emit_window_state() {
    emit("window-state", core::Json{{"maximized", m_maximized}, {"minimized", m_minimized}, {"focused", m_focused},
                                    {"visible", !m_minimized}});
}

}  // namespace rivori::platform::gtk
