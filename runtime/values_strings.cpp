// The string functions: sub, center, clip and chr. Results are at most 255 characters.
#include <algorithm>

#include "runtime/values.h"

namespace guild {
namespace {
// Cuts, pads and trims text held in fixed-width fields, with the blank as the only padding
// character. The functions taking text first limit it to 255 characters, so later positions and
// lengths count within that part.
constexpr int kMaxText = 255;

std::string_view capped(std::string_view text) {
  return text.substr(0, std::min<std::size_t>(text.size(), kMaxText));
}
}  // namespace

std::string sub(std::string_view text, int start, int length) {
  text = capped(text);
  const int size = static_cast<int>(text.size());
  if (length <= 0) return {};
  std::string out;
  if (start != 0) {
    // A negative start counts from the end; before the first character means the first.
    int first = start > 0 ? start : size + start + 1;
    if (first < 1) first = 1;
    if (first <= size) {
      const int available = size - first + 1;
      out.assign(text.substr(static_cast<std::size_t>(first - 1),
                             static_cast<std::size_t>(std::min(length, available))));
    }
  }
  // Blanks fill whatever the text could not supply, including everything when start is 0. For
  // "ABCDE", start -2 and length 4 take "DE" and return "DE" plus two blanks. A length of 256 or
  // more is not padded.
  if (length < 256 && static_cast<int>(out.size()) < length) {
    out.resize(static_cast<std::size_t>(length), ' ');
  }
  return out;
}

std::string center(std::string_view text, int width) {
  text = capped(text);
  if (width < 0) width = static_cast<int>(text.size());
  width = std::min(width, kMaxText);
  std::string cut(
      text.substr(0, std::min<std::size_t>(text.size(), static_cast<std::size_t>(width))));
  cut.resize(static_cast<std::size_t>(width), ' ');
  const std::size_t first = cut.find_first_not_of(' ');
  if (first == std::string::npos) return cut;
  const std::size_t last = cut.find_last_not_of(' ');
  const std::string core = cut.substr(first, last - first + 1);
  // An odd blank goes in front: "ABC" in width 6 gets two blanks before it and one after.
  const int lead = (width - static_cast<int>(core.size()) + 1) / 2;
  std::string out(static_cast<std::size_t>(lead), ' ');
  out += core;
  out.resize(static_cast<std::size_t>(width), ' ');
  return out;
}

std::string clip(std::string_view text) {
  text = capped(text);
  const std::size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string() : std::string(text.substr(0, last + 1));
}

// Only the low byte counts, so 321 gives "A" (65) and -1 gives the byte FFh.
std::string chr(std::int32_t number) {
  return std::string(1, static_cast<char>(static_cast<std::uint32_t>(number) & 0xFFu));
}

}  // namespace guild
