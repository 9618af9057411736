// The PC character set (code page 437) and Unicode: how a cell's byte is shown, and which
// byte a typed character stands for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace guild::host {

// The glyph of a cell byte: 00h is a blank, 01h-1Fh and 7Fh the PC picture glyphs.
char32_t cp437_to_unicode(std::uint8_t byte);
// The same glyph as UTF-8 (one to three bytes, never a control byte).
std::string cp437_to_utf8(std::uint8_t byte);
// The byte for a typed character, or -1 when the character set has none. A few look-alikes
// map as well (Greek beta to the sharp s, micro and mu, ohm and omega, ...).
int unicode_to_cp437(char32_t code_point);

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t code_point);

// Stored text (CP437 bytes) as UTF-8, byte by byte through the glyph table.
std::string cp437_text_to_utf8(std::string_view bytes);
// UTF-8 text as CP437 bytes. False when the text is not well-formed UTF-8 (`refused` is then
// U+FFFD) or holds a character the set has no code for (`refused` is that character).
bool utf8_to_cp437_text(std::string_view utf8, std::string& out, char32_t& refused);

}  // namespace guild::host
