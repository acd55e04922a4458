// The sampler on the running system. Under Wine the figures come from the Linux
// machine beneath: memory, processor counters and the brand are real, the drives
// are Wine's drive letters (C:\ for its own disk, Z:\ for the root folder), and
// the adapters are the host's interfaces as Wine sees them; no removable drive
// and no battery can be plugged in there, so those tests check only the shape.
#include "core/sampler.h"

#include <winsock2.h>
#include <ws2ipdef.h>
#include <windows.h>
#include <iphlpapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <set>
#include <thread>

namespace {

using namespace rivori::core;

// Logical processors as the system reports them, capped at 64; the load test starts one busy
// thread per processor and expects one core figure for each.
unsigned logical_processors() {
    SYSTEM_INFO info{};
    ::GetSystemInfo(&info);
    return std::min<unsigned>(info.dwNumberOfProcessors, 64);
}

TEST(WindowsSampler, SystemStatusReportsMemoryAndTheFixedDrivesWithTheirLettersUnderWine) {
    // A default SamplerEnv reads the real system, and the members are compared in order, so
    // reordering them in system_status_json fails this test.
    const OrderedJson answer = system_status_json(read_system_status(SamplerEnv{}));
    std::vector<std::string> members;
    for (const auto& [key, value] : answer.items()) members.push_back(key);
    EXPECT_EQ(members, (std::vector<std::string>{"mem_total", "mem_used", "disks"}));
    // 64ull << 20 is 64 MiB expressed in bytes.
    EXPECT_GT(answer["mem_total"].get<std::uint64_t>(), 64ull << 20);
    EXPECT_LE(answer["mem_used"].get<std::uint64_t>(), answer["mem_total"].get<std::uint64_t>());
    std::set<std::string> mounts;
    for (const auto& disk : answer["disks"]) {
        const auto mount = disk["mount"].get<std::string>();
        mounts.insert(mount);
        // Mounts are drive roots with a trailing backslash, which is the form GetDriveTypeA takes
        // in the next test.
        EXPECT_EQ(mount.back(), '\\') << mount;
        EXPECT_LE(disk["free"].get<std::uint64_t>(), disk["total"].get<std::uint64_t>()) << mount;
        EXPECT_GT(disk["total"].get<std::uint64_t>(), 0u) << mount;
    }
    EXPECT_TRUE(mounts.count("C:\\")) << answer.dump();
}

TEST(WindowsSampler, DrivesAreOnlyFixedOrRemovableOnesThatHoldAVolume) {
    for (const auto& drive : list_drives_of(SamplerEnv{})) {
        EXPECT_TRUE(drive.kind == DriveKind::fixed || drive.kind == DriveKind::removable) << drive.mount;
        // The system is asked again on its own, so a list that merely labels its kinds cannot pass
        // without the drives really being fixed or removable.
        const UINT type = ::GetDriveTypeA(drive.mount.c_str());
        EXPECT_TRUE(type == DRIVE_FIXED || type == DRIVE_REMOVABLE) << drive.mount;
    }
}

TEST(WindowsSampler, LiveStatsGivesOverallAndPerProcessorLoadFromTheTimeCounters) {
    Monitor monitor;
    // Work on every processor for a moment, so the counters have something to show.
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < logical_processors(); ++i)
        workers.emplace_back([&stop] {
            // volatile stops the compiler from dropping the otherwise useless increments, so each
            // thread really keeps a processor busy.
            volatile unsigned long long sink = 0;
            while (!stop.load()) sink = sink + 1;
        });
    // The Monitor was built before the workers started, so this first live_stats call covers the
    // 400 ms of load since then, which the secs check below confirms.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    auto stats = monitor.live_stats();
    // The workers are stopped and joined before any ASSERT can return early, because destroying a
    // joinable std::thread calls std::terminate.
    stop = true;
    for (auto& worker : workers) worker.join();
    ASSERT_TRUE(stats.ok()) << stats.error().message;

    const OrderedJson answer = live_stats_json(stats.value());
    std::vector<std::string> members;
    for (const auto& [key, value] : answer.items()) members.push_back(key);
    EXPECT_EQ(members, (std::vector<std::string>{"cpu", "cores", "cpu_name", "mem_total", "mem_used", "rx", "tx",
                                                 "secs"}));
    EXPECT_EQ(stats->cores.size(), logical_processors()) << "one figure per logical processor";
    EXPECT_GT(stats->cpu, 0.0f);
    EXPECT_LE(stats->cpu, 100.0f);
    float busiest = 0;
    for (float core : stats->cores) {
        EXPECT_GE(core, 0.0f);
        EXPECT_LE(core, 100.0f);
        busiest = std::max(busiest, core);
    }
    EXPECT_GT(busiest, 0.0f) << "the per-processor counters move";
    EXPECT_GT(stats->secs, 0.3);
    EXPECT_GT(stats->mem_total, 0u);
    EXPECT_LE(stats->mem_used, stats->mem_total);
}

TEST(WindowsSampler, TheBrandNameIsTheProcessorsOwnTrimmed) {
    Monitor monitor;
    auto stats = monitor.live_stats();
    ASSERT_TRUE(stats.ok());
    const std::string& name = stats->cpu_name;
#if defined(__x86_64__)
    EXPECT_FALSE(name.empty());
#endif
    if (!name.empty()) {
        EXPECT_NE(name.front(), ' ');
        EXPECT_NE(name.back(), ' ');
    }
    EXPECT_EQ(name, read_cpu_brand_of(SamplerEnv{}));
}

TEST(WindowsSampler, SecsIsTheTimeBetweenCallsAndNeverBelowAMillisecond) {
    // A fake steady clock starting an hour past its epoch; Monitor reads it when constructed and
    // on each live_stats call, so secs is the difference between fake times, such as 1500 ms
    // giving 1.5.
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    SamplerEnv env;
    env.clock = [&now] { return now; };
    Monitor monitor(env);
    now += std::chrono::milliseconds(1500);
    EXPECT_DOUBLE_EQ(monitor.live_stats()->secs, 1.5);
    // No time passes between the two calls, so the zero span is raised to the 0.001 s floor.
    EXPECT_DOUBLE_EQ(monitor.live_stats()->secs, 0.001) << "two calls at the same moment";
}

std::set<std::string> loopback_adapters() {
    std::set<std::string> names;
    // A 64 KiB buffer is given up front; if the list needs more, the call fails and the set stays
    // empty, which only skips the loopback check below.
    ULONG size = 64 * 1024;
    std::vector<unsigned char> buffer(size);
    auto* first = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
    if (::GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, first, &size) != NO_ERROR) return names;
    for (auto* adapter = first; adapter != nullptr; adapter = adapter->Next)
        if (adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK) names.insert(adapter->AdapterName);
    return names;
}

TEST(WindowsSampler, AdaptersAsWineSeesThemNeverCountTheLoopbackAndTheirCountersOnlyGrow) {
    const auto first = read_interfaces_of(SamplerEnv{});
    const auto loopbacks = loopback_adapters();
    EXPECT_FALSE(first.empty()) << "Wine always lists at least its loopback adapter";
    for (const auto& reading : first) {
        if (loopbacks.count(reading.counters.name)) {
            // Loopback adapters may show up in the readings, but they must be marked as not
            // counted.
            EXPECT_FALSE(reading.counted) << reading.counters.name;
        }
    }

    const auto second = read_interfaces_of(SamplerEnv{});
    for (const auto& later : second)
        for (const auto& earlier : first)
            if (earlier.counters.name == later.counters.name) {
                // For any adapter name present in both readings, the later counters must be at
                // least the earlier ones.
                EXPECT_GE(later.counters.rx, earlier.counters.rx) << later.counters.name;
                EXPECT_GE(later.counters.tx, earlier.counters.tx) << later.counters.name;
            }

    // live_stats adds up the growth of the counted adapters only.
    Monitor monitor;
    auto stats = monitor.live_stats();
    ASSERT_TRUE(stats.ok());
    // Here only success and the one-millisecond floor on secs are checked.
    EXPECT_GE(stats->secs, 0.001);
}

TEST(WindowsSampler, TheBatteryUnderWineIsNoneOrALevelBetweenEmptyAndFull) {
    const auto battery = read_battery_of(SamplerEnv{});
    const OrderedJson answer = battery_status_json(battery);
    // With no battery the JSON answer is null; otherwise level is a fraction from 0 to 1 and the
    // answer carries a charging member.
    if (!battery) {
        EXPECT_TRUE(answer.is_null());
        return;
    }
    EXPECT_GE(battery->level, 0.0);
    EXPECT_LE(battery->level, 1.0);
    EXPECT_TRUE(answer.contains("charging"));
}

}  // namespace
