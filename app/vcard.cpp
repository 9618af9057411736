/*
 * Turns a member's texts into one card by appending line after line to a string. Free text is
 * escaped first and the complete line folded afterwards, so the fold counts the octets that are
 * really written. Empty optional properties are left out, while FN and N are written even for a
 * blank name.
 */
#include "app/vcard.h"

#include <cstdio>

namespace guild::app {
namespace {

constexpr std::size_t kLineOctets = 75;

void add_line(std::string& card, std::string_view line) {
  card += vcard_folded(line);
}

// The name goes in unescaped because it may carry parameters such as TYPE=home, whose semicolons
// must stay separators.
void add_property(std::string& card, std::string_view name, const std::string& value) {
  if (value.empty()) return;
  add_line(card, std::string(name) + ":" + vcard_escaped(value));
}

// "2024-03-01" as the vCard date "20240301".
std::string basic_date(const std::string& iso) {
  std::string out;
  for (const char c : iso) {
    if (c != '-') out += c;
  }
  return out;
}

// FNV-1a over the bytes, from `seed`.
std::uint64_t hashed(std::string_view bytes, std::uint64_t seed) {
  std::uint64_t h = seed;
  for (const char c : bytes) {
    // Without the cast a byte above 127 could be negative, and its sign extension would change the
    // upper bits of the hash.
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

}  // namespace

std::string member_uid(std::int32_t record) {
  // Two 64-bit hashes of this text make the 128 bits, the second seeded from the first so that the
  // halves differ. Changing the text or a seed would give members new UIDs, and an address book
  // would take them for new people.
  const std::string name = "guild member record " + std::to_string(record);
  std::uint64_t high = hashed(name, 0xcbf29ce484222325ULL);
  std::uint64_t low = hashed(name, high ^ 0x9e3779b97f4a7c15ULL);
  high = (high & ~0xF000ULL) | 0x5000ULL;                       // version 5
  low = (low & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;  // RFC 4122 variant
  char text[64];
  // The groups take 32, 16 and 16 bits of `high`, then 16 and 48 of `low`. The version is thus the
  // first digit of the third group.
  std::snprintf(text, sizeof text, "urn:uuid:%08llx-%04llx-%04llx-%04llx-%012llx",
                static_cast<unsigned long long>(high >> 32),
                static_cast<unsigned long long>((high >> 16) & 0xFFFF),
                static_cast<unsigned long long>(high & 0xFFFF),
                static_cast<unsigned long long>(low >> 48),
                static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFULL));
  return text;
}

std::string vcard_escaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case ',':
        out += "\\,";
        break;
      case ';':
        out += "\\;";
        break;
      case '\r':
        // CR LF is one break: its LF is skipped here, or the value would get an empty line. A CR
        // alone counts as a break too.
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        out += "\\n";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string vcard_folded(std::string_view line) {
  std::string out;
  std::size_t room = kLineOctets;
  std::size_t i = 0;
  while (i < line.size()) {
    // The whole UTF-8 character, or a new line first.
    std::size_t length = 1;
    while (i + length < line.size() &&
           (static_cast<unsigned char>(line[i + length]) & 0xC0) == 0x80) {
      ++length;
    }
    if (length > room) {
      out += "\r\n ";
      // The leading blank uses one octet of the new line. A line of 80 plain letters becomes 75
      // letters, then a blank and 5.
      room = kLineOctets - 1;
    }
    out.append(line.substr(i, length));
    room -= length;
    i += length;
  }
  out += "\r\n";
  return out;
}

std::string member_vcard(const MemberTexts& m, std::int32_t record) {
  std::string card;
  add_line(card, "BEGIN:VCARD");
  add_line(card, "VERSION:4.0");
  add_line(card, "UID:" + member_uid(record));
  std::string full;
  // The point belongs to the middle initial and goes when that is empty: "ANN B. LEE", but "ANN
  // LEE".
  for (const std::string& part :
       {m[kColFirst], m[kColMiddle].empty() ? std::string() : m[kColMiddle] + ".", m[kColLast]}) {
    if (part.empty()) continue;
    if (!full.empty()) full += ' ';
    full += part;
  }
  add_line(card, "FN:" + vcard_escaped(full));
  // Each part is escaped alone, so the semicolons between parts stay bare. The last two parts,
  // prefixes and suffixes, are empty.
  add_line(card, "N:" + vcard_escaped(m[kColLast]) + ";" + vcard_escaped(m[kColFirst]) + ";" +
                     vcard_escaped(m[kColMiddle]) + ";;");
  add_property(card, "ORG", m[kColClub]);
  add_property(card, "ROLE", m[kColOffice]);
  if (!(m[kColStreet].empty() && m[kColCity].empty() && m[kColState].empty() &&
        m[kColZip].empty())) {
    // Post office box and extended address come first and country last, all empty; a missing
    // street or city still keeps its place.
    add_line(card, "ADR;TYPE=home:;;" + vcard_escaped(m[kColStreet]) + ";" +
                       vcard_escaped(m[kColCity]) + ";" + vcard_escaped(m[kColState]) + ";" +
                       vcard_escaped(m[kColZip]) + ";");
  }
  add_property(card, "TEL;VALUE=text;TYPE=home", m[kColHomePhone]);
  add_property(card, "TEL;VALUE=text;TYPE=work", m[kColWorkPhone]);
  int month = 0;
  int day = 0;
  if (calendar_month_day(m[kColBirthday], month, day)) {
    // The separator at index 2 is skipped, so "03/15" gives "--0315", where the two dashes stand
    // for the missing year.
    add_line(card, "BDAY:--" + m[kColBirthday].substr(0, 2) + m[kColBirthday].substr(3, 2));
  } else {
    // A month and day no calendar has (the form takes any four digits): kept as text.
    add_property(card, "BDAY;VALUE=text", m[kColBirthday]);
  }
  add_property(card, "RELATED;TYPE=spouse;VALUE=text", m[kColSpouse]);
  if (!m[kColJoined].empty())
    add_line(card, "X-GUILD-JOINED;VALUE=date:" + basic_date(m[kColJoined]));
  add_property(card, "NOTE", m[kColMemo]);
  add_line(card, "END:VCARD");
  return card;
}

}  // namespace guild::app
