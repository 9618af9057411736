// The two data files of the roster: the member file GUILD (with a memo) and the
// organization file ORGANZTN, their record buffers, fields, memo and keys.
//
// The declarations are what the data-file layer writes into the header of a new file and
// checks when it opens an existing one; the buffers are the global records every procedure
// reads and fills. Field accessors give typed views (Var) on the buffers.
#pragma once

#include <cstdint>

#include "files/declaration.h"
#include "runtime/values.h"

namespace guild::app {

// The member record, 168 bytes, laid out exactly as stored after the 5-byte prefix.
struct GuildRecord {
  std::uint8_t last[20];
  std::uint8_t first[20];
  std::uint8_t first_intl[1];
  std::uint8_t m[1];
  std::uint8_t club[25];
  std::uint8_t position[15];
  std::uint8_t address1[20];
  std::uint8_t city[20];
  std::uint8_t zip[10];
  std::uint8_t state[2];
  std::uint8_t homephon[6];  // DECIMAL(11,0)
  std::uint8_t workphon[6];  // DECIMAL(11,0)
  std::uint8_t hired[4];     // LONG, a standard date number
  std::uint8_t birth[3];     // DECIMAL(5,0), month and day
  std::uint8_t spouse[15];
};
static_assert(sizeof(GuildRecord) == 168);

// The organization record, 25 bytes.
struct OrganztnRecord {
  std::uint8_t organization[25];
};
static_assert(sizeof(OrganztnRecord) == 25);

inline constexpr std::uint16_t kGuildMemoSize = 210;
inline constexpr int kMemoLines = 6;
inline constexpr int kMemoLineWidth = 35;

// The declarations, built once; their record and memo pointers are the buffers below.
files::FileDecl& GUILD();
files::FileDecl& ORGANZTN();

GuildRecord& guild_record();
std::uint8_t* guild_memo();  // kGuildMemoSize bytes
OrganztnRecord& organztn_record();

// Key numbers: the position of each key in its file's declaration, counted from 1 (the
// number in the key file's name).
enum GuildKey : int {
  kGldByName = 1,
  kGldByClub = 2,
  kGldByPosition = 3,
  kGldZipKey = 4,
  kGldByHired = 5,
  kGldByBirth = 6,
};
enum OrganztnKey : int { kOrgByOrganztn = 1 };

// The keys as declared (GLD:BY_NAME ... ORG:BY_ORGANZTN).
const files::KeyDecl& GLD_BY_NAME();
const files::KeyDecl& GLD_BY_CLUB();
const files::KeyDecl& GLD_BY_POSITION();
const files::KeyDecl& GLD_ZIPKEY();
const files::KeyDecl& GLD_BY_HIRED();
const files::KeyDecl& GLD_BY_BIRTH();
const files::KeyDecl& ORG_BY_ORGANZTN();

// Field views on the record buffers.
Var GLD_LAST();
Var GLD_FIRST();
Var GLD_FIRST_INTL();
Var GLD_M();
Var GLD_CLUB();
Var GLD_POSITION();
Var GLD_ADDRESS1();
Var GLD_CITY();
Var GLD_ZIP();
Var GLD_STATE();
Var GLD_HOMEPHON();
Var GLD_WORKPHON();
Var GLD_HIRED();
Var GLD_BIRTH();
Var GLD_SPOUSE();
// The memo as one STRING(210), and the six memo lines of 35 characters laid over it (a
// dimensioned variable: element(1) .. element(6)).
Var GLD_MEMO();
Var GLD_MEMO_LINES();
Var ORG_ORGANIZATION();

// Blanks every field of a record buffer (strings blank, numbers zero); the memo too.
void clear_guild_record();
void clear_organztn_record();

}  // namespace guild::app
