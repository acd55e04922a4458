// Cost of one live_stats, system_status and battery_status answer on this machine:
// the median over many calls, answer built and written as JSON text included.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/sampler.h"

using namespace rivori::core;

namespace {

struct Figures {
    double median_us;
    double p90_us;
};

// Each call is timed on its own, including building and dumping the JSON. After sorting, the
// median is at index size/2 and p90 at size*9/10: for 2000 calls these are indexes 1000 and 1800,
// and for 1 call both are index 0.
Figures measure(int calls, const std::function<std::string()>& call) {
    std::vector<double> micros;
    micros.reserve(static_cast<std::size_t>(calls));
    std::size_t bytes = 0;
    for (int i = 0; i < calls; ++i) {
        auto start = std::chrono::steady_clock::now();
        bytes += call().size();
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    if (bytes == 0) std::puts("(empty answers)");
    return {micros[micros.size() / 2], micros[micros.size() * 9 / 10]};
}

void report(const char* name, int calls, const Figures& f) {
    std::printf("%-15s median %8.1f us   p90 %8.1f us   (%d calls)\n", name, f.median_us, f.p90_us, calls);
}

}  // namespace

int main(int argc, char** argv) {
    // A non-numeric or zero argument gives 0 from atoi and is raised to 1.
    int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;

    // Constructing the monitor takes its first complete reading, so it is timed once here and kept
    // out of the per-call figures.
    auto start = std::chrono::steady_clock::now();
    Monitor monitor;
    double created_us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    std::printf("monitor start   %8.1f us   (first complete reading, once)\n", created_us);

    auto live = [&] {
        auto stats = monitor.live_stats();
        // When the reading fails, the error message is returned as the answer, so measure still
        // gets text.
        return stats ? live_stats_json(stats.value()).dump() : stats.error().message;
    };
    auto status = [&] { return system_status_json(read_system_status(monitor.env())).dump(); };
    auto battery = [&] { return battery_status_json(read_battery(*monitor.env().files)).dump(); };

    report("live_stats", calls, measure(calls, live));
    report("system_status", calls, measure(calls, status));
    report("battery_status", calls, measure(calls, battery));

    // One answer of each kind is printed after the timings, so the JSON being measured can be
    // checked by eye.
    std::printf("\nlive_stats     %s\nsystem_status  %s\nbattery_status %s\n", live().c_str(), status().c_str(),
                battery().c_str());
    return 0;
}
