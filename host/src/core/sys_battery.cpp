/*
 * Reads every power supply folder, keeps the computer's own present batteries, and notes whether
 * any other supply is online. It then folds the batteries into one BatteryStatus. read_one gathers
 * each battery's attributes as optional numbers. level_of and time_left combine them through
 * sum_of, which gives a total only when every battery has the attribute. The batteries' status
 * strings decide the charging flag and which time is filled. The mains flag decides the case where
 * no battery is charging or discharging.
 */
#include "core/sys_battery.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace rivori::core {

namespace {

const std::string supplies = "/sys/class/power_supply/";

// One battery's attributes; energies in µWh, charges in µAh, power in µW, current in µA, times in seconds.
struct BatteryReading {
    std::string status;
    std::optional<double> capacity;
    std::optional<double> energy_now, energy_full, power;
    std::optional<double> charge_now, charge_full, current;
    std::optional<double> time_to_full, time_to_empty;
};

// Nothing unless the file's first line parses as a signed integer; the value becomes a double for
// the ratio and rate arithmetic below.
std::optional<double> number_at(const SystemFiles& files, const std::string& path) {
    auto value = parse_signed(first_line(files.read(path)));
    if (!value) return std::nullopt;
    return static_cast<double>(*value);
}

// Some drivers give power and current a sign by direction; only the size matters here.
std::optional<double> rate_at(const SystemFiles& files, const std::string& path) {
    auto value = number_at(files, path);
    if (!value) return std::nullopt;
    return std::abs(*value);
}

// Zero and negative count as absent, so a full capacity of 0 never becomes a divisor and an
// estimate of 0 reads as no estimate.
std::optional<double> positive_at(const SystemFiles& files, const std::string& path) {
    auto value = number_at(files, path);
    if (!value || *value <= 0) return std::nullopt;
    return value;
}

// folder ends with a slash. Each attribute is read on its own, so a driver with only charge_* or
// only energy_* files still gives a usable reading.
BatteryReading read_one(const SystemFiles& files, const std::string& folder) {
    BatteryReading b;
    b.status = first_line(files.read(folder + "status"));
    b.capacity = number_at(files, folder + "capacity");
    b.energy_now = number_at(files, folder + "energy_now");
    b.energy_full = positive_at(files, folder + "energy_full");
    b.power = rate_at(files, folder + "power_now");
    b.charge_now = number_at(files, folder + "charge_now");
    b.charge_full = positive_at(files, folder + "charge_full");
    b.current = rate_at(files, folder + "current_now");
    b.time_to_full = positive_at(files, folder + "time_to_full_now");
    b.time_to_empty = positive_at(files, folder + "time_to_empty_now");
    return b;
}

// Sums one member over every battery; nothing unless each one has it.
template <typename Member>
std::optional<double> sum_of(const std::vector<BatteryReading>& batteries, Member member) {
    double sum = 0;
    for (const auto& b : batteries) {
        // A pointer to member, so one function sums energy, charge, power or current.
        const std::optional<double>& value = b.*member;
        if (!value) return std::nullopt;
        sum += *value;
    }
    return sum;
}

// Preference order: a lone battery's capacity percent, then summed energies, then summed charges,
// then the mean of the capacities present. Example: full 60000 and 20000 µWh, now 60000 and 0,
// gives 60000/80000 = 0.75 by energy, where averaging capacities (100% and 0%) would give 0.5.
double level_of(const std::vector<BatteryReading>& batteries) {
    std::optional<double> level;
    if (batteries.size() == 1 && batteries[0].capacity) {
        level = *batteries[0].capacity / 100.0;
    } else if (auto now = sum_of(batteries, &BatteryReading::energy_now), full = sum_of(batteries, &BatteryReading::energy_full);
               now && full) {
        level = *now / *full;
    } else if (auto cnow = sum_of(batteries, &BatteryReading::charge_now), cfull = sum_of(batteries, &BatteryReading::charge_full);
               cnow && cfull) {
        level = *cnow / *cfull;
    } else {
        double sum = 0;
        int count = 0;
        for (const auto& b : batteries) {
            if (b.capacity) {
                sum += *b.capacity / 100.0;
                ++count;
            }
        }
        if (count > 0) level = sum / count;
    }
    // The web API answers 1 for a battery it cannot read, and rounds to hundredths.
    double value = level.value_or(1.0);
    // Clamping cuts readings such as charge_now above charge_full down to 1; rounding turns 0.756
    // into 0.76.
    if (!std::isfinite(value)) value = 1.0;
    value = std::clamp(value, 0.0, 1.0);
    return std::round(value * 100.0) / 100.0;
}

// llround rounds halves away from zero: 89.5 s becomes 90.
std::optional<std::int64_t> whole_seconds(std::optional<double> seconds) {
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0) return std::nullopt;
    return static_cast<std::int64_t>(std::llround(*seconds));
}

// Seconds until the batteries are full (towards_full) or empty, from the kernel's own estimate or from
// the amount left to go over the present rate.
std::optional<std::int64_t> time_left(const std::vector<BatteryReading>& batteries, bool towards_full) {
    // The kernel's estimate is used only for a lone battery; with several, the time comes from the
    // summed amounts and rates.
    if (batteries.size() == 1) {
        auto own = towards_full ? batteries[0].time_to_full : batteries[0].time_to_empty;
        if (own) return whole_seconds(own);
    }
    // Towards empty, the amount to go is all that is left; towards full, it is the gap to full,
    // and a negative gap (now above full) counts as zero.
    auto to_go = [&](std::optional<double> now, std::optional<double> full) -> std::optional<double> {
        if (!now) return std::nullopt;
        if (!towards_full) return std::max(*now, 0.0);
        if (!full) return std::nullopt;
        return std::max(*full - *now, 0.0);
    };
    auto energy = to_go(sum_of(batteries, &BatteryReading::energy_now), sum_of(batteries, &BatteryReading::energy_full));
    // µWh over µW gives hours, times 3600 gives seconds: 20000000 µWh at 10000000 µW is 2 h, 7200
    // s. The charge path does the same with µAh over µA.
    if (auto power = sum_of(batteries, &BatteryReading::power); energy && power && *power > 0) {
        return whole_seconds(*energy / *power * 3600.0);
    }
    auto charge = to_go(sum_of(batteries, &BatteryReading::charge_now), sum_of(batteries, &BatteryReading::charge_full));
    if (auto current = sum_of(batteries, &BatteryReading::current); charge && current && *current > 0) {
        return whole_seconds(*charge / *current * 3600.0);
    }
    return std::nullopt;
}

}  // namespace

std::optional<BatteryStatus> read_battery(const SystemFiles& files) {
    std::vector<BatteryReading> batteries;
    bool mains_online = false;
    // Any supply that is not a battery, such as a mains adapter, only adds its online flag.
    for (const auto& name : files.list(supplies)) {
        const std::string folder = supplies + name + "/";
        auto type = first_line(files.read(folder + "type"));
        if (type == "Battery") {
            // "Device" scope marks the battery of a mouse, keyboard or headset, not the computer's own.
            if (first_line(files.read(folder + "scope")) == "Device") continue;
            // A missing present file does not read as "0", so that battery is kept.
            if (first_line(files.read(folder + "present")) == "0") continue;
            batteries.push_back(read_one(files, folder));
        } else if (first_line(files.read(folder + "online")) == "1") {
            mains_online = true;
        }
    }
    if (batteries.empty()) return std::nullopt;

    // batteries is non-empty here, so all_full ends true only if every status is "Full".
    bool any_charging = false, any_discharging = false, all_full = true;
    for (const auto& b : batteries) {
        any_charging = any_charging || b.status == "Charging";
        any_discharging = any_discharging || b.status == "Discharging";
        all_full = all_full && b.status == "Full";
    }

    BatteryStatus status;
    status.level = level_of(batteries);
    // When batteries disagree, charging wins over discharging.
    if (any_charging) {
        status.charging = true;
        status.charging_time = time_left(batteries, true);
    } else if (any_discharging) {
        status.charging = false;
        status.discharging_time = time_left(batteries, false);
    } else {
        // Full, or held below full by a charge limit ("Not charging"): on mains power.
        status.charging = all_full || mains_online;
        // A battery held below full by a limit gets charging_time 0 only if its level already
        // rounds to 1.
        if (status.charging && (all_full || status.level >= 1.0)) status.charging_time = 0;
    }
    return status;
}

}  // namespace rivori::core
