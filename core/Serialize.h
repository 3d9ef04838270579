// File digests, a bit-level stream wrapper and field-by-field object
// serialisation over the type registry.
//
// WriteObject/ReadObject carry objects whose class both ends know, such as
// the buffs inside player world events:
//
//   WriteObject(*out, buff);                                   // class name, then fields
//   auto b = ObjectCast<TBuff>(ReadObject(*in, TBuff::StaticType()));
//
// A record is the class name (1-byte length, then the bytes) followed by
// every field in field order: integers of their own width, floats and
// doubles as IEEE values, texts as a 4-byte length and the bytes, and
// fields declared as a plain object reference as a nested record. Fields
// marked DoNotSerialize, fields of a specific class, lists and other types
// are left out. All values are little-endian.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Object.h"
#include "platform/Stream.h"

// Read buffer every caller of FileMD5 uses.
constexpr int FILE_MD5_BUFFER = 4194304;

// MD5 of a whole file (any location OpenStream takes) as 32 lower-case hex
// digits, read through one buffer of bufferSize bytes (rounded up to a
// multiple of 64). Empty when the location cannot be opened.
std::string FileMD5(std::string_view location, int bufferSize = FILE_MD5_BUFFER);

// A stream that also reads and writes single bits. Bits fill each byte from
// the lowest bit up; whole-byte Read and Write go through the same bit
// buffer, so bytes and bits interleave. Seeking flushes pending bits and
// starts reading at a byte boundary again.
class TBitStream : public TStream {
  RF_CLASS(TBitStream, TStream)
 public:
  TBitStream() = default;
  explicit TBitStream(StreamRef base) : _base(std::move(base)) {}
  static std::shared_ptr<TBitStream> Create(StreamRef base) { return std::make_shared<TBitStream>(std::move(base)); }

  // The next bit, 0 or 1; throws TStreamReadException at the end of the data.
  int ReadBit();
  void WriteBit(int bit);
  // bits = 1: one unsigned bit. More: the magnitude in bits - 1 bits, lowest
  // first, then a sign bit (1 = negative). bits runs from 1 to 32;
  // std::invalid_argument otherwise.
  int ReadBitInt(int bits);
  void WriteBitInt(int value, int bits);
  // Writes a partly filled byte (missing bits 0); nothing when none pend.
  void FlushBits();

  int64_t Read(void* buf, int64_t count) override;
  int64_t Write(const void* buf, int64_t count) override;
  // Those of the wrapped stream, plus one while written bits are pending.
  int64_t Pos() override;
  int64_t Size() override;
  int64_t Seek(int64_t pos) override;
  void Flush() override;
  // Flushes pending bits, then closes the wrapped stream.
  void Close() override;

  const StreamRef& Base() const { return _base; }

 private:
  int NextBit();  // -1 at the end of the data
  StreamRef _base;
  int _bitByte = 0;      // byte being assembled (write) or consumed (read)
  int _bitMask = 1;      // current bit, 1 to 128; past 128 a new byte starts
  int _pendingBits = 0;  // bits in _bitByte not yet written
  int _bitWrite = 0;     // set while a whole byte passes straight through
  int _bitRead = 0;
};
using BitStreamRef = std::shared_ptr<TBitStream>;

inline BitStreamRef CreateBitStream(StreamRef base) { return TBitStream::Create(std::move(base)); }
inline void WriteBit(TBitStream& s, int bit) { s.WriteBit(bit); }
inline int ReadBit(TBitStream& s) { return s.ReadBit(); }
inline void WriteBitInt(TBitStream& s, int value, int bits) { s.WriteBitInt(value, bits); }
inline int ReadBitInt(TBitStream& s, int bits) { return s.ReadBitInt(bits); }

// A serialised object that cannot be read: unknown class, a class other
// than the caller expects, a bad length or a record nested too deep. Being
// a read error, callers that already catch TStreamReadException catch it.
class TObjectReadError : public TStreamReadException {
 public:
  using TStreamReadException::TStreamReadException;
};

// Records nest at most this deep; deeper data is refused rather than
// risking the stack (a cycle of objects when writing, hostile data when
// reading).
constexpr int MAX_OBJECT_DEPTH = 64;

// Writes obj's record; a null object is written as the root class's record
// ("Object", no fields). Returns 0. Throws std::length_error for a class name
// over 255 characters or objects nested deeper than MAX_OBJECT_DEPTH.
int WriteObject(TStream& stream, const TObject* obj);
inline int WriteObject(TStream& stream, const ObjectRef& obj) { return WriteObject(stream, obj.get()); }

// Reads a record and creates an object of its class through the registry
// (the constructor runs, so fields left out keep their defaults). Only
// classes equal to or derived from `expected` are created; a root-class
// record reads back as null. Throws TObjectReadError for an unknown or
// unexpected class or bad data, TStreamReadException when the stream ends
// inside the record.
ObjectRef ReadObject(TStream& stream, const TTypeId& expected = TObject::StaticType());
