// Generated member records for the benchmarks: the same N members for the store and for
// SQLite, deterministic for a seed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace guild::bench {

struct Member {
  std::string last, first, m, club, position, address, city, zip, state, spouse;
  std::int64_t home_phone = 0, work_phone = 0;
  std::int32_t hired = 0;  // a standard date number
  std::int32_t birth = 0;  // month and day, mmdd
};

std::vector<Member> generate_members(std::size_t n, std::uint32_t seed = 1);

// The members 0 .. n - 1 of one deterministic sequence, handed over a chunk at a time so that
// ten million need not be held at once.
void for_each_chunk(std::size_t n, const std::function<void(const std::vector<Member>&)>& take);

// The 168-byte record buffer of a member, laid out as the member file stores it.
void encode_member(const Member& m, std::uint8_t* record);

}  // namespace guild::bench
