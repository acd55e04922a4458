// Readers of the kernel's memory, processor and network figures (/proc and
// /sys/class/net). Each reads one view and tolerates missing or odd lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/sys_figures.h"
#include "core/sys_files.h"

namespace rivori::core {

/** Total and available memory; zeros when /proc/meminfo cannot be read. */
MemoryFigures read_memory(const SystemFiles& files);

/** Reads /proc/stat; an empty reading when it cannot be read. */
CpuTimesReading read_cpu_times(const SystemFiles& files);

/** The first processor's brand name from /proc/cpuinfo, trimmed; "" when it names none. */
std::string read_cpu_brand(const SystemFiles& files);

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
