#include "platform/gtk/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gio/gunixsocketaddress.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/gtk/gobject_ptr.h"

namespace rivori::platform::gtk {

namespace {

constexpr const char* k_app_id = "com.vezodarevuv.rivori";

// A GApplication that carries the launcher's startup id (X11 startup notification or
// Wayland activation token) across the session bus: the second start adds it to its
// activation, the running copy reads it before "activate" is emitted, so the window
// manager lets the raised window take the focus and ends the launch feedback.
struct RivoriApplication {
    GApplication parent_instance;
    gchar* outgoing_id;  // sent along by a second start
    gchar* incoming_id;  // of the last activation received
};
struct RivoriApplicationClass {
    GApplicationClass parent_class;
};
G_DEFINE_TYPE(RivoriApplication, rivori_application, G_TYPE_APPLICATION)

void rivori_application_init(RivoriApplication*) {}

void rivori_application_finalize(GObject* object) {
    auto* self = reinterpret_cast<RivoriApplication*>(object);
    g_free(self->outgoing_id);
    g_free(self->incoming_id);
    G_OBJECT_CLASS(rivori_application_parent_class)->finalize(object);
}

void rivori_application_add_platform_data(GApplication* app, GVariantBuilder* builder) {
    G_APPLICATION_CLASS(rivori_application_parent_class)->add_platform_data(app, builder);
    const char* id = reinterpret_cast<RivoriApplication*>(app)->outgoing_id;
    if (!id || !*id) return;
    g_variant_builder_add(builder, "{sv}", "desktop-startup-id", g_variant_new_string(id));
    g_variant_builder_add(builder, "{sv}", "activation-token", g_variant_new_string(id));
}

void rivori_application_before_emit(GApplication* app, GVariant* platform_data) {
    auto* self = reinterpret_cast<RivoriApplication*>(app);
    const char* id = nullptr;
    if (!g_variant_lookup(platform_data, "activation-token", "&s", &id))
        g_variant_lookup(platform_data, "desktop-startup-id", "&s", &id);
    g_free(self->incoming_id);
    self->incoming_id = g_strdup(id ? id : "");
    G_APPLICATION_CLASS(rivori_application_parent_class)->before_emit(app, platform_data);
}

void rivori_application_class_init(RivoriApplicationClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = rivori_application_finalize;
    G_APPLICATION_CLASS(klass)->add_platform_data = rivori_application_add_platform_data;
    G_APPLICATION_CLASS(klass)->before_emit = rivori_application_before_emit;
}

RivoriApplication* new_application(const std::string& app_id, const std::string& startup_id) {
    auto* app = static_cast<RivoriApplication*>(g_object_new(rivori_application_get_type(), "application-id",
                                                             app_id.c_str(), "flags", G_APPLICATION_DEFAULT_FLAGS, nullptr));
    if (g_utf8_validate(startup_id.c_str(), -1, nullptr)) app->outgoing_id = g_strdup(startup_id.c_str());
    return app;
}

/**
 * The data folder of a plain start, below the home folder; a copy with its data elsewhere
 * (XDG_DATA_HOME pointed at a test folder) gets a name of its own on the bus.
 */
bool is_default_folder(const std::filesystem::path& data_folder) {
    return data_folder == std::filesystem::path(g_get_home_dir()) / ".local" / "share" / k_app_id;
}

std::string folder_tag(const std::filesystem::path& data_folder) {
    gchar* sum = g_compute_checksum_for_string(G_CHECKSUM_SHA256, data_folder.c_str(), -1);
    std::string tag(sum, 12);
    g_free(sum);
    return tag;
}

/** Asks the copy on the session bus to activate; false when there is no bus or nobody answers there. */
bool activate_over_bus(const std::string& app_id, const std::string& startup_id) {
    if (!g_application_id_is_valid(app_id.c_str())) return false;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    auto bus_ref = GObjectPtr<GDBusConnection>::adopt(bus);
    auto app = GObjectPtr<GApplication>::adopt(G_APPLICATION(new_application(app_id, startup_id)));
    if (!g_application_register(app.get(), nullptr, &error) || !g_application_get_is_remote(app.get())) {
        g_clear_error(&error);
        return false;
    }
    g_application_activate(app.get());
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    return true;
}

constexpr guint k_read_deadline_ms = 2000;   // a hand-over line arrives at once; a slower peer is dropped
constexpr guint k_watch_ms = 12000;          // how long a start that was answered "shown" is told of a close
constexpr auto k_answer_deadline = std::chrono::milliseconds(3000);
constexpr auto k_lock_deadline = std::chrono::seconds(30);  // the running copy's goodbye and last save

enum class Handover { shown, closing, unreachable };

/**
 * Asks the copy listening at `socket_path` for its window. It answers "shown", and then
 * "stay" once it is sure to keep running, or "closing" when its window goes away meanwhile.
 */
Handover activate_over_socket(const std::filesystem::path& socket_path, const std::string& startup_id) {
    auto client = GObjectPtr<GSocketClient>::adopt(g_socket_client_new());
    g_socket_client_set_timeout(client.get(), 2);
    auto address = GObjectPtr<GSocketAddress>::adopt(g_unix_socket_address_new(socket_path.c_str()));
    GError* error = nullptr;
    auto connection = GObjectPtr<GSocketConnection>::adopt(
        g_socket_client_connect(client.get(), G_SOCKET_CONNECTABLE(address.get()), nullptr, &error));
    if (!connection) {
        g_clear_error(&error);
        return Handover::unreachable;
    }
    GSocket* socket = g_socket_connection_get_socket(connection.get());
    g_socket_set_timeout(socket, 1);
    std::string id = startup_id;
    std::erase_if(id, [](char c) { return c == '\n' || c == '\t'; });
    const std::string message = "activate\t" + id + "\n";
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection.get()));
    if (!g_output_stream_write_all(out, message.data(), message.size(), nullptr, nullptr, &error)) {
        g_clear_error(&error);
        return Handover::closing;
    }
    // The answer, line by line: a first answer within a few seconds, then the watch.
    const auto started = std::chrono::steady_clock::now();
    bool shown = false;
    std::string received;
    GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection.get()));
    for (;;) {
        const auto waited = std::chrono::steady_clock::now() - started;
        if (!shown && waited > k_answer_deadline) return Handover::closing;  // it no longer serves its window
        if (shown && waited > std::chrono::milliseconds(k_watch_ms) + k_answer_deadline) return Handover::shown;
        char buffer[64];
        const gssize got = g_input_stream_read(in, buffer, sizeof buffer, nullptr, &error);
        if (got < 0 && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
            g_clear_error(&error);
            continue;
        }
        g_clear_error(&error);
        // The copy went away (or broke off) before it was sure to stay: its window is gone.
        if (got <= 0) return Handover::closing;
        received.append(buffer, static_cast<size_t>(got));
        for (auto nl = received.find('\n'); nl != std::string::npos; nl = received.find('\n')) {
            const std::string line = received.substr(0, nl);
            received.erase(0, nl + 1);
            if (line == "shown") shown = true;
            else if (line == "stay") return Handover::shown;
            else return Handover::closing;
        }
        if (received.size() > 256) return Handover::closing;
    }
}

/** Waits until the copy that holds the lock has ended; false when it is still there at the deadline. */
bool wait_for_lock(int fd, const SingleInstance::TryLock& try_lock) {
    const auto deadline = std::chrono::steady_clock::now() + k_lock_deadline;
    for (;;) {
        if (try_lock(fd) == 0) return true;
        if (errno != EWOULDBLOCK) return true;  // not a lock held elsewhere: start anyway
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

}  // namespace

struct SingleInstance::Peer {
    GObjectPtr<GSocketConnection> connection;
    GObjectPtr<GCancellable> cancel = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
    std::string line;
    char buffer[256] = {};
    guint timer = 0;
    bool watching = false;  // answered "shown"; told "closing" if the window goes meanwhile
};

std::unique_ptr<SingleInstance> SingleInstance::acquire(const std::filesystem::path& data_folder,
                                                        const std::string& startup_id, Activate on_activate,
                                                        TryLock try_lock) {
    if (!try_lock) try_lock = [](int fd) { return ::flock(fd, LOCK_EX | LOCK_NB); };
    std::unique_ptr<SingleInstance> self(new SingleInstance());
    const bool plain = is_default_folder(data_folder);
    const std::string tag = folder_tag(data_folder);
    self->m_app_id = plain ? k_app_id : std::string(k_app_id) + ".d" + tag;
    const std::filesystem::path runtime = g_get_user_runtime_dir();
    const std::string base = std::string(k_app_id) + "-" + tag;
    self->m_lock_path = runtime / (base + ".lock");
    self->m_socket_path = runtime / (base + ".sock");
    self->m_on_activate = std::move(on_activate);

    g_mkdir_with_parents(runtime.c_str(), 0700);
    self->m_lock_fd = ::open(self->m_lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Without a lock file (an unwritable runtime folder) the program still starts: better two copies than none.
    if (self->m_lock_fd >= 0 && try_lock(self->m_lock_fd) != 0) {
        const int why = errno;
        if (why != EWOULDBLOCK) {
            // Not a lock held elsewhere (a file system without locks, say): nothing says another copy runs.
            std::fprintf(stderr, "RIVORI: the single-copy lock failed (%s); starting anyway\n", g_strerror(why));
        } else {
            // Another copy runs: hand it the start, unless it is on its way out.
            Handover handed = activate_over_socket(self->m_socket_path, startup_id);
            if (handed == Handover::unreachable && activate_over_bus(self->m_app_id, startup_id)) handed = Handover::shown;
            if (handed == Handover::shown) {
                ::close(self->m_lock_fd);
                self->m_lock_fd = -1;
                return nullptr;
            }
            if (!wait_for_lock(self->m_lock_fd, try_lock)) {
                std::fprintf(stderr, "RIVORI draait al; het venster kon niet naar voren worden gehaald.\n");
                ::close(self->m_lock_fd);
                self->m_lock_fd = -1;
                return nullptr;
            }
        }
    }
    self->listen();
    self->register_on_bus();
    return self;
}

void SingleInstance::listen() {
    ::unlink(m_socket_path.c_str());
    auto address = GObjectPtr<GSocketAddress>::adopt(g_unix_socket_address_new(m_socket_path.c_str()));
    m_service = g_socket_service_new();
    GError* error = nullptr;
    const mode_t old_mask = ::umask(0077);
    const bool bound = g_socket_listener_add_address(G_SOCKET_LISTENER(m_service), address.get(), G_SOCKET_TYPE_STREAM,
                                                     G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error);
    ::umask(old_mask);
    if (!bound) {
        g_clear_error(&error);
        return;
    }
    g_signal_connect(m_service, "incoming",
                     G_CALLBACK(+[](GSocketService*, GSocketConnection* connection, GObject*, gpointer user) -> gboolean {
                         auto* self = static_cast<SingleInstance*>(user);
                         auto peer = std::make_shared<Peer>();
                         peer->connection = GObjectPtr<GSocketConnection>::ref(connection);
                         self->m_peers.push_back(peer);
                         // The line is read as it comes, never waited for; a peer too slow is dropped.
                         self->start_timer(peer, k_read_deadline_ms, [](SingleInstance* self, const std::shared_ptr<Peer>& p) {
                             self->drop(p);
                         });
                         self->answer(peer);
                         return TRUE;
                     }),
                     this);
    g_socket_service_start(m_service);
}

// Reads the next piece of a peer's line; once it is whole, brings the window forward and answers.
void SingleInstance::answer(std::shared_ptr<Peer> peer) {
    struct Read {
        SingleInstance* self;
        std::shared_ptr<Peer> peer;
    };
    GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(peer->connection.get()));
    auto* read = new Read{this, peer};
    g_input_stream_read_async(in, peer->buffer, sizeof peer->buffer, G_PRIORITY_DEFAULT, peer->cancel.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Read> read(static_cast<Read*>(data));
            const gssize got = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
            auto& peer = read->peer;
            if (g_cancellable_is_cancelled(peer->cancel.get())) return;  // dropped (and maybe gone with its owner)
            SingleInstance* self = read->self;
            if (got > 0) peer->line.append(peer->buffer, static_cast<size_t>(got));
            const auto nl = peer->line.find('\n');
            if (nl == std::string::npos && got > 0 && peer->line.size() < 512) return self->answer(peer);
            if (nl == std::string::npos || peer->line.rfind("activate", 0) != 0) return self->drop(peer);
            std::string id;
            if (auto tab = peer->line.find('\t'); tab != std::string::npos && tab < nl) id = peer->line.substr(tab + 1, nl - tab - 1);
            if (peer->timer) {
                g_source_remove(peer->timer);
                peer->timer = 0;
            }
            const bool shown = !self->m_closing && self->m_on_activate && self->m_on_activate(id);
            GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(peer->connection.get()));
            const char* reply = shown ? "shown\n" : "closing\n";
            g_output_stream_write_all(out, reply, std::strlen(reply), nullptr, nullptr, nullptr);
            if (!shown) return self->drop(peer);
            // The window may still go in a moment (the page was saying goodbye): the start waits to hear.
            peer->watching = true;
            self->start_timer(peer, k_watch_ms, [](SingleInstance* self, const std::shared_ptr<Peer>& p) {
                GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(p->connection.get()));
                g_output_stream_write_all(out, "stay\n", 5, nullptr, nullptr, nullptr);
                self->drop(p);
            });
        },
        read);
}

// A peer has one timer at a time; `due` runs once it fires, unless the peer was dropped before.
void SingleInstance::start_timer(const std::shared_ptr<Peer>& peer, guint ms, PeerDue due) {
    struct Timer {
        SingleInstance* self;
        std::weak_ptr<Peer> peer;
        PeerDue due;
    };
    peer->timer = g_timeout_add_full(G_PRIORITY_DEFAULT, ms, [](gpointer data) -> gboolean {
        auto* t = static_cast<Timer*>(data);
        if (auto p = t->peer.lock()) {
            p->timer = 0;
            t->due(t->self, p);
        }
        return G_SOURCE_REMOVE;
    }, new Timer{this, peer, due}, [](gpointer data) { delete static_cast<Timer*>(data); });
}

void SingleInstance::drop(const std::shared_ptr<Peer>& peer) {
    if (peer->timer) {
        g_source_remove(peer->timer);
        peer->timer = 0;
    }
    g_cancellable_cancel(peer->cancel.get());
    g_io_stream_close(G_IO_STREAM(peer->connection.get()), nullptr, nullptr);
    std::erase(m_peers, peer);
}

void SingleInstance::closing() {
    m_closing = true;
    for (const auto& peer : std::vector<std::shared_ptr<Peer>>(m_peers)) {
        if (!peer->watching) continue;
        GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(peer->connection.get()));
        g_output_stream_write_all(out, "closing\n", 8, nullptr, nullptr, nullptr);
        drop(peer);
    }
}

void SingleInstance::register_on_bus() {
    if (!g_application_id_is_valid(m_app_id.c_str())) return;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return;
    }
    g_object_unref(bus);
    m_application = G_APPLICATION(new_application(m_app_id, ""));
    if (!g_application_register(m_application, nullptr, &error) || g_application_get_is_remote(m_application)) {
        g_clear_error(&error);
        g_clear_object(&m_application);
        return;
    }
    m_activate_handler = g_signal_connect(m_application, "activate", G_CALLBACK(+[](GApplication* app, gpointer user) {
                                              auto* self = static_cast<SingleInstance*>(user);
                                              const char* id = reinterpret_cast<RivoriApplication*>(app)->incoming_id;
                                              if (self->m_on_activate) self->m_on_activate(id ? id : "");
                                          }),
                                          this);
}

SingleInstance::~SingleInstance() {
    for (const auto& peer : std::vector<std::shared_ptr<Peer>>(m_peers)) drop(peer);
    if (m_application) {
        if (m_activate_handler) g_signal_handler_disconnect(m_application, m_activate_handler);
        g_object_unref(m_application);
    }
    if (m_service) {
        g_socket_service_stop(m_service);
        g_socket_listener_close(G_SOCKET_LISTENER(m_service));
        g_object_unref(m_service);
        ::unlink(m_socket_path.c_str());
    }
    if (m_lock_fd >= 0) ::close(m_lock_fd);
}

}  // namespace rivori::platform::gtk
