/*
 * Turns the text of /proc/meminfo, /proc/stat, /proc/cpuinfo and /proc/net/dev into figures, and
 * decides from /sys/class/net whether an interface's traffic counts. Each reader fetches one file
 * through SystemFiles, walks it line by line, splits and parses with the sys_files helpers, and
 * skips lines that do not fit instead of failing. Sums saturate at UINT64_MAX rather than
 * wrapping. The readers share no state and can be called in any order.
 */
#include "core/sys_proc.h"

#include <array>
#include <string_view>

namespace rivori::core {

namespace {

constexpr std::uint64_t kib = 1024;

// Calls fn(line) for every line of a text.
template <typename Fn>
void for_each_line(std::string_view text, Fn&& fn) {
    // A final line without a newline is still passed, and a trailing newline gives no empty last
    // call; "a\n\nb" calls fn with "a", "" and "b".
    while (!text.empty()) {
        auto end = text.find('\n');
        fn(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

// Unsigned addition wraps, so a sum smaller than a shows an overflow: UINT64_MAX plus 1 gives 0
// and the result is UINT64_MAX.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a + b < a ? UINT64_MAX : a + b; }

// The bound is checked before multiplying, so the product never wraps.
std::uint64_t saturating_kib(std::uint64_t value) { return value > UINT64_MAX / kib ? UINT64_MAX : value * kib; }

// "cpu0" and "cpu12" match, "cpufreq" does not; the bare "cpu" also matches, so callers test it
// first.
bool is_processor_line(std::string_view word) {
    if (word.substr(0, 3) != "cpu") return false;
    for (char c : word.substr(3)) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// user nice system idle iowait irq softirq steal; guest time is already inside user and nice.
std::optional<CpuTimes> parse_cpu_counters(const std::vector<std::string_view>& words) {
    // Word 0 is the label, so counters are words 1 to 8; guest fields after steal are ignored.
    // "cpu 10 0 5 80 5 0 0 0" gives total 100, idle 80+5 = 85, busy 15.
    constexpr std::size_t idle_field = 4, iowait_field = 5, last_field = 8;
    // At least the label and four counters are needed to reach the idle field.
    if (words.size() <= idle_field) return std::nullopt;
    CpuTimes times;
    std::uint64_t idle = 0;
    for (std::size_t i = 1; i < words.size() && i <= last_field; ++i) {
        auto value = parse_unsigned(words[i]);
        // One unparsable counter drops the whole line rather than giving a partial total.
        if (!value) return std::nullopt;
        times.total = saturating_add(times.total, *value);
        if (i == idle_field || i == iowait_field) idle = saturating_add(idle, *value);
    }
    times.busy = times.total >= idle ? times.total - idle : 0;
    return times;
}

// True for "00:00:00:00:00:00"; also true for empty text, which the caller refuses first.
bool all_zero_address(std::string_view address) {
    for (char c : address) {
        if (c != '0' && c != ':') return false;
    }
    return true;
}

}  // namespace

MemoryFigures read_memory(const SystemFiles& files) {
    MemoryFigures memory;
    auto text = files.read("/proc/meminfo");
    if (!text) return memory;
    std::optional<std::uint64_t> total, available, free, buffers, cached;
    for_each_line(*text, [&](std::string_view line) {
        auto words = split_words(line);
        if (words.size() < 2) return;
        // A later line with the same key overwrites the earlier value.
        auto value = parse_unsigned(words[1]);
        if (!value) return;
        // Every figure of interest is in kB (meaning KiB); a line without the unit counts pages or numbers.
        if (words.size() < 3 || words[2] != "kB") return;
        // "MemTotal: 16384 kB" gives 16384 * 1024 = 16777216 bytes.
        auto bytes = saturating_kib(*value);
        if (words[0] == "MemTotal:") total = bytes;
        else if (words[0] == "MemAvailable:") available = bytes;
        else if (words[0] == "MemFree:") free = bytes;
        else if (words[0] == "Buffers:") buffers = bytes;
        else if (words[0] == "Cached:") cached = bytes;
    });
    memory.total = total.value_or(0);
    // Kernels before 3.14 have no MemAvailable; free plus the page cache is the usual estimate.
    memory.available = available ? *available
                                 : saturating_add(saturating_add(free.value_or(0), buffers.value_or(0)), cached.value_or(0));
    // The clamp keeps the estimate from ever exceeding the total, including when no total was
    // found and it is 0.
    if (memory.available > memory.total) memory.available = memory.total;
    return memory;
}

CpuTimesReading read_cpu_times(const SystemFiles& files) {
    CpuTimesReading reading;
    auto text = files.read("/proc/stat");
    if (!text) return reading;
    for_each_line(*text, [&](std::string_view line) {
        auto words = split_words(line);
        if (words.empty()) return;
        if (words[0] == "cpu") {
            // A later unparsable "cpu" line resets overall to nothing, while a bad per-processor
            // line is only skipped.
            reading.overall = parse_cpu_counters(words);
        } else if (is_processor_line(words[0])) {
            if (auto times = parse_cpu_counters(words)) reading.processors.push_back({std::string(words[0]), *times});
        }
    });
    return reading;
}

std::string read_cpu_brand(const SystemFiles& files) {
    auto text = files.read("/proc/cpuinfo");
    if (!text) return "";
    // x86 names the brand "model name"; older ARM kernels "Processor", MIPS "cpu model", POWER "cpu".
    static constexpr std::array<std::string_view, 4> keys = {"model name", "Processor", "cpu model", "cpu"};
    // found is indexed by key priority, not by position in the file; keeping only the first value
    // per key picks the first processor's entry.
    std::array<std::optional<std::string_view>, keys.size()> found;
    for_each_line(*text, [&](std::string_view line) {
        auto colon = line.find(':');
        if (colon == std::string_view::npos) return;
        auto key = trim(line.substr(0, colon));
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (key == keys[i] && !found[i]) found[i] = trim(line.substr(colon + 1));
        }
    });
    for (const auto& value : found) {
        // The first non-empty value in key order wins, converted because the file's bytes may not
        // be valid UTF-8.
        if (value && !value->empty()) return to_valid_utf8(*value);
    }
    return "";
}

std::vector<InterfaceCounters> read_interface_counters(const SystemFiles& files) {
    // Counted after the colon: field 0 is bytes received, field 8 bytes sent.
    constexpr std::size_t rx_bytes_field = 0, tx_bytes_field = 8;
    std::vector<InterfaceCounters> interfaces;
    auto text = files.read("/proc/net/dev");
    if (!text) return interfaces;
    for_each_line(*text, [&](std::string_view line) {
        // "  eth0: 123 …" — large counters may follow the colon without a space; header lines have none.
        auto colon = line.find(':');
        if (colon == std::string_view::npos) return;
        auto name = trim(line.substr(0, colon));
        auto words = split_words(line.substr(colon + 1));
        if (name.empty() || words.size() <= tx_bytes_field) return;
        auto rx = parse_unsigned(words[rx_bytes_field]);
        auto tx = parse_unsigned(words[tx_bytes_field]);
        if (!rx || !tx) return;
        interfaces.push_back({std::string(name), *rx, *tx});
    });
    return interfaces;
}

bool is_counted_interface(const SystemFiles& files, const std::string& name) {
    // A name with "/" or a dot name could step out of /sys/class/net, so it is refused before any
    // path is built.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return false;
    const std::string base = "/sys/class/net/" + name + "/";
    if (first_line(files.read(base + "operstate")) != "up") return false;
    auto address = first_line(files.read(base + "address"));
    if (address.empty() || all_zero_address(address)) return false;
    // A missing or unreadable speed gives "" and so no value; a negative speed is treated like an
    // unknown one.
    auto speed = parse_signed(first_line(files.read(base + "speed")));
    if (speed && *speed == 0) return false;
    if (speed && *speed > 0) return true;
    return files.exists(base + "device");
}

}  // namespace rivori::core
