// The terminal's character set, as the locale names it, and how the PC characters show in a
// set that is not UTF-8: the character itself where the set has it, the terminal's
// line-drawing glyphs (the DEC special graphics set) for the boxes and shades, a plain
// stand-in for the rest; and the characters that bytes 80h-FFh typed in such a set stand for.
#pragma once

#include <array>
#include <string>

namespace guild::host {

// The character set of the locale (LC_ALL, LC_CTYPE, LANG); empty for UTF-8, and for the C
// and POSIX locales, which say nothing of the terminal (UTF-8 is then assumed).
std::string terminal_charset();

// The bytes that show each CP437 character on a terminal using `charset`.
std::array<std::string, 256> cp437_glyphs(const std::string& charset);

// The character each byte 80h-FFh stands for when typed in `charset` (0: none).
std::array<char32_t, 128> charset_high_bytes(const std::string& charset);

}  // namespace guild::host
