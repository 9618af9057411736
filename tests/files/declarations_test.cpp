// The member and organization file declarations: the bytes a new file gets, the layout of
// the record buffers and the views on them.
#include <cstddef>

#include "app/file_declarations.h"
#include "data_test_support.h"
#include "files/data_file.h"
#include "runtime/values.h"

namespace guild::files::datatest {
namespace {

// Checks two compiled-in file declarations, one for members and one for organizations, against
// hand-written literals. Bytes expected on disk are built up by small append helpers and compared
// with what create_data_file writes under a fixed clock, so even the time and date stamps are
// predictable. Other tests compare the derived header values, the key lists and the typed views
// with the global record and memo buffers, then open new files, including one under the wrong
// declaration. Because those buffers are shared by the whole process, the fixture blanks them
// before and after each test.
class Declarations : public DataFolder {
 protected:
  // Other tests share the global record buffers: start from blank ones.
  void SetUp() override {
    DataFolder::SetUp();
    app::clear_guild_record();
    app::clear_organztn_record();
  }
  // The buffers are blanked here as well, since some tests leave text in them and a later fixture
  // in the same process may read them.
  void TearDown() override {
    app::clear_guild_record();
    app::clear_organztn_record();
    DataFolder::TearDown();
  }
};

// Must name the same day as test_time(), because the expected header carries this number as its
// date stamp. The arguments go month, day, year, unlike the year-first order of LocalTime.
std::uint32_t test_date_number() {
  return static_cast<std::uint32_t>(date_number(3, 14, 1991));
}

// The fixed header of a new, empty file, field by field as laid out on disk.
Bytes expected_header(std::uint16_t attributes, std::uint8_t keys, std::uint16_t fields,
                      std::uint16_t record_length, std::uint32_t data_offset,
                      const std::string& prefix, std::uint16_t memo_length) {
  // The fields appended below add up to 85 bytes, which is where the field descriptors start.
  // Changing the width of any one of them shifts everything after it.
  Bytes b;
  // put_le16 stores the low byte first, so the file begins with the bytes 43h 33h.
  put_le16(b, 0x3343);
  put_le16(b, attributes);
  b.push_back(keys);
  put_le32(b, 0);  // record count
  put_le32(b, 0);  // deleted count
  put_le16(b, fields);
  put_le16(b, 0);  // pictures
  put_le16(b, 0);  // arrays
  put_le16(b, record_length);
  // Data starts right after the descriptors: 85 + 567 = 652 for the member file and 85 + 52 = 137
  // for the organization file.
  put_le32(b, data_offset);
  put_le32(b, 0);  // last live
  put_le32(b, 0);  // first live
  put_le32(b, 0);  // first free
  put_text(b, "RECORD", 12);
  put_text(b, "MEMO", 12);
  put_text(b, prefix, 3);
  put_text(b, "", 3);
  put_le16(b, memo_length);
  put_le16(b, 0);  // memo width
  put_le32(b, 0);  // lock word
  // Works out to 3600000 + 120000 + 3000 + 45 + 1 = 3723046; it matches only while the fixture's
  // fixed clock is in force.
  put_le32(b, kTestTimeNumber);
  put_le32(b, test_date_number());
  put_le16(b, 0);  // checksum
  return b;
}

// One expected field descriptor. The offset counts from the start of the record's field data, and
// the name is blank-padded to 16 characters when written.
struct FieldRow {
  std::uint8_t type;
  const char* name;
  std::uint16_t offset;
  std::uint16_t length;
  std::uint8_t digits;
};

// Appends 27 bytes per field: type 1, name 16, offset 2, length 2, digits 1, places 1 and two zero
// words.
void put_field(Bytes& b, const FieldRow& f) {
  b.push_back(f.type);
  put_text(b, f.name, 16);
  put_le16(b, f.offset);
  put_le16(b, f.length);
  b.push_back(f.digits);
  b.push_back(0);  // places
  put_le16(b, 0);
  put_le16(b, 0);
}

// One part of a key. The field number counts from 1 in declaration order, and offset and length
// repeat those of that field.
struct ComponentRow {
  std::uint8_t type;
  std::uint16_t field;
  std::uint16_t offset;
  std::uint8_t length;
};

// Appends 19 bytes for the key itself plus 6 for each component, so a three-part key takes 37
// bytes. The length passed in is the sum of the component lengths; it is written as given, not
// computed here.
void put_key(Bytes& b, const char* name, std::uint8_t flags, std::uint8_t length,
             std::initializer_list<ComponentRow> components) {
  b.push_back(static_cast<std::uint8_t>(components.size()));
  put_text(b, name, 16);
  b.push_back(flags);
  b.push_back(length);
  for (const ComponentRow& c : components) {
    b.push_back(c.type);
    put_le16(b, c.field);
    put_le16(b, c.offset);
    b.push_back(c.length);
  }
}

// The fields lie end to end: each offset is the previous offset plus the previous length, and the
// last one ends at 153 + 15 = 168. Type 3 is a string, 8 a decimal and 1 a long, as the view types
// in RecordBuffersMatchTheFieldOffsets show.
const FieldRow kMemberFields[] = {
    {3, "GLD:LAST", 0, 20, 0},       {3, "GLD:FIRST", 20, 20, 0},
    {3, "GLD:FIRST_INTL", 40, 1, 0}, {3, "GLD:M", 41, 1, 0},
    {3, "GLD:CLUB", 42, 25, 0},      {3, "GLD:POSITION", 67, 15, 0},
    {3, "GLD:ADDRESS1", 82, 20, 0},  {3, "GLD:CITY", 102, 20, 0},
    {3, "GLD:ZIP", 122, 10, 0},      {3, "GLD:STATE", 132, 2, 0},
    {8, "GLD:HOMEPHON", 134, 6, 11}, {8, "GLD:WORKPHON", 140, 6, 11},
    {1, "GLD:HIRED", 146, 4, 0},     {8, "GLD:BIRTH", 150, 3, 5},
    {3, "GLD:SPOUSE", 153, 15, 0},
};

// All the fields come first, then the keys in declaration order. That makes 15 * 27 = 405 bytes of
// fields and 6 * 19 + 8 * 6 = 162 bytes of keys, 567 in total.
Bytes expected_member_descriptors() {
  Bytes b;
  for (const FieldRow& f : kMemberFields) put_field(b, f);
  // Joins fields 1, 2 and 4, skipping field 3, so the component offsets jump from 20 to 41; the
  // length is 20 + 20 + 1 = 41.
  put_key(b, "GLD:BY_NAME", 0x30, 41, {{3, 1, 0, 20}, {3, 2, 20, 20}, {3, 4, 41, 1}});
  put_key(b, "GLD:BY_CLUB", 0x30, 25, {{3, 5, 42, 25}});
  put_key(b, "GLD:BY_POSITION", 0x30, 15, {{3, 6, 67, 15}});
  put_key(b, "GLD:ZIPKEY", 0x30, 10, {{3, 9, 122, 10}});
  put_key(b, "GLD:BY_HIRED", 0x30, 4, {{1, 13, 146, 4}});
  put_key(b, "GLD:BY_BIRTH", 0x70, 3, {{8, 14, 150, 3}});
  return b;
}

TEST_F(Declarations, NewMemberFileByteForByte) {
  ASSERT_EQ(create_data_file(app::GUILD(), path("GUILD.DAT")), 0);
  Bytes file = read_all(path("GUILD.DAT"));
  // Has to stop the test on a mismatch, because the slices below step 85 bytes into the vector and
  // would run past the end of a shorter file.
  ASSERT_EQ(file.size(), 652u);
  Bytes header(file.begin(), file.begin() + 85);
  EXPECT_EQ(header, expected_header(0xA8, 6, 15, 173, 652, "GLD", 210));
  Bytes descriptors(file.begin() + 85, file.end());
  EXPECT_EQ(descriptors.size(), 567u);
  EXPECT_EQ(descriptors, expected_member_descriptors());
  // The memo file: signature 334Dh and an empty free chain.
  EXPECT_EQ(read_all(path("GUILD.MEM")), (Bytes{0x4D, 0x33, 0, 0, 0, 0}));
}

TEST_F(Declarations, NewOrganizationFileByteForByte) {
  ASSERT_EQ(create_data_file(app::ORGANZTN(), path("ORGANZTN.DAT")), 0);
  // Header, field and key are appended to a single buffer here, since one field and one key with
  // one part add only 27 + 19 + 6 = 52 bytes.
  Bytes expected = expected_header(0xA0, 1, 1, 30, 137, "ORG", 0);
  put_field(expected, {3, "ORG:ORGANIZATION", 0, 25, 0});
  put_key(expected, "ORG:BY_ORGANZTN", 0x20, 25, {{3, 1, 0, 25}});
  ASSERT_EQ(expected.size(), 137u);
  EXPECT_EQ(read_all(path("ORGANZTN.DAT")), expected);
  // This declaration has no memo, so creating the data file must not leave a memo file beside it.
  EXPECT_FALSE(host::file_exists(path("ORGANZTN.MEM")));
}

TEST_F(Declarations, HeaderValuesThatFollowFromTheDeclarations) {
  struct Row {
    const FileDecl* decl;
    std::uint16_t attributes;
    std::uint8_t keys;
    std::uint16_t fields;
    std::uint16_t record_length;
    std::size_t descriptor_bytes;
    std::uint32_t data_offset;
    std::uint16_t memo_length;
  };
  const Row rows[] = {
      {&app::GUILD(), 0xA8, 6, 15, 173, 567, 652, 210},
      {&app::ORGANZTN(), 0xA0, 1, 1, 30, 52, 137, 0},
  };
  for (const Row& r : rows) {
    // The header is computed from the declaration alone, with no file written, so a failure here
    // points at the derivation rather than at the disk output. The record length exceeds the field
    // bytes by five in both rows: 168 + 5 = 173 and 25 + 5 = 30.
    Header h = new_header(*r.decl);
    EXPECT_EQ(h.attributes, r.attributes) << r.decl->label;
    EXPECT_EQ(h.key_count, r.keys) << r.decl->label;
    EXPECT_EQ(h.field_count, r.fields) << r.decl->label;
    EXPECT_EQ(h.record_length, r.record_length) << r.decl->label;
    EXPECT_EQ(encode_descriptors(*r.decl).size(), r.descriptor_bytes) << r.decl->label;
    EXPECT_EQ(h.data_offset, r.data_offset) << r.decl->label;
    EXPECT_EQ(h.memo_length, r.memo_length) << r.decl->label;
    EXPECT_EQ(h.memo_width, 0) << r.decl->label;
  }
}

TEST_F(Declarations, KeysInDeclarationOrderWithTheirLengthsAndFlags) {
  struct Row {
    const FileDecl* decl;
    const KeyDecl* key;
    int number;
    const char* name;
    std::uint16_t length;
    std::uint8_t flags;
  };
  const Row rows[] = {
      {&app::GUILD(), &app::GLD_BY_NAME(), app::kGldByName, "GLD:BY_NAME", 41, 0x30},
      {&app::GUILD(), &app::GLD_BY_CLUB(), app::kGldByClub, "GLD:BY_CLUB", 25, 0x30},
      {&app::GUILD(), &app::GLD_BY_POSITION(), app::kGldByPosition, "GLD:BY_POSITION", 15, 0x30},
      {&app::GUILD(), &app::GLD_ZIPKEY(), app::kGldZipKey, "GLD:ZIPKEY", 10, 0x30},
      {&app::GUILD(), &app::GLD_BY_HIRED(), app::kGldByHired, "GLD:BY_HIRED", 4, 0x30},
      {&app::GUILD(), &app::GLD_BY_BIRTH(), app::kGldByBirth, "GLD:BY_BIRTH", 3, 0x70},
      {&app::ORGANZTN(), &app::ORG_BY_ORGANZTN(), app::kOrgByOrganztn, "ORG:BY_ORGANZTN", 25, 0x20},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.key->name, r.name);
    // Key numbers count from 1, hence the minus one. Comparing addresses proves that the accessor
    // returns the key held inside the declaration and not an equal copy.
    EXPECT_EQ(&r.decl->keys[static_cast<std::size_t>(r.number) - 1], r.key) << r.name;
    EXPECT_EQ(declared_key_length(*r.decl, *r.key), r.length) << r.name;
    EXPECT_EQ(r.key->flags, r.flags) << r.name;
  }
}

TEST_F(Declarations, RecordBuffersMatchTheFieldOffsets) {
  FileDecl& g = app::GUILD();
  ASSERT_EQ(g.record, reinterpret_cast<std::uint8_t*>(&app::guild_record()));
  ASSERT_EQ(g.memo, app::guild_memo());
  EXPECT_EQ(g.record_size, 168);
  EXPECT_EQ(g.memo_size, 210);
  struct Row {
    Var var;
    std::size_t offset;
    std::uint16_t size;
    Type type;
  };
  // Offsets come from the compiler's layout of GuildRecord, so padding would show up: the hired
  // field sits at 146, not a multiple of four, and a naturally aligned four-byte member would move
  // to 148.
  const Row rows[] = {
      {app::GLD_LAST(), offsetof(app::GuildRecord, last), 20, Type::kString},
      {app::GLD_FIRST(), offsetof(app::GuildRecord, first), 20, Type::kString},
      {app::GLD_FIRST_INTL(), offsetof(app::GuildRecord, first_intl), 1, Type::kString},
      {app::GLD_M(), offsetof(app::GuildRecord, m), 1, Type::kString},
      {app::GLD_CLUB(), offsetof(app::GuildRecord, club), 25, Type::kString},
      {app::GLD_POSITION(), offsetof(app::GuildRecord, position), 15, Type::kString},
      {app::GLD_ADDRESS1(), offsetof(app::GuildRecord, address1), 20, Type::kString},
      {app::GLD_CITY(), offsetof(app::GuildRecord, city), 20, Type::kString},
      {app::GLD_ZIP(), offsetof(app::GuildRecord, zip), 10, Type::kString},
      {app::GLD_STATE(), offsetof(app::GuildRecord, state), 2, Type::kString},
      {app::GLD_HOMEPHON(), offsetof(app::GuildRecord, homephon), 6, Type::kDecimal},
      {app::GLD_WORKPHON(), offsetof(app::GuildRecord, workphon), 6, Type::kDecimal},
      {app::GLD_HIRED(), offsetof(app::GuildRecord, hired), 4, Type::kLong},
      {app::GLD_BIRTH(), offsetof(app::GuildRecord, birth), 3, Type::kDecimal},
      {app::GLD_SPOUSE(), offsetof(app::GuildRecord, spouse), 15, Type::kString},
  };
  // The loop indexes both lists by the same position, so a missing or extra row has to end the
  // test first.
  ASSERT_EQ(std::size(rows), g.fields.size());
  for (std::size_t i = 0; i < g.fields.size(); ++i) {
    EXPECT_EQ(rows[i].offset, g.fields[i].offset) << g.fields[i].name;
    EXPECT_EQ(rows[i].size, g.fields[i].length) << g.fields[i].name;
    // The view must point into the declaration's own record buffer, so that a value assigned
    // through it lands in the bytes the file code uses.
    EXPECT_EQ(rows[i].var.data, g.record + rows[i].offset) << g.fields[i].name;
    EXPECT_EQ(rows[i].var.size, rows[i].size) << g.fields[i].name;
    EXPECT_EQ(rows[i].var.type, rows[i].type) << g.fields[i].name;
  }
  // Decimal digits are one less than twice the byte count: 2 * 6 - 1 = 11 here and 2 * 3 - 1 = 5
  // for the birth field.
  EXPECT_EQ(app::GLD_HOMEPHON().digits, 11);
  EXPECT_EQ(app::GLD_BIRTH().digits, 5);
  EXPECT_EQ(app::ORG_ORGANIZATION().data, app::ORGANZTN().record);
  EXPECT_EQ(app::ORG_ORGANIZATION().size, 25);
}

TEST_F(Declarations, MemoLinesLieOverTheMemo) {
  Var lines = app::GLD_MEMO_LINES();
  EXPECT_EQ(lines.elements, 6);
  for (int k = 1; k <= 6; ++k) {
    Var line = lines.element(k);
    EXPECT_EQ(line.data, app::guild_memo() + 35 * (k - 1)) << k;
    EXPECT_EQ(line.size, 35) << k;
  }
  assign(lines.element(2), Value::of_text("SECOND LINE"));
  std::string memo(reinterpret_cast<const char*>(app::guild_memo()), 210);
  EXPECT_EQ(memo.substr(35, 35), "SECOND LINE" + std::string(24, ' '));
  EXPECT_EQ(memo.substr(0, 35), std::string(35, ' '));
}

TEST_F(Declarations, ClearingBlanksStringsAndZeroesNumbers) {
  // SetUp has already cleared the buffers, so they are first filled with bytes that are neither
  // blank nor zero; otherwise the checks would pass even if the clearing did nothing.
  std::memset(&app::guild_record(), 0x5A, sizeof(app::GuildRecord));
  std::memset(app::guild_memo(), 'x', 210);
  app::clear_guild_record();
  const std::uint8_t* r = app::GUILD().record;
  for (const FieldDecl& f : app::GUILD().fields) {
    // Decimals and longs both clear to zero bytes, while strings, and the memo checked below,
    // clear to blanks.
    std::uint8_t expected = f.type_code == kTypeString ? ' ' : 0;
    for (int i = 0; i < f.length; ++i) EXPECT_EQ(r[f.offset + i], expected) << f.name;
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(app::guild_memo()), 210),
            std::string(210, ' '));
  EXPECT_EQ(to_long(load(app::GLD_HIRED())), 0);
}

TEST_F(Declarations, NewFilesOpenWithTheirOwnDeclarationAndCheckClean) {
  for (FileDecl* decl : {&app::GUILD(), &app::ORGANZTN()}) {
    ASSERT_EQ(create_data_file(*decl, path(decl->name)), 0) << decl->name;
    DataFile f;
    ASSERT_EQ(open_data_file(f, *decl, path(decl->name)), 0) << decl->name;
    EXPECT_FALSE(f.read_only);
    EXPECT_EQ(f.memo.is_open(), decl->has_memo());
    // An empty list means the checker had nothing to report on a file holding no records.
    EXPECT_EQ(check_data_file(f), std::vector<std::string>{}) << decl->name;
    close_data_file(f);
  }
}

TEST_F(Declarations, AFileOfTheOtherDeclarationIsRefused) {
  ASSERT_EQ(create_data_file(app::GUILD(), path("GUILD.DAT")), 0);
  // Only the data file is renamed, so the name fits the organization declaration while the header
  // and descriptors inside still describe the member file.
  std::filesystem::rename(path("GUILD.DAT"), path("ORGANZTN.DAT"));
  DataFile f;
  try {
    open_data_file(f, app::ORGANZTN(), path("ORGANZTN.DAT"));
    // Reached only if the open returns normally; a halt leaves open_data_file through the
    // FileHalted exception thrown by the fixture's hook.
    FAIL() << "opened";
  } catch (const FileHalted& h) {
    EXPECT_EQ(h.code, 47);
    // The halt has to carry the full path given to the open call, not just the label or name from
    // the declaration.
    EXPECT_EQ(h.context, path("ORGANZTN.DAT"));
  }
}

}  // namespace
}  // namespace guild::files::datatest
