#include "files/header_mend.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "files/file_halt.h"
#include "runtime/error.h"

namespace guild::files {
namespace {

std::uint32_t get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

struct Scan {
  std::vector<RecordPrefix> prefixes;  // [0] unused; records of zeros as deleted, unlinked
  std::uint32_t count = 0;             // records held, trailing zeros dropped
  std::vector<std::uint32_t> zeros;    // records of zeros before the last record held
};

// Reads the prefix of every record the header counts and the file holds, a batch of records
// at a time. A record whose bytes are all zeros is space the file was given before its
// record's bytes reached the disk (no add ever writes a zero status): at the end it is not
// counted, before the end (an import's adds, which are flushed only at its end, may reach
// the disk in any order) it becomes a deleted record.
Scan scan_records(DataFile& f, std::uint32_t held) {
  const Header& h = f.header;
  Scan scan;
  scan.prefixes.resize(static_cast<std::size_t>(held) + 1);
  constexpr std::uint32_t kBatch = 4096;
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t first = 1; first <= held; first += kBatch) {
    const std::uint32_t n = std::min<std::uint32_t>(kBatch, held - first + 1);
    bytes.resize(static_cast<std::size_t>(n) * h.record_length);
    std::size_t got = 0;
    if (int rc = f.file.read_at(f.record_offset(first), bytes.data(), bytes.size(), got); rc != 0) {
      halt_dos(f.name, rc);
    }
    if (got < bytes.size()) file_halt(f.name, kInvalidDataFile);  // it shrank under us
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint8_t* r = bytes.data() + static_cast<std::size_t>(i) * h.record_length;
      scan.prefixes[first + i] = RecordPrefix{r[0], get32(r + 1)};
      if (std::all_of(r, r + h.record_length, [](std::uint8_t b) { return b == 0; })) {
        scan.zeros.push_back(first + i);
      }
    }
  }
  // Records of zeros at the very end are not counted.
  scan.count = held;
  while (!scan.zeros.empty() && scan.zeros.back() == scan.count) {
    scan.zeros.pop_back();
    --scan.count;
  }
  scan.prefixes.resize(static_cast<std::size_t>(scan.count) + 1);
  for (const std::uint32_t n : scan.zeros) scan.prefixes[n] = RecordPrefix{kStatusDeleted, 0};
  return scan;
}

bool is_deleted(const RecordPrefix& p) {
  return (p.status & kStatusDeleted) != 0;
}

// True when the header's free chain runs through every deleted record exactly once.
bool chain_is_whole(const Scan& scan, std::uint32_t head, std::uint32_t deleted) {
  std::vector<bool> seen(scan.prefixes.size(), false);
  std::uint32_t length = 0;
  for (std::uint32_t n = head; n != 0; n = scan.prefixes[n].link) {
    if (n > scan.count || seen[n] || !is_deleted(scan.prefixes[n])) return false;
    seen[n] = true;
    if (++length > deleted) return false;
  }
  return length == deleted;
}

// The deleted records in chain order: each run of links that lead from deleted record to
// deleted record is kept, starting from the records no deleted record leads to (the
// highest number first); records left over (a loop) follow in descending order.
std::vector<std::uint32_t> relinked_chain(const Scan& scan) {
  const std::uint32_t count = scan.count;
  auto leads_on = [&](std::uint32_t n) {
    const std::uint32_t next = scan.prefixes[n].link;
    return next != 0 && next <= count && is_deleted(scan.prefixes[next]) ? next : 0u;
  };
  std::vector<bool> led_to(static_cast<std::size_t>(count) + 1, false);
  for (std::uint32_t n = 1; n <= count; ++n) {
    if (is_deleted(scan.prefixes[n])) {
      if (std::uint32_t next = leads_on(n); next != 0) led_to[next] = true;
    }
  }
  std::vector<bool> placed(static_cast<std::size_t>(count) + 1, false);
  std::vector<std::uint32_t> order;
  auto follow = [&](std::uint32_t n) {
    while (n != 0 && !placed[n]) {
      placed[n] = true;
      order.push_back(n);
      n = leads_on(n);
    }
  };
  for (std::uint32_t n = count; n >= 1; --n) {
    if (is_deleted(scan.prefixes[n]) && !led_to[n]) follow(n);
  }
  for (std::uint32_t n = count; n >= 1; --n) {
    if (is_deleted(scan.prefixes[n]) && !placed[n]) follow(n);
  }
  return order;
}

}  // namespace

HeaderMend plan_header_mend(DataFile& f, std::uint64_t file_size) {
  HeaderMend mend;
  mend.header = f.header;
  Header& h = mend.header;
  const std::uint64_t room = file_size > h.data_offset ? file_size - h.data_offset : 0;
  const std::uint32_t held =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(h.record_count, room / h.record_length));
  Scan scan = scan_records(f, held);
  if (scan.count != h.record_count) {
    mend.found.push_back("the header counts " + std::to_string(h.record_count) +
                         " records, the file holds " + std::to_string(scan.count));
    h.record_count = scan.count;
  }
  if (!scan.zeros.empty()) {
    mend.found.push_back(std::to_string(scan.zeros.size()) +
                         (scan.zeros.size() == 1 ? " record is" : " records are") +
                         " all zeros (never written), to be deleted");
  }

  std::uint32_t deleted = 0, first_live = 0, last_live = 0;
  for (std::uint32_t n = 1; n <= scan.count; ++n) {
    if (is_deleted(scan.prefixes[n])) {
      ++deleted;
    } else {
      if (first_live == 0) first_live = n;
      last_live = n;
      if (scan.prefixes[n].link != 0) mend.memo_links.push_back(scan.prefixes[n].link);
    }
  }
  if (deleted != h.deleted_count) {
    mend.found.push_back("the header counts " + std::to_string(h.deleted_count) +
                         " deleted records, the file holds " + std::to_string(deleted));
  }
  h.deleted_count = deleted;
  if (first_live != h.first_live || last_live != h.last_live) {
    mend.found.push_back("the first and last live records are " + std::to_string(first_live) +
                         " and " + std::to_string(last_live) + ", not " +
                         std::to_string(h.first_live) + " and " + std::to_string(h.last_live));
  }
  h.first_live = first_live;
  h.last_live = last_live;

  const std::uint32_t head = h.first_free <= scan.count ? h.first_free : 0;
  if (!chain_is_whole(scan, head, deleted) || head != h.first_free) {
    const std::vector<std::uint32_t> order = relinked_chain(scan);
    std::vector<bool> zero(scan.prefixes.size(), false);
    for (const std::uint32_t n : scan.zeros) zero[n] = true;
    for (std::size_t i = 0; i < order.size(); ++i) {
      const std::uint32_t next = i + 1 < order.size() ? order[i + 1] : 0;
      const RecordPrefix& p = scan.prefixes[order[i]];
      if (p.link != next || zero[order[i]]) {
        mend.prefixes.emplace_back(order[i], RecordPrefix{p.status, next});
      }
    }
    h.first_free = order.empty() ? 0 : order.front();
    mend.found.push_back("the free chain does not run through the " + std::to_string(deleted) +
                         " deleted records");
  }
  return mend;
}

void apply_header_mend(DataFile& f, const HeaderMend& mend) {
  f.header = mend.header;
  for (const auto& [n, prefix] : mend.prefixes) write_prefix(f, n, prefix);
  write_header(f);
  flush(f);
}

}  // namespace guild::files
