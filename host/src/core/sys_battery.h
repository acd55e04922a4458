// The machine's battery from /sys/class/power_supply, in the terms of the web
// Battery Status API (level 0 to 1, charging flag, seconds to full and to empty).
#pragma once

#include <cstdint>
#include <optional>

#include "core/sys_files.h"

namespace rivori::core {

/** The battery figures the page needs. A time the web API would give as Infinity (unknown, or not
 *  in that state) is nothing here. */
struct BatteryStatus {
    double level = 1.0;
    bool charging = false;
    std::optional<std::int64_t> charging_time;
    std::optional<std::int64_t> discharging_time;
};

/**
 * The system battery, several batteries taken together; nothing when the
 * machine has none. Batteries of peripherals (a wireless mouse) do not count.
 */
std::optional<BatteryStatus> read_battery(const SystemFiles& files);

}  // namespace rivori::core
