// The system sampler behind the commands system_status, live_stats and
// battery_status: memory, processor load, drives, network traffic and battery.
// On Linux read from /proc and /sys under a root folder (sampler_linux.cpp), on
// Windows from the system's own calls (sampler_win.cpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/commands.h"
#include "core/result.h"
#include "core/sys_figures.h"
#ifndef _WIN32
#include "core/sys_battery.h"
#include "core/sys_drives.h"
#include "core/sys_files.h"
#include "core/sys_proc.h"
#endif

namespace rivori::core {

using OrderedJson = nlohmann::ordered_json;
using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

#ifdef _WIN32
/** Where the sampler looks: the running system's calls, and the clock. */
struct SamplerEnv {
    SteadyClock clock = [] { return std::chrono::steady_clock::now(); };
};
#else
/** Where the sampler looks: the system's files, the volume size query and the clock. */
struct SamplerEnv {
    std::shared_ptr<const SystemFiles> files = std::make_shared<FolderFiles>("/");
    VolumeQuery volume_query = bounded_volume_query(statvfs_of_folder);
    SteadyClock clock = [] { return std::chrono::steady_clock::now(); };
};
#endif

/** A network interface's counters and whether its traffic counts as the computer's. */
struct InterfaceReading {
    InterfaceCounters counters;
    bool counted = false;
};

// The platform's readings, one implementation per platform; each tolerates what it cannot read.
MemoryFigures read_memory_of(const SamplerEnv& env);
CpuTimesReading read_cpu_times_of(const SamplerEnv& env);
/** The first processor's brand name, trimmed; "" when none is named. */
std::string read_cpu_brand_of(const SamplerEnv& env);
/** The fixed and removable drives with a mount path, in the system's order. */
std::vector<Drive> list_drives_of(const SamplerEnv& env);
/** Every network interface, in the system's order. */
std::vector<InterfaceReading> read_interfaces_of(const SamplerEnv& env);
/** The system battery; nothing when the machine has none. */
std::optional<BatteryStatus> read_battery_of(const SamplerEnv& env);

/** A logical processor and its load in percent over the last refresh interval. */
struct Processor {
    std::string name;
    float usage = 0;
};

/** A network interface with its counters now and their growth since the previous refresh. */
struct NetworkInterface {
    std::string name;
    std::uint64_t rx_total = 0;
    std::uint64_t tx_total = 0;
    std::uint64_t rx_delta = 0;
    std::uint64_t tx_delta = 0;
    bool counted = false;
};

/**
 * The system-information sampler. Processor load and network traffic are the
 * change between two refreshes, so a sampler keeps the previous counters.
 */
class Sampler {
public:
    /** An empty sampler: nothing read yet. */
    explicit Sampler(SamplerEnv env);
    /** A sampler with a complete first reading: processors, memory and network counters. */
    static Sampler with_first_reading(SamplerEnv env);

    /** Reads memory figures afresh. */
    void refresh_memory();
    const MemoryFigures& memory() const { return m_memory; }

    /** Reads processor counters afresh; load is measured against the previous refresh. */
    void refresh_cpu();
    float cpu_usage() const { return m_cpu_usage; }
    const std::vector<Processor>& processors() const { return m_processors; }
    /** The first processor's brand name, trimmed; "" when no processor is listed. */
    std::string cpu_brand() const;

    /** The fixed and removable drives, read now. */
    std::vector<Drive> drives() const;

    /** Reads network counters afresh; interfaces that have gone are dropped, new ones start at 0. */
    void refresh_networks();
    const std::vector<NetworkInterface>& networks() const { return m_networks; }

private:
    SamplerEnv m_env;
    MemoryFigures m_memory;
    std::optional<CpuTimes> m_overall_times;
    std::unordered_map<std::string, CpuTimes> m_processor_times;
    float m_cpu_usage = 0;
    std::vector<Processor> m_processors;
    std::optional<std::string> m_brand;
    std::vector<NetworkInterface> m_networks;
};

/** The figures of one system_status answer. */
struct SystemStatus {
    std::uint64_t mem_total = 0;
    std::uint64_t mem_used = 0;
    std::vector<Drive> disks;
};

/** The figures of one live_stats answer. */
struct LiveStats {
    float cpu = 0;
    std::vector<float> cores;
    std::string cpu_name;
    std::uint64_t mem_total = 0;
    std::uint64_t mem_used = 0;
    std::uint64_t rx = 0;
    std::uint64_t tx = 0;
    double secs = 0.001;
};

/** The text of the failure of every live_stats call after one failed while holding the lock. */
inline constexpr const char* poisoned_lock_message = "poisoned lock: another task failed inside";

/**
 * The one shared sampling state, created at start and kept for the life of the
 * process. Its lock works like a poisoning mutex: a sampling step that fails
 * while holding it breaks it for good.
 */
class Monitor {
public:
    /** Takes the complete first reading and notes the time. */
    explicit Monitor(SamplerEnv env = {});
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    /**
     * Refreshes processors, memory and network and answers the change since the
     * previous call. A failing step propagates its exception and poisons the lock;
     * from then on every call answers the poisoned-lock error.
     */
    Result<LiveStats> live_stats();

    /** Where this monitor samples; system_status reads from the same place with a sampler of its own. */
    const SamplerEnv& env() const { return m_env; }

private:
    SamplerEnv m_env;
    std::mutex m_mutex;
    bool m_poisoned = false;
    Sampler m_sampler;
    std::chrono::steady_clock::time_point m_last_sample;
};

/** Memory and drives, from a fresh sampler. */
SystemStatus read_system_status(const SamplerEnv& env);

/** The answer of system_status: { mem_total, mem_used, disks: [{ mount, total, free }] }. */
OrderedJson system_status_json(const SystemStatus& status);

/** The answer of live_stats: { cpu, cores, cpu_name, mem_total, mem_used, rx, tx, secs }. */
OrderedJson live_stats_json(const LiveStats& stats);

/** The answer of battery_status: null, or { level, charging, charging_time, discharging_time }. */
OrderedJson battery_status_json(const std::optional<BatteryStatus>& battery);

/**
 * Registers system_status, live_stats and battery_status, all answered from the one shared
 * monitor. With `main_thread`, system_status asks the volumes on a thread of its own and
 * answers later on that thread: a slow or hung volume never holds the window.
 */
void register_system_commands(CommandRegistry& registry, std::shared_ptr<Monitor> monitor, MainThread* main_thread = nullptr);

}  // namespace rivori::core
