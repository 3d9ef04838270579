/*
 * Checks the codecs, digests, compression and XOR cipher of core/Encoding.h against fixed vectors,
 * round trips and malformed input. Helpers build repeatable input: one feeds a table of
 * precomputed digests, others make noise bytes and compressed buffers with a forged size.
 * Compressed buffers are taken as a four-byte little-endian size followed by a zlib stream, so
 * those tests read the size with the same little-endian helper that is tested separately. The
 * tests share no mutable state and can run in any order.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "core/Encoding.h"

using namespace std::string_literals;

TEST(Base64, Rfc4648Vectors) {
  struct Case { const char* plain; const char* encoded; };
  const Case cases[] = {{"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
                        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(c.plain), c.encoded);
    EXPECT_EQ(Base64Decode(c.encoded), c.plain);
  }
}

// 57 bytes are 19 groups of three, which encode to exactly 76 characters, so the break lands right
// at the end of the text.
TEST(Base64, LineBreaksEvery76Characters) {
  std::string bytes57(57, 'x');
  std::string line = Base64Encode(bytes57);
  ASSERT_EQ(line.size(), 78u);
  EXPECT_EQ(line.substr(76), "\r\n");
  EXPECT_EQ(Base64Encode(bytes57, 1), line);  // the last line is already empty
  std::string bytes58(58, 'x');
  // The 58th byte opens a second line with one padded group: 76 characters, CRLF, then 4 more.
  // That line has no break of its own unless the second argument asks for one.
  EXPECT_EQ(Base64Encode(bytes58).size(), 76u + 2 + 4);
  EXPECT_EQ(Base64Encode(bytes58, 1), Base64Encode(bytes58) + "\r\n");
  EXPECT_EQ(Base64Decode(Base64Encode(bytes58, 1)), bytes58);
}

TEST(Base64, DecodeSkipsForeignCharactersAndDropsIncompleteGroups) {
  EXPECT_EQ(Base64Decode("Zm9v\r\nYmFy"), "foobar");
  // Skipped characters don't disturb the grouping: Z, m, 9 and v still form one group of four.
  EXPECT_EQ(Base64Decode(" Zm 9v*"), "foo");
  EXPECT_EQ(Base64Decode("Zg=="), "f");  // no trailing zero characters
  EXPECT_EQ(Base64Decode("Zm8="), "fo");
  // A lone trailing Y carries only six bits, less than a byte, so nothing is output for it.
  EXPECT_EQ(Base64Decode("Zm9vY"), "foo");
  // All 256 byte values run past several line breaks and end in a padded group, since 256 leaves
  // one byte over after 85 triples.
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(Base64Decode(Base64Encode(all)), all);
}

TEST(TextCodes, CharCodesRoundTrip) {
  EXPECT_EQ(StringToCharCodes("abc"), "97,98,99");
  EXPECT_EQ(CharCodesToString("97,98,99"), "abc");
  EXPECT_EQ(StringToCharCodes(""), "");
  // The code must come from the unsigned byte value; where char is signed, a plain conversion
  // would give -23.
  EXPECT_EQ(StringToCharCodes("\xe9"), "233");
  // Blanks around a number are ignored and an empty entry adds nothing, not even a zero character.
  EXPECT_EQ(CharCodesToString(" 97, ,98,"), "ab");
  // The s suffix keeps the embedded zero byte, which a plain C string conversion would cut off.
  EXPECT_EQ(CharCodesToString(StringToCharCodes("\x01\xff\0"s)), "\x01\xff\0"s);
}

TEST(TextCodes, HexAndLittleEndianHelpers) {
  struct Case { const char* text; int value; };
  // Parsing stops at the first character that is no hex digit, so 1aZ gives 0x1a = 26, and no
  // digits at all give 0. Eight digits fill the 32 bits, so FFFFFFFF reads as -1.
  const Case cases[] = {{"  ff  ", 255}, {"1aZ", 26}, {"FFFFFFFF", -1}, {"", 0}, {"xyz", 0}, {"7fffffff", 2147483647}};
  for (const auto& c : cases) EXPECT_EQ(HexToInt(c.text), c.value) << c.text;
  EXPECT_EQ(HashStringToIntArray("00ff7A"), (std::vector<int>{0, 255, 122}));
  // Digits are taken in pairs; the odd c at the end is dropped and ab gives 171.
  EXPECT_EQ(HashStringToIntArray("abc"), (std::vector<int>{171}));
  EXPECT_EQ(LEHex(1), "01000000");
  EXPECT_EQ(LEHex(0x12345678), "78563412");
  EXPECT_EQ(LEHex(-1), "FFFFFFFF");
  // The top bit wraps round to bit 0: 0x80000001 becomes 2 + 1 = 3.
  EXPECT_EQ(Rol(static_cast<int>(0x80000001u), 1), 3);
  EXPECT_EQ(Ror(1, 1), static_cast<int>(0x80000000u));
  // Counts work modulo 32. Shifting a 32-bit value by 32 or more is undefined in C++, so the count
  // has to be reduced first.
  EXPECT_EQ(Rol(0x1234, 32), 0x1234);
  EXPECT_EQ(Ror(0x1234, 36), Ror(0x1234, 4));
  EXPECT_EQ(IntToBank(0x01020304), (std::vector<uint8_t>{4, 3, 2, 1}));
  std::vector<uint8_t> buffer(10);
  // Eight bytes from offset 2 end exactly at the buffer's tenth byte; offset 3 below would need an
  // eleventh.
  LEPokeLong(buffer, 2, 0x0102030405060708ll);
  EXPECT_EQ(buffer, (std::vector<uint8_t>{0, 0, 8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(LEPeekInt(buffer, 2), 0x05060708);
  EXPECT_THROW(LEPeekInt(buffer, 7), std::out_of_range);
  // Adding 4 to this offset wraps round to 3, so a bounds check written as offset + 4 <= size
  // would let it through.
  EXPECT_THROW(LEPeekInt(buffer, SIZE_MAX), std::out_of_range);
  EXPECT_THROW(LEPokeLong(buffer, 3, 0), std::out_of_range);
}

namespace {
// A null md5 means the case has no MD5 value and that check is skipped; the other two digests must
// be present.
struct DigestCase {
  std::string input;
  const char* md5;
  const char* sha1;
  const char* sha256;
};

// Gives 3, 10, 17 and so on. As 7 is odd, the sequence repeats only after 256 bytes, so
// neighbouring 64-byte blocks differ. The digests in the table below depend on this formula;
// changing it means recomputing them.
std::string Pattern(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>((i * 7 + 3) & 0xFF);
  return s;
}

// Built once on first use and returned by reference, which avoids copying the million-byte input.
// Padding takes at least 9 bytes (a marker and an 8-byte length), so 55 bytes still fit one
// 64-byte block and 56 need two; 119 and 120 are the same edge one block later.
const std::vector<DigestCase>& DigestCases() {
  static const std::vector<DigestCase> cases = {
      {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", nullptr,
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1", "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21", "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // Lengths around the padding boundaries.
      {Pattern(55), "52c0e574e1198de5fe3f8f11440dcb1b", "ddf57317ef34bfee3b6df83d359098930eb278bc",
       "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b"},
      {Pattern(56), "46c9907fc908ee68b1e7b8e71286a518", "a0d492bb0fc889d0eca3bc137066ab6f4f74f369",
       "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27"},
      {Pattern(63), "a62f6d59e837867693f042f5b8f5a236", "c55856749bef509bdfe6bfebfc7bf4e793e82132",
       "81c80242132f230c3bd41b3e63bbcff16107339549214a99614ff26664625055"},
      {Pattern(64), "7160b8fb5e9e4023d549c3971fbaeead", "bede92be29c3874e1b54ddc77988d606fc857a8e",
       "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241"},
      {Pattern(65), "70bd662e7aefbda85a0f7244167b7897", "b05a80522b053d6dc7e0a517d0e70212c7dad11f",
       "aacca6ff74fdbb296d165a45cecfa04e5127bc008770fbbdd48006f2d2fae95e"},
      {Pattern(119), "e84905d4214f4d1ca56c2cdcc152b143", "504e27376a6e0f0dba8295b85cb25dc4dfa17d23",
       "9ce7368e4daf32341631b492e80359dc9f594b48453cd0dd5bf0b19279cc177e"},
      {Pattern(120), "e3eb5a6c8669ea01a8c185b8abc8a5dc", "82134b02fb3f702491be9bed581eeab59334acb2",
       "7836b787757e95e58b3ca5aec90b1b004e8deba1e50e9675af9cabf1a13a04b5"},
  };
  return cases;
}
}  // namespace

TEST(Digests, Rfc1321Suite) {
  struct Case { const char* input; const char* md5; };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(MD5(c.input), c.md5) << c.input;
}

TEST(Digests, KnownVectorsAndPaddingBoundaries) {
  for (const auto& c : DigestCases()) {
    if (c.md5) {
      // Failures print the length, because the inputs can be a million characters or binary.
      EXPECT_EQ(MD5(c.input), c.md5) << c.input.size();
    }
    EXPECT_EQ(SHA1(c.input), c.sha1) << c.input.size();
    EXPECT_EQ(SHA256(c.input), c.sha256) << c.input.size();
  }
}

// Data fed in uneven pieces gives the same digest as in one piece.
TEST(Digests, IncrementalUpdatesMatchOneShot) {
  const std::string data = Pattern(1000);
  // Sizes on both sides of the 64-byte block make the hashers carry partial blocks between
  // updates; 200 passes several blocks at once with a remainder.
  for (size_t piece : {1u, 3u, 63u, 64u, 65u, 200u}) {
    TMD5Hasher md5;
    TSHA1Hasher sha1;
    TSHA256Hasher sha256;
    for (size_t i = 0; i < data.size(); i += piece) {
      // substr clamps at the end, so the last piece may be shorter: with pieces of 3, it is a
      // single byte.
      std::string_view part = std::string_view(data).substr(i, piece);
      md5.Update(part);
      sha1.Update(part);
      sha256.Update(part);
    }
    EXPECT_EQ(md5.HexDigest(), MD5(data)) << piece;
    EXPECT_EQ(sha1.HexDigest(), SHA1(data)) << piece;
    EXPECT_EQ(sha256.HexDigest(), SHA256(data)) << piece;
  }
}

namespace {
// The standard fixes the output of mt19937 for a given seed, so each run tests the same bytes.
std::vector<uint8_t> RandomBytes(size_t n, unsigned seed) {
  std::mt19937 generator(seed);
  std::vector<uint8_t> bytes(n);
  for (auto& b : bytes) b = static_cast<uint8_t>(generator());
  return bytes;
}

// Puts any size, lowest byte first, before a stream without checking that they agree, which lets a
// test announce a false length.
std::vector<uint8_t> WithSize(uint32_t size, std::span<const uint8_t> stream) {
  std::vector<uint8_t> out(4 + stream.size());
  for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
  std::copy(stream.begin(), stream.end(), out.begin() + 4);
  return out;
}
}  // namespace

TEST(Compression, EmptyBufferGivesSizeZeroAndAValidStream) {
  std::vector<uint8_t> packed = CompressBank({}, 9);
  // The stream pointer and length below skip the 4 size bytes; a shorter buffer would make the
  // subtraction wrap.
  ASSERT_GT(packed.size(), 4u);
  EXPECT_EQ(LEPeekInt(packed, 0), 0);
  uint8_t scratch[1];
  // uncompress takes the capacity in length and replaces it with the number of bytes written.
  uLongf length = sizeof scratch;
  EXPECT_EQ(uncompress(scratch, &length, packed.data() + 4, packed.size() - 4), Z_OK);
  EXPECT_EQ(length, 0u);
  EXPECT_TRUE(DecompressBank(packed).empty());
}

TEST(Compression, RoundTripsAtEveryLevel) {
  std::vector<uint8_t> text(70000);  // compressible
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>("zombie "[i % 7]);
  std::vector<uint8_t> noise = RandomBytes(100000, 1);  // incompressible: needs the spare room
  // -1 is zlib's default level and 0 stores without compressing; the values just outside this
  // range, -2 and 10, must be rejected.
  for (int level : {-1, 0, 1, 6, 9}) {
    for (const std::vector<uint8_t>* data : {&text, &noise}) {
      std::vector<uint8_t> packed = CompressBank(*data, level);
      EXPECT_EQ(static_cast<uint32_t>(LEPeekInt(packed, 0)), data->size());
      EXPECT_EQ(DecompressBank(packed), *data) << "level " << level;
    }
  }
  EXPECT_LT(CompressBank(text, 9).size(), text.size() / 20);
  EXPECT_THROW(CompressBank(text, 10), std::invalid_argument);
  EXPECT_THROW(CompressBank(text, -2), std::invalid_argument);
}

// Compressed buffers come from pak files and peers: every malformed one is
// refused with a data error, never a crash or a short result.
TEST(Compression, MalformedBuffersAreRefused) {
  const std::vector<uint8_t> data = RandomBytes(5000, 2);
  const std::vector<uint8_t> packed = CompressBank(data, 6);
  // A view into packed past its size field, so packed must stay unchanged while it is in use; the
  // damaged variants are made on copies.
  std::span<const uint8_t> stream(packed.begin() + 4, packed.end());
  std::vector<uint8_t> corrupt = packed;
  // Byte 6 is the first after the 4 size bytes and the 2-byte zlib header, so the header stays
  // valid and the compressed data itself is damaged.
  corrupt[6] ^= 0xFF;
  corrupt[packed.size() / 2] ^= 0x55;
  std::vector<uint8_t> badChecksum = packed;
  // A zlib stream ends with its checksum, so here the data inflates to the full length and only
  // the final comparison can fail.
  badChecksum.back() ^= 1;
  std::vector<uint8_t> bomb = CompressBank(std::vector<uint8_t>(4 << 20, 0), 9);  // 4 MiB of zeros...
  // Only the size field changes; the stream still inflates to 4 MiB, far beyond the room the claim
  // allows.
  bomb[0] = 16, bomb[1] = 0, bomb[2] = 0, bomb[3] = 0;                              // ...claiming 16 bytes

  struct Case { const char* what; std::vector<uint8_t> buffer; };
  const Case cases[] = {
      {"no size", {1, 2, 3}},
      {"size only", {0, 0, 0, 0}},
      {"announced size above the limit", WithSize(MAX_DECOMPRESSED_SIZE + 1, stream)},
      {"announced size 4 GiB - 1", WithSize(0xFFFFFFFFu, stream)},
      {"announced size larger than the stream gives", WithSize(static_cast<uint32_t>(data.size() + 1), stream)},
      {"announced size smaller than the stream gives", WithSize(static_cast<uint32_t>(data.size() - 1), stream)},
      {"stream cut short", std::vector<uint8_t>(packed.begin(), packed.end() - 10)},
      {"corrupt stream", corrupt},
      {"bad checksum", badChecksum},
      {"not zlib at all", WithSize(10, std::vector<uint8_t>(20, 0xAB))},
      {"small claim, large output", bomb},
  };
  for (const auto& c : cases) EXPECT_THROW(DecompressBank(c.buffer), TCompressionError) << c.what;
  EXPECT_EQ(DecompressBank(packed), data);  // the intact buffer still reads
}

TEST(XorCipher, IsItsOwnInverseAndLeavesDataAloneWithoutAKey) {
  // The key repeats over the text: 0x61^1 = 0x60, 0x62^2 = 0x60, then 0x63^1 = 0x62.
  EXPECT_EQ(EncryptString("abc", "\x01\x02"), "\x60\x60\x62");
  // The zero byte inside the text shows that the length comes from the string, not from a
  // terminator.
  const std::string text = "secret\0account"s;
  EXPECT_EQ(DecryptString(EncryptString(text, "fingerprint"), "fingerprint"), text);
  EXPECT_EQ(EncryptString(EncryptString(text, "k"), "k"), text);
  EXPECT_EQ(EncryptString(text, ""), text);
  const std::vector<uint8_t> bank = {0, 1, 2, 250, 255};
  EXPECT_EQ(EncryptBank(bank, ""), bank);
  EXPECT_EQ(DecryptBank(EncryptBank(bank, "key"), "key"), bank);
  // XOR with 0xff turns each byte b into 255 - b, so 250 becomes 5.
  EXPECT_EQ(EncryptBank(bank, "\xff"), (std::vector<uint8_t>{255, 254, 253, 5, 0}));
}
