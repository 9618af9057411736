#include "app/member_reading.h"

#include <cstdint>

#include "app/file_declarations.h"
#include "files/record_ops.h"
#include "runtime/error.h"
#include "runtime/program_stop.h"
#include "runtime/values.h"

namespace guild::app {
namespace {

// The organization read, STRING(25).
std::uint8_t g_club[25];
const Var kClub = Var::string(g_club, 25);

bool clubless() {
  return clip(load(kClub).text).empty();
}

// The next member whose club is blank, in record order.
bool next_member_without_club() {
  for (;;) {
    check_break();
    if (!read_next_member()) return false;
    if (clip(load(GLD_CLUB()).text).empty()) return true;
  }
}

bool next_member_of_club() {
  return read_next_member() && compare(load(GLD_CLUB()), load(kClub)) == 0;
}

}  // namespace

bool read_next_member() {
  if (files::eof(GUILD()) != 0) return false;
  files::next(GUILD());
  // A key without entries (every member has a blank value) leaves the end flag to the read
  // itself: nothing was read then, and the buffer still holds the previous member.
  return error_code() == 0;
}

void start_club_members() {
  assign(kClub, GLD_CLUB());
  clear_guild_record();
  assign(GLD_CLUB(), kClub);
  if (clubless()) {
    files::set(GUILD());
  } else {
    const files::Key by_club = files::key_of(GUILD(), kGldByClub);
    files::set(by_club, by_club);
  }
}

bool next_club_member() {
  if (clubless() ? next_member_without_club() : next_member_of_club()) return true;
  assign(GLD_CLUB(), kClub);
  return false;
}

}  // namespace guild::app
