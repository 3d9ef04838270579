// Encodings, digests, compression and the XOR cipher over texts and byte
// buffers.
//
// Texts are 8-bit: where a text becomes bytes each character gives one byte,
// and bytes become characters one to one. Byte buffers are
// std::vector<uint8_t>; functions read them through std::span.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// ---- Text encodings ----

// Base64 (RFC 4648 alphabet, "=" padding) with a CR LF after every 76
// output characters; with trailingLineBreak non-zero a last line that is not
// empty also gets a CR LF.
std::string Base64Encode(std::string_view text, int trailingLineBreak = 0);
// Characters outside the alphabet are skipped; each complete group of four
// gives three bytes less one per "="; an incomplete last group gives nothing.
std::string Base64Decode(std::string_view text);
// "abc" -> "97,98,99" and back (pieces that are not numbers give code 0).
std::string StringToCharCodes(std::string_view text);
std::string CharCodesToString(std::string_view text);
// Trims, then reads hexadecimal digits up to the first other character
// (wrapping at 32 bits).
int HexToInt(std::string_view text);
// One element per pair of hex digits ("0aff" -> 10, 255); an odd last digit
// is ignored.
std::vector<int> HashStringToIntArray(std::string_view hex);
// The value's eight upper-case hex digits, low byte first (1 -> "01000000").
std::string LEHex(int value);
// Little-endian 32-bit read and 64-bit write; std::out_of_range when the
// bytes lie outside the buffer.
int LEPeekInt(std::span<const uint8_t> buffer, size_t offset);
void LEPokeLong(std::span<uint8_t> buffer, size_t offset, int64_t value);
// 32-bit rotations (n taken modulo 32).
int Rol(int value, int n);
int Ror(int value, int n);
// A 4-byte buffer holding the value little-endian.
std::vector<uint8_t> IntToBank(int value);

// ---- Digests (lower-case hex) ----

// Incremental digests, for data that arrives in pieces (files).
class TMD5Hasher {
 public:
  TMD5Hasher();
  void Update(std::span<const uint8_t> data);
  void Update(std::string_view text);
  // 32 hex digits; the hasher is spent afterwards.
  std::string HexDigest();

 private:
  void Block(const uint8_t* block);
  uint32_t _state[4];
  uint64_t _length = 0;
  uint8_t _buffer[64];
  size_t _used = 0;
};

class TSHA1Hasher {
 public:
  TSHA1Hasher();
  void Update(std::span<const uint8_t> data);
  void Update(std::string_view text);
  // 40 hex digits.
  std::string HexDigest();

 private:
  void Block(const uint8_t* block);
  uint32_t _state[5];
  uint64_t _length = 0;
  uint8_t _buffer[64];
  size_t _used = 0;
};

class TSHA256Hasher {
 public:
  TSHA256Hasher();
  void Update(std::span<const uint8_t> data);
  void Update(std::string_view text);
  // 64 hex digits.
  std::string HexDigest();

 private:
  void Block(const uint8_t* block);
  uint32_t _state[8];
  uint64_t _length = 0;
  uint8_t _buffer[64];
  size_t _used = 0;
};

std::string MD5(std::string_view text);
std::string SHA1(std::string_view text);
std::string SHA256(std::string_view text);

// ---- Compression ----

// Largest size a compressed buffer may announce. Buffers come from files
// and peers; a larger claim is refused before anything is allocated.
constexpr uint32_t MAX_DECOMPRESSED_SIZE = 256u * 1024u * 1024u;

// A compressed buffer that cannot be read: too short, an announced size
// above MAX_DECOMPRESSED_SIZE, a corrupt zlib stream or one that does not
// give exactly the announced size.
class TCompressionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The input's size as 4 bytes little-endian, then the zlib stream at level
// (0 to 9, -1 zlib's default). std::invalid_argument for another level or
// input of 4 GiB or more.
std::vector<uint8_t> CompressBank(std::span<const uint8_t> data, int level = 9);
// Inverse of CompressBank; throws TCompressionError on bad input. Memory
// grows with the data actually inflated, not with the announced size.
std::vector<uint8_t> DecompressBank(std::span<const uint8_t> data);

// ---- XOR cipher ----

// Byte i XOR key byte (i mod key length); the same call decrypts. An empty
// key leaves the data unchanged.
std::vector<uint8_t> EncryptBank(std::span<const uint8_t> data, std::string_view key);
std::vector<uint8_t> DecryptBank(std::span<const uint8_t> data, std::string_view key);
std::string EncryptString(std::string_view text, std::string_view key);
std::string DecryptString(std::string_view text, std::string_view key);
