// A member as a vCard 4.0 (RFC 6350): UID, N, FN, ORG, ROLE, ADR, TEL (home and work), BDAY,
// RELATED (the spouse), NOTE (the memo) and X-GUILD-JOINED (the date joined), each value
// escaped and every line folded at 75 octets as the RFC says, lines ended by CR LF.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/member_columns.h"

namespace guild::app {

// The card of a member given as its texts and its record number, from which the card's UID
// comes: the same member gives the same UID at every export while it keeps its record.
std::string member_vcard(const MemberTexts& member, std::int32_t record);

// The UID of the member with this record number: a URN of a UUID (version 5 form) made from
// a hash of the number, so that no other value of the member changes it.
std::string member_uid(std::int32_t record);

// A text value escaped: backslash, comma, semicolon and line breaks.
std::string vcard_escaped(std::string_view text);
// A content line folded: at most 75 octets a line, never inside a UTF-8 character, each
// continuation line starting with a blank; CR LF after every line.
std::string vcard_folded(std::string_view line);

}  // namespace guild::app
