/*
 * Converts bytes to text forms and back, reads and writes little-endian integers, computes
 * digests, and compresses or XORs byte buffers. The three hashers share one path: Update passes
 * its data to Absorb, which cuts it into 64-byte blocks for the class's Block, and HexDigest has
 * Pad close the message before the state is printed as lowercase hex. The chaining state, the
 * partial block and the byte count live in the hasher, so all Update calls come first and
 * HexDigest once at the end. Compressed buffers carry their unpacked size in front of the zlib
 * stream, which CompressBank writes and DecompressBank checks. Outside the hashers nothing is kept
 * between calls.
 */
#include "core/Encoding.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/Utils.h"
#include "platform/Text.h"

// ---------------------------------------------------------------- text encodings

static const char BASE64_ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64Encode(std::string_view text, int trailingLineBreak) {
  std::string out;
  // Four characters per started group of three bytes, plus a CRLF for every 57 input bytes, since
  // 57 bytes fill one 76-character line.
  out.reserve((text.size() + 2) / 3 * 4 + text.size() / 57 * 2 + 2);
  size_t lineLength = 0;
  auto put = [&](char c) {
    out += c;
    if (++lineLength == 76) {
      out += "\r\n";
      lineLength = 0;
    }
  };
  for (size_t i = 0; i < text.size(); i += 3) {
    size_t n = std::min<size_t>(3, text.size() - i);
    // Three bytes form one 24-bit group, cut into four 6-bit indexes. Missing bytes stay zero and
    // their characters become '=': "M" (0x4D) gives the group 0x4D0000, the indexes 19 and 16, and
    // so "TQ==".
    uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(text[i])) << 16;
    if (n > 1) group |= static_cast<uint32_t>(static_cast<unsigned char>(text[i + 1])) << 8;
    if (n > 2) group |= static_cast<unsigned char>(text[i + 2]);
    put(BASE64_ALPHABET[(group >> 18) & 63]);
    put(BASE64_ALPHABET[(group >> 12) & 63]);
    put(n > 1 ? BASE64_ALPHABET[(group >> 6) & 63] : '=');
    put(n > 2 ? BASE64_ALPHABET[group & 63] : '=');
  }
  // A full line has already been closed by put, so the break is added just for a partly filled
  // last line; empty text gets none.
  if (trailingLineBreak && lineLength > 0) out += "\r\n";
  return out;
}

// Gives 0 to 63 for alphabet characters, 64 for the padding sign and -1 for anything else, which
// Base64Decode skips.
static int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  if (c == '=') return 64;
  return -1;
}

std::string Base64Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  uint32_t group = 0;
  int count = 0, padding = 0;
  for (char c : text) {
    int v = Base64Value(c);
    // Skipping foreign characters lets the line breaks written by Base64Encode pass through
    // without disturbing the groups.
    if (v < 0) continue;
    if (v == 64) {
      // Padding enters the group as six zero bits so the real bits keep their position; the count
      // then shortens the output.
      ++padding;
      v = 0;
    }
    group = (group << 6) | static_cast<uint32_t>(v);
    if (++count < 4) continue;
    // "TQ==" has two padding signs, so one byte (0x4D) comes out of the group. The max covers a
    // group of four '=', which would otherwise count to -1. Output is written per full group of
    // four, so one to three characters left at the end add nothing.
    int bytes = std::max(0, 3 - padding);
    for (int k = 0; k < bytes; ++k) out += static_cast<char>((group >> (16 - 8 * k)) & 0xFF);
    group = 0;
    count = 0;
    padding = 0;
  }
  return out;
}

std::string StringToCharCodes(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i) out += ',';
    // The cast keeps bytes above 127 positive: 0xE9 is written as 233, not -23.
    out += std::to_string(static_cast<unsigned char>(text[i]));
  }
  return out;
}

std::string CharCodesToString(std::string_view text) {
  std::string out;
  // The mask reduces each number to one byte, so 321 becomes 65, the letter A.
  for (const std::string& piece : SplitString(text, ",", 1)) out += static_cast<char>(TextToLong(piece) & 0xFF);
  return out;
}

// Reads digits up to the first character that is not hexadecimal, so "1Fh" gives 31, while "0x1F"
// stops at the x and gives 0. Text without digits gives 0. The unsigned value wraps, so the last
// eight digits count, and "FFFFFFFF" comes back as -1.
int HexToInt(std::string_view text) {
  uint32_t value = 0;
  for (char c : TrimView(text)) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else break;
    value = value * 16u + static_cast<uint32_t>(d);
  }
  return static_cast<int>(value);
}

std::vector<int> HashStringToIntArray(std::string_view hex) {
  std::vector<int> out;
  out.reserve(hex.size() / 2);
  // Takes the digits in pairs, "0aff" giving 10 and 255. The bound i + 1 leaves out a single last
  // digit.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(HexToInt(hex.substr(i, 2)));
  return out;
}

// Writes the lowest byte first but keeps the digit order inside a byte: 0x12345678 gives
// "78563412". HexToInt on that text therefore returns the byte-swapped value, not the original
// one.
std::string LEHex(int value) {
  static const char DIGITS[] = "0123456789ABCDEF";
  uint32_t v = static_cast<uint32_t>(value);
  std::string out;
  for (int i = 0; i < 4; ++i) {
    uint32_t b = (v >> (8 * i)) & 0xFF;
    out += DIGITS[b >> 4];
    out += DIGITS[b & 15];
  }
  return out;
}

static void CheckRange(size_t size, size_t offset, size_t width) {
  // The offset is compared first so that the subtraction cannot wrap; adding offset and width
  // instead could overflow for a huge offset. With size 10, offset 8 and width 4, the 2 bytes left
  // are too few and it throws.
  if (offset > size || size - offset < width)
    throw std::out_of_range("access of " + std::to_string(width) + " bytes at offset " + std::to_string(offset) +
                            " in a buffer of " + std::to_string(size));
}

int LEPeekInt(std::span<const uint8_t> buffer, size_t offset) {
  CheckRange(buffer.size(), offset, 4);
  uint32_t v = 0;
  // Building the value by shifts makes the result independent of the machine's byte order and of
  // alignment: bytes 01 02 00 00 give 513.
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(buffer[offset + i]) << (8 * i);
  return static_cast<int>(v);
}

void LEPokeLong(std::span<uint8_t> buffer, size_t offset, int64_t value) {
  // Checked before the first write, so a failed call leaves the buffer unchanged.
  CheckRange(buffer.size(), offset, 8);
  uint64_t v = static_cast<uint64_t>(value);
  for (int i = 0; i < 8; ++i) buffer[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Rotation works on the unsigned pattern, so the sign bit moves like any other. The mask folds the
// count into 0 to 31: 33 turns by 1, and -1 turns by 31.
int Rol(int value, int n) { return static_cast<int>(std::rotl(static_cast<uint32_t>(value), n & 31)); }
int Ror(int value, int n) { return static_cast<int>(std::rotr(static_cast<uint32_t>(value), n & 31)); }

// Four bytes, lowest first, the order LEPeekInt reads: 258 becomes 02 01 00 00.
std::vector<uint8_t> IntToBank(int value) {
  uint32_t v = static_cast<uint32_t>(value);
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// ---------------------------------------------------------------- digests

namespace {

// A view without a copy; the text must outlive the span.
std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// MD5 reads its message words in this order, the two SHA hashers in that of LoadBE. Swapping them
// changes the digests.
uint32_t LoadLE(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

uint32_t LoadBE(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         static_cast<uint32_t>(p[3]);
}

// Feeds data through 64-byte blocks, keeping the partial block.
template <class H>
void Absorb(H& h, uint8_t* buffer, size_t& used, uint64_t& length, std::span<const uint8_t> data) {
  // Counts all bytes ever fed, because Pad needs the whole message length and not just what is
  // left in the buffer.
  length += data.size();
  size_t i = 0;
  // Between calls used stays below 64. With 60 bytes held and 100 new ones, 4 complete the held
  // block, the next 64 are hashed straight from the caller's data, and 32 are kept.
  if (used) {
    size_t take = std::min(64 - used, data.size());
    std::memcpy(buffer + used, data.data(), take);
    used += take;
    i = take;
    // Still no full block: all the data has been copied, and the lines below would overwrite the
    // bytes held so far.
    if (used < 64) return;
    h(buffer);
    used = 0;
  }
  for (; data.size() - i >= 64; i += 64) h(data.data() + i);
  std::memcpy(buffer, data.data() + i, data.size() - i);
  used = data.size() - i;
}

// The final padding: 0x80, zeros, then the bit length in 8 bytes.
template <class H>
void Pad(H& h, uint8_t* buffer, size_t used, uint64_t length, bool bigEndianLength) {
  uint64_t bits = length * 8;
  // There is room for the marker because Absorb leaves at most 63 bytes.
  buffer[used++] = 0x80;
  // The length needs the last 8 bytes of a block. A remainder of 55 bytes grows to 56 with the
  // marker and still fits; one of 56 grows to 57, so this block is filled with zeros and the
  // length goes into another.
  if (used > 56) {
    std::memset(buffer + used, 0, 64 - used);
    h(buffer);
    used = 0;
  }
  std::memset(buffer + used, 0, 56 - used);
  for (int i = 0; i < 8; ++i)
    buffer[56 + i] = static_cast<uint8_t>(bigEndianLength ? bits >> (56 - 8 * i) : bits >> (8 * i));
  h(buffer);
}

std::string Hex(const uint8_t* bytes, size_t n) {
  static const char DIGITS[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += DIGITS[bytes[i] >> 4];
    out += DIGITS[bytes[i] & 15];
  }
  return out;
}

// Block adds entry i in step i, so the order of the entries matters as much as their values.
constexpr uint32_t MD5_K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
// Left-rotation counts by step. Each row serves one round of 16 steps and repeats its four counts.
constexpr int MD5_SHIFT[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                               5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                               4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                               6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// Entry i is added in step i of TSHA256Hasher::Block.
constexpr uint32_t SHA256_K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

}  // namespace

TMD5Hasher::TMD5Hasher() : _state{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

// Mixes one 64-byte block into the state. The four rounds differ in the function f and in the
// order g in which they visit the message words: step 17 uses word (5 * 17 + 1) % 16 = 6.
void TMD5Hasher::Block(const uint8_t* block) {
  uint32_t m[16];
  for (int i = 0; i < 16; ++i) m[i] = LoadLE(block + 4 * i);
  uint32_t a = _state[0], b = _state[1], c = _state[2], d = _state[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    if (i < 16) f = (b & c) | (~b & d), g = i;
    else if (i < 32) f = (d & b) | (~d & c), g = (5 * i + 1) % 16;
    else if (i < 48) f = b ^ c ^ d, g = (3 * i + 5) % 16;
    else f = c ^ (b | ~d), g = (7 * i) % 16;
    // Computed before the variables shift along, since it needs the old a and b.
    uint32_t next = b + std::rotl(a + f + MD5_K[i] + m[g], MD5_SHIFT[i]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  // The block's result is added to the earlier state, not stored over it, which chains each block
  // to those before it.
  _state[0] += a;
  _state[1] += b;
  _state[2] += c;
  _state[3] += d;
}

void TMD5Hasher::Update(std::span<const uint8_t> data) {
  auto block = [this](const uint8_t* p) { Block(p); };
  Absorb(block, _buffer, _used, _length, data);
}
void TMD5Hasher::Update(std::string_view text) { Update(Bytes(text)); }

std::string TMD5Hasher::HexDigest() {
  auto block = [this](const uint8_t* p) { Block(p); };
  // Pad gets copies of the count and length but runs its blocks into _state. A second call, or an
  // Update after this one, would continue from the padded state and not give the digest of the
  // message.
  Pad(block, _buffer, _used, _length, false);
  uint8_t out[16];
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k) out[4 * i + k] = static_cast<uint8_t>(_state[i] >> (8 * k));
  return Hex(out, 16);
}

TSHA1Hasher::TSHA1Hasher() : _state{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0} {}

void TSHA1Hasher::Block(const uint8_t* block) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i) w[i] = LoadBE(block + 4 * i);
  // Stretches 16 message words to 80, each from earlier ones, so the loop must run upwards: w[16]
  // comes from w[13], w[8], w[2] and w[0].
  for (int i = 16; i < 80; ++i) w[i] = std::rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = _state[0], b = _state[1], c = _state[2], d = _state[3], e = _state[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) f = (b & c) | (~b & d), k = 0x5A827999;
    else if (i < 40) f = b ^ c ^ d, k = 0x6ED9EBA1;
    else if (i < 60) f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
    else f = b ^ c ^ d, k = 0xCA62C1D6;
    // Held in temp because a is still needed as the new b below.
    uint32_t temp = std::rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = std::rotl(b, 30);
    b = a;
    a = temp;
  }
  _state[0] += a;
  _state[1] += b;
  _state[2] += c;
  _state[3] += d;
  _state[4] += e;
}

void TSHA1Hasher::Update(std::span<const uint8_t> data) {
  auto block = [this](const uint8_t* p) { Block(p); };
  Absorb(block, _buffer, _used, _length, data);
}
void TSHA1Hasher::Update(std::string_view text) { Update(Bytes(text)); }

std::string TSHA1Hasher::HexDigest() {
  auto block = [this](const uint8_t* p) { Block(p); };
  // Unlike MD5, the SHA digests store the bit length highest byte first, and the state words are
  // written out in the same order.
  Pad(block, _buffer, _used, _length, true);
  uint8_t out[20];
  for (int i = 0; i < 5; ++i)
    for (int k = 0; k < 4; ++k) out[4 * i + k] = static_cast<uint8_t>(_state[i] >> (24 - 8 * k));
  return Hex(out, 20);
}

TSHA256Hasher::TSHA256Hasher()
    : _state{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

void TSHA256Hasher::Block(const uint8_t* block) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i) w[i] = LoadBE(block + 4 * i);
  // Each new word depends on those 2, 7, 15 and 16 places back, so the schedule is filled in
  // ascending order before the rounds start.
  for (int i = 16; i < 64; ++i) {
    uint32_t s0 = std::rotr(w[i - 15], 7) ^ std::rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    uint32_t s1 = std::rotr(w[i - 2], 17) ^ std::rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = _state[0], b = _state[1], c = _state[2], d = _state[3];
  uint32_t e = _state[4], f = _state[5], g = _state[6], h = _state[7];
  for (int i = 0; i < 64; ++i) {
    uint32_t s1 = std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25);
    uint32_t ch = (e & f) ^ (~e & g);
    uint32_t t1 = h + s1 + ch + SHA256_K[i] + w[i];
    uint32_t s0 = std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22);
    uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
    uint32_t t2 = s0 + maj;
    // The shift runs from h down to a so that each value is read before it is overwritten; e in
    // particular must take d before d receives c.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  _state[0] += a;
  _state[1] += b;
  _state[2] += c;
  _state[3] += d;
  _state[4] += e;
  _state[5] += f;
  _state[6] += g;
  _state[7] += h;
}

void TSHA256Hasher::Update(std::span<const uint8_t> data) {
  auto block = [this](const uint8_t* p) { Block(p); };
  Absorb(block, _buffer, _used, _length, data);
}
void TSHA256Hasher::Update(std::string_view text) { Update(Bytes(text)); }

// Gives 64 digits, eight per state word. As with the other hashers, padding alters the state, so
// it ends the hasher's use.
std::string TSHA256Hasher::HexDigest() {
  auto block = [this](const uint8_t* p) { Block(p); };
  Pad(block, _buffer, _used, _length, true);
  uint8_t out[32];
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 4; ++k) out[4 * i + k] = static_cast<uint8_t>(_state[i] >> (24 - 8 * k));
  return Hex(out, 32);
}

// Uses a hasher of its own, so calls do not affect each other. The 32 digits equal those of a
// TMD5Hasher fed the same text in pieces.
std::string MD5(std::string_view text) {
  TMD5Hasher h;
  h.Update(text);
  return h.HexDigest();
}

std::string SHA1(std::string_view text) {
  TSHA1Hasher h;
  h.Update(text);
  return h.HexDigest();
}

std::string SHA256(std::string_view text) {
  TSHA256Hasher h;
  h.Update(text);
  return h.HexDigest();
}

// ---------------------------------------------------------------- compression

std::vector<uint8_t> CompressBank(std::span<const uint8_t> data, int level) {
  // zlib takes 0 (stored) to 9 (smallest), and -1 for its default level.
  if (level < -1 || level > 9) throw std::invalid_argument("CompressBank: compression level " + std::to_string(level));
  // The size in front of the stream has 4 bytes and could not hold a larger length.
  if (data.size() > 0xFFFFFFFFu) throw std::invalid_argument("CompressBank: input of 4 GiB or more");
  // Room for incompressible input: zlib's own bound, which the usual
  // size + size / 10 + 32 never falls below.
  uLongf capacity = std::max<uLong>(data.size() + data.size() / 10 + 32, compressBound(data.size()));
  std::vector<uint8_t> out(4 + capacity);
  // capacity goes in as the room available and comes back as the bytes written, which the resize
  // below relies on. The stream starts at byte 4, behind the size.
  int result = compress2(out.data() + 4, &capacity, data.data(), data.size(), level);
  if (result != Z_OK) throw std::runtime_error("CompressBank: zlib error " + std::to_string(result));
  uint32_t size = static_cast<uint32_t>(data.size());
  // Lowest byte first, as DecompressBank reads it: 300 bytes of input give 2C 01 00 00.
  for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
  out.resize(4 + capacity);
  return out;
}

std::vector<uint8_t> DecompressBank(std::span<const uint8_t> data) {
  if (data.size() < 4) throw TCompressionError("compressed buffer of " + std::to_string(data.size()) + " bytes has no size");
  // The cast back to unsigned turns sizes from 2 GiB up into large numbers instead of negative
  // ones, so the limit check sees them as they are.
  uint32_t size = static_cast<uint32_t>(LEPeekInt(data, 0));
  if (size > MAX_DECOMPRESSED_SIZE)
    throw TCompressionError("compressed buffer announces " + std::to_string(size) + " bytes, more than the limit of " +
                            std::to_string(MAX_DECOMPRESSED_SIZE));
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) throw TCompressionError("zlib cannot start inflating");
  std::vector<uint8_t> out;
  size_t limit = static_cast<size_t>(size) + 1;  // one byte more shows a stream that runs over
  // Starts at 64 KiB at most and grows with the real output, so a short buffer announcing a huge
  // size does not claim that memory at once. For size 0 the limit of 1 still gives inflate a byte
  // to write to.
  out.resize(std::min<size_t>(limit, 64 * 1024));
  zs.next_in = const_cast<Bytef*>(data.data() + 4);
  zs.avail_in = static_cast<uInt>(data.size() - 4);
  int result = Z_OK;
  for (;;) {
    // Set anew on each pass because resize may have moved the vector; total_out counts the bytes
    // from all passes.
    zs.next_out = out.data() + zs.total_out;
    zs.avail_out = static_cast<uInt>(out.size() - zs.total_out);
    result = inflate(&zs, Z_NO_FLUSH);
    if (result == Z_STREAM_END) break;
    // Z_BUF_ERROR means that inflate could make no progress, which may be mere lack of room; the
    // checks below tell that from missing input.
    if (result != Z_OK && result != Z_BUF_ERROR) break;
    // Output room left without the stream's end: the input ran out early.
    if (zs.total_out < out.size()) break;
    // All size + 1 bytes are full and the stream has not ended, so it holds more than announced.
    if (out.size() >= limit) break;
    // Doubles up to the limit: for an announced 200000 bytes the room goes 65536, 131072, 200001.
    out.resize(std::min(limit, out.size() * 2));
  }
  size_t produced = zs.total_out;
  // Released before the checks below, so that their exceptions do not leak zlib's state.
  inflateEnd(&zs);
  if (result != Z_STREAM_END)
    throw TCompressionError(result == Z_DATA_ERROR ? "compressed buffer is corrupt" : "compressed buffer is truncated or runs over its size");
  // A stream can end properly and still be wrong here: too short, or exactly the one spare byte
  // too long.
  if (produced != size)
    throw TCompressionError("compressed buffer gives " + std::to_string(produced) + " bytes, announced " + std::to_string(size));
  // Cuts off the spare room, at least the one extra byte.
  out.resize(size);
  return out;
}

// ---------------------------------------------------------------- XOR cipher

std::vector<uint8_t> EncryptBank(std::span<const uint8_t> data, std::string_view key) {
  std::vector<uint8_t> out(data.begin(), data.end());
  // An empty key leaves the data as it is; the remainder below would otherwise divide by zero.
  if (key.empty()) return out;
  // The key repeats over the data and the length stays the same. XOR undoes itself, which is why
  // DecryptBank calls this function: 0x41 with key byte 0x6B gives 0x2A, and 0x2A with 0x6B gives
  // 0x41 again.
  for (size_t i = 0; i < out.size(); ++i) out[i] ^= static_cast<uint8_t>(key[i % key.size()]);
  return out;
}

std::vector<uint8_t> DecryptBank(std::span<const uint8_t> data, std::string_view key) { return EncryptBank(data, key); }

std::string EncryptString(std::string_view text, std::string_view key) {
  std::string out(text);
  if (key.empty()) return out;
  // A character equal to its key character becomes a zero byte, so the result must be handled with
  // its length and not as a zero-terminated string.
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(out[i] ^ key[i % key.size()]);
  return out;
}

std::string DecryptString(std::string_view text, std::string_view key) { return EncryptString(text, key); }
