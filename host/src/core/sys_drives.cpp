/*
 * Turns the kernel's mount table into a list of drives. read_mounts parses /proc/self/mounts and
 * undoes its escapes. drive_kind classifies each entry by file system type, then by following the
 * device node into sysfs. list_drives keeps the last mount per path, keeps only fixed and
 * removable kinds, and asks the given VolumeQuery for sizes. bounded_volume_query wraps a query so
 * each volume is asked on a detached thread, and a caller waits at most the limit.
 */
#include "core/sys_drives.h"

#include <array>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <map>
#include <string_view>
#include <thread>
#include <unordered_map>

#include <sys/stat.h>

namespace rivori::core {

namespace {

constexpr std::array<std::string_view, 12> network_fs = {
    "nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "9p", "afs", "ceph", "glusterfs", "lustre", "davfs"};
constexpr std::array<std::string_view, 2> ram_fs = {"tmpfs", "ramfs"};
constexpr std::array<std::string_view, 2> optical_fs = {"iso9660", "udf"};
// Images and overlays, not volumes of their own.
constexpr std::array<std::string_view, 3> image_fs = {"squashfs", "overlay", "erofs"};

template <std::size_t N>
bool one_of(std::string_view value, const std::array<std::string_view, N>& list) {
    for (auto item : list) {
        if (value == item) return true;
    }
    return false;
}

// substr clamps to the text's length, so a text shorter than the prefix just compares unequal.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool is_octal(char c) { return c >= '0' && c <= '7'; }

// The mount table writes space, tab, newline and backslash as "\ooo".
std::string unescape_octal(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && is_octal(field[i + 1]) && is_octal(field[i + 2]) &&
            is_octal(field[i + 3])) {
            int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            if (value < 256) {
                out += static_cast<char>(value);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

std::string base_name(std::string_view path) {
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// "/dev/sda1" gives "/dev"; a path with no slash, or whose only slash is the first character,
// gives "/".
std::string parent_path(std::string_view path) {
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

// If the product would exceed 64 bits it sticks at UINT64_MAX instead of wrapping.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
    return a * b;
}

// The folder of the whole disk in sysfs: a partition's parent, or the device itself.
std::string disk_folder(const SystemFiles& files, const std::string& block) {
    // Only a partition has a "partition" attribute. Its resolved path has the whole disk as parent
    // folder, e.g. …/sda/sda1 gives …/sda. An unresolvable link falls back to the partition's own
    // folder.
    if (!files.exists(block + "/partition")) return block;
    auto real = files.resolve(block);
    return real ? parent_path(*real) : block;
}

}  // namespace

// stat comes first, so a non-directory fails with ENOTDIR before statvfs is asked.
int statvfs_of_folder(const char* path, struct statvfs* out) {
    struct stat info {};
    if (::stat(path, &info) != 0) return -1;
    if (!S_ISDIR(info.st_mode)) {
        errno = ENOTDIR;
        return -1;
    }
    return ::statvfs(path, out);
}

std::vector<MountEntry> read_mounts(const SystemFiles& files) {
    std::vector<MountEntry> mounts;
    auto text = files.read("/proc/self/mounts");
    if (!text) return mounts;
    std::string_view rest = *text;
    // Fields are source, mount path, type and options. Lines with fewer than three fields are
    // skipped, and the last line needs no newline.
    while (!rest.empty()) {
        auto end = rest.find('\n');
        auto words = split_words(rest.substr(0, end));
        if (words.size() >= 3) mounts.push_back({unescape_octal(words[0]), unescape_octal(words[1]), std::string(words[2])});
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return mounts;
}

DriveKind drive_kind(const SystemFiles& files, const MountEntry& mount) {
    std::string_view type = mount.fs_type;
    // The "nfs" prefix also catches types not in the list, and "fuse.sshfs" matches any type
    // beginning with it.
    if (one_of(type, network_fs) || starts_with(type, "nfs") || starts_with(type, "fuse.sshfs")) return DriveKind::network;
    if (one_of(type, ram_fs)) return DriveKind::ram;
    if (one_of(type, optical_fs)) return DriveKind::optical;
    if (one_of(type, image_fs)) return DriveKind::other;
    // Pseudo file systems (proc, sysfs, cgroup …) and network shares name no device node.
    if (!starts_with(mount.source, "/dev/")) return DriveKind::other;

    // /dev/mapper/… and /dev/disk/by-… are links to the kernel's own device name.
    auto name = base_name(files.resolve(mount.source).value_or(mount.source));
    std::string_view device = name;
    // A source such as "/dev/" or one ending in "." or ".." names nothing to look up in sysfs.
    if (device.empty() || name == "." || name == "..") return DriveKind::other;
    const std::string block = "/sys/class/block/" + name;
    // A device node the kernel lists under another name (/dev/root) is still a disk.
    if (!files.exists(block)) return DriveKind::fixed;

    // Loop devices back image files, not volumes of their own.
    if (starts_with(device, "loop")) return DriveKind::other;
    if (starts_with(device, "ram") || starts_with(device, "zram")) return DriveKind::ram;
    if (starts_with(device, "nbd") || starts_with(device, "rbd")) return DriveKind::network;
    // SCSI peripheral type 5 is a CD/DVD drive.
    if (starts_with(device, "sr") || first_line(files.read(block + "/device/type")) == "5") return DriveKind::optical;
    // The removable flag sits on the whole disk, not on its partitions, hence disk_folder.
    auto disk = disk_folder(files, block);
    return first_line(files.read(disk + "/removable")) == "1" ? DriveKind::removable : DriveKind::fixed;
}

std::vector<Drive> list_drives(const SystemFiles& files, const VolumeQuery& query) {
    auto mounts = read_mounts(files);
    std::unordered_map<std::string, std::size_t> last_at_path;
    // Later entries overwrite earlier ones, so each path maps to its last mount, the one in sight;
    // covered mounts are skipped below.
    for (std::size_t i = 0; i < mounts.size(); ++i) last_at_path[mounts[i].path] = i;
    std::vector<Drive> drives;
    for (std::size_t i = 0; i < mounts.size(); ++i) {
        const auto& mount = mounts[i];
        if (last_at_path[mount.path] != i) continue;
        auto kind = drive_kind(files, mount);
        if (kind != DriveKind::fixed && kind != DriveKind::removable) continue;
        struct statvfs figures {};
        // A missing query or a failing one leaves the mount out.
        if (!query || query(mount.path.c_str(), &figures) != 0) continue;
        // f_frsize is the unit of f_blocks and f_bfree; when it is 0, f_bsize is used instead.
        std::uint64_t unit = figures.f_frsize != 0 ? figures.f_frsize : figures.f_bsize;
        // f_bfree, not f_bavail: all free bytes of the volume, including those reserved for root.
        drives.push_back({to_valid_utf8(mount.path), kind, saturating_mul(figures.f_blocks, unit),
                          saturating_mul(figures.f_bfree, unit)});
    }
    return drives;
}

VolumeQuery bounded_volume_query(VolumeQuery query, std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    struct Call {
        Clock::time_point started;
        bool finished = false;
        int status = -1;
        struct statvfs figures {};
    };
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        std::map<std::string, std::shared_ptr<Call>> out;  // volumes whose query has not returned yet
    };
    // Every worker thread holds its own reference to Shared, so a query still running after the
    // wrapper is gone writes into live memory.
    auto shared = std::make_shared<Shared>();
    return [shared, query = std::move(query), limit](const char* path, struct statvfs* result) -> int {
        if (!query) return -1;
        const std::string volume = path;
        std::unique_lock lock(shared->mutex);
        std::shared_ptr<Call> call;
        // Finished calls are erased under this same lock, so a call found here is still running.
        if (auto it = shared->out.find(volume); it != shared->out.end()) {
            // Asked already (by a call running beside this one): share its answer, or skip it when stuck.
            call = it->second;
        } else {
            call = std::make_shared<Call>();
            call->started = Clock::now();
            shared->out.emplace(volume, call);
            // Detached, so no caller ever waits for it to end; a hung query keeps only this one
            // thread.
            std::thread([shared, query, call, volume] {
                struct statvfs figures {};
                const int status = query(volume.c_str(), &figures);
                // The answer is published and the entry removed in one locked step, so the next
                // call for this volume starts a fresh query.
                std::lock_guard done_lock(shared->mutex);
                call->status = status;
                call->figures = figures;
                call->finished = true;
                shared->out.erase(volume);
                shared->done.notify_all();
            }).detach();
        }
        // The deadline counts from the query's start, not this caller's arrival. With a 2000 ms
        // limit, joining 1500 ms in leaves 500 ms. On timeout the result is left untouched and -1
        // is returned.
        if (!shared->done.wait_until(lock, call->started + limit, [&] { return call->finished; })) return -1;
        *result = call->figures;
        return call->status;
    };
}

}  // namespace rivori::core
