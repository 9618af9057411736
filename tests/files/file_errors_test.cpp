// Which file failures only set the code and which halt, and the context each halt names.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "record_test_support.h"

namespace guild::files::recordtest {
namespace {

using app::GUILD;
using app::ORGANZTN;

// Runs `body` and returns what its halt carried; fails the test when it does not halt.
Halted halt_of(const std::function<void()>& body) {
  // Only Halted is caught, so another kind of exception passes on to the test framework. The copy
  // handed back lets the caller check code and context after the operation has been unwound.
  try {
    body();
  } catch (const Halted& h) {
    return h;
  }
  // ADD_FAILURE records the failure without leaving the function, so an empty Halted still has to
  // be returned.
  ADD_FAILURE() << "no halt";
  return Halted{};
}

class FileErrors : public RecordFiles {};

TEST_F(FileErrors, ReturnedCodesOfOpenLeaveTheFileClosed) {
  create_both();
  add_member("SMITH");
  close_all_files();
  struct Case {
    const char* name;
    std::function<void()> damage;
    int code;
  };
  // These two images undo the damage after each case. The data file is saved inside the loop
  // instead.
  const Bytes k03 = read_bytes(path("GUILD.K03"));
  const Bytes mem = read_bytes(path("GUILD.MEM"));
  const Case cases[] = {
      {"missing key file", [&] { std::filesystem::remove(path("GUILD.K03")); }, 46},
      {"short key file header", [&] { write_bytes(path("GUILD.K03"), Bytes(20, 0)); }, 38},
      {"key file of another key length",
       [&] {
         Bytes b = k03;
         b[31] = 30;  // entry size
         write_bytes(path("GUILD.K03"), b);
       },
       27},
      {"missing memo file", [&] { std::filesystem::remove(path("GUILD.MEM")); }, 2},
      {"memo file with another signature",
       [&] {
         Bytes b = mem;
         b[0] = 0;
         write_bytes(path("GUILD.MEM"), b);
       },
       60},
      {"file marked not to be opened",
       [&] {
         Bytes b = read_bytes(path("GUILD.DAT"));
         // The OR sets this one bit and keeps the other bits of the byte.
         b[2] |= 0x10;
         write_bytes(path("GUILD.DAT"), b);
       },
       27},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes dat = read_bytes(path("GUILD.DAT"));
    c.damage();
    EXPECT_EQ(open(GUILD()), c.code);
    EXPECT_EQ(error_code(), c.code);
    // A refused open must also leave no trace in the file's state: no open name and no current
    // record pointer.
    EXPECT_EQ(open_name(GUILD()), "");
    EXPECT_EQ(pointer(GUILD()), 0);
    // Nothing stays open or locked: another program could open every file.
    EXPECT_EQ(in_child([&] {
                // The child opens the file anew, so a lock still held by the parent would refuse
                // it and give a status other than 0.
                host::File f;
                return f.open(path("GUILD.DAT"), host::Access::kReadWrite);
              }),
              0);
    // All three files are put back whichever one was damaged, since the next case expects a sound
    // set.
    write_bytes(path("GUILD.K03"), k03);
    write_bytes(path("GUILD.MEM"), mem);
    write_bytes(path("GUILD.DAT"), dat);
  }
  // With the files restored the same declaration opens at once, so the failed openings left
  // nothing behind that blocks a later one.
  EXPECT_EQ(open(GUILD()), 0);
  expect_sound(GUILD());
}

TEST_F(FileErrors, ImplicitOpeningsHaltWithTheOpensCodeAndTheFileName) {
  struct Case {
    const char* name;
    std::function<void()> operation;
  };
  // Nothing has been created yet, so each of these operations has to open ORGANZTN itself and
  // finds no data file.
  const Case cases[] = {
      {"GET", [] { get(ORGANZTN(), 1); }},
      {"GET by key", [] { get(ORGANZTN(), org_key()); }},
      {"SET", [] { set(org_key()); }},
      {"SET by value", [] { set(org_key(), org_key()); }},
      {"SET of the file", [] { set(ORGANZTN()); }},
      {"ADD", [] { add(ORGANZTN()); }},
      {"DUPLICATE", [] { duplicate(org_key()); }},
      {"CACHE", [] { cache(org_key(), 0.25); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Halted h = halt_of(c.operation);
    EXPECT_EQ(h.code, kFileNotFound);
    EXPECT_EQ(h.context, path("ORGANZTN.DAT"));
  }
  // With its key file missing the implicit opening halts with 46.
  ASSERT_EQ(create(ORGANZTN()), 0);
  // The files must be closed before the key file goes, or the SET below would find them open and
  // not open them again.
  close_all_files();
  std::filesystem::remove(path("ORGANZTN.K01"));
  Halted h = halt_of([] { set(org_key()); });
  EXPECT_EQ(h.code, kKeyFileMustBeRebuilt);
  EXPECT_EQ(h.context, path("ORGANZTN.DAT"));
}

TEST_F(FileErrors, OperationsOnAClosedFileOnlySetTheirCodes) {
  next(ORGANZTN());
  EXPECT_EQ(error_code(), kRecordNotAvailable);
  previous(ORGANZTN());
  EXPECT_EQ(error_code(), kRecordNotAvailable);
  put(ORGANZTN());
  EXPECT_EQ(error_code(), kRecordNotAvailable);
  erase(ORGANZTN());
  EXPECT_EQ(error_code(), kRecordNotAvailable);
  EXPECT_EQ(close(ORGANZTN()), kFileNotOpen);
  // SKIP differs from the operations above: the code is 0 after it, although ERASE had left
  // kRecordNotAvailable.
  skip(ORGANZTN(), 2);
  EXPECT_EQ(error_code(), 0);
}

TEST_F(FileErrors, RefusedExtensionHaltsInOpenAndIsReturnedByCreate) {
  // A copy is changed, so the shared ORGANZTN declaration keeps its name for the other tests.
  FileDecl decl = ORGANZTN();
  decl.name = "ORGANZTN.MEM";
  Halted h = halt_of([&] { open(decl); });
  EXPECT_EQ(h.code, kInvalidFileExtension);
  EXPECT_EQ(h.context, "ERROR IN OPEN");
  EXPECT_EQ(create(decl), kInvalidFileExtension);
  // A blank in the name is milder than the refused extension: here OPEN returns its code too
  // instead of halting.
  decl.name = "ORGAN ZTN";
  EXPECT_EQ(open(decl), kInvalidFilename);
  EXPECT_EQ(create(decl), kInvalidFilename);
}

TEST_F(FileErrors, NextThroughAClosedKeyFileHalts) {
  create_both();
  add_orgs({"A", "B"});
  set(org_key());
  // Only the key file is closed; the data file stays open. SET chose key order before, so NEXT and
  // PREVIOUS now need the closed file.
  state_of(ORGANZTN()).keys[0]->close();
  Halted h = halt_of([] { next(ORGANZTN()); });
  EXPECT_EQ(h.code, kFileNotOpen);
  EXPECT_EQ(h.context, "ERROR IN NEXT");
  h = halt_of([] { previous(ORGANZTN()); });
  EXPECT_EQ(h.code, kFileNotOpen);
  EXPECT_EQ(h.context, "ERROR IN PREVIOUS");
}

TEST_F(FileErrors, AKeyOfAnotherFileHaltsWith47) {
  create_both();
  Halted h = halt_of([] { get(ORGANZTN(), key_of(GUILD(), "GLD:BY_NAME")); });
  EXPECT_EQ(h.code, kInvalidRecordDeclaration);
  h = halt_of([] { key_of(ORGANZTN(), "GLD:BY_NAME"); });
  EXPECT_EQ(h.code, kInvalidRecordDeclaration);
  // A Key built by hand skips the lookup in key_of, so SET itself has to refuse an index the file
  // has no key for.
  h = halt_of([] { set(Key{&ORGANZTN(), 3}); });
  EXPECT_EQ(h.code, kInvalidRecordDeclaration);
  // Labels are found in either case. Indexes start at 0: GLD:BY_CLUB gives 1, and its entries are
  // in GUILD.K02.
  EXPECT_EQ(key_of(GUILD(), "gld:by_club").index, 1);
  EXPECT_EQ(key_of(GUILD(), app::GLD_BY_BIRTH()).index, 5);
}

int g_fail_path_errno = 0;
std::string g_fail_path;
// A result of 0 lets the operation go on. Only writes to the one chosen path get the error number;
// reads, syncs and other files are untouched.
int fail_writes_to(host::FileOp op, const std::string& p) {
  return op == host::FileOp::kWrite && p == g_fail_path ? g_fail_path_errno : 0;
}

TEST_F(FileErrors, AWriteFailureOnAKeyFileHaltsNamingIt) {
  create_both();
  add_member("SMITH", "", "ROTARY");
  get(GUILD(), 1);
  // The club goes from ROTARY to LIONS, so PUT has to change the club key and with it write
  // GUILD.K02.
  fill(app::guild_record().club, sizeof app::guild_record().club, "LIONS");
  g_fail_path = path("GUILD.K02");
  g_fail_path_errno = EIO;
  // The hook is set only after the record was added and read, so that the failure can strike
  // nothing but the PUT.
  host::set_fault_hook(&fail_writes_to);
  Halted h = halt_of([] { put(GUILD()); });
  host::set_fault_hook(nullptr);
  EXPECT_EQ(h.code, 14);
  // EIO becomes 14, and a failed write adds that number to the file name in the context.
  EXPECT_EQ(h.context, path("GUILD.K02") + " :14");
}

TEST_F(FileErrors, AMissingKeyEntryAtDeleteHaltsWith46) {
  create_both();
  add_orgs({"A", "B"});
  close_all_files();
  // A key file that lost its entries: the data file no longer matches it.
  KeyFile fresh;
  fresh.declare(ORGANZTN(), 0, path("ORGANZTN.DAT"));
  ASSERT_EQ(fresh.create(), 0);
  // Opening succeeds because the new key file is well formed in itself. The lost entries show only
  // when ERASE looks for the one of record 2.
  ASSERT_EQ(open(ORGANZTN()), 0);
  get(ORGANZTN(), 2);
  Halted h = halt_of([] { erase(ORGANZTN()); });
  EXPECT_EQ(h.code, kKeyFileMustBeRebuilt);
  EXPECT_EQ(h.context, path("ORGANZTN.K01"));
}

TEST_F(FileErrors, ADamagedDataFileHaltsWith36NamingIt) {
  create_both();
  close_all_files();
  Bytes b = read_bytes(path("ORGANZTN.DAT"));
  // Unlike a damaged key or memo file, whose code OPEN returns, a data file with a wrong first
  // byte halts even an explicit OPEN.
  b[0] = 'X';
  write_bytes(path("ORGANZTN.DAT"), b);
  Halted h = halt_of([] { open(ORGANZTN()); });
  EXPECT_EQ(h.code, kInvalidDataFile);
  EXPECT_EQ(h.context, path("ORGANZTN.DAT"));
  EXPECT_EQ(open_name(ORGANZTN()), "");
}

TEST_F(FileErrors, AKeyEntryBeyondTheRecordsHaltsWhenRead) {
  // The record count says one record: the key's entry for record 2 points past it. Each way
  // of reading it halts with 38 naming the key file, notes the damage in the log, and the
  // next open asks for the rebuild.
  const std::vector<std::pair<const char*, std::function<void()>>> reads = {
      {"GET by key",
       [] {
         // The key value B leads to the entry of record 2, the one past the count.
         org("B");
         get(ORGANZTN(), org_key());
       }},
      {"NEXT in key order",
       [] {
         set(org_key());
         // The first NEXT reads A, record 1, without trouble; the second reaches the entry of
         // record 2 and halts.
         next(ORGANZTN());
         next(ORGANZTN());
       }},
      {"PREVIOUS from the end",
       [] {
         set(org_key());
         // After SET of the key, PREVIOUS starts at the high end, so B is the first entry it
         // meets.
         previous(ORGANZTN());
       }},
  };
  for (const auto& [what, read] : reads) {
    SCOPED_TRACE(what);
    close_all_files();
    // Each round starts from nothing. A log left from the round before would describe files that
    // no longer exist; removing a missing file is no error.
    std::filesystem::remove(path("ORGANZTN.WAL"));
    std::filesystem::remove(path("ORGANZTN.DAT"));
    std::filesystem::remove(path("ORGANZTN.K01"));
    ASSERT_EQ(create(ORGANZTN()), 0);
    add_orgs({"A", "B"});
    close_all_files();
    Bytes b = read_bytes(path("ORGANZTN.DAT"));
    b[5] = 1;
    b[25] = 1;
    write_bytes(path("ORGANZTN.DAT"), b);
    // The open does not notice the mismatch; it comes out only when an entry is followed to its
    // record.
    ASSERT_EQ(open(ORGANZTN()), 0);
    try {
      read();
      ADD_FAILURE() << "no halt";
    } catch (const Halted& h) {
      EXPECT_EQ(h.code, kInvalidKeyFile);
      EXPECT_EQ(h.context, path("ORGANZTN.K01"));
    }
    // The damage is noted in the log, which the close keeps for the next start.
    close_all_files();
    EXPECT_TRUE(read_log(path("ORGANZTN.WAL")).rebuild_needed);
    EXPECT_EQ(open(ORGANZTN()), kKeyFileMustBeRebuilt);
    // BUILD makes the keys from the records the data file still counts and clears the note, so key
    // order below gives A and then ends.
    EXPECT_EQ(build(ORGANZTN()), 0);
    EXPECT_FALSE(read_log(path("ORGANZTN.WAL")).rebuild_needed);
    set(org_key());
    next(ORGANZTN());
    EXPECT_EQ(org_name(), "A");
    next(ORGANZTN());
    EXPECT_EQ(error_code(), kRecordNotAvailable);
  }
}

TEST_F(FileErrors, AReadOnlyDataFileOpensWith67AndRefusesChanges) {
  create_both();
  add_member("SMITH");
  close_all_files();
  // Mode 0755 lets other users enter the folder, and 0444 below takes write permission from each
  // file.
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  for (const char* name : {"GUILD.DAT", "GUILD.MEM", "GUILD.K01", "GUILD.K02", "GUILD.K03",
                           "GUILD.K04", "GUILD.K05", "GUILD.K06"}) {
    ASSERT_EQ(chmod(path(name).c_str(), 0444), 0);
  }
  // The exit status tells which step failed, 1 to 6. It is 0 only when PUT halts with access
  // denied and the context ends in \" :5\".
  const int status = in_child(
      [] {
        // This code is a notice, not a refusal: the file is open and the reads below work.
        if (open(GUILD()) != kFileOpenedReadOnly) return 1;
        if (error_text() != "FILE OPENED READ-ONLY") return 2;
        get(GUILD(), 1);
        if (error_code() != 0 || member_last() != "SMITH") return 3;
        set(key_of(GUILD(), "GLD:BY_NAME"));
        next(GUILD());
        if (error_code() != 0) return 4;
        try {
          put(GUILD());
        } catch (const Halted& h) {
          return h.code == kAccessDenied && h.context == open_name(GUILD()) + " :5" ? 0 : 5;
        }
        return 6;
      },
      true);
  EXPECT_EQ(status, 0);
}

TEST_F(FileErrors, ASecondProgramOnTheSameFilesIsRefused) {
  create_both();
  add_org("ROTARY");
  const Bytes before = read_bytes(path("ORGANZTN.DAT"));
  const int status = in_child([] {
    close_all_files();  // forget the parent's descriptors without giving up its locks
    return open(ORGANZTN());
  });
  // The code OPEN returned in the child comes back as its exit status; 32 is the sharing refusal.
  EXPECT_EQ(status, 32);
  EXPECT_EQ(read_bytes(path("ORGANZTN.DAT")), before);
  // The parent can still add records, so the refused opening did not disturb the program that
  // holds the files.
  add_org("LIONS");
  expect_sound(ORGANZTN());
}

}  // namespace
}  // namespace guild::files::recordtest
