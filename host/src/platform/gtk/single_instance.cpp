#include "platform/gtk/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gio/gunixsocketaddress.h>

#include <cstdio>
#include <cstdlib>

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

bool activate_over_socket(const std::filesystem::path& socket_path, const std::string& startup_id) {
    auto client = GObjectPtr<GSocketClient>::adopt(g_socket_client_new());
    auto address = GObjectPtr<GSocketAddress>::adopt(g_unix_socket_address_new(socket_path.c_str()));
    GError* error = nullptr;
    auto connection = GObjectPtr<GSocketConnection>::adopt(
        g_socket_client_connect(client.get(), G_SOCKET_CONNECTABLE(address.get()), nullptr, &error));
    if (!connection) {
        g_clear_error(&error);
        return false;
    }
    const std::string message = "activate\t" + startup_id + "\n";
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection.get()));
    const bool sent = g_output_stream_write_all(out, message.data(), message.size(), nullptr, nullptr, &error);
    g_clear_error(&error);
    g_io_stream_close(G_IO_STREAM(connection.get()), nullptr, nullptr);
    return sent;
}

}  // namespace

std::unique_ptr<SingleInstance> SingleInstance::acquire(const std::filesystem::path& data_folder,
                                                        const std::string& startup_id, Activate on_activate) {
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
    if (self->m_lock_fd >= 0 && ::flock(self->m_lock_fd, LOCK_EX | LOCK_NB) != 0) {
        // Another copy runs: hand it the start and step aside.
        if (!activate_over_bus(self->m_app_id, startup_id) && !activate_over_socket(self->m_socket_path, startup_id))
            std::fprintf(stderr, "RIVORI draait al; het venster kon niet naar voren worden gehaald.\n");
        ::close(self->m_lock_fd);
        self->m_lock_fd = -1;
        return nullptr;
    }
    // Without a lock file (an unwritable runtime folder) the program still starts: better two copies than none.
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
                         // One short line from a start that exits right after; a peer that lingers
                         // cannot hold the window for more than a second.
                         g_socket_set_timeout(g_socket_connection_get_socket(connection), 1);
                         char buffer[512] = {};
                         GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
                         gsize got = 0;
                         g_input_stream_read_all(in, buffer, sizeof buffer - 1, &got, nullptr, nullptr);
                         std::string line(buffer, got);
                         if (line.rfind("activate", 0) != 0) return TRUE;
                         std::string id;
                         if (auto tab = line.find('\t'); tab != std::string::npos) {
                             id = line.substr(tab + 1);
                             if (auto nl = id.find('\n'); nl != std::string::npos) id.resize(nl);
                         }
                         if (self->m_on_activate) self->m_on_activate(id);
                         return TRUE;
                     }),
                     this);
    g_socket_service_start(m_service);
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
