// The sampler's readings on Linux: the /proc and /sys readers over the env's files.
#include "core/sampler.h"

namespace rivori::core {

// Each reader goes through env.files, so a SamplerEnv rooted at another folder reads that tree
// instead of the live system.
MemoryFigures read_memory_of(const SamplerEnv& env) { return read_memory(*env.files); }

CpuTimesReading read_cpu_times_of(const SamplerEnv& env) { return read_cpu_times(*env.files); }

std::string read_cpu_brand_of(const SamplerEnv& env) { return read_cpu_brand(*env.files); }

// Drive sizes come from env.volume_query, not from the files.
std::vector<Drive> list_drives_of(const SamplerEnv& env) { return list_drives(*env.files, env.volume_query); }

std::vector<InterfaceReading> read_interfaces_of(const SamplerEnv& env) {
    std::vector<InterfaceReading> readings;
    for (auto& counters : read_interface_counters(*env.files)) {
        // Whether an interface counts is asked by name, from the same files that gave its
        // counters.
        const bool counted = is_counted_interface(*env.files, counters.name);
        readings.push_back({std::move(counters), counted});
    }
    return readings;
}

std::optional<BatteryStatus> read_battery_of(const SamplerEnv& env) { return read_battery(*env.files); }

}  // namespace rivori::core
