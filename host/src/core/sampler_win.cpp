// The sampler's readings on Windows: GlobalMemoryStatusEx, the system's processor
// time counters (GetSystemTimes overall, NtQuerySystemInformation per logical
// processor), the processor's brand from the registry or cpuid, the volume list
// with GetDiskFreeSpaceExW, the adapter table with its interface counters and
// GetSystemPowerStatus.
#include <winsock2.h>
#include <ws2ipdef.h>
#include <windows.h>
#include <iphlpapi.h>
#include <netioapi.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/sampler.h"
#include "core/utf16_win.h"

namespace rivori::core {

namespace {

std::uint64_t ticks(const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

std::uint64_t ticks(const LARGE_INTEGER& value) { return static_cast<std::uint64_t>(value.QuadPart); }

// The kernel time of the system's counters includes the idle time.
CpuTimes busy_and_total(std::uint64_t idle, std::uint64_t kernel, std::uint64_t user) {
    const std::uint64_t total = kernel + user;
    return {total >= idle ? total - idle : 0, total};
}

// One entry of SystemProcessorPerformanceInformation, as ntdll fills it.
struct ProcessorPerformance {
    LARGE_INTEGER idle_time;
    LARGE_INTEGER kernel_time;
    LARGE_INTEGER user_time;
    LARGE_INTEGER reserved1[2];
    ULONG reserved2;
};
constexpr ULONG system_processor_performance_information = 8;
using QuerySystemInformation = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);

QuerySystemInformation query_system_information() {
    static const auto query = [] {
        HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
        FARPROC found = ntdll != nullptr ? ::GetProcAddress(ntdll, "NtQuerySystemInformation") : nullptr;
        return reinterpret_cast<QuerySystemInformation>(reinterpret_cast<void*>(found));
    }();
    return query;
}

std::vector<ProcessorTimes> per_processor_times() {
    std::vector<ProcessorTimes> processors;
    const auto query = query_system_information();
    if (query == nullptr) return processors;
    // The processors of the calling thread's group: up to 64.
    std::vector<ProcessorPerformance> entries(64);
    ULONG length = 0;
    if (query(system_processor_performance_information, entries.data(),
              static_cast<ULONG>(entries.size() * sizeof(ProcessorPerformance)), &length) < 0)
        return processors;
    entries.resize(std::min<size_t>(entries.size(), length / sizeof(ProcessorPerformance)));
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        processors.push_back({"cpu" + std::to_string(i),
                              busy_and_total(ticks(e.idle_time), ticks(e.kernel_time), ticks(e.user_time))});
    }
    return processors;
}

std::string trimmed(std::string text) {
    const auto is_space = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0; };
    while (!text.empty() && is_space(static_cast<unsigned char>(text.back()))) text.pop_back();
    size_t start = 0;
    while (start < text.size() && is_space(static_cast<unsigned char>(text[start]))) ++start;
    return text.substr(start);
}

std::string brand_from_registry() {
    wchar_t value[256] = {};
    DWORD size = sizeof value - sizeof(wchar_t);
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
                       L"ProcessorNameString", RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
        return {};
    return trimmed(to_utf8(value));
}

std::string brand_from_cpuid() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned int top = __get_cpuid_max(0x80000000u, nullptr);
    if (top < 0x80000004u) return {};
    char brand[49] = {};
    for (unsigned int leaf = 0; leaf < 3; ++leaf) {
        unsigned int regs[4] = {};
        __get_cpuid(0x80000002u + leaf, &regs[0], &regs[1], &regs[2], &regs[3]);
        std::memcpy(brand + leaf * 16, regs, sizeof regs);
    }
    return trimmed(brand);
#else
    return {};
#endif
}

void add_drive(std::vector<Drive>& drives, const std::wstring& mount) {
    Drive drive;
    switch (::GetDriveTypeW(mount.c_str())) {
        case DRIVE_FIXED: drive.kind = DriveKind::fixed; break;
        case DRIVE_REMOVABLE: drive.kind = DriveKind::removable; break;
        default: return;  // network, optical, RAM disk, or nothing there
    }
    ULARGE_INTEGER available{}, total{}, free{};
    // Fails with "not ready" for an empty card slot: no drive then.
    if (!::GetDiskFreeSpaceExW(mount.c_str(), &available, &total, &free)) return;
    drive.mount = to_utf8(mount);
    drive.total = total.QuadPart;
    drive.free = free.QuadPart;  // all free bytes of the volume, not this user's quota
    drives.push_back(std::move(drive));
}

// Every mount path of every volume, in the order the system enumerates its volumes.
bool drives_by_volume(std::vector<Drive>& drives) {
    wchar_t volume[MAX_PATH] = {};
    HANDLE search = ::FindFirstVolumeW(volume, MAX_PATH);
    if (search == INVALID_HANDLE_VALUE) return false;
    bool any_path = false;
    do {
        std::vector<wchar_t> names(1024);
        DWORD needed = 0;
        if (!::GetVolumePathNamesForVolumeNameW(volume, names.data(), static_cast<DWORD>(names.size()), &needed)) {
            if (::GetLastError() != ERROR_MORE_DATA) continue;
            names.resize(needed);
            if (!::GetVolumePathNamesForVolumeNameW(volume, names.data(), needed, &needed)) continue;
        }
        // A list of strings, each ending with a zero, the list ending with an empty one.
        for (const wchar_t* name = names.data(); *name != L'\0'; name += std::wcslen(name) + 1) {
            any_path = true;
            add_drive(drives, name);
        }
    } while (::FindNextVolumeW(search, volume, MAX_PATH));
    ::FindVolumeClose(search);
    return any_path;
}

bool has_hardware_address(const IP_ADAPTER_ADDRESSES& adapter) {
    for (ULONG i = 0; i < adapter.PhysicalAddressLength; ++i)
        if (adapter.PhysicalAddress[i] != 0) return true;
    return false;
}

}  // namespace

MemoryFigures read_memory_of(const SamplerEnv&) {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!::GlobalMemoryStatusEx(&status)) return {};
    return {status.ullTotalPhys, status.ullAvailPhys};
}

CpuTimesReading read_cpu_times_of(const SamplerEnv&) {
    CpuTimesReading reading;
    FILETIME idle{}, kernel{}, user{};
    if (::GetSystemTimes(&idle, &kernel, &user)) reading.overall = busy_and_total(ticks(idle), ticks(kernel), ticks(user));
    reading.processors = per_processor_times();
    return reading;
}

std::string read_cpu_brand_of(const SamplerEnv&) {
    std::string brand = brand_from_registry();
    return brand.empty() ? brand_from_cpuid() : brand;
}

std::vector<Drive> list_drives_of(const SamplerEnv&) {
    std::vector<Drive> drives;
    if (drives_by_volume(drives)) return drives;
    // Where volumes cannot be enumerated, the drive letters in order.
    drives.clear();
    const DWORD letters = ::GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        if (!(letters & (1u << i))) continue;
        add_drive(drives, std::wstring{static_cast<wchar_t>(L'A' + i), L':', L'\\'});
    }
    return drives;
}

std::vector<InterfaceReading> read_interfaces_of(const SamplerEnv&) {
    std::vector<InterfaceReading> readings;
    constexpr ULONG flags = GAA_FLAG_SKIP_UNICAST | GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                            GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_SKIP_FRIENDLY_NAME;
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        result = ::GetAdaptersAddresses(AF_UNSPEC, flags, nullptr,
                                        reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    if (result != NO_ERROR) return readings;
    for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr;
         adapter = adapter->Next) {
        InterfaceReading reading;
        reading.counters.name = adapter->AdapterName != nullptr ? adapter->AdapterName : "";
        MIB_IF_ROW2 row{};
        row.InterfaceLuid = adapter->Luid;
        if (::GetIfEntry2(&row) == NO_ERROR) {
            reading.counters.rx = row.InOctets;
            reading.counters.tx = row.OutOctets;
        }
        // Connected, with a hardware address and a link speed: loopback and unplugged adapters never count.
        reading.counted = adapter->IfType != IF_TYPE_SOFTWARE_LOOPBACK && adapter->OperStatus == IfOperStatusUp &&
                          has_hardware_address(*adapter) &&
                          (adapter->TransmitLinkSpeed != 0 || adapter->ReceiveLinkSpeed != 0);
        readings.push_back(std::move(reading));
    }
    return readings;
}

std::optional<BatteryStatus> read_battery_of(const SamplerEnv&) {
    SYSTEM_POWER_STATUS power{};
    if (!::GetSystemPowerStatus(&power)) return std::nullopt;
    constexpr BYTE no_battery = 128, unknown = 255, charging_flag = 8;
    if (power.BatteryFlag == unknown || (power.BatteryFlag & no_battery)) return std::nullopt;
    BatteryStatus status;
    // The web API answers 1 for a level it cannot read.
    status.level = power.BatteryLifePercent <= 100 ? power.BatteryLifePercent / 100.0 : 1.0;
    status.charging = power.ACLineStatus == 1 || (power.BatteryFlag & charging_flag);
    if (!status.charging && power.BatteryLifeTime != static_cast<DWORD>(-1))
        status.discharging_time = static_cast<std::int64_t>(power.BatteryLifeTime);
    // Windows gives no time to full; on mains with a full battery it is 0.
    if (status.charging && status.level >= 1.0) status.charging_time = 0;
    return status;
}

}  // namespace rivori::core
