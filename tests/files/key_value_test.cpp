/*
 * Checks how record fields turn into key bytes that can be compared with memcmp, and how such
 * values are then judged blank or not. Small helpers build a field's stored bytes and pass them
 * through encode_component, first against fixed results and then in bulk against numeric order.
 * The layout and blank tests go through whole records instead: KeyLayout::of picks the components,
 * key_value encodes them, and the blank tests read that encoded value, not the record. The
 * collating weights are state shared by the whole process, so the fixture that loads them also
 * resets them.
 */
#include "files/key_value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "key_test_support.h"
#include "runtime/options.h"

namespace guild::files {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::member_decl;
using testing::organization_decl;

// The output gets the size of the input, since a component takes as many bytes in the key as in
// the record.
Bytes encode(std::uint8_t type, const Bytes& field, bool nocase = false) {
  Bytes out(field.size());
  encode_component(type, field.data(), static_cast<std::uint16_t>(field.size()), nocase,
                   out.data());
  return out;
}

Bytes le32(std::int32_t v) {
  Bytes b(4);
  testing::put_long(b.data(), v);
  return b;
}

// Low byte first: 258 is 0102h and becomes 02h 01h.
Bytes le16(std::int16_t v) {
  const auto u = static_cast<std::uint16_t>(v);
  return {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8)};
}

// Copies the host's own representation, so the expected bytes in the REAL test assume a
// little-endian host.
Bytes real_bytes(double v) {
  Bytes b(8);
  std::memcpy(b.data(), &v, 8);
  return b;
}

TEST(KeyValueEncoding, LongIsBigEndianWithSignBitInverted) {
  struct Case {
    std::int32_t value;
    Bytes encoded;
  };
  // Inverting the sign bit moves the negatives below the positives: -1 is FFFFFFFFh and becomes
  // 7FFFFFFFh, just under 0 at 80000000h. 36528 is 8EB0h and changes only in its top bit. The
  // lowest value is written as a subtraction because 2147483648 does not fit an int.
  const Case cases[] = {
      {-1, {0x7F, 0xFF, 0xFF, 0xFF}},         {0, {0x80, 0x00, 0x00, 0x00}},
      {1, {0x80, 0x00, 0x00, 0x01}},          {-2147483647 - 1, {0x00, 0x00, 0x00, 0x00}},
      {2147483647, {0xFF, 0xFF, 0xFF, 0xFF}}, {36528, {0x80, 0x00, 0x8E, 0xB0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode(kTypeLong, le32(c.value)), c.encoded) << c.value;
  }
}

TEST(KeyValueEncoding, ShortAndByte) {
  EXPECT_EQ(encode(kTypeShort, le16(-1)), (Bytes{0x7F, 0xFF}));
  EXPECT_EQ(encode(kTypeShort, le16(0)), (Bytes{0x80, 0x00}));
  EXPECT_EQ(encode(kTypeShort, le16(258)), (Bytes{0x81, 0x02}));
  EXPECT_EQ(encode(kTypeShort, le16(-32768)), (Bytes{0x00, 0x00}));
  // A BYTE has no sign, so it goes into the key unchanged.
  EXPECT_EQ(encode(kTypeByte, Bytes{0xC8}), (Bytes{0xC8}));
  EXPECT_EQ(encode(kTypeByte, Bytes{0x00}), (Bytes{0x00}));
}

TEST(KeyValueEncoding, RealInvertsNegativesAndFlipsTheSignOfOthers) {
  EXPECT_EQ(encode(kTypeReal, real_bytes(0.0)), (Bytes{0x80, 0, 0, 0, 0, 0, 0, 0}));
  // 1.0 is 3FF0000000000000h, -1.0 BFF0000000000000h.
  EXPECT_EQ(encode(kTypeReal, real_bytes(1.0)), (Bytes{0xBF, 0xF0, 0, 0, 0, 0, 0, 0}));
  // All bits of a negative are inverted, not just the sign, because a larger magnitude must sort
  // lower.
  EXPECT_EQ(encode(kTypeReal, real_bytes(-1.0)),
            (Bytes{0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(KeyValueEncoding, DecimalInvertsNegativesAndMarksPositives) {
  // DECIMAL(5,0): -1234 is stored 80h 12h 34h, 1234 as 00h 12h 34h.
  EXPECT_EQ(encode(kTypeDecimal, Bytes{0x80, 0x12, 0x34}), (Bytes{0x7F, 0xED, 0xCB}));
  EXPECT_EQ(encode(kTypeDecimal, Bytes{0x00, 0x12, 0x34}), (Bytes{0x80, 0x12, 0x34}));
  EXPECT_EQ(encode(kTypeDecimal, Bytes{0x00, 0x00, 0x00}), (Bytes{0x80, 0x00, 0x00}));
  // The highest digit shares the first byte with the sign, so marking 99999 as positive turns 09h
  // into 89h and keeps the digit.
  EXPECT_EQ(encode(kTypeDecimal, Bytes{0x09, 0x99, 0x99}), (Bytes{0x89, 0x99, 0x99}));
}

TEST(KeyValueEncoding, StringsFoldOnlyAsciiLettersWhenCaseInsensitive) {
  // The backquote and the brace are the neighbours of 'a' and 'z', so a folding range one too wide
  // would change them. 84h stands for the bytes above ASCII, which must stay too.
  const Bytes text = {'s', 'M', 'i', 't', 'h', 0x84, '{', '`', ' '};
  EXPECT_EQ(encode(kTypeString, text, true), (Bytes{'S', 'M', 'I', 'T', 'H', 0x84, '{', '`', ' '}));
  EXPECT_EQ(encode(kTypeString, text, false), text);
}

// Byte order of encodings must be the numeric order of the values, for every numeric type.
TEST(KeyValueEncoding, ByteOrderFollowsValueOrder) {
  std::mt19937 rng(7);
  std::vector<std::int32_t> longs = {0, 1, -1, 2147483647, -2147483647 - 1, 255, 256, -256};
  std::vector<double> reals = {0.0, 1.0, -1.0, 1e300, -1e300, 0.5, -0.5, 1e-300, -1e-300};
  // Subtracting 2^31 gives reals of both signs, and the exponent from -100 to 99 spreads their
  // magnitudes.
  for (int i = 0; i < 300; ++i) {
    longs.push_back(static_cast<std::int32_t>(rng()));
    reals.push_back(
        std::ldexp(static_cast<double>(rng()) - 2147483648.0, static_cast<int>(rng() % 200) - 100));
  }
  for (std::size_t i = 0; i < longs.size(); ++i) {
    // Every value is compared with each seventh one, which keeps the number of pairs down while j
    // = 0 still sets them all against zero.
    for (std::size_t j = 0; j < longs.size(); j += 7) {
      const int bytes = std::memcmp(encode(kTypeLong, le32(longs[i])).data(),
                                    encode(kTypeLong, le32(longs[j])).data(), 4);
      EXPECT_EQ(bytes < 0, longs[i] < longs[j]) << longs[i] << " " << longs[j];
      EXPECT_EQ(bytes == 0, longs[i] == longs[j]);
    }
  }
  for (std::size_t i = 0; i < reals.size(); ++i) {
    for (std::size_t j = 0; j < reals.size(); j += 5) {
      const int bytes = std::memcmp(encode(kTypeReal, real_bytes(reals[i])).data(),
                                    encode(kTypeReal, real_bytes(reals[j])).data(), 8);
      EXPECT_EQ(bytes < 0, reals[i] < reals[j]) << reals[i] << " " << reals[j];
    }
  }
  // DECIMAL(5,0) from -99999 to 99999 in steps.
  auto decimal = [](int v) {
    // put_decimal takes only non-negative numbers, so the magnitude is packed first and the sign
    // nibble 8 is set afterwards.
    Bytes b(3);
    testing::put_decimal(b.data(), 3, static_cast<std::uint64_t>(v < 0 ? -v : v));
    if (v < 0) b[0] |= 0x80;
    return encode(kTypeDecimal, b);
  };
  // Comparing neighbours is enough, because the order carries over from one pair to the next. The
  // bound keeps v + 997 within five digits.
  for (int v = -99999; v + 997 <= 99999; v += 997) {
    EXPECT_LT(std::memcmp(decimal(v).data(), decimal(v + 997).data(), 3), 0) << v;
  }
}

TEST(KeyValueLayout, MemberKeysHaveTheDeclaredLengthsAndCapacities) {
  const FileDecl d = member_decl();
  // Each length is the sum of the key's fields, as in BY_NAME with 20 + 20 + 1 = 41. The
  // capacities fall as the keys grow, and the organization key, 25 bytes like BY_CLUB, must also
  // give 17.
  const int lengths[] = {41, 25, 15, 10, 4, 3};
  const int capacities[] = {11, 17, 26, 35, 62, 71};
  for (std::size_t k = 0; k < d.keys.size(); ++k) {
    KeyLayout layout = KeyLayout::of(d, d.keys[k]);
    EXPECT_EQ(layout.key_length, lengths[k]) << d.keys[k].name;
    EXPECT_EQ(layout.max_entries(), capacities[k]) << d.keys[k].name;
  }
  const FileDecl o = organization_decl();
  EXPECT_EQ(KeyLayout::of(o, o.keys[0]).max_entries(), 17);
}

TEST(KeyValueLayout, ByNameConcatenatesLastFirstAndMiddleInitial) {
  const FileDecl d = member_decl();
  std::uint8_t rec[168];
  std::memset(rec, ' ', sizeof rec);
  testing::put_text(rec + 0, 20, "smith");
  testing::put_text(rec + 20, 20, "Anna");
  // This field is not part of the key. A layout that took byte 40 instead of byte 41 would end in
  // 'A' and not in the expected 'Q'.
  testing::put_text(rec + 40, 1, "A");
  testing::put_text(rec + 41, 1, "q");
  Bytes v = key_value(KeyLayout::of(d, d.keys[0]), rec);
  Bytes want(41, ' ');
  std::memcpy(want.data(), "SMITH", 5);
  std::memcpy(want.data() + 20, "ANNA", 4);
  want[40] = 'Q';
  EXPECT_EQ(v, want);
}

TEST(KeyValueBlank, EveryComponentMustBeBlank) {
  const FileDecl d = member_decl();
  std::uint8_t rec[168];
  std::memset(rec, ' ', sizeof rec);
  // Blank means zero for a number, and spaces would count as a value, so both phones, the hire
  // date and the birthday are cleared.
  std::memset(rec + 134, 0, 19);  // the numbers (134..152) zero
  KeyLayout name = KeyLayout::of(d, d.keys[0]);
  KeyLayout hired = KeyLayout::of(d, d.keys[4]);
  KeyLayout birth = KeyLayout::of(d, d.keys[5]);
  EXPECT_TRUE(is_blank_key(name, key_value(name, rec).data()));
  EXPECT_TRUE(is_blank_key(hired, key_value(hired, rec).data()));
  EXPECT_TRUE(is_blank_key(birth, key_value(birth, rec).data()));
  rec[41] = 'X';  // only the middle initial
  EXPECT_FALSE(is_blank_key(name, key_value(name, rec).data()));
  testing::put_long(rec + 146, -1);
  EXPECT_FALSE(is_blank_key(hired, key_value(hired, rec).data()));
  // A DECIMAL negative zero (sign nibble 8, zero digits) is blank; a digit is not.
  rec[150] = 0x80;
  EXPECT_TRUE(is_blank_key(birth, key_value(birth, rec).data()));
  rec[152] = 0x10;
  EXPECT_FALSE(is_blank_key(birth, key_value(birth, rec).data()));
  // Blank values get no entry unless the key enters blanks (BY_BIRTH has 40h).
  std::memset(rec + 150, 0, 3);
  EXPECT_FALSE(belongs_to_key(hired, key_value(hired, Bytes(168, 0).data()).data()));
  EXPECT_TRUE(belongs_to_key(birth, key_value(birth, rec).data()));
}

TEST(KeyValueBlank, RealZeroOfEitherSignAndShortAndByte) {
  KeyLayout l;
  // The components lie back to back at offsets 0, 8 and 10, which gives the key length of 11.
  l.components = {{kTypeReal, 1, 0, 8}, {kTypeShort, 2, 8, 2}, {kTypeByte, 3, 10, 1}};
  l.key_length = 11;
  Bytes rec(11, 0);
  EXPECT_TRUE(is_blank_key(l, key_value(l, rec.data()).data()));
  // Negative zero has its sign bit set, so its stored bytes are not all zero as those of 0.0 are,
  // yet both must count as blank.
  const double minus_zero = -0.0;
  std::memcpy(rec.data(), &minus_zero, 8);
  EXPECT_TRUE(is_blank_key(l, key_value(l, rec.data()).data()));
  rec[10] = 1;
  EXPECT_FALSE(is_blank_key(l, key_value(l, rec.data()).data()));
  // Cleared again so that the SHORT alone decides the next check.
  rec[10] = 0;
  rec[8] = 0xFF;  // SHORT -1 (with the high byte below)
  rec[9] = 0xFF;
  EXPECT_FALSE(is_blank_key(l, key_value(l, rec.data()).data()));
}

TEST(KeyFileName, Base36KeyNumbersAndIndexes) {
  EXPECT_EQ(key_file_name("GUILD.DAT", 1, false), "GUILD.K01");
  EXPECT_EQ(key_file_name("GUILD.DAT", 6, false), "GUILD.K06");
  EXPECT_EQ(key_file_name("GUILD.DAT", 10, false), "GUILD.K0A");
  EXPECT_EQ(key_file_name("GUILD.DAT", 35, false), "GUILD.K0Z");
  EXPECT_EQ(key_file_name("GUILD.DAT", 36, false), "GUILD.K10");
  EXPECT_EQ(key_file_name("GUILD.DAT", 2, true), "GUILD.I02");
  // The dot in the directory name must not be taken for the start of the extension; the next case
  // has no other dot, so the extension is appended.
  EXPECT_EQ(key_file_name("/data/v1.2/ORGANZTN.DAT", 1, false), "/data/v1.2/ORGANZTN.K01");
  EXPECT_EQ(key_file_name("/data/v1.2/GUILD", 1, false), "/data/v1.2/GUILD.K01");
  EXPECT_EQ(with_extension("/tmp/GUILD.K01", ".KTP"), "/tmp/GUILD.KTP");
}

class KeyValueWeights : public testing::TempFolder {
 protected:
  // The options outlast a test, so they are reset here before other tests encode strings. The base
  // call is still needed to remove the folder and the halt hook.
  void TearDown() override {
    options::reset();
    TempFolder::TearDown();
  }
};

// With an options file loaded, each byte is replaced by its collating weight (after case
// folding), and the blank test uses the blank's weight.
TEST_F(KeyValueWeights, LoadedOptionsReplaceBytesByTheirWeights) {
  std::vector<std::uint8_t> file = {0x86, 0xA7, 0x00, 0x00};
  const options::Block& built_in = options::block();
  file.insert(file.end(), built_in.begin(), built_in.end());
  // The weights follow the four leading bytes, hence the offset. Reversing them gives every byte a
  // weight of its own and differs from the plain byte values throughout.
  for (int c = 0; c < 256; ++c)
    file[4 + static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(255 - c);
  write_file(path("OPTIONS.CTL"), file);
  ASSERT_TRUE(options::load_from(path("OPTIONS.CTL")));
  ASSERT_TRUE(options::loaded());
  // Folding comes before weighting: 'a' becomes 'A' (65) and then 190, while without folding it is
  // 97 and gives 158.
  EXPECT_EQ(encode(kTypeString, Bytes{'a', 'B', ' '}, true),
            (Bytes{255 - 'A', 255 - 'B', 255 - ' '}));
  EXPECT_EQ(encode(kTypeString, Bytes{'a'}, false), (Bytes{255 - 'a'}));
  // Numbers are not weighted.
  EXPECT_EQ(encode(kTypeLong, le32(1)), (Bytes{0x80, 0x00, 0x00, 0x01}));
  const FileDecl o = organization_decl();
  KeyLayout org = KeyLayout::of(o, o.keys[0]);
  // A space now encodes as 223, so a blank test that still looked for 32 would fail here.
  Bytes blank(25, ' ');
  EXPECT_TRUE(is_blank_key(org, key_value(org, blank.data()).data()));
  blank[3] = 'x';
  EXPECT_FALSE(is_blank_key(org, key_value(org, blank.data()).data()));
}

}  // namespace
}  // namespace guild::files
