#include "wiring.h"

#include "core/datafile.h"
#include "core/folders.h"
#include "core/sampler.h"

namespace rivori {

namespace {

struct CoreServices : Services {
    std::shared_ptr<core::Monitor> monitor;
    std::shared_ptr<core::DataFile> data_file;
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

core::Result<std::unique_ptr<Services>> wire_core_commands(core::CommandRegistry& commands, core::EventSink&,
                                                           core::MainThread&, const Folders&) {
    auto services = std::make_unique<CoreServices>();
    // The data folder is resolved anew for every call, as the data file commands promise.
    services->data_file = std::make_shared<core::DataFile>(core::FolderResolver(core::data_folder));
    core::register_datafile_commands(commands, services->data_file);
    services->monitor = std::make_shared<core::Monitor>();
    core::register_system_commands(commands, services->monitor);
    return std::unique_ptr<Services>(std::move(services));
}

}  // namespace rivori
