#include "wiring.h"

#include <cstdlib>
#include <string>

#include "core/datafile.h"
#include "core/folders.h"
#include "core/http_fetch.h"
#include "core/sampler.h"
#include "core/serial_worker.h"
#ifdef RIVORI_AUTOMATION
#include "platform/gtk/testing/load_hold.h"
#endif

namespace rivori {

namespace {

struct CoreServices : Services {
#ifdef RIVORI_AUTOMATION
    // A load still held back must not keep the disk thread, and so the program's end, waiting.
    ~CoreServices() override { platform::gtk::LoadHold::instance().release(); }
#endif
    std::shared_ptr<core::Monitor> monitor;
    std::shared_ptr<core::DataFile> data_file;
    std::shared_ptr<core::SerialWorker> disk;
    std::function<void()> new_page;
    void page_started() override { new_page(); }
    std::shared_ptr<core::HttpFetcher> fetcher;
};

}  // namespace

core::Result<Folders> resolve_folders() {
    auto data = core::data_folder();
    if (!data) return data.error();
    auto cache = core::cache_folder();
    if (!cache) return cache.error();
    for (const auto& folder : {data.value(), cache.value()})
        if (auto made = core::ensure_folder(folder); !made) return made.error();
    return Folders{data.value(), cache.value()};
}

core::Result<std::unique_ptr<Services>> wire_core_commands(core::CommandRegistry& commands, core::EventSink& events,
                                                           core::MainThread& main_thread, const Folders& folders) {
    auto services = std::make_unique<CoreServices>();
    // The data folder is resolved anew for every call, as the data file commands promise.
    services->data_file = std::make_shared<core::DataFile>(core::FolderResolver(core::data_folder));
#ifdef RIVORI_AUTOMATION
    // Tests close the window or kill the page while the first read of the data file waits.
    if (const char* hold = std::getenv("RIVORI_TEST_HOLD_LOAD"); hold && *hold && std::string(hold) != "0") {
        platform::gtk::LoadHold::instance().arm();
        services->data_file->set_read_gate([] { platform::gtk::LoadHold::instance().wait(); });
    }
#endif
    // The data file waits for the disk (fsync) on a thread of its own, one call at a time, in order.
    services->disk = std::make_shared<core::SerialWorker>(main_thread);
    services->new_page = core::register_datafile_commands(commands, services->data_file, services->disk);
    services->monitor = std::make_shared<core::Monitor>();
    core::register_system_commands(commands, services->monitor, &main_thread);
    core::FetchOptions fetch;
    fetch.cookie_file = folders.data / ".cookies";
#ifdef RIVORI_AUTOMATION
    // Benchmarks send an allowed name to a local server: the allow-list stays the real one.
    if (const char* ca = std::getenv("RIVORI_TEST_CA_FILE")) fetch.ca_file = ca;
    if (const char* to = std::getenv("RIVORI_TEST_CONNECT_TO")) fetch.connect_to.push_back(to);
#endif
    services->fetcher = std::make_shared<core::HttpFetcher>(fetch, main_thread, events);
    core::register_http_commands(commands, services->fetcher);
    return std::unique_ptr<Services>(std::move(services));
}

}  // namespace rivori
