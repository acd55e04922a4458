/*
 * Turns platform readings into the answers of system_status, live_stats and battery_status. A
 * Sampler keeps the previous processor and network counters, so each refresh yields load and byte
 * deltas. Monitor owns one sampler behind a mutex with a poison flag, and times its calls to
 * report the interval. read_system_status uses a short-lived sampler for memory and drives only.
 * The *_json functions build ordered objects, writing non-finite numbers as null, and
 * register_system_commands binds them to command names.
 */
#include "core/sampler.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <exception>

#include "core/off_thread.h"

namespace rivori::core {

namespace {

// Floor for the reported interval: two calls within one clock tick report 0.001 s instead of 0.
constexpr double min_secs = 0.001;

// Marks the lock broken when the scope is left by an exception, as a poisoning mutex does.
class PoisonOnUnwind {
public:
    // Records how many exceptions are already in flight, so the destructor reacts only to one
    // thrown inside this scope.
    explicit PoisonOnUnwind(bool& poisoned) : m_poisoned(poisoned), m_uncaught(std::uncaught_exceptions()) {}
    ~PoisonOnUnwind() {
        // A normal exit leaves the flag unchanged; only a new exception in flight sets it.
        if (std::uncaught_exceptions() > m_uncaught) m_poisoned = true;
    }
    PoisonOnUnwind(const PoisonOnUnwind&) = delete;
    PoisonOnUnwind& operator=(const PoisonOnUnwind&) = delete;

private:
    bool& m_poisoned;
    int m_uncaught;
};

// A single-precision figure written with the fewest digits that read back as the same float
// (12.3, not the 12.300000190734863 that widening to double would print); null when not finite.
OrderedJson single_precision(float value) {
    if (!std::isfinite(value)) return nullptr;
    char text[32];
    // One byte is held back for the terminator; if conversion fails, the plain widened double is
    // used.
    auto [end, ec] = std::to_chars(text, text + sizeof text - 1, value);
    if (ec != std::errc()) return static_cast<double>(value);
    *end = '\0';
    // Parsing the shortest float text as a double gives the double that prints with those same
    // digits.
    return std::strtod(text, nullptr);
}

OrderedJson finite_or_null(double value) {
    if (!std::isfinite(value)) return nullptr;
    return value;
}

}  // namespace

std::optional<float> cpu_load(const CpuTimes& before, const CpuTimes& now) {
    // Totals that did not grow, or busy time that fell, give no figure, and the caller keeps its
    // previous one. Busy 50→80 over total 200→300 gives 30/100·100 = 30 %.
    if (now.total <= before.total || now.busy < before.busy) return std::nullopt;
    double busy = static_cast<double>(now.busy - before.busy);
    double total = static_cast<double>(now.total - before.total);
    double percent = busy / total * 100.0;
    // Capped in case busy grew more than total.
    if (percent > 100.0) percent = 100.0;
    return static_cast<float>(percent);
}

Sampler::Sampler(SamplerEnv env) : m_env(std::move(env)) {}

Sampler Sampler::with_first_reading(SamplerEnv env) {
    Sampler sampler(std::move(env));
    // This first reading is the baseline, so the first live_stats already reports load over a real
    // interval.
    sampler.refresh_cpu();
    sampler.refresh_memory();
    sampler.refresh_networks();
    return sampler;
}

void Sampler::refresh_memory() { m_memory = read_memory_of(m_env); }

void Sampler::refresh_cpu() {
    auto reading = read_cpu_times_of(m_env);
    // Without a tick in between there is no new measurement: the previous figure stands.
    if (reading.overall) {
        // The first tick only stores counters; load needs two readings.
        if (m_overall_times) {
            if (auto load = cpu_load(*m_overall_times, *reading.overall)) m_cpu_usage = *load;
        }
        m_overall_times = reading.overall;
    }

    std::unordered_map<std::string, float> previous_usage;
    // Last figures are kept by name, so a processor whose counters did not move keeps its previous
    // load.
    for (const auto& p : m_processors) previous_usage[p.name] = p.usage;
    std::vector<Processor> processors;
    std::unordered_map<std::string, CpuTimes> times;
    processors.reserve(reading.processors.size());
    for (const auto& p : reading.processors) {
        float usage = 0;
        // A processor seen for the first time reports 0.
        if (auto before = m_processor_times.find(p.name); before != m_processor_times.end()) {
            auto load = cpu_load(before->second, p.times);
            usage = load ? *load : previous_usage[p.name];
        }
        processors.push_back({p.name, usage});
        times[p.name] = p.times;
    }
    m_processors = std::move(processors);
    // Replacing the whole map drops processors that are no longer listed.
    m_processor_times = std::move(times);

    // The brand does not change while the machine runs; /proc/cpuinfo is slow to read on large machines.
    if (!m_brand && !m_processors.empty()) m_brand = read_cpu_brand_of(m_env);
}

// Empty while no processor is listed, even if a brand was read before.
std::string Sampler::cpu_brand() const { return m_processors.empty() ? std::string() : m_brand.value_or(""); }

std::vector<Drive> Sampler::drives() const { return list_drives_of(m_env); }

void Sampler::refresh_networks() {
    std::unordered_map<std::string, const NetworkInterface*> previous;
    // These pointers into m_networks stay valid until it is replaced after the loop.
    for (const auto& n : m_networks) previous[n.name] = &n;
    std::vector<NetworkInterface> interfaces;
    for (const auto& reading : read_interfaces_of(m_env)) {
        const InterfaceCounters& counters = reading.counters;
        NetworkInterface n;
        n.name = counters.name;
        n.rx_total = counters.rx;
        n.tx_total = counters.tx;
        // An interface without an earlier entry keeps deltas of 0.
        if (auto before = previous.find(counters.name); before != previous.end()) {
            // A counter that went backwards was reset with its adapter: nothing known was moved.
            n.rx_delta = counters.rx >= before->second->rx_total ? counters.rx - before->second->rx_total : 0;
            n.tx_delta = counters.tx >= before->second->tx_total ? counters.tx - before->second->tx_total : 0;
        }
        n.counted = reading.counted;
        interfaces.push_back(std::move(n));
    }
    m_networks = std::move(interfaces);
}

Monitor::Monitor(SamplerEnv env)
    : m_env(std::move(env)), m_sampler(Sampler::with_first_reading(m_env)), m_last_sample(m_env.clock()) {}

Result<LiveStats> Monitor::live_stats() {
    LiveStats stats;
    std::chrono::steady_clock::duration elapsed{};
    {
        std::lock_guard lock(m_mutex);
        // Once poisoned, every call fails at once without sampling.
        if (m_poisoned) return Error{ErrorKind::invalid_state, poisoned_lock_message};
        // Declared after the lock, so it is destroyed first and sets the flag while the mutex is
        // still held.
        PoisonOnUnwind poison_on_failure(m_poisoned);

        m_sampler.refresh_cpu();
        m_sampler.refresh_memory();
        m_sampler.refresh_networks();

        // The clock is read after the refreshes, so the interval covers the sampling work too.
        auto now = m_env.clock();
        elapsed = now - m_last_sample;
        m_last_sample = now;

        for (const auto& n : m_sampler.networks()) {
            // Traffic on interfaces not counted as the computer's is left out of rx and tx.
            if (!n.counted) continue;
            stats.rx += n.rx_delta;
            stats.tx += n.tx_delta;
        }
        stats.cpu = m_sampler.cpu_usage();
        for (const auto& p : m_sampler.processors()) stats.cores.push_back(p.usage);
        stats.cpu_name = m_sampler.cpu_brand();
        const auto& memory = m_sampler.memory();
        stats.mem_total = memory.total;
        // Used memory is total minus available.
        stats.mem_used = memory.total - memory.available;
    }
    // Computed after the lock is released; an elapsed time of 2.5 s gives 2.5, and one of 0 gives
    // 0.001.
    stats.secs = std::max(std::chrono::duration<double>(elapsed).count(), min_secs);
    return stats;
}

SystemStatus read_system_status(const SamplerEnv& env) {
    Sampler sampler(env);
    sampler.refresh_memory();
    SystemStatus status;
    status.mem_total = sampler.memory().total;
    status.mem_used = sampler.memory().total - sampler.memory().available;
    status.disks = sampler.drives();
    return status;
}

OrderedJson system_status_json(const SystemStatus& status) {
    OrderedJson disks = OrderedJson::array();
    for (const auto& drive : status.disks) {
        OrderedJson record = OrderedJson::object();
        record["mount"] = drive.mount;
        record["total"] = drive.total;
        record["free"] = drive.free;
        disks.push_back(std::move(record));
    }
    OrderedJson answer = OrderedJson::object();
    answer["mem_total"] = status.mem_total;
    answer["mem_used"] = status.mem_used;
    answer["disks"] = std::move(disks);
    return answer;
}

OrderedJson live_stats_json(const LiveStats& stats) {
    OrderedJson cores = OrderedJson::array();
    for (float usage : stats.cores) cores.push_back(single_precision(usage));
    OrderedJson answer = OrderedJson::object();
    answer["cpu"] = single_precision(stats.cpu);
    answer["cores"] = std::move(cores);
    answer["cpu_name"] = stats.cpu_name;
    answer["mem_total"] = stats.mem_total;
    answer["mem_used"] = stats.mem_used;
    answer["rx"] = stats.rx;
    answer["tx"] = stats.tx;
    // The floor is applied again here; a NaN passes through std::max unchanged and is written as
    // null.
    answer["secs"] = finite_or_null(std::max(stats.secs, min_secs));
    return answer;
}

OrderedJson battery_status_json(const std::optional<BatteryStatus>& battery) {
    // No battery gives JSON null, not an empty object.
    if (!battery) return nullptr;
    // A time that is absent is written as null.
    auto seconds = [](const std::optional<std::int64_t>& value) -> OrderedJson {
        if (!value) return nullptr;
        return *value;
    };
    OrderedJson answer = OrderedJson::object();
    answer["level"] = finite_or_null(battery->level);
    answer["charging"] = battery->charging;
    answer["charging_time"] = seconds(battery->charging_time);
    answer["discharging_time"] = seconds(battery->discharging_time);
    return answer;
}

void register_system_commands(CommandRegistry& registry, std::shared_ptr<Monitor> monitor, MainThread* main_thread) {
    // The answers are built in member order; they keep it as far as the envelope's Json type keeps order.
    auto status = [monitor]() -> Result<Json> {
        // A missing monitor gives an invalid_state error instead of a null dereference.
        if (!monitor) return Error{ErrorKind::invalid_state, "system monitor not started"};
        return Json(system_status_json(read_system_status(monitor->env())));
    };
    if (main_thread) {
        // The handler holds the OffThread by shared pointer, so it lives as long as the
        // registration does.
        auto runner = std::make_shared<OffThread>(*main_thread);
        registry.add("system_status", [runner, status](const Json&, const Reply& reply) { runner->run(status, reply); });
    } else {
        // Without a main thread, the volumes are queried inline on the caller's thread.
        registry.add_sync("system_status", [status](const Json&) { return status(); });
    }
    // live_stats runs synchronously; concurrent calls are serialized by the monitor's mutex.
    registry.add_sync("live_stats", [monitor](const Json&) -> Result<Json> {
        if (!monitor) return Error{ErrorKind::invalid_state, "system monitor not started"};
        auto stats = monitor->live_stats();
        if (!stats) return stats.error();
        return Json(live_stats_json(stats.value()));
    });
    registry.add_sync("battery_status", [monitor](const Json&) -> Result<Json> {
        if (!monitor) return Error{ErrorKind::invalid_state, "system monitor not started"};
        // The battery is read afresh on each call, with no state kept between calls.
        return Json(battery_status_json(read_battery_of(monitor->env())));
    });
}

}  // namespace rivori::core
