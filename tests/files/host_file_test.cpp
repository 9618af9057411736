// The host file layer: DOS error numbers, deny-write sharing across descriptors and
// processes, case-insensitive lookup, upper-case creation, short reads, sticky sync failure.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "data_test_support.h"
#include "runtime/host/file.h"
#include "runtime/host/signals.h"

namespace guild::files::datatest {
namespace {

using host::Access;
using host::File;
using host::Share;

// Each test gets the folder, clock and halt hook from DataFolder, whose TearDown also takes away a
// fault hook a test leaves set.
class HostFile : public DataFolder {};

// Runs `body` in a forked child and returns what it returned (its exit status).
template <typename Body>
int in_child(Body body) {
  // The child inherits the parent's descriptors and the locks that go with them, but a file it
  // opens itself gets a new open file description, so the two can conflict.
  pid_t pid = fork();
  // _exit leaves without running destructors or exit handlers, so the child does not tear down the
  // parent's test. Only the low 8 bits of the result get through.
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal gives -1, which no exit status can equal, so a crash is not mistaken
  // for a result.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(HostFile, CreateUpperCasesTheLastComponentOnly) {
  std::filesystem::create_directory(path("lower"));
  File f;
  ASSERT_EQ(f.create(path("lower/guild.dat")), 0);
  EXPECT_EQ(f.path(), path("lower/GUILD.DAT"));
  EXPECT_TRUE(std::filesystem::exists(path("lower/GUILD.DAT")));
  // On a file system that ignores case both names exist but are the same file; only a second,
  // separate file counts as a failure.
  EXPECT_FALSE(std::filesystem::exists(path("lower/guild.dat")) &&
               !std::filesystem::equivalent(path("lower/guild.dat"), path("lower/GUILD.DAT")));
}

TEST_F(HostFile, OpenFindsANameThatDiffersOnlyInCase) {
  // write_all goes around the host layer, so the name stays in lower case on disk.
  write_all(path("guild.dat"), {1, 2, 3});
  File f;
  ASSERT_EQ(f.open(path("GUILD.DAT"), Access::kReadWrite), 0);
  EXPECT_EQ(f.path(), path("guild.dat"));
  EXPECT_EQ(host::resolve_name(path("Guild.Dat")), path("guild.dat"));
  EXPECT_TRUE(host::file_exists(path("GUILD.dat")));
  // An empty result means that no name in the folder matches, whatever its case.
  EXPECT_EQ(host::resolve_name(path("ORGANZTN.DAT")), "");
}

TEST_F(HostFile, CreateReusesAnExistingNameInAnotherCase) {
  write_all(path("guild.mem"), {9, 9, 9, 9});
  File f;
  ASSERT_EQ(f.create(path("GUILD.MEM")), 0);
  EXPECT_EQ(f.path(), path("guild.mem"));
  // Starting at 99 shows that size() really stored its answer.
  std::uint64_t size = 99;
  ASSERT_EQ(f.size(size), 0);
  EXPECT_EQ(size, 0u);  // truncated, and no second file beside it
  EXPECT_FALSE(std::filesystem::exists(path("GUILD.MEM")) &&
               !std::filesystem::equivalent(path("GUILD.MEM"), path("guild.mem")));
}

TEST_F(HostFile, MissingFileAndMissingFolder) {
  File f;
  // A missing file gives 2 and a missing folder on the way to it gives 3, so a caller can tell
  // them apart.
  EXPECT_EQ(f.open(path("NONE.DAT"), Access::kReadWrite), 2);
  EXPECT_EQ(f.open(path("nofolder/NONE.DAT"), Access::kReadOnly), 3);
  EXPECT_FALSE(f.is_open());
  EXPECT_EQ(host::remove_file(path("NONE.DAT")), 2);
}

TEST_F(HostFile, ErrnoBecomesTheDosNumber) {
  struct Case {
    int error_number;
    int dos;
  };
  // Several error numbers share one DOS number, so the way back is not unique: EACCES, EPERM and
  // EROFS are all 5, and ENOSPC, EDQUOT and EFBIG are all 39.
  const Case cases[] = {{0, 0},       {ENOENT, 2}, {ENOTDIR, 3}, {EMFILE, 4},  {ENFILE, 4},
                        {EACCES, 5},  {EPERM, 5},  {EROFS, 5},   {EBADF, 6},   {ENOMEM, 8},
                        {EAGAIN, 32}, {EIO, 14},   {ENOSPC, 39}, {EDQUOT, 39}, {EFBIG, 39}};
  for (const Case& c : cases) {
    EXPECT_EQ(host::dos_error_from_errno(c.error_number), c.dos) << c.error_number;
  }
}

TEST_F(HostFile, ReadsAreShortAtTheEndWritesAndAppendsExtend) {
  File f;
  ASSERT_EQ(f.create(path("A.DAT")), 0);
  const std::uint8_t abc[] = {'a', 'b', 'c'};
  ASSERT_EQ(f.write_at(0, abc, 3), 0);
  // The append goes to the end at offset 3 and adds \"ab\", which makes 3 + 2 = 5 bytes.
  ASSERT_EQ(f.append(abc, 2), 0);
  std::uint64_t size = 0;
  ASSERT_EQ(f.size(size), 0);
  EXPECT_EQ(size, 5u);
  std::uint8_t buffer[8] = {};
  std::size_t got = 0;
  // Eight bytes are asked for at offset 3 of 5, so 2 arrive. The call still returns 0; callers
  // must look at the count to see a short read.
  ASSERT_EQ(f.read_at(3, buffer, sizeof buffer, got), 0);
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(buffer[0], 'a');
  EXPECT_EQ(buffer[1], 'b');
  // Reading wholly past the end is no error either, just a count of 0.
  ASSERT_EQ(f.read_at(100, buffer, 4, got), 0);
  EXPECT_EQ(got, 0u);
  ASSERT_EQ(f.sync(), 0);
  EXPECT_EQ(read_all(path("A.DAT")), (Bytes{'a', 'b', 'c', 'a', 'b'}));
}

// A mapped view shows this process's later writes, and never hands out bytes past the end
// of the file until a write has made the file reach them.
TEST_F(HostFile, AViewSeesLaterWritesAndStopsAtTheEndOfTheFile) {
  File f;
  ASSERT_EQ(f.create(path("V.DAT")), 0);
  const std::uint8_t abc[] = {'a', 'b', 'c', 'd'};
  ASSERT_EQ(f.write_at(0, abc, 4), 0);
  host::FileView view;
  ASSERT_EQ(view.map(f), 0);
  ASSERT_NE(view.at(0, 4), nullptr);
  // Range and end are compared as a whole: 0 + 5 and 2 + 3 both pass the 4 bytes of the file, so
  // no pointer is given even though the first bytes exist.
  EXPECT_EQ(view.at(0, 5), nullptr);
  EXPECT_EQ(view.at(2, 3), nullptr);
  const std::uint8_t x = 'X';
  ASSERT_EQ(f.write_at(1, &x, 1), 0);
  EXPECT_EQ(view.at(0, 4)[1], 'X');
  ASSERT_EQ(f.write_at(4, abc, 4), 0);
  // The file now has 8 bytes, but the view keeps the end it knew, 4, until grew_to tells it of the
  // growth.
  EXPECT_EQ(view.at(4, 4), nullptr);
  view.grew_to(8);
  ASSERT_NE(view.at(4, 4), nullptr);
  EXPECT_EQ(view.at(4, 4)[3], 'd');
  // After unmap no range is valid, and at() answers null instead of an address in the lost
  // mapping.
  view.unmap();
  EXPECT_EQ(view.at(0, 1), nullptr);
}

// A read through a view of a file another program cut short ends the process with SIGBUS,
// as before, but says first which file it was.
TEST_F(HostFile, AViewOfAFileCutShortNamesTheFileWhenItsReadFails) {
  File f;
  ASSERT_EQ(f.create(path("CUT.K01")), 0);
  const Bytes block(8192, 0x5A);
  ASSERT_EQ(f.write_at(0, block.data(), block.size()), 0);
  int err[2];
  // The pipe stands in for the child's standard error, so the parent can read what the signal
  // handler wrote before the process died.
  ASSERT_EQ(pipe(err), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(err[1], 2);
    ::close(err[0]);
    // Each step of the setup has its own exit number, which the parent prints if the child ends
    // without a signal.
    if (!host::signals::install()) _exit(3);
    host::FileView view;
    if (view.map(f) != 0) _exit(4);
    const std::uint8_t* p = view.at(4096, 1);
    if (p == nullptr) _exit(5);
    // The pointer was obtained while the bytes existed. Cutting the file afterwards leaves the
    // address mapped with no file bytes behind it, so the next access raises SIGBUS.
    if (::truncate(path("CUT.K01").c_str(), 0) != 0) _exit(6);
    // volatile keeps the compiler from dropping a load whose value is not used.
    volatile std::uint8_t byte = *p;
    (void)byte;
    _exit(0);
  }
  ::close(err[1]);
  // The parent has closed its own write end by now; otherwise the loop below would never see the
  // end of the pipe and would wait for good.
  std::string said;
  char buffer[512];
  for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
  ::close(err[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  // The handler reports and the process still dies of the signal, so whoever waits for it sees
  // SIGBUS and not an ordinary exit.
  EXPECT_EQ(WTERMSIG(status), SIGBUS);
  EXPECT_EQ(said, "guild: " + path("CUT.K01") +
                      ": its bytes could not be read (a disk error, or another program cut the "
                      "file short)\n");
}

// The seam the power-loss tests stand behind: every write, flush and folder change that
// succeeded, in order, with the bytes of a write; a failed call is not reported.
std::vector<std::string>& seen() {
  // The observer is a plain function and can capture nothing, so its events are gathered in this
  // one list shared with the test.
  static std::vector<std::string> events;
  return events;
}
void record_event(const host::FileEvent& e) {
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept. A path
  // that ends in a slash gives an empty name.
  const auto base = [](const std::string& p) { return p.substr(p.rfind('/') + 1); };
  std::string text = std::to_string(e.kind) + " " + base(e.path);
  if (e.kind == host::FileEvent::kWrite) {
    text += " " + std::to_string(e.offset) + " " +
            std::string(static_cast<const char*>(e.data), e.size);
  }
  if (e.kind == host::FileEvent::kRename) text += " " + base(e.to);
  seen().push_back(text);
}

TEST_F(HostFile, TheObserverSeesEveryWriteFlushAndFolderChangeInOrder) {
  // The list outlives a test run, so it is emptied before the observer is set.
  seen().clear();
  host::set_file_observer(&record_event);
  File f;
  ASSERT_EQ(f.create(path("A.DAT")), 0);
  ASSERT_EQ(f.write_at(3, "xyz", 3), 0);
  ASSERT_EQ(f.sync(), 0);
  f.close();
  // Creating over an existing file is reported as kTruncate, not as a second kCreate.
  ASSERT_EQ(f.create(path("A.DAT")), 0);  // again: truncated
  f.close();
  ASSERT_EQ(host::rename_file(path("A.DAT"), path("B.DAT")), 0);
  ASSERT_EQ(host::sync_directory_of(path("B.DAT")), 0);
  ASSERT_EQ(host::remove_file(path("B.DAT")), 0);
  // This removal fails, and the expected list holds only one kRemove.
  EXPECT_NE(host::remove_file(path("B.DAT")), 0);
  // DataFolder's TearDown does not reset the observer, so the test has to do it.
  host::set_file_observer(nullptr);
  using E = host::FileEvent;
  const auto k = [](E::Kind kind) { return std::to_string(kind); };
  // The folder sync appears with a blank and no name, because the path reported for it leaves
  // nothing after the last slash.
  EXPECT_EQ(seen(),
            (std::vector<std::string>{k(E::kCreate) + " A.DAT", k(E::kWrite) + " A.DAT 3 xyz",
                                      k(E::kSync) + " A.DAT", k(E::kTruncate) + " A.DAT",
                                      k(E::kRename) + " A.DAT B.DAT", k(E::kSyncFolder) + " ",
                                      k(E::kRemove) + " B.DAT"}));
}

// A file closed in the background is closed for its holder at once (the handle is free for
// another open) and its descriptor is let go soon after, on a thread of its own.
TEST_F(HostFile, ACloseInTheBackgroundLetsTheDescriptorGo) {
  File f;
  ASSERT_EQ(f.create(path("B.TMP")), 0);
  const std::uint8_t abc[] = {'a', 'b', 'c'};
  ASSERT_EQ(f.write_at(0, abc, 3), 0);
  // The number has to be taken now, as fd() gives -1 once the file is closed.
  const std::string fd_link = "/proc/self/fd/" + std::to_string(f.fd());
  // An open file can be removed; its descriptor stays valid, and the link still shows the old name
  // with a mark that it was deleted.
  ASSERT_EQ(host::remove_file(path("B.TMP")), 0);
  f.close_in_background();
  EXPECT_FALSE(f.is_open());
  EXPECT_EQ(f.fd(), -1);
  // The descriptor goes within a second (it is closed by a thread of its own).
  bool gone = false;
  // At most 100 rounds of 10 ms, about one second, and the loop ends as soon as the descriptor is
  // gone.
  for (int i = 0; i < 100 && !gone; ++i) {
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(fd_link, ec);
    // An unreadable link means the number is free. A link to something else means it was already
    // given to another file, which counts as gone too.
    gone = ec || target.string().find("B.TMP") == std::string::npos;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
  // Closing a closed file does nothing.
  f.close_in_background();
  EXPECT_FALSE(f.is_open());
}

TEST_F(HostFile, ReadOnlyFileRefusesWrites) {
  write_all(path("R.DAT"), {1});
  File f;
  ASSERT_EQ(f.open(path("R.DAT"), Access::kReadOnly), 0);
  EXPECT_TRUE(f.read_only());
  const std::uint8_t x = 7;
  // The refusal is 5, access denied, and the byte on disk stays as it was.
  EXPECT_EQ(f.write_at(0, &x, 1), 5);
  EXPECT_EQ(read_all(path("R.DAT")), Bytes{1});
}

TEST_F(HostFile, ClosedFileGivesInvalidHandle) {
  File f;
  std::uint8_t b = 0;
  std::size_t got = 0;
  std::uint64_t size = 0;
  // A File that was never opened answers each call with 6, invalid handle, and touches neither
  // memory nor disk.
  EXPECT_EQ(f.read_at(0, &b, 1, got), 6);
  EXPECT_EQ(f.write_at(0, &b, 1), 6);
  EXPECT_EQ(f.size(size), 6);
  EXPECT_EQ(f.sync(), 6);
}

TEST_F(HostFile, StoreFilesNeverGetStandardDescriptors) {
  write_all(path("S.DAT"), {1});
  // With descriptor 0 closed, a plain open would get that number, the lowest free one. Store data
  // could then mix with standard input, so the File must move to 3 or above.
  int saved = dup(0);
  ASSERT_GE(saved, 0);
  ::close(0);
  File f;
  int rc = f.open(path("S.DAT"), Access::kReadWrite);
  int fd = f.fd();
  f.close();
  // Standard input is restored before the checks, because a failing ASSERT returns at once and
  // would leave the process without it.
  dup2(saved, 0);
  ::close(saved);
  ASSERT_EQ(rc, 0);
  EXPECT_GE(fd, 3);
}

TEST_F(HostFile, DenyWriteRefusesASecondWriterAndReader) {
  write_all(path("L.DAT"), {1, 2});
  File first;
  ASSERT_EQ(first.open(path("L.DAT"), Access::kReadWrite, Share::kDenyWrite), 0);
  File second;
  EXPECT_EQ(second.open(path("L.DAT"), Access::kReadWrite, Share::kDenyWrite), 32);
  EXPECT_EQ(second.open(path("L.DAT"), Access::kReadOnly, Share::kDenyWrite), 32);
  // Denying nothing does not help a writer: the first holder denies writes, so any read-write
  // opening conflicts.
  EXPECT_EQ(second.open(path("L.DAT"), Access::kReadWrite, Share::kDenyNone), 32);
  // Reading without denying anything is still allowed.
  EXPECT_EQ(second.open(path("L.DAT"), Access::kReadOnly, Share::kDenyNone), 0);
  second.close();
  first.close();
  // The same File can be opened after refusals, and the first holder's lock went with its close.
  EXPECT_EQ(second.open(path("L.DAT"), Access::kReadWrite, Share::kDenyWrite), 0);
}

TEST_F(HostFile, ReadersDenyingWritesShareButKeepWritersOut) {
  write_all(path("L.DAT"), {1});
  File a, b, c;
  ASSERT_EQ(a.open(path("L.DAT"), Access::kReadOnly, Share::kDenyWrite), 0);
  EXPECT_EQ(b.open(path("L.DAT"), Access::kReadOnly, Share::kDenyWrite), 0);
  // Two readers that deny writes hold shared locks side by side; a writer needs to be alone and
  // gets 32.
  EXPECT_EQ(c.open(path("L.DAT"), Access::kReadWrite, Share::kDenyWrite), 32);
}

TEST_F(HostFile, TheLockHoldsWhenAnotherDescriptorOfTheFileIsClosed) {
  write_all(path("L.DAT"), {1});
  File holder;
  ASSERT_EQ(holder.open(path("L.DAT"), Access::kReadWrite, Share::kDenyWrite), 0);
  // A classic record lock would be dropped here; the open-file-description lock is not.
  int other = ::open(path("L.DAT").c_str(), O_RDONLY);
  ASSERT_GE(other, 0);
  ::close(other);
  // The check runs in another process, which must still find the file held after the unrelated
  // descriptor was closed.
  int rc = in_child([&] {
    File f;
    return f.open(path("L.DAT"), Access::kReadWrite, Share::kDenyWrite);
  });
  EXPECT_EQ(rc, 32);
}

TEST_F(HostFile, AnotherProcessIsRefusedWhileTheFileIsHeld) {
  write_all(path("P.DAT"), {1, 2, 3});
  File holder;
  ASSERT_EQ(holder.open(path("P.DAT"), Access::kReadWrite, Share::kDenyWrite), 0);
  // The three results are told apart: 0 for a write opening, 100 when only reading got through,
  // and otherwise the code of the refused write. So 32 below means that both were refused.
  auto try_open = [&] {
    File f;
    int rc = f.open(path("P.DAT"), Access::kReadWrite, Share::kDenyWrite);
    if (rc == 0) return 0;
    return f.open(path("P.DAT"), Access::kReadOnly, Share::kDenyWrite) == 0 ? 100 : rc;
  };
  EXPECT_EQ(in_child(try_open), 32);
  // The close has to come before the second fork, or the child would inherit the descriptor and
  // the lock with it.
  holder.close();
  EXPECT_EQ(in_child(try_open), 0);
}

TEST_F(HostFile, CreateDoesNotEmptyAFileAnotherProgramHolds) {
  write_all(path("H.DAT"), {1, 2, 3, 4});
  int rc = -1;
  {
    File holder;
    ASSERT_EQ(holder.open(path("H.DAT"), Access::kReadWrite, Share::kDenyWrite), 0);
    // The lock must be had before the file is emptied. If create truncated while opening, the 4
    // bytes would be lost even though it returns 32.
    rc = in_child([&] {
      File f;
      return f.create(path("H.DAT"));
    });
  }
  EXPECT_EQ(rc, 32);
  EXPECT_EQ(read_all(path("H.DAT")), (Bytes{1, 2, 3, 4}));
}

int g_sync_errno = 0;
int g_write_errno = 0;
// Each operation other than a sync gets g_write_errno. Both numbers outlive a test, so each test
// that sets this hook sets both.
int fault(host::FileOp op, const std::string&) {
  return op == host::FileOp::kSync ? g_sync_errno : g_write_errno;
}

TEST_F(HostFile, AFailedSyncStaysFailed) {
  File f;
  ASSERT_EQ(f.create(path("F.DAT")), 0);
  host::set_fault_hook(&fault);
  g_sync_errno = EIO;
  g_write_errno = 0;
  EXPECT_EQ(f.sync(), 14);
  // The hook now lets syncs pass, so the second 14 comes from what the File remembers.
  g_sync_errno = 0;
  EXPECT_EQ(f.sync(), 14);  // never trusted again
  // The failure belongs to the one File; another file syncs normally under the same hook.
  File g;
  ASSERT_EQ(g.create(path("G.DAT")), 0);
  EXPECT_EQ(g.sync(), 0);
}

TEST_F(HostFile, InjectedWriteFaultsFailWithTheirDosNumber) {
  File f;
  ASSERT_EQ(f.create(path("W.DAT")), 0);
  host::set_fault_hook(&fault);
  g_sync_errno = 0;
  // The injected number goes through the same table as a real one: EACCES becomes 5 for write_at
  // and append alike.
  g_write_errno = EACCES;
  const std::uint8_t x = 1;
  EXPECT_EQ(f.write_at(0, &x, 1), 5);
  EXPECT_EQ(f.append(&x, 1), 5);
  g_write_errno = ENOSPC;
  EXPECT_EQ(f.write_at(0, &x, 1), host::kDosDiskFull);
  host::set_fault_hook(nullptr);
  std::uint64_t size = 1;
  ASSERT_EQ(f.size(size), 0);
  // The refused writes left the file empty. The start value of 1 shows that size() was really
  // answered.
  EXPECT_EQ(size, 0u);
}

TEST_F(HostFile, RemoveAndRenameFindNamesInAnyCase) {
  write_all(path("old.dat"), {5});
  // The old name is found in any case, while the new file gets the name as given.
  ASSERT_EQ(host::rename_file(path("OLD.DAT"), path("NEW.DAT")), 0);
  EXPECT_EQ(read_all(path("NEW.DAT")), Bytes{5});
  EXPECT_EQ(host::sync_directory_of(path("NEW.DAT")), 0);
  ASSERT_EQ(host::remove_file(path("new.dat")), 0);
  EXPECT_FALSE(host::file_exists(path("NEW.DAT")));
  EXPECT_EQ(host::rename_file(path("NEW.DAT"), path("X.DAT")), 2);
}

TEST_F(HostFile, MovedFileKeepsItsLock) {
  write_all(path("M.DAT"), {1});
  File a;
  ASSERT_EQ(a.open(path("M.DAT"), Access::kReadWrite), 0);
  // The move hands over the open descriptor, and the lock goes with it; nothing is closed or
  // reopened, so there is no moment when another program could slip in.
  File b(std::move(a));
  EXPECT_FALSE(a.is_open());
  ASSERT_TRUE(b.is_open());
  File c;
  EXPECT_EQ(c.open(path("M.DAT"), Access::kReadWrite), 32);
  File d;
  // Move assignment has to keep the lock in the same way as the move constructor.
  d = std::move(b);
  EXPECT_EQ(c.open(path("M.DAT"), Access::kReadWrite), 32);
  d.close();
  EXPECT_EQ(c.open(path("M.DAT"), Access::kReadWrite), 0);
}

}  // namespace
}  // namespace guild::files::datatest

namespace guild::files::datatest {
namespace {

using host::Access;
using host::File;
using host::Share;

class OddFiles : public DataFolder {};

// A FIFO, a device, a folder or a link to a device in a file's place is refused at once with
// access denied, by open and by create, whatever the access asked; never a wait.
TEST_F(OddFiles, ANonRegularFileIsRefusedWithoutWaiting) {
  // An ordinary blocking open for reading would wait on a FIFO until a writer came, so a hang here
  // would show a wait where a refusal is due.
  ASSERT_EQ(::mkfifo(path("FIFO.DAT").c_str(), 0600), 0);
  std::filesystem::create_directory(path("FOLDER.DAT"));
  // The link itself is harmless to look at; what counts is the kind of file it leads to.
  std::filesystem::create_symlink("/dev/null", path("NULL.DAT"));
  for (const char* name : {"FIFO.DAT", "FOLDER.DAT", "NULL.DAT"}) {
    SCOPED_TRACE(name);
    File f;
    EXPECT_EQ(f.open(path(name), Access::kReadWrite), 5);
    EXPECT_EQ(f.open(path(name), Access::kReadOnly, Share::kDenyNone), 5);
    EXPECT_FALSE(f.is_open());
    if (std::string(name) != "FOLDER.DAT") {
      EXPECT_EQ(f.create(path(name)), 5);
    }
  }
}

// Besides the OFD lock each store file holds a flock lock of the same kind: a tool locking
// with flock finds it busy, and a file a tool holds with flock is refused with 32.
TEST_F(OddFiles, FlockLocksAreTakenAndRespected) {
  File f;
  ASSERT_EQ(f.create(path("A.DAT")), 0);
  // flock locks belong to the open file description, so this separate opening conflicts with f
  // even within one process.
  const int other = ::open(path("A.DAT").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  EXPECT_NE(::flock(other, LOCK_SH | LOCK_NB), 0) << "a writer's file must look busy";
  f.close();
  // This descriptor now keeps a shared lock of its own, which the openings below run into: a
  // writer is refused with 32 and a reader shares.
  EXPECT_EQ(::flock(other, LOCK_SH | LOCK_NB), 0);
  EXPECT_EQ(f.open(path("A.DAT"), Access::kReadWrite), 32);
  EXPECT_EQ(f.open(path("A.DAT"), Access::kReadOnly), 0) << "readers may share";
  f.close();
  // With f closed, the shared lock can be turned into an exclusive one, and then even a reader
  // that denies writes is refused.
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(f.open(path("A.DAT"), Access::kReadOnly), 32);
  EXPECT_EQ(f.open(path("A.DAT"), Access::kReadOnly, Share::kDenyNone), 0)
      << "deny-none takes no lock";
  ::close(other);
}

TEST_F(HostFile, ANewFileIsMadeWithExactlyItsModeAndNeverOverAnother) {
  // A mask of 077 would cut a requested 0660 down to 0600, so the exact mode shows that the mask
  // was overcome.
  const mode_t old_mask = ::umask(077);
  const int made = host::create_new_file(path("GUILD.OPS"), 0660);
  ::umask(old_mask);
  ASSERT_EQ(made, 0);
  struct stat st {};
  ASSERT_EQ(::stat(path("GUILD.OPS").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  // Two bytes are put in so that a second creation which emptied or replaced the file would show
  // in its size.
  write_all(path("GUILD.OPS"), {1, 2});
  EXPECT_EQ(host::create_new_file(path("GUILD.OPS"), 0600), host::kDosFileExists);
  EXPECT_EQ(std::filesystem::file_size(path("GUILD.OPS")), 2u);
}

TEST_F(HostFile, AnUnlockedOpeningTakesNoLockAndLocksItsRangesItself) {
  write_all(path("GUILD.OPS"), {0});
  File a, b, exclusive;
  // Both openings ask for read-write and both succeed; with a deny-write opening the second would
  // get 32.
  ASSERT_EQ(a.open(path("GUILD.OPS"), Access::kReadWrite, Share::kUnlocked), 0);
  ASSERT_EQ(b.open(path("GUILD.OPS"), Access::kReadWrite, Share::kUnlocked), 0);
  ASSERT_EQ(a.lock(host::kLockBase, 1, true, false), 0);
  // Conflicts are judged by range: the byte a holds gives 32, while the byte 16 further on is free
  // for b at the same time.
  EXPECT_EQ(b.lock(host::kLockBase, 1, true, false), 32);
  EXPECT_EQ(b.lock(host::kLockBase + 16, 1, true, false), 0);
  ASSERT_EQ(a.unlock(host::kLockBase, 1), 0);
  // The byte is free as soon as a unlocks it, without a closing its file.
  EXPECT_EQ(b.lock(host::kLockBase, 1, true, false), 0);
  b.close();
  a.close();
  EXPECT_EQ(exclusive.open(path("GUILD.OPS"), Access::kReadWrite, Share::kDenyWrite), 0);
}

}  // namespace
}  // namespace guild::files::datatest
