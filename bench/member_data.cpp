/*
 * Produces pseudo-random members and packs them into the fixed record layout. One generator feeds
 * all the fields of a call, so the order of the draws in generate_members is part of the result:
 * adding or moving one changes the members that follow. for_each_chunk seeds each chunk by its
 * number, so a chunk does not depend on those before it.
 */
#include "bench/member_data.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace guild::bench {
namespace {

const char* const kSyllables[] = {"an",   "ber", "cal", "dor", "el",  "fin", "gar", "hol",
                                  "ing",  "jo",  "kel", "lam", "mor", "nes", "ol",  "par",
                                  "quin", "ros", "sm",  "ith", "ton", "vel", "wil", "son"};
const char* const kOffices[] = {"PRESIDENT", "VICE PRESIDENT", "SECRETARY", "TREASURER",
                                "MEMBER",    "DIRECTOR",       "TRUSTEE",   "CHAIR",
                                "HISTORIAN", "CHAPLAIN",       "",          "SERGEANT"};
const char* const kStates[] = {"NY", "NJ", "CA", "TX", "OH", "PA", "IL", "MA"};

std::string word(std::mt19937& rng, int syllables, bool capital) {
  std::string s;
  for (int i = 0; i < syllables; ++i) s += kSyllables[rng() % std::size(kSyllables)];
  // Relies on every syllable starting with a lower-case ASCII letter: 'b' becomes 'B'.
  if (capital && !s.empty()) s[0] = static_cast<char>(s[0] - 'a' + 'A');
  return s;
}

void put_text(std::uint8_t* p, std::size_t n, const std::string& s) {
  // Blanks first, then the text over them: short text stays padded, long text is cut at n, and no
  // terminator is written.
  std::memset(p, ' ', n);
  std::memcpy(p, s.data(), std::min(n, s.size()));
}

// Packed DECIMAL, sign nibble 0, digits most significant first from the low nibble of byte 0.
void put_decimal(std::uint8_t* p, int digits, std::int64_t v) {
  // The digits and the sign nibble, rounded up to whole bytes: 11 digits take 6 bytes, 5 take 3.
  // With 5 digits, 704 is stored as 00 07 04.
  const int bytes = (digits + 2) / 2;
  std::memset(p, 0, bytes);
  for (int i = digits - 1; i >= 0; --i) {
    const int nibble = i + 1;  // nibble 0 is the sign
    const int d = static_cast<int>(v % 10);
    v /= 10;
    if (nibble % 2 == 0) {
      // Two digits share a byte, so each is merged in with OR; this needs the bytes zeroed above.
      p[nibble / 2] |= static_cast<std::uint8_t>(d << 4);
    } else {
      p[nibble / 2] |= static_cast<std::uint8_t>(d);
    }
  }
}

}  // namespace

std::vector<Member> generate_members(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<Member> out(n);
  for (auto& m : out) {
    m.last = word(rng, 2 + rng() % 2, true);
    m.first = word(rng, 1 + rng() % 2, true);
    m.m = std::string(1, static_cast<char>('A' + rng() % 26));
    m.club = "CLUB " + word(rng, 2, true) + " " + std::to_string(rng() % 400);
    m.position = kOffices[rng() % std::size(kOffices)];
    m.address = std::to_string(1 + rng() % 9999) + " " + word(rng, 2, true) + " ST";
    m.city = word(rng, 2, true);
    m.zip = std::to_string(10000 + rng() % 90000);
    m.state = kStates[rng() % std::size(kStates)];
    m.spouse = word(rng, 2, true);
    m.home_phone = 2000000000LL + rng() % 1000000000;
    m.work_phone = 2000000000LL + rng() % 1000000000;
    m.hired = 36528 + static_cast<std::int32_t>(rng() % 36000);
    // Month times 100 plus day, so July 4 is 704. Days stop at 28, which every month has.
    m.birth = static_cast<std::int32_t>((1 + rng() % 12) * 100 + 1 + rng() % 28);
  }
  return out;
}

void for_each_chunk(std::size_t n, const std::function<void(const std::vector<Member>&)>& take) {
  constexpr std::size_t kChunk = 100000;
  for (std::size_t done = 0, chunk = 0; done < n; done += kChunk, ++chunk) {
    // The last chunk takes what is left: 250000 members come as 100000, 100000 and 50000. A
    // smaller n yields the beginning of the same sequence, and for zero take is not called.
    take(generate_members(std::min(kChunk, n - done), static_cast<std::uint32_t>(1000 + chunk)));
  }
}

void encode_member(const Member& m, std::uint8_t* r) {
  put_text(r + 0, 20, m.last);
  put_text(r + 20, 20, m.first);
  // The first initial has no field in Member; it is taken from the first name.
  put_text(r + 40, 1, m.first.substr(0, 1));
  put_text(r + 41, 1, m.m);
  put_text(r + 42, 25, m.club);
  put_text(r + 67, 15, m.position);
  put_text(r + 82, 20, m.address);
  put_text(r + 102, 20, m.city);
  put_text(r + 122, 10, m.zip);
  put_text(r + 132, 2, m.state);
  put_decimal(r + 134, 11, m.home_phone);
  put_decimal(r + 140, 11, m.work_phone);
  // Unsigned for the shifts, then stored low byte first whatever the host's byte order.
  const std::uint32_t h = static_cast<std::uint32_t>(m.hired);
  r[146] = h & 0xFF;
  r[147] = (h >> 8) & 0xFF;
  r[148] = (h >> 16) & 0xFF;
  r[149] = (h >> 24) & 0xFF;
  put_decimal(r + 150, 5, m.birth);
  put_text(r + 153, 15, m.spouse);
}

}  // namespace guild::bench
