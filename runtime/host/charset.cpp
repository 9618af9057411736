/*
 * Works out how to talk to a terminal that may not use UTF-8. terminal_charset() names the set,
 * with an empty name meaning UTF-8, and the two table builders take that name: cp437_glyphs() for
 * output, charset_high_bytes() for typed bytes. Both open one iconv descriptor, run it through
 * convert() a character at a time and close it. A set that iconv does not know still gives a
 * usable glyph table, but a high-byte table of zeros.
 */
#include "runtime/host/charset.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <string_view>

#include "runtime/host/cp437.h"

namespace guild::host {
namespace {

// The DEC special graphics character for a box or shade glyph, 0 for any other.
char line_drawing(char32_t cp) {
  // Single, double and mixed box lines share one letter, since the DEC set has one weight of line;
  // shades and blocks likewise all become 'a'.
  switch (cp) {
    case U'─':
    case U'═':
      return 'q';
    case U'│':
    case U'║':
      return 'x';
    case U'┌':
    case U'╔':
    case U'╓':
    case U'╒':
      return 'l';
    case U'┐':
    case U'╗':
    case U'╖':
    case U'╕':
      return 'k';
    case U'└':
    case U'╚':
    case U'╙':
    case U'╘':
      return 'm';
    case U'┘':
    case U'╝':
    case U'╜':
    case U'╛':
      return 'j';
    case U'├':
    case U'╠':
    case U'╞':
    case U'╟':
      return 't';
    case U'┤':
    case U'╣':
    case U'╡':
    case U'╢':
      return 'u';
    case U'┬':
    case U'╦':
    case U'╤':
    case U'╥':
      return 'w';
    case U'┴':
    case U'╩':
    case U'╧':
    case U'╨':
      return 'v';
    case U'┼':
    case U'╬':
    case U'╪':
    case U'╫':
      return 'n';
    case U'░':
    case U'▒':
    case U'▓':
    case U'█':
    case U'▄':
    case U'▀':
    case U'▌':
    case U'▐':
      return 'a';
    case U'·':
    case U'∙':
      return '~';
    default:
      return 0;
  }
}

// Converts `in` from one set to another; false when a character has no place in the other.
bool convert(iconv_t cd, std::string_view in, std::string& out) {
  out.clear();
  char buf[16];
  char* src = const_cast<char*>(in.data());
  std::size_t left = in.size();
  char* dst = buf;
  std::size_t room = sizeof buf;
  // Puts the descriptor back in its initial shift state, since it is reused and an earlier failed
  // character may have left it elsewhere.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &src, &left, &dst, &room) == static_cast<std::size_t>(-1)) return false;
  // For sets with shift states this writes the bytes that return to the initial state, so each
  // result stands on its own.
  if (iconv(cd, nullptr, nullptr, &dst, &room) == static_cast<std::size_t>(-1)) return false;
  out.assign(buf, static_cast<std::size_t>(dst - buf));
  return left == 0;
}

}  // namespace

std::string terminal_charset() {
  // A locale object of its own reads the environment without changing the locale of the whole
  // process.
  locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) return "";
  std::string charset = nl_langinfo_l(CODESET, locale);
  freelocale(locale);
  const std::string_view set = charset;
  // "ANSI_X3.4-1968" is the name glibc gives the character set of the C and POSIX locales.
  if (set == "UTF-8" || set == "utf8" || set == "ANSI_X3.4-1968" || set.empty()) return "";
  return charset;
}

std::array<std::string, 256> cp437_glyphs(const std::string& charset) {
  std::array<std::string, 256> glyphs;
  for (int c = 0; c < 256; ++c) glyphs[c] = cp437_to_utf8(static_cast<std::uint8_t>(c));
  if (charset.empty()) return glyphs;
  iconv_t cd = iconv_open(charset.c_str(), "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) cd = nullptr;
  for (int c = 0; c < 256; ++c) {
    const char32_t cp = cp437_to_unicode(static_cast<std::uint8_t>(c));
    std::string shown;
    if (cd != nullptr && cp >= 0x20 && convert(cd, glyphs[c], shown) && !shown.empty()) {
      glyphs[c] = shown;
    } else if (const char dec = line_drawing(cp)) {
      // ESC ( 0 switches to the line-drawing set and ESC ( B back to ASCII; without the second,
      // following letters would show as line pieces.
      glyphs[c] = std::string("\x1b(0") + dec + "\x1b(B";
    } else if (cp < 0x7F && cp >= 0x20) {
      glyphs[c] = std::string(1, static_cast<char>(cp));
    } else {
      glyphs[c] = c == 0 || cp == 0xA0 ? " " : "?";
    }
  }
  if (cd != nullptr) iconv_close(cd);
  return glyphs;
}

std::array<char32_t, 128> charset_high_bytes(const std::string& charset) {
  std::array<char32_t, 128> chars{};
  if (charset.empty()) return chars;
  // Naming the byte order keeps iconv from putting a byte-order mark before the character, which
  // would break the four-byte test below.
  iconv_t cd = iconv_open("UTF-32LE", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return chars;
  for (int b = 0x80; b < 0x100; ++b) {
    const char byte = static_cast<char>(b);
    std::string out;
    // A byte that is only the start of a longer sequence fails to convert and keeps 0. In
    // ISO-8859-1, E9h gives the bytes E9 00 00 00, so entry 69h becomes U+00E9.
    if (convert(cd, std::string_view(&byte, 1), out) && out.size() == 4) {
      chars[b - 0x80] = static_cast<char32_t>(
          static_cast<unsigned char>(out[0]) | static_cast<unsigned char>(out[1]) << 8 |
          static_cast<unsigned char>(out[2]) << 16 | static_cast<unsigned char>(out[3]) << 24);
    }
  }
  iconv_close(cd);
  return chars;
}

}  // namespace guild::host
