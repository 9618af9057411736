/*
 * Describes the two roster files to the data-file layer and owns the memory their records are read
 * into. Each declaration is built on first use and points at one shared set of buffers. The field
 * accessors make views on those same bytes, so a record loaded through a declaration shows up in
 * them at once, and the next load replaces it. Field offsets, key order and accessor lengths
 * repeat the record structures and key numbers of the header, and all of them have to change
 * together.
 */
#include "app/file_declarations.h"

#include <cstring>

namespace guild::app {
namespace {

using files::FieldDecl;
using files::FileDecl;
using files::KeyDecl;

struct Buffers {
  GuildRecord guild{};
  std::uint8_t memo[kGuildMemoSize]{};
  OrganztnRecord organztn{};
};

// Strings blank, numbers zero (a DECIMAL zero is all zero bytes).
void blank(GuildRecord& r) {
  std::memset(&r, ' ', sizeof r);
  // Blanks left in a number would read as a value: four bytes of 20h in hired make 20202020h, or
  // 538976288.
  std::memset(r.homephon, 0, sizeof r.homephon);
  std::memset(r.workphon, 0, sizeof r.workphon);
  std::memset(r.hired, 0, sizeof r.hired);
  std::memset(r.birth, 0, sizeof r.birth);
}

Buffers& buffers() {
  // Being static, the buffers keep their address for the whole run, which the declarations rely on
  // when they store pointers to them.
  static Buffers b = [] {
    Buffers x{};
    blank(x.guild);
    std::memset(x.memo, ' ', sizeof x.memo);
    std::memset(&x.organztn, ' ', sizeof x.organztn);
    return x;
  }();
  return b;
}

constexpr std::uint8_t kDupNoCase = files::kKeyDuplicates | files::kKeyNoCase;  // 30h

FieldDecl string_field(const char* name, std::uint16_t offset, std::uint16_t length) {
  return FieldDecl{files::kTypeString, name, offset, length, 0, 0};
}

FileDecl make_guild() {
  FileDecl d;
  d.label = "GUILD";
  d.name = "GUILD.DAT";
  d.prefix = "GLD";
  d.attributes = files::kAttrCreate | files::kAttrReclaim | files::kAttrMemo;  // A8h
  d.record_size = sizeof(GuildRecord);
  // Offsets are those of GuildRecord: club starts at 42 and takes 25 bytes, so position starts at
  // 67. The static_assert on the structure checks its total size, not these numbers. For a DECIMAL
  // the length in bytes is followed by the digits: 11 digits take 6 bytes, 5 take 3.
  d.fields = {
      string_field("GLD:LAST", 0, 20),
      string_field("GLD:FIRST", 20, 20),
      string_field("GLD:FIRST_INTL", 40, 1),
      string_field("GLD:M", 41, 1),
      string_field("GLD:CLUB", 42, 25),
      string_field("GLD:POSITION", 67, 15),
      string_field("GLD:ADDRESS1", 82, 20),
      string_field("GLD:CITY", 102, 20),
      string_field("GLD:ZIP", 122, 10),
      string_field("GLD:STATE", 132, 2),
      FieldDecl{files::kTypeDecimal, "GLD:HOMEPHON", 134, 6, 11, 0},
      FieldDecl{files::kTypeDecimal, "GLD:WORKPHON", 140, 6, 11, 0},
      FieldDecl{files::kTypeLong, "GLD:HIRED", 146, 4, 0, 0},
      FieldDecl{files::kTypeDecimal, "GLD:BIRTH", 150, 3, 5, 0},
      string_field("GLD:SPOUSE", 153, 15),
  };
  // The rows must stay in the order of GuildKey. The numbers in braces are positions in the field
  // list, counted from 1: {1, 2, 4} is last name, first name and GLD:M, passing over
  // GLD:FIRST_INTL at 3.
  d.keys = {
      KeyDecl{"GLD:BY_NAME", kDupNoCase, {1, 2, 4}},
      KeyDecl{"GLD:BY_CLUB", kDupNoCase, {5}},
      KeyDecl{"GLD:BY_POSITION", kDupNoCase, {6}},
      KeyDecl{"GLD:ZIPKEY", kDupNoCase, {9}},
      KeyDecl{"GLD:BY_HIRED", kDupNoCase, {13}},
      KeyDecl{"GLD:BY_BIRTH", kDupNoCase | files::kKeyBlanks, {14}},  // 70h
  };
  d.memo_size = kGuildMemoSize;
  d.record_name = "RECORD";
  d.memo_name = "MEMO";
  d.record = reinterpret_cast<std::uint8_t*>(&buffers().guild);
  d.memo = buffers().memo;
  return d;
}

FileDecl make_organztn() {
  FileDecl d;
  d.label = "ORGANZTN";
  d.name = "ORGANZTN.DAT";
  d.prefix = "ORG";
  d.attributes = files::kAttrCreate | files::kAttrReclaim;  // A0h
  d.record_size = sizeof(OrganztnRecord);
  d.fields = {string_field("ORG:ORGANIZATION", 0, 25)};
  // Without kKeyDuplicates an organization can be entered once, and names that differ just in
  // letter case count as equal.
  d.keys = {KeyDecl{"ORG:BY_ORGANZTN", files::kKeyNoCase, {1}}};  // 20h
  d.memo_size = 0;
  d.record_name = "RECORD";
  d.memo_name = "MEMO";
  d.record = reinterpret_cast<std::uint8_t*>(&buffers().organztn);
  d.memo = nullptr;
  return d;
}

}  // namespace

FileDecl& GUILD() {
  static FileDecl d = make_guild();
  return d;
}

FileDecl& ORGANZTN() {
  static FileDecl d = make_organztn();
  return d;
}

GuildRecord& guild_record() {
  return buffers().guild;
}
std::uint8_t* guild_memo() {
  return buffers().memo;
}
OrganztnRecord& organztn_record() {
  return buffers().organztn;
}

// Key numbers count from 1 and the list from 0, hence the minus one here and in the accessors
// below. The reference points into the declaration's own list.
const KeyDecl& GLD_BY_NAME() {
  return GUILD().keys[kGldByName - 1];
}
const KeyDecl& GLD_BY_CLUB() {
  return GUILD().keys[kGldByClub - 1];
}
const KeyDecl& GLD_BY_POSITION() {
  return GUILD().keys[kGldByPosition - 1];
}
const KeyDecl& GLD_ZIPKEY() {
  return GUILD().keys[kGldZipKey - 1];
}
const KeyDecl& GLD_BY_HIRED() {
  return GUILD().keys[kGldByHired - 1];
}
const KeyDecl& GLD_BY_BIRTH() {
  return GUILD().keys[kGldByBirth - 1];
}
const KeyDecl& ORG_BY_ORGANZTN() {
  return ORGANZTN().keys[kOrgByOrganztn - 1];
}

// The length given here is the field's size in GuildRecord; a larger one would let the view run
// into the next field.
Var GLD_LAST() {
  return Var::string(guild_record().last, 20);
}
Var GLD_FIRST() {
  return Var::string(guild_record().first, 20);
}
Var GLD_FIRST_INTL() {
  return Var::string(guild_record().first_intl, 1);
}
Var GLD_M() {
  return Var::string(guild_record().m, 1);
}
Var GLD_CLUB() {
  return Var::string(guild_record().club, 25);
}
Var GLD_POSITION() {
  return Var::string(guild_record().position, 15);
}
Var GLD_ADDRESS1() {
  return Var::string(guild_record().address1, 20);
}
Var GLD_CITY() {
  return Var::string(guild_record().city, 20);
}
Var GLD_ZIP() {
  return Var::string(guild_record().zip, 10);
}
Var GLD_STATE() {
  return Var::string(guild_record().state, 2);
}
Var GLD_HOMEPHON() {
  return Var::decimal(guild_record().homephon, 11, 0);
}
Var GLD_WORKPHON() {
  return Var::decimal(guild_record().workphon, 11, 0);
}
Var GLD_HIRED() {
  return Var::long_(guild_record().hired);
}
Var GLD_BIRTH() {
  return Var::decimal(guild_record().birth, 5, 0);
}
Var GLD_SPOUSE() {
  return Var::string(guild_record().spouse, 15);
}
Var GLD_MEMO() {
  return Var::string(guild_memo(), kGuildMemoSize);
}
Var GLD_MEMO_LINES() {
  Var v = Var::string(guild_memo(), kMemoLineWidth);
  v.elements = kMemoLines;
  return v;
}
Var ORG_ORGANIZATION() {
  return Var::string(organztn_record().organization, 25);
}

void clear_guild_record() {
  blank(guild_record());
  // The memo lies outside the record, so without this the previous member's text would stay in the
  // buffer.
  std::memset(guild_memo(), ' ', kGuildMemoSize);
}

void clear_organztn_record() {
  // The record is a single string, so a plain fill with blanks is enough.
  std::memset(&organztn_record(), ' ', sizeof(OrganztnRecord));
}

}  // namespace guild::app
