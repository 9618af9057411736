// Reading the member file for the printouts: the next member in the order the file was
// positioned in, and the members of one club or organization (the name in GLD:CLUB when the
// reading starts) for its roster and its labels.
//
// Members without a club have no entry in the club key: for a blank name the member file is
// read in record order instead, and every member whose club is blank is delivered.
#pragma once

namespace guild::app {

// The next member in the order the file was positioned in, into the record buffer; false at
// the end of the file or when the read finds nothing more (the buffer is then left as it was).
bool read_next_member();

// Keeps the name in GLD:CLUB, clears the rest of the member record and positions the member
// file at the first member of that organization.
void start_club_members();

// The next member of the organization into the record buffer. At the end (of the file or of
// the organization's members) false, with the organization's name back in GLD:CLUB, so the
// prompt that called shows it again.
bool next_club_member();

}  // namespace guild::app
