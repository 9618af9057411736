// Where several operators may share a folder: mountinfo lines judged as the kernel writes
// them, the folder's own mount found, cloud-sync markers, and the lock probe.
#include "runtime/host/mount_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace guild::host {
namespace {

TEST(MountCheck, ParsesTheFieldsOfAMountinfoLine) {
  MountLine m;
  // The doubled backslash puts the four characters \040 into the line, mountinfo's octal escape
  // for a blank. The optional fields, here master:1 and shared:7, vary in number, so the type,
  // source and super options have to be found from the lone dash and not by a fixed position.
  ASSERT_TRUE(parse_mount_line(
      "36 35 98:0 /mnt1 /srv/my\\040club rw,noatime master:1 shared:7 - ext4 /dev/sda1 "
      "rw,errors=continue\n",
      m));
  EXPECT_EQ(m.device, "98:0");
  EXPECT_EQ(m.mount_point, "/srv/my club");
  EXPECT_EQ(m.mount_options, "rw,noatime");
  EXPECT_EQ(m.fs_type, "ext4");
  EXPECT_EQ(m.source, "/dev/sda1");
  EXPECT_EQ(m.super_options, "rw,errors=continue");
  // In order: an empty line, no dash, too few fields after the dash, too few before it, and a
  // device that is not a major:minor pair.
  for (const char* broken : {"", "36 35 98:0 / / rw", "36 35 98:0 / / rw - ext4", "a - b c d",
                             "36 35 nodev / / rw - ext4 /dev/x rw"}) {
    EXPECT_FALSE(parse_mount_line(broken, m)) << broken;
  }
}

TEST(MountCheck, JudgesEachKindOfMount) {
  // local tells a disk of this computer from a network mount. A supported NFS mount is not local,
  // and the refused cases expect false as well.
  struct Case {
    const char* line;
    bool supported;
    bool local;
    const char* reason;  // a part of the reason
  };
  // The NFS rows change one option at a time. Version 4.1 passes even without a local_lock option,
  // while 4.0, soft, softerr, nolock and a local_lock of posix or all are refused. The version
  // decides and not the type name: type nfs passes with vers=4.2 and fails with vers=3. A type
  // outside the known ones, such as 9p, is refused.
  const Case cases[] = {
      {"1 0 8:1 / / rw,relatime - ext4 /dev/sda1 rw", true, true, ""},
      {"1 0 8:1 / /home rw - xfs /dev/sda2 rw,attr2", true, true, ""},
      {"1 0 0:5 / /srv rw - btrfs /dev/sdb rw,ssd,subvol=/", true, true, ""},
      {"1 0 0:30 / /tmp rw,nosuid - tmpfs tmpfs rw,size=100k", true, true, ""},
      {"1 0 0:31 / / rw - overlay overlay rw,lowerdir=/a,upperdir=/b", true, true, ""},
      {"1 0 0:50 / /club rw - nfs4 srv:/club "
       "rw,vers=4.2,rsize=1048576,hard,proto=tcp,timeo=600,sec=sys,local_lock=none",
       true, false, ""},
      {"1 0 0:50 / /club rw - nfs4 srv:/club rw,vers=4.1,hard,proto=tcp", true, false, ""},
      {"1 0 0:50 / /club rw - nfs4 srv:/club rw,vers=4.0,hard,local_lock=none", false, false,
       "NFS 4.0 at /club"},
      {"1 0 0:50 / /club rw - nfs4 srv:/club rw,vers=4.2,soft,local_lock=none", false, false,
       "mounted soft"},
      {"1 0 0:50 / /club rw - nfs4 srv:/club rw,vers=4.2,softerr", false, false, "mounted soft"},
      {"1 0 0:50 / /club rw - nfs4 srv:/club rw,vers=4.2,hard,nolock", false, false, "with nolock"},
      {"1 0 0:50 / /club rw - nfs4 srv:/club rw,vers=4.2,hard,local_lock=posix", false, false,
       "local_lock=posix"},
      {"1 0 0:50 / /club rw - nfs4 srv:/club rw,vers=4.2,hard,local_lock=all", false, false,
       "local_lock=all"},
      {"1 0 0:51 / /club rw - nfs srv:/club rw,vers=3,hard,proto=tcp", false, false,
       "NFS 3 at /club: its locks go through a side service"},
      {"1 0 0:51 / /club rw - nfs srv:/club rw,vers=4.2,hard,local_lock=none", true, false, ""},
      {"1 0 0:52 / /club rw - fuse.sshfs me@srv:/club rw,user_id=0", false, false,
       "a FUSE mount (fuse.sshfs) at /club: its locks stay on this computer"},
      {"1 0 0:52 / /club rw - fuse /dev/fuse rw", false, false, "FUSE"},
      {"1 0 0:52 / /club rw - fuseblk /dev/sdc1 rw", false, false, "FUSE"},
      {"1 0 0:53 / /club rw - cifs //srv/club rw,vers=3.1.1,nobrl", false, false,
       "mounted with nobrl"},
      {"1 0 0:53 / /club rw - cifs //srv/club rw,vers=3.1.1,cache=strict", false, false,
       "an SMB share at /club"},
      {"1 0 0:53 / /club rw - smb3 //srv/club rw", false, false, "SMB"},
      {"1 0 0:54 / /club rw - 9p share rw,trans=virtio", false, false,
       "type 9p at /club: it is not known to carry locks"},
  };
  for (const Case& c : cases) {
    MountLine m;
    ASSERT_TRUE(parse_mount_line(c.line, m)) << c.line;
    const MountVerdict v = judge_mount(m);
    EXPECT_EQ(v.supported, c.supported) << c.line;
    EXPECT_EQ(v.local, c.local) << c.line;
    if (c.supported) {
      // A supported mount must leave the reason empty; a refused one is matched by a part of its
      // text, so the rest of the wording may change.
      EXPECT_EQ(v.reason, "") << c.line;
    } else {
      EXPECT_NE(v.reason.find(c.reason), std::string::npos) << c.line << "\n" << v.reason;
    }
  }
}

class MountFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name over the X's, so the pattern must be a writable array.
    char pattern[] = "/tmp/guild_mount_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // With an error code, remove_all reports a failed clean-up there instead of throwing out of
    // TearDown.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string dir_;
};

TEST_F(MountFolder, FindsTheMountOfAFolder) {
  MountLine m;
  ASSERT_TRUE(mount_of(dir_, m));
  // The mount point has to be a leading part of the folder's path, such as /tmp or the root.
  EXPECT_EQ(dir_.compare(0, m.mount_point.size(), m.mount_point) == 0 || m.mount_point == "/", true)
      << m.mount_point;
  // A folder that does not exist has no mount to report, so the call fails.
  EXPECT_FALSE(mount_of(dir_ + "/missing", m));
}

TEST_F(MountFolder, ASyncClientsMarkerAboveTheFolderRefusesIt) {
  std::filesystem::create_directories(dir_ + "/cloud/club");
  // The folder is judged before the marker exists. This shows that the refusal further down comes
  // from the marker and not from the mount under the temporary folder.
  const MountVerdict plain = check_folder_mount(dir_ + "/cloud/club");
  ASSERT_TRUE(plain.supported) << "the temporary folder's own mount: " << plain.reason;
  EXPECT_EQ(sync_client_marker(dir_ + "/cloud/club"), "");
  // The marker is put in the parent of the folder asked about, so the search has to climb. An
  // empty file is enough.
  std::ofstream(dir_ + "/cloud/.stfolder") << "";
  EXPECT_EQ(sync_client_marker(dir_ + "/cloud/club"), dir_ + "/cloud/.stfolder");
  const MountVerdict synced = check_folder_mount(dir_ + "/cloud/club");
  EXPECT_FALSE(synced.supported);
  EXPECT_NE(synced.reason.find("synced by a cloud client (" + dir_ + "/cloud/.stfolder)"),
            std::string::npos)
      << synced.reason;
}

TEST_F(MountFolder, TheLockProbeSeesTwoOpeningsExcludeEachOther) {
  const std::string file = dir_ + "/GUILD.OPS";
  std::ofstream(file) << "x";
  // An empty answer means the probe succeeded. The offset lies far past the file's single byte,
  // which a lock may do, and still fits a signed 64-bit file offset.
  EXPECT_EQ(probe_locks(file, (1ULL << 62) + (1ULL << 33)), "");
  EXPECT_NE(probe_locks(dir_ + "/missing", 1).find("cannot open"), std::string::npos);
  // Past the largest offset a lock can name.
  EXPECT_NE(probe_locks(file, 1ULL << 63).find("is refused"), std::string::npos);
}

}  // namespace
}  // namespace guild::host
