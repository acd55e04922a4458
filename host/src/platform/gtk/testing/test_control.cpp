#include "platform/gtk/testing/test_control.h"

#include "platform/gtk/testing/load_hold.h"

#include <gdk/gdkx.h>
#include <gio/gunixsocketaddress.h>

#include <cstdlib>
#include <memory>

namespace rivori::platform::gtk {

namespace {

struct Connection {
    TestControl* control;
    GObjectPtr<GSocketConnection> socket;
    GObjectPtr<GDataInputStream> input;
};

void write_line(GSocketConnection* connection, const core::Json& message) {
    const std::string line = message.dump(-1, ' ', true, core::Json::error_handler_t::replace) + "\n";
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
    g_output_stream_write_all(out, line.data(), line.size(), nullptr, nullptr, nullptr);
}

}  // namespace

core::Result<std::unique_ptr<TestControl>> TestControl::start(App& app) {
    const char* path = std::getenv("RIVORI_TEST_CONTROL");
    if (!path || !*path) return std::unique_ptr<TestControl>();
    std::unique_ptr<TestControl> control(new TestControl(app));
    control->m_service = GObjectPtr<GSocketService>::adopt(g_socket_service_new());
    GObjectPtr<GSocketAddress> address = GObjectPtr<GSocketAddress>::adopt(g_unix_socket_address_new(path));
    GError* error = nullptr;
    if (!g_socket_listener_add_address(G_SOCKET_LISTENER(control->m_service.get()), address.get(), G_SOCKET_TYPE_STREAM,
                                       G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error)) {
        std::string message = error ? error->message : "cannot listen";
        g_clear_error(&error);
        return core::Error{core::ErrorKind::io, message};
    }
    g_signal_connect(control->m_service.get(), "incoming", G_CALLBACK(on_incoming), control.get());
    g_socket_service_start(control->m_service.get());
    return control;
}

TestControl::~TestControl() {
    if (m_service) g_socket_service_stop(m_service.get());
}

gboolean TestControl::on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer self) {
    auto* control = static_cast<TestControl*>(self);
    GDataInputStream* input = g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection)));
    g_object_ref(connection);
    control->read_next(connection, input);
    return TRUE;
}

void TestControl::read_next(GSocketConnection* connection, GDataInputStream* input) {
    auto* state = new Connection{this, GObjectPtr<GSocketConnection>::adopt(connection), GObjectPtr<GDataInputStream>::adopt(input)};
    g_data_input_stream_read_line_async(
        input, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Connection> state(static_cast<Connection*>(data));
            gsize length = 0;
            g_autofree char* line = g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), result, &length, nullptr);
            if (!line) return;  // closed
            state->control->handle(state->socket.get(), line);
            g_object_ref(state->socket.get());
            g_object_ref(state->input.get());
            state->control->read_next(state->socket.get(), state->input.get());
        },
        state);
}

void TestControl::handle(GSocketConnection* connection, const std::string& line) {
    core::Json request = core::Json::parse(line, nullptr, false);
    if (request.is_discarded() || !request.is_object()) {
        write_line(connection, {{"ok", false}, {"error", "bad request"}});
        return;
    }
    const core::Json id = request.value("id", core::Json(nullptr));
    const std::string op = request.value("op", "");
    GSocketConnection* keep = G_SOCKET_CONNECTION(g_object_ref(connection));
    auto answer = [keep, id](bool ok, core::Json value) {
        core::Json reply = {{"id", id}, {"ok", ok}};
        if (ok) reply["value"] = std::move(value);
        else reply["error"] = std::move(value);
        write_line(keep, reply);
        g_object_unref(keep);
    };
    if (op == "eval") {
        m_app.evaluate(request.value("script", ""), [answer](bool ok, std::string json) {
            if (!ok) return answer(false, json);
            core::Json value = core::Json::parse(json, nullptr, false);
            answer(true, value.is_discarded() ? core::Json(json) : value);
        });
    } else if (op == "stall") {
        // The page hangs for good (as a stuck media call would); the host has to notice and recover it.
        m_app.stall_page();
        answer(true, nullptr);
    } else if (op == "load_hold") {
        // { armed, waiting } of the held-back first read of the data file (RIVORI_TEST_HOLD_LOAD).
        answer(true, LoadHold::instance().status());
    } else if (op == "load_release") {
        LoadHold::instance().release();
        answer(true, nullptr);
    } else if (op == "snapshot") {
        m_app.snapshot(request.value("path", ""), [answer](bool ok, std::string message) { answer(ok, message); });
    } else if (op == "xid") {
        GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(m_app.window()));
        answer(window != nullptr, window ? core::Json(static_cast<uint64_t>(gdk_x11_window_get_xid(window))) : core::Json("no window"));
    } else {
        answer(false, "unknown op: " + op);
    }
}

}  // namespace rivori::platform::gtk
