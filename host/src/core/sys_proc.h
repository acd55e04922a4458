// Readers of the kernel's memory, processor and network figures (/proc and
// /sys/class/net). Each reads one view and tolerates missing or odd lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/sys_files.h"

namespace rivori::core {

/** Memory in bytes as /proc/meminfo reports it. */
struct MemoryFigures {
    std::uint64_t total = 0;
    std::uint64_t available = 0;
};

/** Total and available memory; zeros when /proc/meminfo cannot be read. */
MemoryFigures read_memory(const SystemFiles& files);

/** Cumulative processor time in clock ticks: time spent working and time in all. */
struct CpuTimes {
    std::uint64_t busy = 0;
    std::uint64_t total = 0;
};

/** One line of /proc/stat: "cpu" for all processors, "cpu0", "cpu1", … for each. */
struct ProcessorTimes {
    std::string name;
    CpuTimes times;
};

/** The counters of /proc/stat: all processors together and each logical processor, in the kernel's order. */
struct CpuTimesReading {
    std::optional<CpuTimes> overall;
    std::vector<ProcessorTimes> processors;
};

/** Reads /proc/stat; an empty reading when it cannot be read. */
CpuTimesReading read_cpu_times(const SystemFiles& files);

/**
 * Load in percent (0 to 100) between two readings of the same counters.
 * Nothing when no tick passed in between or the counters started afresh.
 */
std::optional<float> cpu_load(const CpuTimes& before, const CpuTimes& now);

/** The first processor's brand name from /proc/cpuinfo, trimmed; "" when it names none. */
std::string read_cpu_brand(const SystemFiles& files);

/** Cumulative byte counters of one network interface. */
struct InterfaceCounters {
    std::string name;
    std::uint64_t rx = 0;
    std::uint64_t tx = 0;
};

/** Every interface of /proc/net/dev in the kernel's order. */
std::vector<InterfaceCounters> read_interface_counters(const SystemFiles& files);

/**
 * Whether an interface's traffic counts as the computer's: it is up, has a
 * hardware address that is not all zeros, and does not report a link speed of
 * 0. A speed the kernel does not know (Wi-Fi, many virtual machine adapters)
 * counts only for an interface that sits on a device, so bridges and other
 * software interfaces that merely pass the same traffic on are left out.
 */
bool is_counted_interface(const SystemFiles& files, const std::string& name);

}  // namespace rivori::core
