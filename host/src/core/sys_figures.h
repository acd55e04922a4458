// The system figures the sampler works with, the same on every platform; the
// readers that fill them are per platform (sys_*.cpp on Linux, sampler_win.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rivori::core {

/** Memory in bytes: installed, and available to programs. */
struct MemoryFigures {
    std::uint64_t total = 0;
    std::uint64_t available = 0;
};

/** Cumulative processor time in the system's units: time spent working and time in all. */
struct CpuTimes {
    std::uint64_t busy = 0;
    std::uint64_t total = 0;
};

/** One processor's counters: "cpu" for all processors, "cpu0", "cpu1", … for each. */
struct ProcessorTimes {
    std::string name;
    CpuTimes times;
};

/** All processors together and each logical processor, in the system's order. */
struct CpuTimesReading {
    std::optional<CpuTimes> overall;
    std::vector<ProcessorTimes> processors;
};

/**
 * Load in percent (0 to 100) between two readings of the same counters.
 * Nothing when no tick passed in between or the counters started afresh.
 */
std::optional<float> cpu_load(const CpuTimes& before, const CpuTimes& now);

/** Cumulative byte counters of one network interface. */
struct InterfaceCounters {
    std::string name;
    std::uint64_t rx = 0;
    std::uint64_t tx = 0;
};

enum class DriveKind { fixed, removable, optical, ram, network, other };

/** A listed drive. `mount` is UTF-8, invalid bytes replaced. */
struct Drive {
    std::string mount;
    DriveKind kind = DriveKind::fixed;
    std::uint64_t total = 0;
    std::uint64_t free = 0;
};

/** The battery figures the page needs. A time the web API would give as Infinity (unknown, or not
 *  in that state) is nothing here. */
struct BatteryStatus {
    double level = 1.0;
    bool charging = false;
    std::optional<std::int64_t> charging_time;
    std::optional<std::int64_t> discharging_time;
};

}  // namespace rivori::core
