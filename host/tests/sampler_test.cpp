/*
 * Tests the machine sampler against recorded /proc and /sys trees that FolderFiles reads, with a
 * hand-moved clock and a fake statvfs passed in through SamplerEnv. Monitor keeps state between
 * live_stats calls: CPU load and traffic are differences from the previous reading, and secs is
 * the time since that reading. Tests therefore write new counters into a TreeCopy and advance the
 * ManualClock between calls. read_system_status, read_battery and the *_json functions are
 * compared with exact JSON text. Commands go through CommandRegistry after
 * register_system_commands; without a MainThread they answer before dispatch returns, and with one
 * they answer later through posted tasks that QueuedMainThread runs by hand.
 */
#include "core/sampler.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>
#include <tuple>

#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace rivori::core;
using namespace std::chrono_literals;

namespace {

// Sample trees sit under RIVORI_TEST_DATA/sampler, one folder per case, such as desktop, bare or
// the laptop and battery trees.
fs::path case_root(const std::string& name) { return fs::path(RIVORI_TEST_DATA) / "sampler" / name; }

// A writable copy of a sample tree, so a test can move the counters between two readings.
class TreeCopy {
public:
    // mkdtemp fills in the XXXXXX inside the string's own buffer, which is why pattern is passed
    // through data(). copy_symlinks keeps links in the sample tree as links instead of copying
    // their targets.
    explicit TreeCopy(const std::string& name) {
        std::string pattern = (fs::temp_directory_path() / "rivori-sampler-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        m_root = pattern;
        fs::copy(case_root(name), m_root, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
    // The error_code overload keeps a failed cleanup from throwing out of the destructor.
    ~TreeCopy() {
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }
    const fs::path& root() const { return m_root; }
    // relative_path drops the leading slash of a path such as /proc/stat. Appending an absolute
    // path to m_root would replace m_root entirely and aim the write at the real file.
    void write(const std::string& path, const std::string& text) const {
        std::ofstream(m_root / fs::path(path).relative_path(), std::ios::trunc) << text;
    }
    // The leading slash is stripped here too, so the removal stays inside the copy.
    void remove(const std::string& path) const { fs::remove_all(m_root / fs::path(path).relative_path()); }

private:
    fs::path m_root;
};

// A clock the test moves by hand.
struct ManualClock {
    // Held through a shared_ptr so that every copy reads the same time that advance moves: the
    // copy env_at takes by value, and the lambda that function() returns, both see it. The start
    // lies 1000 hours past the clock's zero.
    std::shared_ptr<std::chrono::steady_clock::time_point> now =
        std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::time_point{} + 1000h);
    SteadyClock function() const {
        // The lambda holds its own copy of the pointer, so the time stays alive after the
        // ManualClock that made it is gone.
        return [now = now] { return *now; };
    }
    void advance(std::chrono::steady_clock::duration by) const { *now += by; }
};

struct Volume {
    // Fields map onto statvfs as f_blocks, f_bfree and f_frsize.
    unsigned long blocks, free_blocks, block_size;
};

// Volume sizes per mount path as a statvfs would give them; a path not listed answers the default.
VolumeQuery volumes(std::map<std::string, Volume> table, std::vector<std::string> failing = {}) {
    // A path listed in failing answers -1 before the table is consulted, as a failed statvfs does.
    // Any other path fills the struct from its entry, or from the default of 1000 blocks with 500
    // free at 4096 bytes each.
    return [table = std::move(table), failing = std::move(failing)](const char* path, struct statvfs* out) {
        for (const auto& f : failing) {
            if (f == path) return -1;
        }
        auto it = table.find(path);
        Volume v = it != table.end() ? it->second : Volume{1000, 500, 4096};
        *out = {};
        out->f_blocks = v.blocks;
        out->f_bfree = v.free_blocks;
        // The expected output shows free as f_bfree times f_frsize: for "/", 250000 × 4096 =
        // 1024000000, not the 125000 blocks that f_bavail holds.
        out->f_bavail = v.free_blocks / 2;  // a user quota smaller than the free space
        out->f_frsize = v.block_size;
        // f_bsize stays at 4096 while f_frsize varies. /boot/efi totals 130000 × 1024 = 133120000,
        // which confirms that f_frsize is the factor used.
        out->f_bsize = 4096;
        return 0;
    };
}

// Builds a Monitor's environment from a folder tree, a clock whose copies share their time, and a
// volume query that by default answers every path with the table's default sizes.
SamplerEnv env_at(const fs::path& root, ManualClock clock = {}, VolumeQuery query = volumes({})) {
    SamplerEnv env;
    env.files = std::make_shared<FolderFiles>(root);
    env.clock = clock.function();
    env.volume_query = std::move(query);
    return env;
}

// Builds /proc/net/dev text. It starts with the two header lines. Each row then holds eight
// receive columns, with the byte count first, followed by eight transmit columns, whose byte count
// comes ninth.
std::string net_dev(const std::vector<std::tuple<std::string, unsigned long long, unsigned long long>>& rows) {
    std::string text =
        "Inter-|   Receive                                                |  Transmit\n"
        " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls "
        "carrier compressed\n";
    for (const auto& [name, rx, tx] : rows) {
        text += "  " + name + ": " + std::to_string(rx) + " 1 0 0 0 0 0 0 " + std::to_string(tx) + " 1 0 0 0 0 0 0\n";
    }
    return text;
}

// Counters of the desktop sample tree at start, plus the growth asked for.
std::string desktop_net_dev(unsigned long long eth0_rx, unsigned long long eth0_tx, unsigned long long wlan0_rx,
                            unsigned long long wlan0_tx) {
    // Each fixed row is written as start plus growth. lo, docker0, usb0 and tun0 grow too, and
    // eth1 stays at 777, yet only eth0 and wlan0 reach the expected rx and tx totals.
    return net_dev({{"lo", 500000 + 999999, 500000 + 999999},
                    {"eth0", eth0_rx, eth0_tx},
                    {"wlan0", wlan0_rx, wlan0_tx},
                    {"eth1", 777, 777},
                    {"docker0", 700000 + 5000, 700000 + 5000},
                    {"usb0", 10000 + 1234, 10000 + 1234},
                    {"tun0", 20000 + 4321, 20000 + 4321}});
}

// answered stays false unless the reply ran before dispatch returned.
struct Answer {
    bool answered = false;
    bool ok = false;
    Json value;
};

// The Reply captures answer by reference, and the result is read when dispatch returns, so this
// helper only sees commands that answer before returning.
Answer dispatch(const CommandRegistry& registry, const std::string& name, const Json& args = Json::object()) {
    Answer answer;
    registry.dispatch(name, args, Reply([&](bool ok, const Json& value) {
                          answer.answered = true;
                          answer.ok = ok;
                          answer.value = value;
                      }));
    return answer;
}

// The machine edge failing mid-sample: reading /proc/net/dev throws while armed.
class FailingNetDevFiles : public FolderFiles {
public:
    using FolderFiles::FolderFiles;
    // When armed, only /proc/net/dev throws; every other path still reads from the tree, so the
    // failure happens in the middle of a live_stats sample.
    std::optional<std::string> read(const std::string& path) const override {
        if (armed && path == "/proc/net/dev") throw std::runtime_error("read error");
        return FolderFiles::read(path);
    }
    // Declared mutable because read is const; the test flips it between dispatches.
    mutable bool armed = false;
};

}  // namespace

// ---- live_stats ----------------------------------------------------------------------------------

TEST(LiveStats, FirstCallReportsLoadMemoryAndTrafficSinceStartWithMembersInOrder) {
    TreeCopy tree("desktop");
    ManualClock clock;
    Monitor monitor(env_at(tree.root(), clock));

    // These counters are written after the Monitor was built, so the first live_stats call
    // measures against the readings taken at construction.
    tree.write("/proc/stat",
               "cpu  2080 0 1020 6095 1005 0 0 0 0 0\n"
               "cpu0 1020 0 505 3075 500 0 0 0 0 0\n"
               "cpu1 1060 0 515 3020 505 0 0 0 0 0\n");
    // Counted: eth0 and wlan0 only (loopback, down, bridge without a device, speed 0, no address are not).
    tree.write("/proc/net/dev", desktop_net_dev(1000000 + 1500, 200000 + 500, 3000000000ull + 30000, 4000000 + 7000));
    // The 2 s step becomes secs 2.0 in the first answer.
    clock.advance(2s);

    auto stats = monitor.live_stats();
    ASSERT_TRUE(stats.ok()) << stats.error().message;
    // rx is the growth of the counted interfaces only: eth0's 1500 plus wlan0's 30000 gives 31500.
    // tx is 500 plus 7000, which gives 7500.
    EXPECT_EQ(live_stats_json(stats.value()).dump(),
              R"({"cpu":50.0,"cores":[25.0,75.0],"cpu_name":"Example Brand(R) Core 3000 @ 3.00GHz",)"
              R"("mem_total":17179869184,"mem_used":12884901888,"rx":31500,"tx":7500,"secs":2.0})");

    // No tick in between: the last measured load stands rather than a division by zero.
    clock.advance(1s);
    // The counters are the same as in the call before, so rx is 0, cpu and cores keep their last
    // values, and secs is the 1 s since that call.
    auto again = monitor.live_stats();
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->cpu, 50.0f);
    EXPECT_EQ(again->cores, (std::vector<float>{25.0f, 75.0f}));
    EXPECT_EQ(again->rx, 0u);
    EXPECT_EQ(again->secs, 1.0);
}

TEST(LiveStats, LoadRightAfterStartIsZero) {
    // No clock step and no new /proc/stat between construction and the call, so every load is
    // reported as 0.
    Monitor monitor(env_at(case_root("desktop")));
    auto stats = monitor.live_stats();
    ASSERT_TRUE(stats.ok());
    EXPECT_EQ(stats->cpu, 0.0f);
    EXPECT_EQ(stats->cores, (std::vector<float>{0.0f, 0.0f}));
}

TEST(LiveStats, SecsIsTheTimeSincePreviousCallAndNeverBelowOneMillisecond) {
    struct Case {
        std::chrono::steady_clock::duration gap;
        double secs;
    };
    // Each case uses a new Monitor, takes one reading 5 s in, then a second reading after gap.
    // Gaps of 0, 400 µs and exactly 1 ms all come out as 0.001, while 1500 ms comes out as 1.5.
    for (auto [gap, secs] : {Case{0ns, 0.001}, Case{400us, 0.001}, Case{1ms, 0.001}, Case{1500ms, 1.5}, Case{1s, 1.0}}) {
        ManualClock clock;
        Monitor monitor(env_at(case_root("desktop"), clock));
        clock.advance(5s);
        ASSERT_TRUE(monitor.live_stats().ok());
        clock.advance(gap);
        auto stats = monitor.live_stats();
        ASSERT_TRUE(stats.ok());
        // DOUBLE_EQ tolerates the rounding of converting a duration to seconds.
        EXPECT_DOUBLE_EQ(stats->secs, secs) << "gap " << std::chrono::duration<double>(gap).count();
    }
}

TEST(LiveStats, ResetCounterCountsZeroAndReturningInterfaceStartsAfresh) {
    TreeCopy tree("desktop");
    ManualClock clock;
    Monitor monitor(env_at(tree.root(), clock));

    // eth0 was reset (its receive counter went back to 100); wlan0 moved 1000 bytes in.
    tree.write("/proc/net/dev", desktop_net_dev(100, 200000 + 100, 3000000000ull + 1000, 4000000));
    // eth0's receive counter fell from its start to 100, which counts as 0 rather than as a
    // wrapped difference. So rx 1000 is wlan0's alone, and tx 100 is eth0's.
    auto reset = monitor.live_stats();
    ASSERT_TRUE(reset.ok());
    EXPECT_EQ(reset->rx, 1000u);
    EXPECT_EQ(reset->tx, 100u);

    // wlan0 goes away, then comes back with counters the monitor never saw grow.
    tree.write("/proc/net/dev", net_dev({{"lo", 1, 1}, {"eth0", 300, 200300}}));
    // Measured against the previous reading: eth0's rx goes from 100 to 300 and its tx from 200100
    // to 200300, giving 200 each. The absent wlan0 adds nothing.
    auto gone = monitor.live_stats();
    ASSERT_TRUE(gone.ok());
    EXPECT_EQ(gone->rx, 200u);
    EXPECT_EQ(gone->tx, 200u);

    tree.write("/proc/net/dev", net_dev({{"lo", 1, 1}, {"eth0", 300, 200300}, {"wlan0", 9000000000ull, 9000000}}));
    // wlan0's counters are higher than its last figures from two readings back, yet both totals
    // are 0. A returning interface only sets a new baseline, and eth0 did not move.
    auto back = monitor.live_stats();
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->rx, 0u);
    EXPECT_EQ(back->tx, 0u);
}

TEST(LiveStats, InterfacesThatCountAreUpWithAnAddressAndALink) {
    FolderFiles files(case_root("desktop"));
    struct Case {
        const char* name;
        bool counted;
    };
    for (auto [name, counted] : {Case{"eth0", true},       // up, 1000 Mb/s
                                 Case{"wlan0", true},      // up, speed unknown to the kernel, on a device
                                 Case{"lo", false},        // loopback: address all zeros
                                 Case{"eth1", false},      // cable out
                                 Case{"docker0", false},   // bridge: no speed, no device
                                 Case{"usb0", false},      // link speed 0
                                 Case{"tun0", false},      // no hardware address
                                 Case{"ghost0", false}}) { // listed nowhere in /sys
        // is_counted_interface decides from the interface's entries in the tree alone. The
        // comments on each case give the reason for keeping or leaving out that interface.
        EXPECT_EQ(is_counted_interface(files, name), counted) << name;
    }
}

TEST(LiveStats, MachineWithoutProcessorListAnswersEmptyCoresAndNoName) {
    // No /proc/stat; memory from a kernel without MemAvailable (free + buffers + cache).
    Monitor monitor(env_at(case_root("bare")));
    auto stats = monitor.live_stats();
    ASSERT_TRUE(stats.ok());
    // secs is 0.001 because the default ManualClock never moves between construction and the call,
    // so the floor applies. The memory figures come from the fallback the comment above names.
    EXPECT_EQ(live_stats_json(stats.value()).dump(),
              R"({"cpu":0.0,"cores":[],"cpu_name":"","mem_total":2147483648,"mem_used":1207959552,"rx":0,"tx":0,"secs":0.001})");
}

TEST(LiveStats, FiguresThatAreNotFiniteAreWrittenAsNullAndSinglePrecisionStaysShort) {
    LiveStats stats;
    // NaN and infinity both become null in the JSON. 12.3f prints as 12.3, not as the longer
    // decimal of its double widening.
    stats.cpu = std::nanf("");
    stats.cores = {INFINITY, 12.3f, 100.0f};
    stats.cpu_name = "x";
    // A secs of 0 is written as 0.001, so the floor is applied by live_stats_json as well.
    stats.secs = 0;
    EXPECT_EQ(live_stats_json(stats).dump(),
              R"({"cpu":null,"cores":[null,12.3,100.0],"cpu_name":"x","mem_total":0,"mem_used":0,"rx":0,"tx":0,"secs":0.001})");
}

TEST(LiveStats, StepThatThrowsInsideTheLockPoisonsItForGood_FailingProcFake) {
    auto files = std::make_shared<FailingNetDevFiles>(case_root("desktop"));
    SamplerEnv env = env_at(case_root("desktop"));
    // env_at made a plain FolderFiles; this swaps in the failing one over the same tree.
    env.files = files;
    auto monitor = std::make_shared<Monitor>(env);
    CommandRegistry registry;
    register_system_commands(registry, monitor);

    // The throw surfaces through the registry as a failed answer that carries the exception's
    // message.
    files->armed = true;
    auto failed = dispatch(registry, "live_stats");
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.value, "command live_stats failed: read error");

    // Once disarmed, later calls still fail. The throw happened while the Monitor's lock was held,
    // and the test expects that lock to refuse every later live_stats, both through the registry
    // and directly.
    files->armed = false;
    for (int i = 0; i < 2; ++i) {
        auto poisoned = dispatch(registry, "live_stats");
        EXPECT_FALSE(poisoned.ok);
        EXPECT_EQ(poisoned.value, "poisoned lock: another task failed inside");
    }
    auto direct = monitor->live_stats();
    ASSERT_FALSE(direct.ok());
    EXPECT_EQ(direct.error().message, poisoned_lock_message);

    // system_status still answers after the poisoning, with the tree's memory total.
    auto status = dispatch(registry, "system_status");
    EXPECT_TRUE(status.ok);
    EXPECT_EQ(status.value["mem_total"], 17179869184ull);
}

// ---- system_status -------------------------------------------------------------------------------

TEST(SystemStatus, ListsFixedAndRemovableDrivesOncePerMountPathInTableOrder) {
    // The USB stick's 7800000 × 4096 and the SD card's 3900000 × 8192 both come to 31948800000.
    // /data, with 0 free blocks, is still listed. /mnt/broken fails its query and is left out.
    auto query = volumes({{"/", {1000000, 250000, 4096}},
                          {"/home", {1000000, 250000, 4096}},
                          {"/boot/efi", {130000, 100000, 1024}},
                          {"/media/user/USB STICK", {7800000, 7000000, 4096}},
                          {"/media/user/SD", {3900000, 3900000, 8192}},
                          {"/data", {500, 0, 4096}},
                          {"/media/user/caf\xE9", {10, 5, 512}}},
                         {"/mnt/broken"});
    auto status = read_system_status(env_at(case_root("desktop"), {}, query));
    // Not listed: pseudo file systems, tmpfs (also over /srv), NFS and SMB shares, the DVD, a snap image,
    // a zram disk, a volume whose sizes cannot be read, and the card reader slot sdc, which has no medium.
    EXPECT_EQ(system_status_json(status).dump(),
              R"({"mem_total":17179869184,"mem_used":12884901888,"disks":[)"
              R"({"mount":"/","total":4096000000,"free":1024000000},)"
              R"({"mount":"/boot/efi","total":133120000,"free":102400000},)"
              R"({"mount":"/media/user/USB STICK","total":31948800000,"free":28672000000},)"
              R"({"mount":"/media/user/SD","total":31948800000,"free":31948800000},)"
              R"({"mount":"/data","total":2048000,"free":0},)"
              "{\"mount\":\"/media/user/caf\xEF\xBF\xBD\",\"total\":5120,\"free\":2560},"
              R"({"mount":"/home","total":4096000000,"free":1024000000}]})");

    std::map<std::string, DriveKind> kinds;
    // Keyed by mount path so that a drive kind can be checked by name.
    for (const auto& d : status.disks) kinds[d.mount] = d.kind;
    EXPECT_EQ(kinds["/media/user/USB STICK"], DriveKind::removable);
    EXPECT_EQ(kinds["/media/user/SD"], DriveKind::removable);
    EXPECT_EQ(kinds["/"], DriveKind::fixed);
    EXPECT_EQ(kinds["/data"], DriveKind::fixed);
}

TEST(SystemStatus, MountsThatAreNoDrivesAreToldApartByWhatBacksThem) {
    FolderFiles files(case_root("desktop"));
    std::map<std::string, DriveKind> kinds;
    // read_mounts lists the mount table and drive_kind classifies each entry. /mnt/broken counts
    // as fixed here, so only its failing volume query keeps it out of system_status.
    for (const auto& m : read_mounts(files)) kinds[m.path] = drive_kind(files, m);
    const std::map<std::string, DriveKind> expected = {
        {"/sys", DriveKind::other},          {"/proc", DriveKind::other},
        {"/dev", DriveKind::other},          {"/tmp", DriveKind::ram},
        {"/mnt/nas", DriveKind::network},    {"/mnt/share", DriveKind::network},
        {"/media/user/DVD", DriveKind::optical}, {"/snap/core/1", DriveKind::other},
        {"/var/cache/build", DriveKind::ram}, {"/srv", DriveKind::ram},
        {"/mnt/broken", DriveKind::fixed},
    };
    // at() throws for a path that is missing from the mount table, which fails the test.
    for (const auto& [path, kind] : expected) EXPECT_EQ(kinds.at(path), kind) << path;
}

TEST(SystemStatus, NoMountTableMeansNoDisks) {
    // The bare tree has no mount table, so disks is empty while memory is still reported.
    auto status = read_system_status(env_at(case_root("bare")));
    EXPECT_EQ(system_status_json(status).dump(), R"({"mem_total":2147483648,"mem_used":1207959552,"disks":[]})");
}

// ---- battery_status ------------------------------------------------------------------------------

TEST(BatteryStatus, AnswersLikeTheWebBatteryApi) {
    struct Case {
        const char* tree;
        const char* answer;
    };
    const Case cases[] = {
        // Mains and a wireless mouse's battery: the computer itself has none.
        {"desktop", "null"},
        {"bare", "null"},
        {"laptop-discharging", R"({"level":0.87,"charging":false,"charging_time":null,"discharging_time":14400})"},
        {"laptop-charging", R"({"level":0.6,"charging":true,"charging_time":1200,"discharging_time":null})"},
        {"laptop-charging-no-rate", R"({"level":0.4,"charging":true,"charging_time":null,"discharging_time":null})"},
        {"laptop-full", R"({"level":1.0,"charging":true,"charging_time":0,"discharging_time":null})"},
        // Held at 80 % by a charge limit while on mains.
        {"laptop-limited", R"({"level":0.8,"charging":true,"charging_time":null,"discharging_time":null})"},
        // Two batteries taken together; the empty third bay is ignored.
        {"two-batteries", R"({"level":0.38,"charging":false,"charging_time":null,"discharging_time":10800})"},
    };
    for (const auto& c : cases) {
        FolderFiles files(case_root(c.tree));
        // Levels are fractions of 1 and times are in seconds, with null where unknown. A tree
        // without a battery of the computer itself answers null as a whole.
        EXPECT_EQ(battery_status_json(read_battery(files)).dump(), c.answer) << c.tree;
    }
}

// ---- a volume that does not answer (a dying USB stick, a hung network mount) ------------------------

namespace {

/** The window's thread as a queue the test runs by hand: nothing answers until it is run. */
class QueuedMainThread : public MainThread {
public:
    void post(std::function<void()> task) override {
        // Posting may come from a worker thread, so the queue is guarded.
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    /** Runs what was posted until `done` holds or `limit` has passed; answers whether it holds. */
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        // The deadline is checked only between rounds, so a long task can carry the wait past it.
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::vector<std::function<void()>> tasks;
            {
                std::lock_guard lock(m_mutex);
                // Tasks are swapped out under the lock and run after it is released. A task can
                // then post again without deadlocking on the non-recursive mutex, and whatever it
                // posts runs in the next round.
                tasks.swap(m_tasks);
            }
            for (auto& task : tasks) task();
            // The sleep keeps the loop from spinning while a worker thread is still sampling.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

private:
    std::mutex m_mutex;
    std::vector<std::function<void()>> m_tasks;
};

/** A volume query that hangs on one mount path until released, as the kernel does on a dead device (fake device edge). */
struct HungVolume {
    std::mutex mutex;
    std::condition_variable wake;
    bool released = false;
    // Counts the calls that reached the hung path; it is read under mutex by the test.
    int asked = 0;
    // The returned query captures this, so the HungVolume has to outlive every call made through
    // it; the test holds it in a shared_ptr for its whole run.
    VolumeQuery query(const std::string& hung_path) {
        auto inner = volumes({});
        return [this, hung_path, inner](const char* path, struct statvfs* out) {
            if (hung_path == path) {
                std::unique_lock lock(mutex);
                ++asked;
                // Every call on the hung path blocks here until release sets released. Other paths
                // go straight to the default sizes.
                wake.wait(lock, [this] { return released; });
            }
            return inner(path, out);
        };
    }
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        // notify_all wakes every waiter, not only the first.
        wake.notify_all();
    }
};

std::vector<std::string> mounts_of(const Json& status) {
    std::vector<std::string> out;
    for (const auto& disk : status["disks"]) out.push_back(disk["mount"].get<std::string>());
    return out;
}

}  // namespace

TEST(SystemStatus, AHungVolumeNeitherHoldsTheWindowsThreadNorTheAnswer_FakeHungDevice) {
    auto hung = std::make_shared<HungVolume>();
    // Only the USB stick's path hangs. bounded_volume_query wraps that query with a 300 ms bound.
    SamplerEnv env = env_at(case_root("desktop"), {}, bounded_volume_query(hung->query("/media/user/USB STICK"), 300ms));
    auto monitor = std::make_shared<Monitor>(env);
    QueuedMainThread main_thread;
    CommandRegistry registry;
    // Passing a MainThread makes answers arrive as posted tasks rather than during dispatch.
    register_system_commands(registry, monitor, &main_thread);

    // The call returns at once; the answer comes later on the window's thread, without the stuck drive.
    const auto asked_at = std::chrono::steady_clock::now();
    Answer first;
    // This reply can only run once run_until executes posted tasks, so first.answered stays false
    // here whatever the sampling does.
    registry.dispatch("system_status", Json::object(), Reply([&](bool ok, const Json& value) { first = {true, ok, value}; }));
    // The call must return within 100 ms even though the query behind it hangs.
    EXPECT_LT(std::chrono::steady_clock::now() - asked_at, 100ms) << "the window's thread did not wait";
    EXPECT_FALSE(first.answered);
    Answer later;
    registry.dispatch("system_status", Json::object(), Reply([&](bool ok, const Json& value) { later = {true, ok, value}; }));
    // The later answer is awaited through the queue. It must leave out the stuck path and still
    // list "/" once.
    ASSERT_TRUE(main_thread.run_until([&] { return later.answered; }, 5s));
    ASSERT_TRUE(later.ok) << later.value;
    const auto listed = mounts_of(later.value);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "/media/user/USB STICK"), 0);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "/"), 1) << "the other drives are there";

    // While it is still stuck it is not asked again: no new thread, no new wait.
    const auto again_at = std::chrono::steady_clock::now();
    Answer again;
    registry.dispatch("system_status", Json::object(), Reply([&](bool ok, const Json& value) { again = {true, ok, value}; }));
    ASSERT_TRUE(main_thread.run_until([&] { return again.answered; }, 5s));
    // The third answer comes within 250 ms, below the 300 ms bound, and asked stays 1: three
    // dispatches reached the hung path only once.
    EXPECT_LT(std::chrono::steady_clock::now() - again_at, 250ms);
    {
        std::lock_guard lock(hung->mutex);
        EXPECT_EQ(hung->asked, 1);
    }

    // Once the device answers, the drive is back.
    hung->release();
    Answer back;
    // The released call finishes on another thread at its own pace, so up to 50 rounds, 20 ms
    // apart, wait for the stick to be listed again.
    for (int round = 0; round < 50; ++round) {
        back = {};
        registry.dispatch("system_status", Json::object(), Reply([&](bool ok, const Json& value) { back = {true, ok, value}; }));
        ASSERT_TRUE(main_thread.run_until([&] { return back.answered; }, 5s));
        const auto now_listed = mounts_of(back.value);
        if (std::count(now_listed.begin(), now_listed.end(), "/media/user/USB STICK") == 1) break;
        std::this_thread::sleep_for(20ms);
    }
    const auto finally_listed = mounts_of(back.value);
    EXPECT_EQ(std::count(finally_listed.begin(), finally_listed.end(), "/media/user/USB STICK"), 1);
    // The first call's answer arrives too, once its thread has run: nothing is lost or answered twice.
    ASSERT_TRUE(main_thread.run_until([&] { return first.answered; }, 5s));
}

// ---- commands and the real machine ---------------------------------------------------------------

TEST(SystemCommands, AnswerTheRealMachine) {
    // A default-built Monitor reads the real machine, so only ranges are checked, not values.
    auto monitor = std::make_shared<Monitor>();
    CommandRegistry registry;
    register_system_commands(registry, monitor);

    auto status = dispatch(registry, "system_status");
    ASSERT_TRUE(status.ok) << status.value;
    EXPECT_GT(status.value["mem_total"].get<std::uint64_t>(), 0u);
    EXPECT_LE(status.value["mem_used"].get<std::uint64_t>(), status.value["mem_total"].get<std::uint64_t>());
    for (const auto& disk : status.value["disks"]) {
        EXPECT_TRUE(disk["mount"].is_string());
        EXPECT_LE(disk["free"].get<std::uint64_t>(), disk["total"].get<std::uint64_t>());
    }

    ::usleep(20000);
    // Page arguments are not used; an object with members is accepted all the same.
    auto live = dispatch(registry, "live_stats", Json{{"ignored", 1}});
    ASSERT_TRUE(live.ok) << live.value;
    // Eight members: cpu, cores, cpu_name, mem_total, mem_used, rx, tx and secs.
    EXPECT_EQ(live.value.size(), 8u);
    EXPECT_GT(live.value["mem_total"].get<std::uint64_t>(), 0u);
    EXPECT_GE(live.value["cores"].size(), 1u);
    EXPECT_GE(live.value["cpu"].get<double>(), 0.0);
    EXPECT_LE(live.value["cpu"].get<double>(), 100.0);
    // The 0.001 floor on secs also holds on the real machine.
    EXPECT_GE(live.value["secs"].get<double>(), 0.001);
    EXPECT_TRUE(live.value["cpu_name"].is_string());

    auto battery = dispatch(registry, "battery_status");
    ASSERT_TRUE(battery.ok) << battery.value;
    // null stands for a machine without a battery; only a non-null answer is checked.
    if (!battery.value.is_null()) {
        EXPECT_GE(battery.value["level"].get<double>(), 0.0);
        EXPECT_LE(battery.value["level"].get<double>(), 1.0);
        EXPECT_TRUE(battery.value["charging"].is_boolean());
    }
}

TEST(SystemCommands, WithoutAMonitorTheyFailInsteadOfCrashing) {
    CommandRegistry registry;
    // A null monitor is registered as it is.
    register_system_commands(registry, nullptr);
    for (const char* name : {"system_status", "live_stats", "battery_status"}) {
        auto answer = dispatch(registry, name);
        // Each command still answers, with a failure rather than with no reply.
        EXPECT_TRUE(answer.answered) << name;
        EXPECT_FALSE(answer.ok) << name;
    }
}
