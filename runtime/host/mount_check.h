// Whether a folder may be shared by several operators: its file system's locks must reach
// every process that opens its files. A local file system is exact. NFS 4.1 or 4.2,
// hard-mounted with locking on, carries byte-range locks to the server. Everything else is
// refused with the reason in words: FUSE mounts (sshfs and the like) keep locks on the
// client; NFS 2 and 3 lock through a side service that loses them; soft mounts give up on
// writes; nolock and local_lock keep locks on the client; SMB's locks are mandatory ones of
// its own, and nobrl sends none; a folder a cloud-sync client watches is replaced behind the
// operators' backs. The lock probe then takes a lock far past any data byte and sees a second
// opening refused.
#pragma once

#include <string>
#include <string_view>

namespace guild::host {

// One line of /proc/self/mountinfo, the fields the check reads.
struct MountLine {
  std::string device;  // "major:minor"
  std::string mount_point;
  std::string fs_type;        // "ext4", "nfs4", "fuse.sshfs"
  std::string source;         // "server:/export", "/dev/sda1"
  std::string mount_options;  // per mount ("rw,relatime")
  std::string super_options;  // of the file system ("rw,vers=4.2,hard,...")
};
// False when the line is not one of mountinfo's.
bool parse_mount_line(std::string_view line, MountLine& out);

struct MountVerdict {
  bool supported = false;
  bool local = false;  // a file system of this computer's own
  std::string reason;  // why it is refused ("" when supported)
};
// The verdict on a mount as mountinfo gives it.
MountVerdict judge_mount(const MountLine& mount);

// The mount holding `folder`, from /proc/self/mountinfo (the longest mount point over the
// folder's real path on its device); false when it cannot be found.
bool mount_of(const std::string& folder, MountLine& out);
// The verdict on the folder: its mount's, the statfs type of the folder standing in when
// mountinfo cannot be read, and a folder a cloud-sync client watches refused.
MountVerdict check_folder_mount(const std::string& folder);
// The file lies on a file system of this computer's own.
bool on_local_file_system(const std::string& name);

// The marker a cloud-sync client leaves in the folder or one above it, "" when none.
std::string sync_client_marker(const std::string& folder);

// Takes a write lock at `offset` on the file through one opening and sees a second opening
// refused. "" when both hold, else the reason.
std::string probe_locks(const std::string& file, unsigned long long offset);

}  // namespace guild::host
