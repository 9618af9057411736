// A terminal whose character set is not UTF-8: each PC character as the set has it, the boxes
// and shades in the terminal's line-drawing set, a stand-in for the rest; typed bytes of the
// set become PC characters, or are refused.
#include "runtime/host/charset.h"

#include <gtest/gtest.h>

#include "runtime/host/cp437.h"
#include "runtime/host/key_decoder.h"

namespace guild::host {
namespace {

TEST(Charset, Latin1GlyphsLineDrawingAndStandIns) {
  const std::array<std::string, 256> g = cp437_glyphs("ISO-8859-1");
  struct Case {
    int cp437;
    std::string shown;
  };
  const Case table[] = {
      {'A', "A"},
      {0x82, "\xE9"},           // e acute: Latin-1 has it
      {0xA5, "\xD1"},           // N tilde
      {0xC9, "\x1b(0l\x1b(B"},  // double top left corner
      {0xDA, "\x1b(0l\x1b(B"},  // single top left corner
      {0xCD, "\x1b(0q\x1b(B"},  // double horizontal
      {0xBA, "\x1b(0x\x1b(B"},  // double vertical
      {0xB0, "\x1b(0a\x1b(B"},  // light shade
      {0xDB, "\x1b(0a\x1b(B"},  // full block
      {0x01, "?"},              // smiling face: nothing like it
      {0xE0, "?"},              // alpha
      {0xFF, "\xA0"},           // no-break space
  };
  for (const Case& c : table) EXPECT_EQ(g[c.cp437], c.shown) << std::hex << c.cp437;
}

TEST(Charset, Utf8IsTheDefault) {
  const std::array<std::string, 256> g = cp437_glyphs("");
  for (int c = 0; c < 256; ++c) EXPECT_EQ(g[c], cp437_to_utf8(static_cast<std::uint8_t>(c)));
}

TEST(Charset, TypedLatin1BytesBecomePcCharacters) {
  KeyDecoderOptions options;
  options.eight_bit = true;
  options.high_bytes = charset_high_bytes("ISO-8859-15");
  EXPECT_EQ(options.high_bytes[0xE9 - 0x80], U'\u00E9');
  EXPECT_EQ(options.high_bytes[0xA4 - 0x80], U'\u20AC');  // the euro sign in Latin-9
  KeyDecoder decoder(options);
  decoder.feed("\xE9\xF1\xA4x\x1b\xE9");
  decoder.expire();
  std::vector<KeyEvent> got;
  while (decoder.has_event()) got.push_back(decoder.take());
  const std::vector<KeyEvent> want = {{KeyEvent::kKey, 0x82},
                                      {KeyEvent::kKey, 0xA4},
                                      {KeyEvent::kRefused, 0},
                                      {KeyEvent::kKey, 'x'}};
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace guild::host
