// The operator list GUILD.OPS: its bytes exactly, a damaged list named and refused, join and
// leave in one process (two openings are two operators) and across processes, the slots of
// operators that died freed, leave requests, the identity of GUILD.DAT, and the heartbeat's
// bytes.
#include "files/operator_list.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "common_fixture.h"
#include "runtime/host/heartbeat.h"

namespace guild::files {
namespace {

using testing::read_file;
using testing::write_file;

// Bytes from hex pairs separated by blanks.
std::string hex(std::string_view text) {
  std::string bytes;
  // The index moves one step over a blank and two over a pair, so pairs that meet without a blank,
  // as where two literals are joined, still split right. Each pair must be whole, and stoi throws
  // on text that is not a number.
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    bytes += static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16));
    i += 2;
  }
  return bytes;
}
// Text as a fixed field holds it: filled with NULs up to `room`, and cut there if it is longer,
// because resize works both ways.
std::string padded(std::string_view text, std::size_t room) {
  std::string out(text);
  out.resize(room, '\0');
  return out;
}

// Gives each test a new folder of its own and the operator name "tester", so slots, locks and
// names never carry over from one test to the next.
class OperatorListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/guild_ops_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ::setenv("GUILD_OPERATOR", "tester", 1);
  }
  // Slot `index` of the list written as another computer's operator writes it, holding no
  // lock this one can see.
  void write_slot_by_hand(int index, const OperatorSlot& slot) {
    // Opened for reading as well as writing: with `out` alone the stream would empty the file and
    // lose the header and the other slots.
    std::fstream f(path("GUILD.OPS"), std::ios::in | std::ios::out | std::ios::binary);
    // Slots follow the header without gaps: slot 3 starts at 256 + 3 * 128 = 640.
    f.seekp(kOperatorHeaderSize + index * kOperatorSlotSize);
    f << encode_slot(slot);
  }
  // Slot `index` as a live operator "far" on the computer "annex" leaves it at heartbeat
  // `beat`.
  void write_far_slot(int index, std::uint64_t beat) {
    OperatorSlot remote;
    remote.state = OperatorState::kLive;
    remote.name = "far";
    remote.host = "annex";
    remote.heartbeat = beat;
    write_slot_by_hand(index, remote);
  }
  void TearDown() override {
    // The heartbeat belongs to the process and not to one list, so it is stopped before the folder
    // goes and before the next test begins.
    host::heartbeat::stop();
    ::unsetenv("GUILD_OPERATOR");
    // With an error code, remove_all reports a failure here instead of throwing out of the
    // teardown.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string list_bytes() const { return read_file(path("GUILD.OPS")); }
  // Reads the file afresh on each call, so a test sees what is on disk and not what an
  // OperatorList remembers. A list too short to reach the slot makes substr throw.
  std::string slot_bytes(int slot) const {
    return list_bytes().substr(kOperatorHeaderSize + slot * kOperatorSlotSize, kOperatorSlotSize);
  }

  std::string dir_;
};

TEST_F(OperatorListTest, EncodesEveryFieldAtItsPlaceLittleEndian) {
  OperatorListImage image;
  // Every byte differs, so a wrong byte order or width shows: the header below must hold 08 07 06
  // 05 04 03 02 01.
  image.data_inode = 0x0102030405060708;
  image.data_device = 0x0A0B;
  // In order: since, slot, pid, who, why. In the header 1600000000 is 0x5F5E1000, stored 00 10 5E
  // 5F, and pid 4242 is 0x1092, stored 92 10.
  image.leave = {1600000000, 3, 4242, "JOHN", "REBUILD"};
  OperatorSlot& s = image.slots[5];
  s.state = OperatorState::kLive;
  s.pid = 12345;
  // The times lie a few seconds apart so that each has its own low byte: 0x64 here, 0x87 for the
  // heartbeat, 0x78 for the last key and 0x6E for the hold. Two fields swapped would show.
  s.started = 1600000100;
  s.heartbeat = 7;
  s.heartbeat_at = 1600000135;
  s.last_key = 1600000120;
  s.seen_locks = 0x21;
  s.name = "mary";
  s.host = "hall";
  s.tty = "pts/3";
  s.activity = "FORM GUILD #17";
  s.hold = {"GUILD", 17, 1600000110};

  const std::string bytes = encode_operator_list(image);
  ASSERT_EQ(bytes.size(), 256u + 64u * 128u);
  // The fixed start is the magic, version 1, 64 slots (40 00), 128 bytes a slot (80 00) and, from
  // byte 16, the lock base. The inode follows at 24, the device at 32 and the leave request at 40;
  // zeros fill the rest up to 256.
  const std::string header = hex("47 55 49 4C 44 4F 50 53 01 00 40 00 80 00 00 01"
                                 "00 00 00 00 00 00 00 40 08 07 06 05 04 03 02 01"
                                 "0B 0A 00 00 00 00 00 00 00 10 5E 5F 00 00 00 00"
                                 "03 00 00 00 92 10 00 00") +
                             padded("JOHN", 32) + padded("REBUILD", 64) + std::string(104, '\0');
  EXPECT_EQ(bytes.substr(0, 256), header);
  // Offsets later tests rely on: state 0, heartbeat 16, its time 24, last key 32, seen locks 40,
  // name 48, hold 108. The widths add up to 128, so widening one field moves all that follow it.
  const std::string slot = hex("01 00 00 00 39 30 00 00 64 10 5E 5F 00 00 00 00"
                               "07 00 00 00 00 00 00 00 87 10 5E 5F 00 00 00 00"
                               "78 10 5E 5F 00 00 00 00 21 00 00 00 00 00 00 00") +
                           padded("mary", 16) + padded("hall", 16) + padded("pts/3", 8) +
                           padded("FORM GUILD #17", 20) + padded("GUILD", 8) +
                           hex("11 00 00 00 6E 10 5E 5F 00 00 00 00");
  EXPECT_EQ(bytes.substr(256 + 5 * 128, 128), slot);
  EXPECT_EQ(encode_slot(s), slot);
  // The neighbours 4 and 6 would show a write that ran over its slot, and 0 and 63 are the two
  // ends of the table.
  for (int other : {0, 4, 6, 63})
    EXPECT_EQ(bytes.substr(256 + other * 128, 128), std::string(128, '\0')) << other;

  OperatorListImage back;
  ASSERT_EQ(decode_operator_list(bytes, back), "");
  // Encoding the decoded image again compares all stored fields at once; the three checks after it
  // only make a failure easier to read.
  EXPECT_EQ(encode_operator_list(back), bytes);
  EXPECT_EQ(back.leave.who, "JOHN");
  EXPECT_EQ(back.slots[5].hold.record, 17u);
  EXPECT_EQ(back.slots[5].activity, "FORM GUILD #17");
}

TEST_F(OperatorListTest, TextsAreCutToTheirRoomAndControlsNeverStored) {
  OperatorSlot s;
  s.state = OperatorState::kJob;
  // The literal ends after \x9b because a hex escape takes in every hex digit that follows, so the
  // digits must come from a second string. The 8 + 16 characters are cut to 16, which leaves no
  // room for a closing NUL.
  s.name = std::string("a\x1b[2Jb\x7f\x9b", 8) + "0123456789ABCDEF";
  s.tty = "pts/123456789";
  const std::string bytes = encode_slot(s);
  EXPECT_EQ(bytes.substr(48, 16), "a?[2Jb??01234567");
  EXPECT_EQ(bytes.substr(80, 8), "pts/1234");
  // Bytes a damaged list holds are shown the same way.
  std::string list = encode_operator_list(OperatorListImage{});
  // Byte 48 of slot 0 is its name. The bytes go in after encoding, since encode_slot would have
  // replaced the control characters itself.
  list.replace(256 + 48, 4, "x\x07y\xff", 4);
  // State 1 is live, so the damaged name belongs to a slot in use.
  list[256] = 1;
  OperatorListImage image;
  ASSERT_EQ(decode_operator_list(list, image), "");
  EXPECT_EQ(image.slots[0].name, "x?y?");
}

TEST_F(OperatorListTest, DamagedListsAreRefusedWithTheFileNamed) {
  const std::string good = encode_operator_list(OperatorListImage{});
  struct Case {
    const char* what;
    std::string bytes;
    const char* reason;
  };
  // Overwrites bytes in place and keeps the length, so such a case is refused for its content and
  // not for its size.
  const auto with = [&](std::size_t at, std::string_view replacement) {
    std::string b = good;
    b.replace(at, replacement.size(), replacement);
    return b;
  };
  // A good list is 256 + 64 * 128 = 8448 bytes, so one more gives 8449. In the last case only
  // `since` is changed: slot -1 alone is no damage, since a list without a request holds it too.
  const Case cases[] = {
      {"empty", "", "0 bytes long"},
      {"cut", good.substr(0, 300), "300 bytes long"},
      {"longer", good + "x", "8449 bytes long"},
      {"magic", with(0, "GUILDOPZ"), "not an operator list"},
      {"version", with(8, hex("02 00")), "version 2"},
      {"slots", with(10, hex("20 00")), "another layout"},
      {"slot size", with(12, hex("40 00")), "another layout"},
      {"lock base", with(16, hex("00 00 00 00 00 00 00 20")), "lock base"},
      {"state", with(256 + 7 * 128, hex("09")), "slot 7 has the unknown state 9"},
      {"leave slot", with(40, hex("01")) /* since set, slot -1 */, "names no slot"},
  };
  for (const Case& c : cases) {
    write_file(path("GUILD.OPS"), c.bytes);
    OperatorList list;
    const std::string failure = list.open(dir_);
    // The message has to carry the full path as well as the reason, so that whoever reads it knows
    // which folder's list is meant.
    EXPECT_NE(failure.find(path("GUILD.OPS") + " is damaged"), std::string::npos)
        << c.what << ": " << failure;
    EXPECT_NE(failure.find(c.reason), std::string::npos) << c.what << ": " << failure;
    EXPECT_FALSE(list.is_open()) << c.what;
  }
}

TEST_F(OperatorListTest, ArbitraryBytesNeverCrashTheReader) {
  std::string bytes = encode_operator_list(OperatorListImage{});
  // A fixed seed gives the same 2000 changes on every run, so a failure can be repeated.
  unsigned seed = 7;
  for (int round = 0; round < 2000; ++round) {
    seed = seed * 1103515245 + 12345;
    // The changes add up from round to round, so later rounds read a list damaged in many places.
    // The position comes from the bits above the low 8 and the new value from bits 16 to 23.
    bytes[(seed >> 8) % bytes.size()] = static_cast<char>(seed >> 16);
    OperatorListImage image;
    const std::string what = decode_operator_list(bytes, image);
    if (what.empty()) {
      // Whatever the reader accepts must encode to a list it accepts again. The encoded bytes are
      // a finished temporary before decoding starts, so the same image can be both source and
      // target.
      EXPECT_EQ(decode_operator_list(encode_operator_list(image), image), "");
    }
  }
}

TEST_F(OperatorListTest, CreateMakesAnEmptyListWithTheModeAndIdentityOfTheDataFile) {
  write_file(path("GUILD.DAT"), "x");
  ASSERT_EQ(::chmod(path("GUILD.DAT").c_str(), 0640), 0);
  // This mask would turn 0640 into 0600. The list must come out 0640 all the same, so its mode has
  // to follow the data file and not the umask of whoever creates it.
  const mode_t old_mask = ::umask(077);
  const std::string made = OperatorList::create(dir_);
  ::umask(old_mask);
  // Checked only after the umask is put back, because a failed ASSERT returns at once and would
  // leave the mask set for the tests that follow.
  ASSERT_EQ(made, "");
  struct stat ops {
  }, data{};
  ASSERT_EQ(::stat(path("GUILD.OPS").c_str(), &ops), 0);
  ASSERT_EQ(::stat(path("GUILD.DAT").c_str(), &data), 0);
  EXPECT_EQ(ops.st_mode & 0777, 0640u);
  OperatorListImage image;
  ASSERT_EQ(decode_operator_list(list_bytes(), image), "");
  // The list remembers the data file by its inode; join later compares it to notice a replaced
  // file.
  EXPECT_EQ(image.data_inode, data.st_ino);
  for (const OperatorSlot& s : image.slots) EXPECT_EQ(s.state, OperatorState::kFree);
  EXPECT_EQ(image.leave.since, 0);
  // Never over a list that is there.
  EXPECT_NE(OperatorList::create(dir_).find("is there already"), std::string::npos);
  // The question is asked with the data file's path, and the answer depends on whether a list lies
  // in the same folder.
  EXPECT_TRUE(shared_folder(path("GUILD.DAT")));
  EXPECT_FALSE(shared_folder(path("elsewhere/GUILD.DAT")));
}

TEST_F(OperatorListTest, TwoOpeningsAreTwoOperatorsEachSeeingTheOther) {
  ASSERT_EQ(OperatorList::create(dir_), "");
  OperatorList a, b;
  ASSERT_EQ(a.open(dir_), "");
  ASSERT_EQ(b.open(dir_), "");
  // The name is taken at the join and not at the opening: both lists are open by now, yet changing
  // the variable before the second join is enough to make b "second".
  ASSERT_EQ(a.join(OperatorState::kLive), "");
  ::setenv("GUILD_OPERATOR", "second", 1);
  ASSERT_EQ(b.join(OperatorState::kJob), "");
  EXPECT_EQ(a.slot(), 0);
  EXPECT_EQ(b.slot(), 1);
  a.set_activity("BROWSE BY NAME");
  a.set_hold("GUILD", 17);

  // The answer comes in slot order and includes the asker, marked `self`; others_in() leaves the
  // asker out.
  const std::vector<Operator> seen = b.who();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].entry.name, "tester");
  EXPECT_EQ(seen[0].entry.state, OperatorState::kLive);
  EXPECT_EQ(seen[0].entry.activity, "BROWSE BY NAME");
  EXPECT_EQ(seen[0].entry.hold.table, "GUILD");
  EXPECT_EQ(seen[0].entry.hold.record, 17u);
  EXPECT_EQ(seen[0].entry.pid, ::getpid());
  EXPECT_FALSE(seen[0].self);
  EXPECT_EQ(seen[1].entry.name, "second");
  EXPECT_EQ(seen[1].entry.state, OperatorState::kJob);
  EXPECT_TRUE(seen[1].self);
  EXPECT_EQ(b.name_of_slot(0), "tester");
  EXPECT_EQ(b.others_in().size(), 1u);

  a.set_state(OperatorState::kParked);
  EXPECT_TRUE(b.others_in().empty());  // a parked operator has let its files go
  a.clear_hold();
  // The hold takes the last 20 bytes of the slot: table 8, record 4, since 8.
  EXPECT_EQ(slot_bytes(0).substr(108), std::string(20, '\0'));

  a.leave();
  // Leaving clears the whole slot, not just its state, so no name or activity of the former
  // operator stays on disk.
  EXPECT_EQ(slot_bytes(0), std::string(128, '\0'));
  EXPECT_EQ(b.who().size(), 1u);
  EXPECT_EQ(b.name_of_slot(0), "");
}

// A child process that joins the folder's list (and posts a leave request when given `why`),
// then waits to be told to leave or to be killed.
struct ChildOperator {
  pid_t pid = -1;
  int go = -1;  // closing it makes the child leave and exit

  void start(const std::string& folder, const char* name, OperatorState state,
             const char* why = nullptr) {
    // `ready` brings back one byte once the child has joined or failed. `order` never carries a
    // byte: closing its write end is the signal to leave.
    int ready[2], order[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(order), 0);
    pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(ready[0]);
      ::close(order[1]);
      ::setenv("GUILD_OPERATOR", name, 1);
      // Opened after the fork, so the list and the lock taken by its join belong to the child and
      // go when it dies.
      OperatorList list;
      char status = list.open(folder).empty() && list.join(state).empty() &&
                            (why == nullptr || list.post_leave_request(why).empty())
                        ? 'y'
                        : 'n';
      if (status == 'y') list.set_activity("CHILD");
      // The child ends with _exit throughout, so it never returns into the test runner or runs the
      // parent's exit handlers.
      if (::write(ready[1], &status, 1) != 1) _exit(3);
      char c;
      // read returns 0 only when no write end is open any more, which is why the child closed its
      // own copy of order[1] above.
      while (::read(order[0], &c, 1) > 0) {
      }
      // Called by hand because _exit runs no destructors; without it the slot would stay filled,
      // as after a kill.
      list.leave();
      _exit(0);
    }
    ::close(ready[1]);
    ::close(order[0]);
    go = order[1];
    char status = 0;
    // Blocks until the child has its slot, so a caller finds it in the list as soon as start()
    // returns. With the parent's copy of the write end closed, a child that dies early gives 0
    // bytes here instead of a hang.
    ASSERT_EQ(::read(ready[0], &status, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(status, 'y');
  }
  // Returns the child's exit code, 0 after an orderly leave, or -1 if a signal ended it. A child
  // started later inherits the earlier one's `go`, so while several run only the last one started
  // can be told to leave this way.
  int leave() {
    ::close(go);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // SIGKILL cannot be caught, so the child has no chance to clear its slot. Waiting for it makes
  // sure that its locks are gone before the caller looks at the list.
  void kill() {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(go);
  }
};

TEST_F(OperatorListTest, OtherProcessesAreSeenWhileTheyLiveAndTheirSlotsFreedWhenTheyDie) {
  ASSERT_EQ(OperatorList::create(dir_), "");
  ChildOperator mary, john;
  mary.start(dir_, "mary", OperatorState::kLive);
  john.start(dir_, "john", OperatorState::kJob);

  OperatorList me;
  // Opening is enough to ask who is in: this list has not joined, so it holds no slot and does not
  // appear in the answer.
  ASSERT_EQ(me.open(dir_), "");
  std::vector<Operator> in = me.who();
  ASSERT_EQ(in.size(), 2u);
  EXPECT_EQ(in[0].entry.name, "mary");
  EXPECT_EQ(in[0].entry.pid, mary.pid);
  EXPECT_EQ(in[0].entry.activity, "CHILD");
  EXPECT_EQ(in[1].entry.name, "john");
  EXPECT_TRUE(in[0].responding);

  // Killed: its slot still says live on disk, but its lock went with it.
  mary.kill();
  // Nobody has written to the file since the kill, so the state byte is still 1 (live). who() must
  // therefore go by the lock and not by the byte.
  EXPECT_EQ(static_cast<int>(slot_bytes(0)[0]), 1);
  in = me.who();
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in[0].entry.name, "john");

  // The next join frees the dead slot and takes it.
  ASSERT_EQ(me.join(OperatorState::kLive), "");
  EXPECT_EQ(me.slot(), 0);
  EXPECT_EQ(slot_bytes(0).substr(48, 16), padded("tester", 16));

  EXPECT_EQ(john.leave(), 0);
  EXPECT_EQ(slot_bytes(1), std::string(128, '\0'));
  in = me.who();
  ASSERT_EQ(in.size(), 1u);
  EXPECT_TRUE(in[0].self);
}

TEST_F(OperatorListTest, ADeadSlotIsFreedEvenWhenNoNewcomerNeedsIt) {
  ASSERT_EQ(OperatorList::create(dir_), "");
  ChildOperator first, second;
  first.start(dir_, "first", OperatorState::kLive);
  second.start(dir_, "second", OperatorState::kLive);
  // Both slots are now dead and the newcomer needs only slot 0. Slot 1 must be cleared as well, so
  // the join has to sweep the whole table and not stop at the first place it finds.
  second.kill();
  first.kill();
  OperatorList me;
  ASSERT_EQ(me.open(dir_), "");
  ASSERT_EQ(me.join(OperatorState::kLive), "");
  EXPECT_EQ(me.slot(), 0);
  EXPECT_EQ(slot_bytes(1), std::string(128, '\0'));
}

TEST_F(OperatorListTest, RemovalGoesByTheLocksEvenOfADamagedList) {
  ASSERT_EQ(OperatorList::create(dir_), "");
  ChildOperator mary;
  mary.start(dir_, "mary", OperatorState::kParked);
  std::vector<Operator> in;
  // The count comes from the locks, and a parked operator counts too: it still holds its slot.
  EXPECT_EQ(OperatorList::remove(dir_, &in), "1 operator is in");
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in[0].entry.name, "mary");
  // Damaged under her: still refused, by her lock, without names.
  const std::string good = list_bytes();
  // 100 bytes do not even hold the header, so no name can be read. Her lock is on the file and
  // does not depend on its content.
  write_file(path("GUILD.OPS"), good.substr(0, 100));
  // Emptied first, so that finding it empty afterwards shows that the refused removal added
  // nobody.
  in.clear();
  EXPECT_EQ(OperatorList::remove(dir_, &in), "1 operator is in");
  EXPECT_TRUE(in.empty());
  EXPECT_EQ(mary.leave(), 0);
  EXPECT_EQ(OperatorList::remove(dir_), "");
  EXPECT_FALSE(std::filesystem::exists(path("GUILD.OPS")));
  EXPECT_NE(OperatorList::remove(dir_).find("no such file"), std::string::npos);
}

TEST_F(OperatorListTest, LeaveRequestsStandWhileTheirPosterLives) {
  ASSERT_EQ(OperatorList::create(dir_), "");
  OperatorList a, b;
  ASSERT_EQ(a.open(dir_), "");
  ASSERT_EQ(b.open(dir_), "");
  ASSERT_EQ(a.join(OperatorState::kJob), "");
  ASSERT_EQ(b.join(OperatorState::kLive), "");
  EXPECT_FALSE(b.leave_request());

  ASSERT_EQ(a.post_leave_request("REBUILD OF THE KEYS", "JOHN"), "");
  std::optional<LeaveRequest> request = b.leave_request();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->who, "JOHN");
  EXPECT_EQ(request->why, "REBUILD OF THE KEYS");
  // The request names its poster's slot, which ties it to that slot's lock: when the poster dies,
  // the request lapses with it.
  EXPECT_EQ(request->slot, a.slot());
  EXPECT_GT(request->since, 0);
  EXPECT_NE(b.post_leave_request("MINE").find("JOHN has asked everyone to leave already"),
            std::string::npos);

  a.withdraw_leave_request();
  EXPECT_FALSE(b.leave_request());
  // Bytes 40 to 47 are `since`; zero there means that no request stands.
  EXPECT_EQ(list_bytes().substr(40, 8), std::string(8, '\0'));

  // A poster that dies takes its request with it.
  ChildOperator poster;
  poster.start(dir_, "poster", OperatorState::kJob, "BACKUP");
  ASSERT_TRUE(b.leave_request());
  EXPECT_EQ(b.leave_request()->why, "BACKUP");
  poster.kill();
  EXPECT_FALSE(b.leave_request());
  // A dead poster's request does not block the next one, so b can post without anyone clearing the
  // old request first.
  EXPECT_EQ(b.post_leave_request("MINE NOW"), "");
}

TEST_F(OperatorListTest, AReplacedDataFileIsNotTheOneTheListWasMadeFor) {
  write_file(path("GUILD.DAT"), "old");
  ASSERT_EQ(OperatorList::create(dir_), "");
  {
    // The first join, with the original file in place, has to succeed; it shows that the later
    // refusal comes from the replacement alone.
    OperatorList list;
    ASSERT_EQ(list.open(dir_), "");
    ASSERT_EQ(list.join(OperatorState::kLive), "");
  }
  // Copied back from elsewhere: another inode under the same name.
  write_file(path("GUILD.NEW"), "new");
  std::filesystem::rename(path("GUILD.NEW"), path("GUILD.DAT"));
  OperatorList list;
  ASSERT_EQ(list.open(dir_), "");
  const std::string failure = list.join(OperatorState::kLive);
  EXPECT_NE(failure.find(path("GUILD.DAT") + " is not the file"), std::string::npos) << failure;
  EXPECT_NE(failure.find("guild --shared-off"), std::string::npos) << failure;
  EXPECT_FALSE(list.joined());
  // A refused join must leave no slot taken, so every state byte is checked, not only the first.
  for (int s = 0; s < kOperatorSlots; ++s) EXPECT_EQ(slot_bytes(s)[0], '\0') << s;
}

TEST_F(OperatorListTest, AListMadeBeforeTheDataFileTakesTheFirstOneAJoinFinds) {
  ASSERT_EQ(OperatorList::create(dir_), "");
  // Bytes 24 to 31 are the data file's inode; zero means that no data file is known yet.
  EXPECT_EQ(list_bytes().substr(24, 8), std::string(8, '\0'));
  write_file(path("guild.dat"), "made by the first start");  // any letter case
  OperatorList list;
  ASSERT_EQ(list.open(dir_), "");
  ASSERT_EQ(list.join(OperatorState::kLive), "");
  struct stat data {};
  ASSERT_EQ(::stat(path("guild.dat").c_str(), &data), 0);
  OperatorListImage image;
  ASSERT_EQ(decode_operator_list(list_bytes(), image), "");
  EXPECT_EQ(image.data_inode, data.st_ino);
}

TEST_F(OperatorListTest, AFullListRefusesTheNextOperator) {
  ASSERT_EQ(OperatorList::create(dir_), "");
  // Held by pointer, so each list stays at its address while the vector grows.
  std::vector<std::unique_ptr<OperatorList>> in;
  for (int i = 0; i < kOperatorSlots; ++i) {
    in.push_back(std::make_unique<OperatorList>());
    ASSERT_EQ(in.back()->open(dir_), "");
    ASSERT_EQ(in.back()->join(OperatorState::kLive), "") << i;
  }
  OperatorList one_more;
  ASSERT_EQ(one_more.open(dir_), "");
  EXPECT_NE(one_more.join(OperatorState::kLive).find("all 64 places are taken"), std::string::npos);
  // Slot 40 is now the only free one, so the newcomer must get exactly that place: the search
  // covers the whole table and freed slots are used again.
  in[40]->leave();
  ASSERT_EQ(one_more.join(OperatorState::kLive), "");
  EXPECT_EQ(one_more.slot(), 40);
}

TEST_F(OperatorListTest, TheHeartbeatWritesItsCounterTimeLastKeyAndSuspendedState) {
  ASSERT_EQ(OperatorList::create(dir_), "");
  OperatorList list;
  ASSERT_EQ(list.open(dir_), "");
  ASSERT_EQ(list.join(OperatorState::kLive), "");
  ASSERT_TRUE(host::heartbeat::running());
  const auto u64_at = [&](std::size_t offset) {
    const std::string s = slot_bytes(0).substr(offset, 8);
    std::uint64_t v = 0;
    // Little-endian, so the loop starts at the highest byte. The cast to unsigned char matters: a
    // byte such as 0x87 could otherwise be sign-extended and spoil the bits above it.
    for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[i]);
    return v;
  };
  EXPECT_EQ(u64_at(16), 1u);  // the first beat at the join, with the locks seen
  const std::int64_t before = std::time(nullptr);
  host::heartbeat::key_typed();
  // A direct heartbeat() writes at once, whatever the interval: 1 from the join plus two makes 3.
  list.heartbeat();
  list.heartbeat();
  EXPECT_EQ(u64_at(16), 3u);
  EXPECT_GE(static_cast<std::int64_t>(u64_at(24)), before);
  EXPECT_GE(static_cast<std::int64_t>(u64_at(32)), before);
  // The timed beat waits for its interval.
  host::heartbeat::beat();
  EXPECT_EQ(u64_at(16), 3u);

  host::heartbeat::mark_stopped();
  // State 2 is suspended, and continuing brings back 1, live.
  EXPECT_EQ(static_cast<int>(slot_bytes(0)[0]), 2);
  host::heartbeat::mark_continued();
  EXPECT_EQ(static_cast<int>(slot_bytes(0)[0]), 1);
  // A parked operator that is stopped and continued must come back as parked (3), not as live: its
  // files are let go, and others_in() relies on that state.
  list.set_state(OperatorState::kParked);
  host::heartbeat::mark_stopped();
  host::heartbeat::mark_continued();
  EXPECT_EQ(static_cast<int>(slot_bytes(0)[0]), 3);

  list.leave();
  EXPECT_FALSE(host::heartbeat::running());
  // After leaving, neither a beat nor a stop may write: the slot is free and could already be
  // another operator's.
  list.heartbeat();
  host::heartbeat::mark_stopped();
  EXPECT_EQ(slot_bytes(0), std::string(128, '\0'));
}

// An operator on another computer whose lock this one cannot see: its slot says live, its
// byte is free here, and its heartbeat moves. A process that writes such a slot by hand and
// holds no lock plays it.
TEST_F(OperatorListTest, AHeartbeatThatMovesBehindAnUnseenLockRefusesTheJoin) {
  ASSERT_EQ(OperatorList::create(dir_), "");
  const auto put_slot = [&](std::uint64_t beat) { write_far_slot(3, beat); };
  // Written before the fork, so the slot is there however late the child gets to run.
  put_slot(1);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Runs until killed. One beat every 20 ms gives the join's 500 ms check about 25 changes to
    // notice.
    for (std::uint64_t beat = 2;; ++beat) {
      put_slot(beat);
      ::usleep(20 * 1000);
    }
  }
  OperatorList list;
  ASSERT_EQ(list.open(dir_), "");
  list.set_cross_client_check_ms(500);
  const std::string refused = list.join(OperatorState::kLive);
  EXPECT_NE(refused.find("LOCKS ARE NOT SHARED WITH THE OTHER COMPUTERS USING THIS FOLDER: far "
                         "(annex) is working on it"),
            std::string::npos)
      << refused;
  EXPECT_FALSE(list.joined());
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  // Still now: a stale slot, freed by the join.
  ASSERT_EQ(list.join(OperatorState::kLive), "");
  EXPECT_EQ(list.slot(), 0);
  EXPECT_EQ(slot_bytes(3), std::string(128, '\0'));
  // On a local disk the locks are exact: no wait, the slot is simply dead.
  list.leave();
  put_slot(9);
  // No check time is set here, so this join runs with the defaults.
  OperatorList local;
  ASSERT_EQ(local.open(dir_), "");
  ASSERT_EQ(local.join(OperatorState::kLive), "");
  EXPECT_EQ(slot_bytes(3), std::string(128, '\0'));
}

// The other half of the cross-client check: a newcomer waits until every other live
// operator's mask of seen locks shows the newcomer's lock. A child that keeps beating sees
// it; one whose mask stays empty (its computer does not see the lock) refuses the newcomer.
TEST_F(OperatorListTest, ANewcomerWaitsUntilTheOthersSeeItsLock) {
  ASSERT_EQ(OperatorList::create(dir_), "");
  const auto child = [&](bool sees) {
    int ready[2];
    if (::pipe(ready) != 0) return pid_t{-1};
    const pid_t pid = ::fork();
    if (pid == 0) {
      OperatorList list;
      // The child itself does not wait for others to see its lock, so it joins at once even while
      // another operator is in.
      list.set_cross_client_check_ms(0);
      const char c = list.open(dir_).empty() && list.join(OperatorState::kLive).empty() ? 'y' : 'n';
      // The timed beat would fill the mask again between the writes below, so it is stopped for
      // the blind child.
      if (!sees) host::heartbeat::stop();
      if (::write(ready[1], &c, 1) != 1) _exit(3);
      for (;;) {
        if (sees) {
          list.heartbeat();
        } else {
          // Eight zero bytes over the seen-locks mask, at offset 40 of the child's own slot, wipe
          // out what its join had put there.
          const std::uint64_t none = 0;
          std::fstream f(path("GUILD.OPS"), std::ios::in | std::ios::out | std::ios::binary);
          f.seekp(kOperatorHeaderSize + list.slot() * kOperatorSlotSize + 40);
          f.write(reinterpret_cast<const char*>(&none), 8);
        }
        ::usleep(20 * 1000);
      }
    }
    char c = 0;
    if (::read(ready[0], &c, 1) != 1 || c != 'y') return pid_t{-1};
    ::close(ready[0]);
    ::close(ready[1]);
    return pid;
  };
  const pid_t seeing = child(true);
  ASSERT_GT(seeing, 0);
  {
    // Lives only inside these braces: its place, slot 1, is free again for the blind child started
    // next.
    OperatorList me;
    ASSERT_EQ(me.open(dir_), "");
    // A limit and not a fixed delay: the child beats every 20 ms, so the join normally ends long
    // before 5 seconds.
    me.set_cross_client_check_ms(5000);
    EXPECT_EQ(me.join(OperatorState::kLive), "");
    // And this process's own beat saw the child's lock.
    EXPECT_EQ(static_cast<unsigned char>(slot_bytes(me.slot())[40]), 1u << 0);
  }
  const pid_t blind = child(false);
  ASSERT_GT(blind, 0);
  OperatorList me;
  ASSERT_EQ(me.open(dir_), "");
  // The blind child's mask never fills, so this join uses up its whole limit; a short one keeps
  // the test quick.
  me.set_cross_client_check_ms(300);
  const std::string refused = me.join(OperatorState::kLive);
  EXPECT_NE(refused.find("LOCKS ARE NOT SHARED WITH THE OTHER COMPUTERS USING THIS FOLDER: "
                         "tester ("),
            std::string::npos)
      << refused;
  EXPECT_NE(refused.find("does not see this operator's lock"), std::string::npos) << refused;
  EXPECT_FALSE(me.joined());
  EXPECT_EQ(slot_bytes(2), std::string(128, '\0'));  // the place it had taken, given back
  for (const pid_t pid : {seeing, blind}) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
}

// On a network folder the list is read under a read lock on its coherence byte and written
// under a write lock (and flushed): never left held, and a writer holding it keeps readers
// out.
TEST_F(OperatorListTest, OnANetworkFolderTheListIsReadAndWrittenUnderItsCoherenceLock) {
  ASSERT_EQ(OperatorList::create(dir_), "");
  OperatorList a, b, probe;
  for (OperatorList* list : {&a, &b, &probe}) {
    ASSERT_EQ(list->open(dir_), "");
    list->set_local_disk(false);
    list->set_cross_client_check_ms(0);
  }
  // A further opening of the same file plays the other party. This works within one process
  // because locks here count by opening, not by process.
  host::File raw;
  ASSERT_EQ(raw.open(path("GUILD.OPS"), host::Access::kReadWrite, host::Share::kUnlocked), 0);
  const auto coherence_free = [&] {
    // An exclusive lock is refused while anyone else holds the byte, for reading or writing, so
    // getting it shows that no operation left its lock behind.
    const bool free = raw.lock(kLockBase + 1, 1, true, false) == 0;
    raw.unlock(kLockBase + 1, 1);
    return free;
  };
  ASSERT_EQ(a.join(OperatorState::kLive), "");
  EXPECT_TRUE(coherence_free());
  a.set_activity("BROWSE BY NAME");
  a.heartbeat();
  EXPECT_TRUE(coherence_free());
  ASSERT_EQ(b.join(OperatorState::kJob), "");
  ASSERT_EQ(b.who().size(), 2u);
  EXPECT_EQ(b.who()[0].entry.activity, "BROWSE BY NAME");
  EXPECT_TRUE(coherence_free());
  // A writer in the middle of its write: a reader waits, and gives up saying so.
  ASSERT_EQ(raw.lock(kLockBase + 1, 1, true, false), 0);
  // An empty answer could also mean that nobody is in; only the error text tells a failed read
  // from an empty folder.
  std::string error;
  EXPECT_TRUE(probe.who(&error).empty());
  EXPECT_NE(error.find("cannot lock " + path("GUILD.OPS") + " to read it"), std::string::npos)
      << error;
  raw.unlock(kLockBase + 1, 1);
  EXPECT_EQ(probe.who(&error).size(), 2u);
}

// Off a local disk, each heartbeat watches the slots in use whose lock it cannot see: one
// whose heartbeat moves is an operator whose locks do not reach this computer.
TEST_F(OperatorListTest, OnANetworkFolderEachHeartbeatWatchesTheSlotsItsLocksCannotSee) {
  ASSERT_EQ(OperatorList::create(dir_), "");
  OperatorList list;
  ASSERT_EQ(list.open(dir_), "");
  list.set_local_disk(false);
  list.set_cross_client_check_ms(0);
  ASSERT_EQ(list.join(OperatorState::kLive), "");
  const auto put_slot = [&](std::uint64_t beat) { write_far_slot(6, beat); };
  // Put there after the join, so it is the heartbeat and not the join that has to deal with the
  // slot.
  put_slot(1);
  list.heartbeat();
  // The first beat can only note the far counter and the second finds it unchanged. A filled slot
  // alone proves nothing, since a dead operator leaves the same, so the answer stays -1, none.
  list.heartbeat();
  EXPECT_EQ(host::heartbeat::unseen_live_slot(), -1);
  put_slot(2);
  // The counter went from 1 to 2 between two beats with no lock to be seen, so someone is alive in
  // slot 6.
  list.heartbeat();
  EXPECT_EQ(host::heartbeat::unseen_live_slot(), 6);
  // stored_slot() gives what the file says whatever the locks show, so a warning can still name
  // the operator; name_of_slot() answers only for operators whose lock is seen.
  ASSERT_TRUE(list.stored_slot(6));
  EXPECT_EQ(list.stored_slot(6)->name, "far");
  EXPECT_EQ(list.name_of_slot(6), "");  // not among the operators in, as this one sees them
  list.leave();
  EXPECT_EQ(host::heartbeat::unseen_live_slot(), -1);
}

TEST_F(OperatorListTest, TheNameComesFromGuildOperatorElseTheLogin) {
  ::setenv("GUILD_OPERATOR", "Mary Smith-Jones of the hall", 1);
  // Cut to the 16 characters a slot has room for: "Mary Smith-Jones" is exactly 16.
  EXPECT_EQ(operator_name(), "Mary Smith-Jones");
  ::setenv("GUILD_OPERATOR", "../../etc\n", 1);
  // Only the control character is replaced; dots and slashes stay as they are.
  EXPECT_EQ(operator_name(), "../../etc?");
  ::unsetenv("GUILD_OPERATOR");
  // The login differs from machine to machine, so the test can only ask that some name is found.
  EXPECT_FALSE(operator_name().empty());
}

}  // namespace
}  // namespace guild::files
