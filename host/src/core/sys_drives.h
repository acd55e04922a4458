// The drives of the machine: mounted file systems from the mount table, told
// apart by what backs them, with sizes from a statvfs-like query.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <sys/statvfs.h>

#include "core/sys_figures.h"
#include "core/sys_files.h"

namespace rivori::core {

/** Asks a mounted volume's sizes; same contract as statvfs(3): 0 on success, -1 on failure. */
using VolumeQuery = std::function<int(const char* path, struct statvfs* out)>;

/** statvfs for folders only: a file bound over a file (as containers do for /etc/hosts) is no drive. */
int statvfs_of_folder(const char* path, struct statvfs* out);

/**
 * `query` with a time limit per volume: each call runs on a thread of its own and fails
 * (-1, the drive is left out) when it has not answered within `limit`. A volume whose
 * query is still out (a dying USB stick, a hung mount) is not asked again until that query
 * has returned, so one stuck volume holds at most one thread; calls side by side share one
 * query per volume. Copies share what is out.
 */
VolumeQuery bounded_volume_query(VolumeQuery query, std::chrono::milliseconds limit = std::chrono::milliseconds(2000));

/** One line of the mount table, with the kernel's octal escapes ("\040") undone. */
struct MountEntry {
    std::string source;
    std::string path;
    std::string fs_type;
};

/** Every line of /proc/self/mounts, in the kernel's order. */
std::vector<MountEntry> read_mounts(const SystemFiles& files);

/** What backs a mounted file system: only fixed and removable block devices are drives. */
DriveKind drive_kind(const SystemFiles& files, const MountEntry& mount);

/**
 * Every fixed and removable drive with a mount path, in mount table order, one
 * per mount path (the last mount at a path is the one in sight). A drive whose
 * sizes cannot be read is left out.
 */
std::vector<Drive> list_drives(const SystemFiles& files, const VolumeQuery& query);

}  // namespace rivori::core
