/*
 * Checks the two-way mapping between single code page 437 bytes and Unicode: fixed glyph samples,
 * the UTF-8 form of the 256 bytes, the way back, and what happens to characters the set lacks. The
 * mapping is not symmetric. Byte 0 and some look-alike letters map one way only, and the reverse
 * function reports a refusal as -1.
 */
#include "runtime/host/cp437.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace guild::host {
namespace {

TEST(Cp437Test, KnownGlyphs) {
  const std::vector<std::pair<int, char32_t>> cases = {
      {0x00, U' '},      {0x01, U'\u263A'}, {0x0F, U'\u263C'}, {0x1F, U'\u25BC'}, {0x20, U' '},
      {0x41, U'A'},      {0x7E, U'~'},      {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0x82, U'\u00E9'},
      {0x9E, U'\u20A7'}, {0xA8, U'\u00BF'}, {0xB0, U'\u2591'}, {0xB1, U'\u2592'}, {0xB2, U'\u2593'},
      {0xB3, U'\u2502'}, {0xBA, U'\u2551'}, {0xBB, U'\u2557'}, {0xBC, U'\u255D'}, {0xBF, U'\u2510'},
      {0xC0, U'\u2514'}, {0xC4, U'\u2500'}, {0xC8, U'\u255A'}, {0xC9, U'\u2554'}, {0xCD, U'\u2550'},
      {0xD9, U'\u2518'}, {0xDA, U'\u250C'}, {0xDB, U'\u2588'}, {0xE0, U'\u03B1'}, {0xE1, U'\u00DF'},
      {0xF8, U'\u00B0'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
  };
  for (auto [byte, cp] : cases) {
    EXPECT_EQ(cp437_to_unicode(static_cast<std::uint8_t>(byte)), cp) << std::hex << byte;
  }
}

TEST(Cp437Test, Utf8OfEveryByteIsPrintable) {
  for (int b = 0; b < 256; ++b) {
    // A control byte would act on the terminal rather than draw a cell, so low bytes go out as
    // glyphs: 0x01 becomes U+263A and 0x00 a space.
    const std::string s = cp437_to_utf8(static_cast<std::uint8_t>(b));
    ASSERT_FALSE(s.empty());
    for (unsigned char c : s) {
      EXPECT_FALSE(c < 0x20 || c == 0x7F) << "byte " << b << " sends a control byte";
    }
  }
  EXPECT_EQ(cp437_to_utf8(0xC9), "\xe2\x95\x94");
  EXPECT_EQ(cp437_to_utf8(0x82), "\xc3\xa9");
  EXPECT_EQ(cp437_to_utf8('Q'), "Q");
}

TEST(Cp437Test, EveryByteExceptZeroComesBack) {
  // Starts at 1 because 0x00 and 0x20 both decode to a space, and a space can only return as one
  // of them.
  for (int b = 1; b < 256; ++b) {
    EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(static_cast<std::uint8_t>(b))), b) << b;
  }
}

TEST(Cp437Test, CharactersOutsideTheSetAreRefused) {
  // U+007F is refused although byte 0x7F exists, because that byte decodes to U+2302. 0x110000
  // lies just past the last Unicode code point, 0x10FFFF.
  for (char32_t cp : {U'\u20AC', U'\u0151', U'\u4E00', U'\U0001F600', char32_t{0x7F},
                      char32_t{0x1B}, char32_t{0x110000}}) {
    EXPECT_EQ(unicode_to_cp437(cp), -1) << static_cast<long>(cp);
  }
}

TEST(Cp437Test, LookAlikes) {
  // Accepted one way only: U+03B2 is stored as 0xE1, which decodes to U+00DF.
  EXPECT_EQ(unicode_to_cp437(U'\u03B2'), 0xE1);
  EXPECT_EQ(unicode_to_cp437(U'\u03BC'), 0xE6);
  EXPECT_EQ(unicode_to_cp437(U'\u2126'), 0xEA);
  EXPECT_EQ(unicode_to_cp437(U'\u2205'), 0xED);
}

// O with stroke is a letter of its own, not phi: stored as phi it would come back as another
// name, so it is refused like any character outside the set.
TEST(Cp437Test, OWithStrokeIsRefused) {
  EXPECT_EQ(unicode_to_cp437(U'\u00F8'), -1);
  EXPECT_EQ(unicode_to_cp437(U'\u00D8'), -1);
}

}  // namespace
}  // namespace guild::host
