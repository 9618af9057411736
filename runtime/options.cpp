// The options block: built in, or read from OPTIONS.CTL (current folder, then PATH).
//
// The file is a 4-byte header (the little-endian words A786h and 0000h) and the 1359-byte
// block. It is read into a buffer of its own and replaces the block only when every byte
// arrived, so a short or damaged file never leaves a half-replaced block behind.
#include "runtime/options.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/host/file.h"

namespace guild::options {
namespace {

// Field offsets and sizes of the block.
constexpr std::size_t kCollating = 0;
// Every offset is the one before it plus the room that field takes: the 256 weights end where
// upper begins, and 256 + 51 = 307 is where lower begins. A loaded file is laid over these same
// offsets, so moving or resizing a field changes how existing files are read.
constexpr std::size_t kUpper = 256, kUpperSize = 51;
constexpr std::size_t kLower = 307, kLowerSize = 51;
// For repeated fields the size is that of one entry, so the table takes size times count: 358 + 12
// * 4 = 406, the start of the full names.
constexpr std::size_t kMonthAbbr = 358, kMonthAbbrSize = 4;
constexpr std::size_t kMonthName = 406, kMonthNameSize = 13;
constexpr std::size_t kAction = 562, kActionSize = 8;
constexpr std::size_t kDuring = 570, kDuringSize = 13;
constexpr std::size_t kRead = 583, kReadSize = 11;
constexpr std::size_t kWrite = 594, kWriteSize = 11;
constexpr std::size_t kErrorOnDisk = 605, kErrorOnDiskSize = 26;
constexpr std::size_t kErrorOn = 631, kErrorOnSize = 41;
constexpr std::size_t kCritical = 672, kCriticalSize = 50, kCriticalCount = 9;
constexpr std::size_t kAnswer = 1122, kAnswerSize = 36, kAnswerCount = 4;
constexpr std::size_t kLetters = 1266, kLettersSize = 4;
constexpr std::size_t kNoHelp = 1270, kNoHelpSize = 21;
constexpr std::size_t kHelpFile = 1291, kHelpFileSize = 26;
constexpr std::size_t kNoTopic = 1317, kNoTopicSize = 36;
constexpr std::size_t kAm = 1353, kAmSize = 3;
constexpr std::size_t kPm = 1356, kPmSize = 3;
// Checks only that the last field ends at the block's end (1356 + 3 = 1359); an overlap or gap
// between earlier fields would still compile.
static_assert(kPm + kPmSize == kBlockSize);

// Kept as bytes in file order, low byte of each word first, so the comparison does not depend on
// the machine's byte order.
constexpr std::uint8_t kHeader[4] = {0x86, 0xA7, 0x00, 0x00};
constexpr const char* kFileName = "OPTIONS.CTL";

// Copies at most `size` characters and writes no terminator. Shorter text ends in a zero only
// because the block starts zeroed; text that fills its field has none, and field() stops at the
// field's edge instead.
constexpr void put(Block& b, std::size_t offset, std::size_t size, std::string_view text) {
  for (std::size_t i = 0; i < text.size() && i < size; ++i) {
    b[offset + i] = static_cast<std::uint8_t>(text[i]);
  }
}

// Runs at compile time, so everything it calls has to stay constexpr.
constexpr Block built_in() {
  Block b{};
  // Each byte value weighs itself, so comparing by these weights gives plain byte order.
  for (std::size_t c = 0; c < 256; ++c) b[kCollating + c] = static_cast<std::uint8_t>(c);
  put(b, kUpper, kUpperSize, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  put(b, kLower, kLowerSize, "abcdefghijklmnopqrstuvwxyz");
  constexpr const char* abbr[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                    "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  constexpr const char* names[12] = {"January",   "February", "March",    "April",
                                     "May",       "June",     "July",     "August",
                                     "September", "October",  "Novenber", "December"};
  for (std::size_t m = 0; m < 12; ++m) {
    // `m` is 0-based here while the accessors take months from 1: March is m = 2, stored at 358 +
    // 2 * 4 = 366.
    put(b, kMonthAbbr + m * kMonthAbbrSize, kMonthAbbrSize, abbr[m]);
    put(b, kMonthName + m * kMonthNameSize, kMonthNameSize, names[m]);
  }
  put(b, kAction, kActionSize, "Action:");
  put(b, kDuring, kDuringSize, " during ");
  put(b, kRead, kReadSize, "read");
  put(b, kWrite, kWriteSize, "write");
  put(b, kErrorOnDisk, kErrorOnDiskSize, "Error on disk ");
  put(b, kErrorOn, kErrorOnSize, "Error on ");
  constexpr const char* critical[kCriticalCount] = {"General failure",
                                                    "Printer off-line",
                                                    "File allocation table",
                                                    "Memory image corrupt",
                                                    "Write to write protected disk",
                                                    "Device not ready",
                                                    "CRC data error",
                                                    "Sector not found",
                                                    "Printer out of paper"};
  for (std::size_t i = 0; i < kCriticalCount; ++i) {
    put(b, kCritical + i * kCriticalSize, kCriticalSize, critical[i]);
  }
  constexpr const char* answers[kAnswerCount] = {
      "(A)bort  - End this program!", "(I)gnore - Error is not important",
      "(R)etry  - After correcting error", "(F)ail   - Return error to program"};
  for (std::size_t i = 0; i < kAnswerCount; ++i) {
    put(b, kAnswer + i * kAnswerSize, kAnswerSize, answers[i]);
  }
  // Four letters in a four-byte field leave no terminating zero; the byte that follows is already
  // the first of the no-help text.
  put(b, kLetters, kLettersSize, "ARIF");
  put(b, kNoHelp, kNoHelpSize, "No help is available");
  put(b, kHelpFile, kHelpFileSize, "Help file cannot be found");
  put(b, kNoTopic, kNoTopicSize, "No help for this topic can be found");
  put(b, kAm, kAmSize, "AM");
  put(b, kPm, kPmSize, "PM");
  return b;
}

constexpr Block kBuiltIn = built_in();

// The block all accessors read. It is only ever replaced whole, by load_path() or reset(), and its
// initial value is a constant, so it is usable even during static initialisation.
Block g_block = kBuiltIn;
bool g_loaded = false;

// A text field: up to its first zero byte, never beyond the field.
std::string_view field(std::size_t offset, std::size_t size) {
  // The bytes are viewed as characters in place, without a copy.
  const auto* p = reinterpret_cast<const char*>(g_block.data() + offset);
  std::size_t n = 0;
  while (n < size && p[n] != '\0') ++n;
  return {p, n};
}

// Reads header and block from an open file; true when both arrived whole.
bool read_block(host::File& file, Block& out) {
  std::uint8_t header[4] = {};
  std::size_t got = 0;
  // A read can succeed and still deliver fewer bytes than asked, so the count is checked as well
  // as the result code.
  if (file.read_at(0, header, sizeof header, got) != 0 || got != sizeof header) return false;
  if (std::memcmp(header, kHeader, sizeof header) != 0) return false;
  got = 0;
  // The block starts right after the header, at offset 4, so a file needs at least 4 + 1359 = 1363
  // bytes. Anything beyond that is not looked at.
  if (file.read_at(sizeof header, out.data(), out.size(), got) != 0 || got != out.size()) {
    return false;
  }
  return true;
}

// Opens `path` and, when it holds a whole block, makes it the options block.
// `opened` tells whether the file could be opened at all.
bool load_path(const std::string& path, bool& opened) {
  host::File file;
  // Set before the contents are examined, so the caller can tell a file that is absent from one
  // that opened but was rejected.
  opened = file.open(path, host::Access::kReadOnly, host::Share::kDenyNone) == 0;
  if (!opened) return false;
  Block fresh{};
  const bool whole = read_block(file, fresh);
  // The result is held in `whole` so that the file is closed on success and failure alike.
  file.close();
  if (!whole) return false;
  // Nothing global changes before this point. After a failed load the previous block and loaded
  // flag both stand, even when that block came from an earlier file.
  g_block = fresh;
  g_loaded = true;
  return true;
}

}  // namespace

const Block& block() {
  return g_block;
}
bool loaded() {
  return g_loaded;
}
// A byte index cannot leave the 256-entry table, so no range check is needed. With the built-in
// block the result is `c` itself.
std::uint8_t weight(std::uint8_t c) {
  return g_block[kCollating + c];
}

bool load_options_file() {
  // The first OPTIONS.CTL that opens decides; a bad one is not passed over for the next.
  std::vector<std::string> candidates{kFileName};
  // PATH may be unset, and a null pointer must not reach the string_view constructor; the current
  // folder is then the only candidate.
  if (const char* path = std::getenv("PATH"); path != nullptr) {
    std::string_view rest(path);
    while (true) {
      const std::size_t colon = rest.find(':');
      // Without a further colon `colon` is npos and substr takes all that remains, so the last
      // entry is handled before the loop breaks. For "/a::/b/" the entries are "/a", an empty one
      // and "/b/", giving /a/OPTIONS.CTL and /b/OPTIONS.CTL.
      const std::string_view dir = rest.substr(0, colon);
      // An empty entry names the current folder, which was tried first.
      if (!dir.empty()) {
        std::string candidate(dir);
        // back() needs a non-empty string, which the test on `dir` guarantees.
        if (candidate.back() != '/') candidate.push_back('/');
        candidates.push_back(candidate + kFileName);
      }
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const std::string& candidate : candidates) {
    bool opened = false;
    const bool ok = load_path(candidate, opened);
    // Returns on the first file that opened, whether it loaded or not; only a failed open moves on
    // to the next candidate.
    if (opened) return ok;
  }
  return false;
}

// No search and no fallback: `opened` is dropped, so a missing file and a damaged one both give
// false.
bool load_from(const std::string& path) {
  bool opened = false;
  return load_path(path, opened);
}

// The flag has to go back together with the block, since callers use it to decide whether the
// weights apply.
void reset() {
  g_block = kBuiltIn;
  g_loaded = false;
}

// This and the other text accessors return views into the live block, not copies. A later load or
// reset() changes the bytes beneath a view while its length stays as it was, so take the text
// again afterwards.
std::string_view upper_alphabet() {
  return field(kUpper, kUpperSize);
}
std::string_view lower_alphabet() {
  return field(kLower, kLowerSize);
}

// The range check comes before the cast, because month 0 would become a huge unsigned offset. An
// out-of-range month gives an empty view; December reads from 358 + 11 * 4 = 402.
std::string_view month_abbreviation(int month) {
  if (month < 1 || month > 12) return {};
  return field(kMonthAbbr + static_cast<std::size_t>(month - 1) * kMonthAbbrSize, kMonthAbbrSize);
}

std::string_view month_name(int month) {
  if (month < 1 || month > 12) return {};
  return field(kMonthName + static_cast<std::size_t>(month - 1) * kMonthNameSize, kMonthNameSize);
}

std::string_view action_text() {
  return field(kAction, kActionSize);
}
std::string_view during_text() {
  return field(kDuring, kDuringSize);
}
std::string_view read_text() {
  return field(kRead, kReadSize);
}
std::string_view write_text() {
  return field(kWrite, kWriteSize);
}
std::string_view error_on_disk_text() {
  return field(kErrorOnDisk, kErrorOnDiskSize);
}
std::string_view error_on_text() {
  return field(kErrorOn, kErrorOnSize);
}

// Counts from 0, unlike the months: index 8, the last, starts at 672 + 8 * 50 = 1072 and ends
// where the answers begin, at 1122.
std::string_view critical_description(int index) {
  if (index < 0 || index >= static_cast<int>(kCriticalCount)) return {};
  return field(kCritical + static_cast<std::size_t>(index) * kCriticalSize, kCriticalSize);
}

std::string_view critical_answer(int index) {
  if (index < 0 || index >= static_cast<int>(kAnswerCount)) return {};
  return field(kAnswer + static_cast<std::size_t>(index) * kAnswerSize, kAnswerSize);
}

// The view's length comes from the field size when all four bytes are in use, so it must not be
// handed on as a zero-terminated string.
std::string_view answer_letters() {
  return field(kLetters, kLettersSize);
}
std::string_view no_help_text() {
  return field(kNoHelp, kNoHelpSize);
}
std::string_view help_file_missing_text() {
  return field(kHelpFile, kHelpFileSize);
}
std::string_view no_help_topic_text() {
  return field(kNoTopic, kNoTopicSize);
}
std::string_view am_text() {
  return field(kAm, kAmSize);
}
std::string_view pm_text() {
  return field(kPm, kPmSize);
}

}  // namespace guild::options
