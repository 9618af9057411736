// Memory tables: order of appends and inserts, get and put through the row buffer, the
// current entry that remove needs, errors 30, 31 and 8, and the bytes an entry holds.
#include "screen/memory_table.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "runtime/values.h"

namespace guild::screen {
namespace {

// A row buffer of a name (STRING(6)) and a record number (LONG).
struct Row {
  // name_var and record_var are built from the addresses of these arrays, so the arrays are
  // declared first and must live as long as the two variables do.
  std::array<std::uint8_t, 6> name{};
  std::array<std::uint8_t, 4> record{};
  Var name_var = Var::string(name.data(), 6);
  Var record_var = Var::long_(record.data());

  void set(std::string_view text, std::int32_t number) {
    assign(name_var, Value::of_text(text));
    assign(record_var, Value::of(number));
  }
  // The stored name is padded with blanks to six bytes; clip takes them off, so "A" compares equal
  // to "A" and not to "A     ".
  std::string text() const { return clip(load(name_var).text); }
  std::int32_t number() const { return to_long(load(record_var)); }
};

class MemoryTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The error code is shared state outside the table, so a value left by an earlier test would
    // upset the checks for 0.
    set_error_code(0);
    limit_ = MemoryTable::memory_limit();
  }
  // The limit is static and applies to every table. Restoring it here also covers a test that an
  // ASSERT ended early, which would otherwise leave later tests short of memory.
  void TearDown() override { MemoryTable::set_memory_limit(limit_); }

  // The names of all entries in order (read through get, so the buffer is overwritten).
  std::vector<std::string> names() {
    std::vector<std::string> out;
    // Each get moves the current entry, so afterwards the last entry is current, and on a table
    // with entries the error code is that of the last get. Tests therefore check current() and
    // error_code() before they call names().
    for (int i = 1; i <= table_.count(); ++i) {
      table_.get(i);
      out.push_back(row_.text());
    }
    return out;
  }
  void add(std::string_view text, std::int32_t number) {
    row_.set(text, number);
    table_.append();
  }

  Row row_;
  // The table works through the variables of row_, so row_ has to be declared before it: it is
  // built first and destroyed last.
  MemoryTable table_{row_.name_var, row_.record_var};
  std::size_t limit_ = 0;
};

TEST_F(MemoryTableTest, AppendKeepsOrderAndMakesTheNewEntryCurrent) {
  EXPECT_EQ(table_.count(), 0);
  EXPECT_EQ(table_.current(), 0);
  add("ADAMS", 7);
  add("BAKER", 3);
  add("CLARK", 9);
  EXPECT_EQ(error_code(), 0);
  EXPECT_EQ(table_.count(), 3);
  EXPECT_EQ(table_.current(), 3);
  EXPECT_EQ(names(), (std::vector<std::string>{"ADAMS", "BAKER", "CLARK"}));
  table_.get(2);
  EXPECT_EQ(row_.number(), 3);
}

TEST_F(MemoryTableTest, InsertPositions) {
  struct Case {
    int position;
    std::vector<std::string> expected;
    int current;
  };
  // Positions 1 to 3 put the new entry in front of the one that held that place, so 2 gives A,
  // NEW, B, C. Zero, negative positions and positions past the last entry all append, which makes
  // entry 4 current.
  const Case cases[] = {
      {1, {"NEW", "A", "B", "C"}, 1},  {2, {"A", "NEW", "B", "C"}, 2},
      {3, {"A", "B", "NEW", "C"}, 3},  {0, {"A", "B", "C", "NEW"}, 4},
      {-5, {"A", "B", "C", "NEW"}, 4}, {4, {"A", "B", "C", "NEW"}, 4},
      {99, {"A", "B", "C", "NEW"}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    table_.free();
    add("A", 1);
    add("B", 2);
    add("C", 3);
    row_.set("NEW", 4);
    table_.insert(c.position);
    EXPECT_EQ(error_code(), 0);
    EXPECT_EQ(table_.current(), c.current);
    EXPECT_EQ(names(), c.expected);
  }
}

TEST_F(MemoryTableTest, GetOutsideTheTableLeavesTheBufferAndNoCurrentEntry) {
  add("A", 1);
  add("B", 2);
  // With two entries the valid positions are 1 and 2; 3 is the first one past the end.
  for (int position : {0, -1, 3, 1000}) {
    SCOPED_TRACE(position);
    // A good get first makes entry 1 current, so the 0 seen below comes from the failed get and
    // was not there already.
    table_.get(1);
    ASSERT_EQ(table_.current(), 1);
    row_.set("KEEP", 42);
    table_.get(position);
    EXPECT_EQ(error_code(), kEntryNotFound);
    EXPECT_EQ(error_text(), "ENTRY NOT FOUND");
    EXPECT_EQ(row_.text(), "KEEP");
    EXPECT_EQ(row_.number(), 42);
    EXPECT_EQ(table_.current(), 0);
    // The remove that follows such a get changes nothing.
    table_.remove();
    EXPECT_EQ(error_code(), kEntryNotAvailable);
    EXPECT_EQ(error_text(), "ENTRY NOT AVAILABLE");
    EXPECT_EQ(table_.count(), 2);
  }
}

TEST_F(MemoryTableTest, RemoveTakesTheCurrentEntryOnlyOnce) {
  add("A", 1);
  add("B", 2);
  add("C", 3);
  table_.get(2);
  table_.remove();
  EXPECT_EQ(error_code(), 0);
  EXPECT_EQ(table_.current(), 0);
  EXPECT_EQ(names(), (std::vector<std::string>{"A", "C"}));
  // A is entry 1 and goes with the first remove. C then moves up to position 1 but does not become
  // current, so the second remove fails.
  table_.get(1);
  table_.remove();
  table_.remove();
  EXPECT_EQ(error_code(), kEntryNotAvailable);
  EXPECT_EQ(names(), (std::vector<std::string>{"C"}));
}

TEST_F(MemoryTableTest, RemoveAfterAppendOrInsertTakesTheNewEntry) {
  add("A", 1);
  add("B", 2);
  // No get is needed here: the append of B made it current.
  table_.remove();
  EXPECT_EQ(error_code(), 0);
  EXPECT_EQ(names(), (std::vector<std::string>{"A"}));
  row_.set("Z", 9);
  table_.insert(1);
  table_.remove();
  EXPECT_EQ(names(), (std::vector<std::string>{"A"}));
}

TEST_F(MemoryTableTest, NothingIsCurrentOnAnEmptyOrFreedTable) {
  table_.remove();
  EXPECT_EQ(error_code(), kEntryNotAvailable);
  table_.put();
  EXPECT_EQ(error_code(), kEntryNotAvailable);
  add("A", 1);
  table_.free();
  EXPECT_EQ(table_.count(), 0);
  EXPECT_EQ(table_.current(), 0);
  table_.remove();
  EXPECT_EQ(error_code(), kEntryNotAvailable);
}

TEST_F(MemoryTableTest, PutRewritesTheCurrentEntry) {
  add("A", 1);
  add("B", 2);
  table_.get(1);
  row_.set("ALPHA", 11);
  table_.put();
  EXPECT_EQ(error_code(), 0);
  EXPECT_EQ(table_.count(), 2);
  EXPECT_EQ(names(), (std::vector<std::string>{"ALPHA", "B"}));
  // names() left B current and its values in the buffer, so entry 1 has to be read again to check
  // its number.
  table_.get(1);
  EXPECT_EQ(row_.number(), 11);
  // After a failed get there is nothing to put to.
  table_.get(5);
  row_.set("LOST", 0);
  table_.put();
  EXPECT_EQ(error_code(), kEntryNotAvailable);
  EXPECT_EQ(names(), (std::vector<std::string>{"ALPHA", "B"}));
}

TEST_F(MemoryTableTest, SuccessClearsAnEarlierErrorCode) {
  add("A", 1);
  table_.get(9);
  ASSERT_EQ(error_code(), kEntryNotFound);
  table_.get(1);
  EXPECT_EQ(error_code(), 0);
  // Entry 1 is current from the get above, so the first remove succeeds and the second one sets
  // the error that the append then clears.
  table_.remove();
  table_.remove();
  ASSERT_EQ(error_code(), kEntryNotAvailable);
  add("B", 2);
  EXPECT_EQ(error_code(), 0);
}

// The page algorithm's trim: append, then get entry (count - rows) and remove it. With rows
// or fewer entries the get fails and nothing goes; beyond, the oldest entry goes.
TEST_F(MemoryTableTest, TrimKeepsAtMostRowsEntries) {
  const int rows = 3;
  const char* names_in[] = {"A", "B", "C", "D", "E"};
  std::vector<std::vector<std::string>> after;
  for (int i = 0; i < 5; ++i) {
    add(names_in[i], i + 1);
    // After D the count is 4, so get(1) selects A and remove drops it. After C the count is 3 and
    // get(0) fails; that also clears the current entry, without which remove would take the C just
    // appended.
    table_.get(table_.count() - rows);
    table_.remove();
    after.push_back(names());
  }
  EXPECT_EQ(after[2], (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(after[3], (std::vector<std::string>{"B", "C", "D"}));
  EXPECT_EQ(after[4], (std::vector<std::string>{"C", "D", "E"}));
}

TEST_F(MemoryTableTest, EntriesHoldTheBytesOfEveryVariableOfTheLayout) {
  // A GROUP of two fields, a SHORT and a dimensioned BYTE of three elements.
  std::array<std::uint8_t, 5> group_bytes{};
  // The members lie over the group's own bytes: the string in bytes 0 to 2, the SHORT in bytes 3
  // and 4.
  const Var members[] = {Var::string(group_bytes.data(), 3), Var::short_(group_bytes.data() + 3)};
  Var group{Type::kGroup, group_bytes.data(), 5};
  group.members = members;
  group.member_count = 2;
  std::array<std::uint8_t, 2> s{};
  std::array<std::uint8_t, 3> dims{};
  Var dim = Var::byte(dims.data());
  dim.elements = 3;
  MemoryTable table{group, Var::short_(s.data()), dim};
  // 5 bytes for the group, 2 for the SHORT and 3 for the BYTE elements; the group's members are
  // not counted a second time.
  EXPECT_EQ(table.entry_size(), 10u);

  assign(members[0], Value::of_text("AB"));
  assign(members[1], Value::of(0x1234));
  assign(Var::short_(s.data()), Value::of(-2));
  dims = {7, 8, 9};
  table.append();
  // "AB" is padded to three bytes, and the SHORTs are stored low byte first: 0x1234 as 34 12, and
  // -2, which is 0xFFFE, as FE FF.
  const std::vector<std::uint8_t> expected = {'A', 'B', ' ', 0x34, 0x12, 0xFE, 0xFF, 7, 8, 9};
  const auto bytes = table.entry_bytes(1);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), expected);

  // A get writes every byte back.
  group_bytes.fill(0);
  s.fill(0);
  dims.fill(0);
  table.get(1);
  EXPECT_EQ(clip(load(members[0]).text), "AB");
  EXPECT_EQ(to_long(load(members[1])), 0x1234);
  EXPECT_EQ(to_long(load(Var::short_(s.data()))), -2);
  EXPECT_EQ(dims, (std::array<std::uint8_t, 3>{7, 8, 9}));
}

TEST_F(MemoryTableTest, EntriesAreCopiesNotViewsOfTheBuffer) {
  add("A", 1);
  row_.set("CHANGED", 5);
  table_.get(1);
  EXPECT_EQ(row_.text(), "A");
  EXPECT_EQ(row_.number(), 1);
}

TEST_F(MemoryTableTest, RunningOutOfMemoryGivesEightAndKeepsTheTable) {
  const std::size_t base = MemoryTable::memory_in_use();
  // The limit is set relative to what is in use already. An entry here takes 6 + 4 = 10 bytes, so
  // there is room for 20 more: A and B fit, C does not.
  MemoryTable::set_memory_limit(base + 2 * table_.entry_size());
  add("A", 1);
  add("B", 2);
  ASSERT_EQ(error_code(), 0);
  add("C", 3);
  EXPECT_EQ(error_code(), kInsufficientMemory);
  EXPECT_EQ(table_.count(), 2);
  EXPECT_EQ(table_.current(), 2);  // still B, the last entry stored
  row_.set("D", 4);
  table_.insert(1);
  EXPECT_EQ(error_code(), kInsufficientMemory);
  EXPECT_EQ(names(), (std::vector<std::string>{"A", "B"}));

  // Removing one entry makes room for one more; freeing returns all of it.
  table_.get(1);
  table_.remove();
  add("E", 5);
  EXPECT_EQ(error_code(), 0);
  EXPECT_EQ(names(), (std::vector<std::string>{"B", "E"}));
  table_.free();
  EXPECT_EQ(MemoryTable::memory_in_use(), base);
}

TEST_F(MemoryTableTest, MemoryIsSharedByAllTablesAndReturnedOnDestruction) {
  const std::size_t base = MemoryTable::memory_in_use();
  {
    Row other;
    MemoryTable second{other.name_var, other.record_var};
    // Room for three entries across both tables: one goes to table_ and two to second, so the next
    // append to table_ is refused although it holds only one entry itself.
    MemoryTable::set_memory_limit(base + 3 * table_.entry_size());
    add("A", 1);
    other.set("X", 1);
    second.append();
    second.append();
    EXPECT_EQ(error_code(), 0);
    EXPECT_EQ(MemoryTable::memory_in_use(), base + 3 * table_.entry_size());
    add("B", 2);
    EXPECT_EQ(error_code(), kInsufficientMemory);
  }
  // The end of the block destroyed second and gave back its two entries. The limit still stands at
  // three entries, so B now fits.
  EXPECT_EQ(MemoryTable::memory_in_use(), base + table_.entry_size());
  add("B", 2);
  EXPECT_EQ(error_code(), 0);
}

}  // namespace
}  // namespace guild::screen
