// Test build only: a local socket through which end-to-end tests drive the real
// program (run page scripts, take snapshots, hang the page on purpose, hold back the data
// file's first read). Never part of the shipped program.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>

#include "core/result.h"
#include "platform/gtk/app.h"

namespace rivori::platform::gtk {

class TestControl {
public:
    /** Listens on the Unix socket named by RIVORI_TEST_CONTROL; nothing when unset. */
    static core::Result<std::unique_ptr<TestControl>> start(App& app);
    ~TestControl();

private:
    explicit TestControl(App& app) : m_app(app) {}
    static gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer self);
    void read_next(GSocketConnection* connection, GDataInputStream* input);
    void handle(GSocketConnection* connection, const std::string& line);

    App& m_app;
    GObjectPtr<GSocketService> m_service;
};

}  // namespace rivori::platform::gtk
