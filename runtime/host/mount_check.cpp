/*
 * Judges whether the locks taken in a folder are seen by everyone who opens its files, and gives
 * the refusal in words when they are not. The main path asks statfs for the folder's type, finds
 * the line of /proc/self/mountinfo that covers it, judges that line by type and options, and
 * lastly looks for a cloud client's marker. The statfs type is a cross-check when the line was
 * found and the only evidence when it was not. The lock probe stands apart from this path and
 * tests a real file through two openings. A type that is not recognized is refused.
 */
#include "runtime/host/mount_check.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "runtime/host/file.h"

namespace guild::host {
namespace {

// File systems of this computer's own disks and memory: every process on it sees one set of
// locks.
constexpr std::array<std::string_view, 21> kLocalTypes = {
    "ext2", "ext3",  "ext4",     "xfs",   "btrfs",    "tmpfs",  "ramfs",
    "f2fs", "jfs",   "reiserfs", "zfs",   "bcachefs", "nilfs2", "overlay",
    "vfat", "exfat", "msdos",    "ntfs3", "hfsplus",  "ufs",    "devtmpfs"};

// statfs magic numbers, for when mountinfo cannot be read.
constexpr long kNfsMagic = 0x6969;
constexpr long kFuseMagic = 0x65735546;
constexpr long kSmb2Magic = static_cast<long>(0xFE534D42);
constexpr long kCifsMagic = static_cast<long>(0xFF534D42);
constexpr std::array<long, 6> kLocalMagics = {0xEF53,     0x58465342, static_cast<long>(0x9123683E),
                                              0x01021994, 0x794c7630, 0x2FC12FC1};

// Keeps empty parts, so "a,,b" gives three and an empty text gives one. The parts are views into
// the caller's text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return parts;
}

// mountinfo writes a blank, tab, newline and backslash in a path as \ooo.
std::string unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Needs a backslash and three octal digits: \040 becomes character 32, a blank. Any other
    // backslash is copied as it stands.
    if (text[i] == '\\' && i + 3 < text.size() &&
        text.substr(i + 1, 3).find_first_not_of("01234567") == std::string_view::npos) {
      out += static_cast<char>(std::strtol(std::string(text.substr(i + 1, 3)).c_str(), nullptr, 8));
      // With the loop's own step this passes all four characters of the escape.
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The value of `name` among comma-separated options: "" for a bare flag, nullopt when absent.
bool option(std::string_view options, std::string_view name, std::string* value = nullptr) {
  // The result says whether the option is there, and the first match wins. When it is absent,
  // `value` keeps what the caller put in it.
  for (std::string_view o : split(options, ',')) {
    const std::size_t equals = o.find('=');
    // The whole name is compared, so "soft" does not match "softerr". For a bare flag `equals` is
    // npos and the substring is the full option.
    if (o.substr(0, equals) != name) continue;
    if (value != nullptr)
      *value = equals == std::string_view::npos ? "" : std::string(o.substr(equals + 1));
    return true;
  }
  return false;
}

MountVerdict refused(std::string reason) {
  return {false, false, std::move(reason)};
}

// The checks run in order and the first that fails gives the reason. Only the exact texts "4.1"
// and "4.2" pass; a line without vers is reported as 4.0 and refused.
MountVerdict judge_nfs4(const MountLine& m) {
  const std::string& o = m.super_options;
  std::string vers;
  option(o, "vers", &vers);
  if (vers != "4.1" && vers != "4.2")
    return refused("NFS " + (vers.empty() ? std::string("4.0") : vers) + " at " + m.mount_point +
                   ": only NFS 4.1 and 4.2 keep locks safely across clients (mount with vers=4.2)");
  if (option(o, "soft") || option(o, "softerr"))
    return refused("NFS mounted soft at " + m.mount_point +
                   ": a soft mount gives up on writes the server did not take (mount it hard)");
  // This flag is looked for among both the file system's options and the mount's own.
  if (option(o, "nolock") || option(m.mount_options, "nolock"))
    return refused("NFS mounted with nolock at " + m.mount_point +
                   ": locks stay on this computer and never reach the others");
  if (std::string local; option(o, "local_lock", &local) && local != "none")
    return refused("NFS mounted with local_lock=" + local + " at " + m.mount_point +
                   ": locks stay on this computer and never reach the others");
  // Supported but not local: on_local_file_system answers false for such a mount.
  return {true, false, ""};
}

}  // namespace

bool parse_mount_line(std::string_view line, MountLine& out) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  // A varying number of optional fields precedes the lone dash, so the type, source and options
  // after it can only be found by searching for it. In "40 25 8:1 / /home rw shared:1 - ext4
  // /dev/sda1 rw" the head has seven parts and the tail three.
  const std::size_t dash = line.find(" - ");
  if (dash == std::string_view::npos) return false;
  const std::vector<std::string_view> head = split(line.substr(0, dash), ' ');
  const std::vector<std::string_view> tail = split(line.substr(dash + 3), ' ');
  // Guards the fixed indexes below, up to head[5] and tail[2]. Splitting at blanks is sound
  // because blanks inside paths are escaped, which is why unescape runs only after the split.
  if (head.size() < 6 || tail.size() < 3) return false;
  if (head[2].find(':') == std::string_view::npos) return false;
  out.device = std::string(head[2]);
  out.mount_point = unescape(head[4]);
  out.mount_options = std::string(head[5]);
  out.fs_type = std::string(tail[0]);
  out.source = unescape(tail[1]);
  out.super_options = std::string(tail[2]);
  return !out.fs_type.empty() && !out.mount_point.empty();
}

MountVerdict judge_mount(const MountLine& m) {
  const std::string& type = m.fs_type;
  for (std::string_view local : kLocalTypes) {
    if (type == local) return {true, true, ""};
  }
  // rfind with position 0 is a prefix test, so "fuse.sshfs" matches here.
  if (type == "fuse" || type == "fuseblk" || type.rfind("fuse.", 0) == 0) {
    return refused("a FUSE mount (" + type + ") at " + m.mount_point +
                   ": its locks stay on this computer and may not reach the other users of "
                   "the same files");
  }
  if (type == "nfs4") return judge_nfs4(m);
  if (type == "nfs") {
    std::string vers;
    option(m.super_options, "vers", &vers);
    // Type "nfs" with a vers starting with 4 is held to the same rules as "nfs4".
    if (vers.rfind("4", 0) == 0) return judge_nfs4(m);
    return refused("NFS " + (vers.empty() ? std::string("3") : vers) + " at " + m.mount_point +
                   ": its locks go through a side service that can lose them (use NFS 4.1 or "
                   "4.2)");
  }
  if (type == "cifs" || type == "smb3" || type == "smbfs") {
    if (option(m.super_options, "nobrl") || option(m.mount_options, "nobrl"))
      return refused("an SMB share mounted with nobrl at " + m.mount_point +
                     ": locks are not sent to the server at all");
    return refused("an SMB share at " + m.mount_point +
                   ": its byte-range locks are not the ones Linux programs share");
  }
  return refused("a file system of type " + type + " at " + m.mount_point +
                 ": it is not known to carry locks to every user of its files");
}

bool mount_of(const std::string& folder, MountLine& out) {
  std::error_code ec;
  // Resolves symbolic links, since mountinfo lists real paths. It fails for a folder that does not
  // exist, and then no mount is found.
  const std::filesystem::path real = std::filesystem::canonical(folder.empty() ? "." : folder, ec);
  if (ec) return false;
  struct stat st {};
  if (::stat(real.c_str(), &st) != 0) return false;
  const std::string device =
      std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  bool found = false;
  const std::string path = real.string();
  while (std::getline(in, line)) {
    MountLine m;
    if (!parse_mount_line(line, m) || m.device != device) continue;
    const std::string& point = m.mount_point;
    // The character after the mount point must be a slash: /srv/data covers /srv/data/x but not
    // /srv/database. The root is tested apart because its point already ends in the slash.
    const bool covers = point == "/" || path == point ||
                        (path.size() > point.size() && path.compare(0, point.size(), point) == 0 &&
                         path[point.size()] == '/');
    // The longest point is the innermost mount; at equal length the later line replaces the
    // earlier one. Testing `found` first keeps whatever the caller left in `out` from being
    // compared.
    if (covers && (!found || point.size() >= out.mount_point.size())) {
      out = m;
      found = true;
    }
  }
  return found;
}

std::string sync_client_marker(const std::string& folder) {
  static constexpr std::array<const char*, 7> kMarkers = {
      ".dropbox",          ".dropbox.cache",     ".stfolder",       ".sync/ID",
      ".owncloudsync.log", ".nextcloudsync.log", ".sync_journal.db"};
  std::error_code ec;
  std::filesystem::path at = std::filesystem::canonical(folder.empty() ? "." : folder, ec);
  if (ec) return "";
  // Climbs from the folder to the root, so a marker in a parent counts for everything below it.
  // For /srv/a the folders tried are /srv/a, /srv and /.
  for (;;) {
    for (const char* marker : kMarkers) {
      if (std::filesystem::exists(at / marker, ec)) return (at / marker).string();
    }
    // The root is its own parent, which ends the climb.
    if (!at.has_parent_path() || at.parent_path() == at) return "";
    at = at.parent_path();
  }
}

MountVerdict check_folder_mount(const std::string& folder) {
  struct statfs fs {};
  const bool have_type = ::statfs(folder.empty() ? "." : folder.c_str(), &fs) == 0;
  // Stays 0 when statfs fails, which matches none of the magic numbers.
  const long magic = have_type ? static_cast<long>(fs.f_type) : 0;
  MountVerdict verdict;
  MountLine m;
  if (mount_of(folder, m)) {
    verdict = judge_mount(m);
    // The kernel's word on the type overrules a line that looks local.
    if (verdict.supported && verdict.local &&
        (magic == kNfsMagic || magic == kFuseMagic || magic == kSmb2Magic || magic == kCifsMagic))
      verdict =
          refused("the folder's file system is not on this computer, whatever its mount says");
  } else if (!have_type) {
    verdict = refused("the file system of the folder cannot be found out");
  } else {
    // Refused unless the magic number is a local one. NFS stays refused here, because its version
    // and lock options can be read only from the mount line.
    verdict = refused("the mount of the folder cannot be read from /proc/self/mountinfo");
    for (const long local : kLocalMagics) {
      if (magic == local) verdict = {true, true, ""};
    }
  }
  // Looked for only after the mount has passed, so an earlier refusal keeps its own reason.
  if (verdict.supported) {
    if (const std::string marker = sync_client_marker(folder); !marker.empty())
      verdict = refused("the folder is synced by a cloud client (" + marker +
                        "): it replaces files behind the operators' backs");
  }
  return verdict;
}

bool on_local_file_system(const std::string& name) {
  // Judges the parent folder, so the file itself need not exist yet. A bare file name has an empty
  // parent, which stands for the current folder.
  const std::filesystem::path parent = std::filesystem::path(name).parent_path();
  MountLine m;
  return mount_of(parent.empty() ? "." : parent.string(), m) && judge_mount(m).local;
}

std::string probe_locks(const std::string& file, unsigned long long offset) {
  File first;
  File second;
  if (first.open(file, Access::kReadWrite, Share::kUnlocked) != 0 ||
      second.open(file, Access::kReadWrite, Share::kUnlocked) != 0)
    return "cannot open " + file;
  if (const int rc = first.lock(offset, 1, true, false); rc != 0)
    return "a lock far into " + file + " is refused (DOS error " + std::to_string(rc) +
           "): the file system cannot lock files";
  // Both calls must come while the first opening still holds its lock. Their results are kept and
  // compared only after the unlock, so the first lock is released whatever they say; 32 is the
  // answer expected from both.
  const int tested = second.test(offset, 1, true);
  const int taken = second.lock(offset, 1, true, false);
  first.unlock(offset, 1);
  if (tested != 32 || taken != 32)
    return "two openings of " + file + " do not exclude each other: its locks are not kept";
  return "";
}

}  // namespace guild::host
