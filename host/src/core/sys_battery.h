// The machine's battery from /sys/class/power_supply, in the terms of the web
// Battery Status API (level 0 to 1, charging flag, seconds to full and to empty).
#pragma once

#include <cstdint>
#include <optional>

#include "core/sys_figures.h"
#include "core/sys_files.h"

namespace rivori::core {

/**
 * The system battery, several batteries taken together; nothing when the
 * machine has none. Batteries of peripherals (a wireless mouse) do not count.
 */
std::optional<BatteryStatus> read_battery(const SystemFiles& files);

}  // namespace rivori::core
