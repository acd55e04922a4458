// rivori-dashboard: one frameless window showing the page built into the program.
#include <gtk/gtk.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>

#include "core/assets.h"
#include "core/commands.h"
#include "platform/gtk/app.h"
#include "platform/gtk/single_instance.h"
#include "wiring.h"
#ifdef RIVORI_AUTOMATION
#include "platform/gtk/testing/test_control.h"
#endif

extern "C" const uint8_t rivori_ui_pack[];
extern "C" const uint8_t rivori_ui_pack_end[];

namespace {

int fail(const std::string& why) {
    std::fprintf(stderr, "RIVORI kon niet starten: %s\n", why.c_str());
    return 1;
}

/** The launcher's id for this start: a Wayland activation token or an X11 startup notification id. */
std::string launch_id() {
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"})
        if (const char* id = std::getenv(name); id && *id) return id;
    return "";
}

/** The time stamp in an X11 startup id ("..._TIME<ms>"), or GDK_CURRENT_TIME. */
guint32 launch_time(const std::string& startup_id) {
    const auto at = startup_id.rfind("_TIME");
    if (at == std::string::npos) return GDK_CURRENT_TIME;
    return static_cast<guint32>(std::strtoul(startup_id.c_str() + at + 5, nullptr, 10));
}

}  // namespace

int main(int argc, char** argv) {
    using namespace rivori;
    // No command line of its own; GTK's is ignored too.
    (void)argc;
    (void)argv;
    // GDK takes the launcher's id out of the environment when it opens the display; a
    // second start must still hand it to the running copy.
    const std::string startup_id = launch_id();
    if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
    // The window's class matches the desktop entry, so the taskbar shows its icon and groups it.
    g_set_prgname("com.vezodarevuv.rivori");
    gdk_set_program_class("com.vezodarevuv.rivori");
    g_set_application_name("RIVORI");

    auto assets = core::AssetTable::from_pack(
        std::span<const uint8_t>(rivori_ui_pack, static_cast<size_t>(rivori_ui_pack_end - rivori_ui_pack)));
    if (!assets) return fail(assets.error().message);

    core::CommandRegistry commands;
    auto folders = resolve_folders();
    if (!folders) return fail(folders.error().message);

    // A second start hands over to the running copy: both would save the same data file.
    GtkWindow* shown = nullptr;
    platform::gtk::SingleInstance::TryLock try_lock;
#ifdef RIVORI_AUTOMATION
    // A lock that fails for another reason than a copy holding it (a file system without locks).
    if (const char* code = std::getenv("RIVORI_TEST_LOCK_ERRNO")) try_lock = [code = std::atoi(code)](int) {
        errno = code;
        return -1;
    };
#endif
    auto single = platform::gtk::SingleInstance::acquire(folders->data, startup_id, [&shown](const std::string& id) {
        if (!shown) return false;
        // The id lets the window manager give the focus and ends the launch feedback.
        if (!id.empty()) gtk_window_set_startup_id(shown, id.c_str());
        gtk_window_present_with_time(shown, launch_time(id));
        return true;
    }, try_lock);
    if (!single) return 0;

    platform::gtk::AppOptions options{folders->data, folders->cache};
#ifdef RIVORI_AUTOMATION
    // Benchmarks compare the rendering paths; the shipped program always decides from the machine.
    if (const char* gpu = std::getenv("RIVORI_TEST_GPU_POLICY")) options.gpu_policy = std::atoi(gpu);
    // Recovery tests need not wait the full limit for a stalled page.
    if (const char* stall = std::getenv("RIVORI_TEST_STALL_MS")) options.stall_limit = std::chrono::milliseconds(std::atoi(stall));
#endif
    // The page's loads reach the data file commands, which the app is made before.
    Services* live_services = nullptr;
    options.on_page_started = [&live_services] {
        if (live_services) live_services->page_started();
    };
    platform::gtk::App app(assets.value(), commands, options);
    auto services = wire_core_commands(commands, app, app, folders.value());
    if (!services) return fail(services.error().message);
    live_services = services.value().get();
    if (auto started = app.start(); !started) return fail(started.error().message);
    shown = app.window();
    // A start that asks from now on while the window goes, or just asked, starts itself once this copy has ended.
    g_signal_connect(shown, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer single) {
                         static_cast<platform::gtk::SingleInstance*>(single)->closing();
                     }), single.get());
#ifdef RIVORI_AUTOMATION
    auto control = platform::gtk::TestControl::start(app);
    if (!control) return fail(control.error().message);
#endif
    const int status = app.run();
    // Stop background work (HTTP transfers) while the window's objects still exist.
    commands.clear();
    live_services = nullptr;
    services.value().reset();
    return status;
}
