/*
 * Hashes a stream with MD5, packs single bits and small integers into a byte stream, and stores
 * objects as records driven by their field lists. The bit stream uses one byte and one mask for
 * both reading and writing, lowest bit first, and a part-filled byte waits for a flush, seek or
 * close. Records hold class names but no field names, so the reader must walk the same fields in
 * the same order as the writer.
 */
#include "core/Serialize.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "core/Encoding.h"

RF_REGISTER(TBitStream) {}

// ---------------------------------------------------------------- FileMD5

std::string FileMD5(std::string_view location, int bufferSize) {
  StreamRef in = OpenStream(location, true, false);
  // An empty text means the location could not be opened; an empty file still gives a full digest.
  if (!in) return {};
  // Rounds up to whole 64-byte MD5 blocks, with 64 as the floor: 100 becomes (100 + 63) / 64 * 64
  // = 128.
  size_t size = bufferSize < 64 ? 64 : (static_cast<size_t>(bufferSize) + 63) / 64 * 64;
  // A small file needs no 4 MiB buffer.
  int64_t known = in->Size();
  if (known >= 0 && static_cast<uint64_t>(known) < size) size = std::max<size_t>(64, (static_cast<size_t>(known) + 63) / 64 * 64);
  std::vector<uint8_t> buffer(size);
  TMD5Hasher md5;
  for (;;) {
    int64_t n = in->Read(buffer.data(), static_cast<int64_t>(buffer.size()));
    if (n <= 0) break;
    md5.Update(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(n)));
  }
  in->Close();
  return md5.HexDigest();
}

// ---------------------------------------------------------------- TBitStream

int TBitStream::NextBit() {
  // Mask 1 is the start of a byte and 256 means its eighth bit was handed out; both call for a new
  // byte. The end gives -1, so Read can stop short where ReadBit throws.
  if (_bitMask == 1 || _bitMask > 128) {
    uint8_t b;
    if (!_base || _base->Read(&b, 1) != 1) return -1;
    _bitByte = b;
    _bitMask = 1;
  }
  int bit = (_bitByte & _bitMask) ? 1 : 0;
  _bitMask <<= 1;
  return bit;
}

int TBitStream::ReadBit() {
  int bit = NextBit();
  if (bit < 0) throw TStreamReadException("bit stream ended");
  return bit;
}

void TBitStream::WriteBit(int bit) {
  if (bit) _bitByte |= _bitMask;
  ++_pendingBits;
  _bitMask <<= 1;
  if (_bitMask > 128) FlushBits();
}

int TBitStream::ReadBitInt(int bits) {
  if (bits < 1 || bits > 32) throw std::invalid_argument("ReadBitInt: " + std::to_string(bits) + " bits");
  if (bits == 1) return ReadBit();
  // Sign and magnitude, not two's complement: bits - 1 magnitude bits, lowest first, then the
  // sign. With 4 bits, the sequence 1, 0, 1, 1 gives 1 + 4 = 5, negated to -5.
  int64_t magnitude = 0;
  for (int i = 0; i < bits - 1; ++i)
    if (ReadBit()) magnitude |= int64_t{1} << i;
  return static_cast<int>(ReadBit() ? -magnitude : magnitude);
}

void TBitStream::WriteBitInt(int value, int bits) {
  if (bits < 1 || bits > 32) throw std::invalid_argument("WriteBitInt: " + std::to_string(bits) + " bits");
  if (bits == 1) {
    WriteBit(value & 1);
    return;
  }
  // Widened first, because negating the smallest int would overflow. The magnitude must fit in
  // bits - 1 bits, as higher ones are dropped: 9 written in 4 bits reads back as 1.
  int64_t magnitude = value < 0 ? -int64_t{value} : int64_t{value};
  for (int i = 0; i < bits - 1; ++i) WriteBit(static_cast<int>((magnitude >> i) & 1));
  WriteBit(value < 0 ? 1 : 0);
}

void TBitStream::FlushBits() {
  if (_pendingBits > 0) {
    uint8_t b = static_cast<uint8_t>(_bitByte);
    // The state is cleared before the write, so after a throw Close does not send the same byte
    // again. Unfilled high bits go out as 0: the bits 1, 0, 1 give byte 5.
    _bitByte = 0;
    _bitMask = 1;
    _pendingBits = 0;
    if (!_base || _base->Write(&b, 1) != 1) throw TStreamWriteException("bit stream: write failed");
  }
}

int64_t TBitStream::Read(void* buf, int64_t count) {
  if (!_base || count <= 0) return 0;
  auto* out = static_cast<uint8_t*>(buf);
  if (_bitMask == 1 || _bitMask > 128) {
    // At a byte boundary the bytes pass straight through.
    _bitRead = 1;
    int64_t n = _base->Read(out, count);
    _bitRead = 0;
    return n;
  }
  int64_t done = 0;
  for (; done < count; ++done) {
    int value = 0;
    for (int i = 0; i < 8; ++i) {
      int bit = NextBit();
      // Bits of an unfinished byte are dropped; the count covers whole bytes.
      if (bit < 0) return done;
      value |= bit << i;
    }
    out[done] = static_cast<uint8_t>(value);
  }
  return done;
}

int64_t TBitStream::Write(const void* buf, int64_t count) {
  if (!_base || count <= 0) return 0;
  const auto* in = static_cast<const uint8_t*>(buf);
  // With bits pending, the bytes go through WriteBit instead, so they follow those bits without
  // padding.
  if (_pendingBits == 0) {
    _bitWrite = 1;
    int64_t n = _base->Write(in, count);
    _bitWrite = 0;
    return n;
  }
  for (int64_t i = 0; i < count; ++i)
    for (int b = 0; b < 8; ++b) WriteBit((in[i] >> b) & 1);
  return count;
}

// A part-filled byte counts as a whole one, since a flush writes it as such.
int64_t TBitStream::Pos() { return (_base ? _base->Pos() : 0) + (_pendingBits > 0 ? 1 : 0); }

int64_t TBitStream::Size() { return (_base ? _base->Size() : 0) + (_pendingBits > 0 ? 1 : 0); }

int64_t TBitStream::Seek(int64_t pos) {
  if (!_base) return -1;
  // Pending bits belong to the old position, so they go out before the move; the reset mask then
  // makes the next read fetch a byte from the new one.
  FlushBits();
  _bitMask = 1;
  _bitByte = 0;
  return _base->Seek(pos);
}

void TBitStream::Flush() {
  FlushBits();
  if (_base) _base->Flush();
}

void TBitStream::Close() {
  if (!_base) return;
  FlushBits();
  _base->Close();
}

// ---------------------------------------------------------------- objects

namespace {

// Writer and reader both ask here, so a change to this choice alters the record layout and makes
// stored records unreadable.
bool IsSerialized(const TField& f) {
  if (!f.MetaData("DoNotSerialize").empty()) return false;
  // Only plain references carry their class in the record.
  if (f.Type() == FieldType::Object) return f.ObjectType() == &TObject::StaticType();
  // The numbers of every width and texts; lists and other types stay out.
  return f.Type() <= FieldType::String;
}

// Each reference gets a full record of its own, so an object reached twice comes back as two. A
// cycle ends in an exception at the depth limit, with the bytes written so far left in the stream.
void WriteRecord(TStream& s, const TObject* obj, int depth) {
  if (depth > MAX_OBJECT_DEPTH) throw std::length_error("WriteObject: objects nested deeper than " + std::to_string(MAX_OBJECT_DEPTH));
  const TTypeId& type = obj ? obj->GetType() : TObject::StaticType();
  const std::string& name = type.Name();
  if (name.size() > 255) throw std::length_error("WriteObject: class name " + name + " is too long");
  s.WriteByte(static_cast<int>(name.size()));
  s.WriteString(name);
  if (!obj) return;
  for (const TField* f : type.Fields()) {
    if (!IsSerialized(*f)) continue;
    switch (f->Type()) {
      case FieldType::Byte: s.WriteByte(static_cast<int>(f->GetLong(*obj))); break;
      case FieldType::Short: s.WriteShort(static_cast<int>(f->GetLong(*obj))); break;
      case FieldType::Int: s.WriteInt(static_cast<int32_t>(f->GetLong(*obj))); break;
      case FieldType::Long: s.WriteLong(f->GetLong(*obj)); break;
      case FieldType::Float: s.WriteFloat(static_cast<float>(f->GetDouble(*obj))); break;
      case FieldType::Double: s.WriteDouble(f->GetDouble(*obj)); break;
      case FieldType::String: {
        std::string text = ValueToText(f->Get(*obj));
        if (text.size() > 0x7FFFFFFF) throw std::length_error("WriteObject: text field " + f->Name() + " is too long");
        s.WriteInt(static_cast<int32_t>(text.size()));
        s.WriteString(text);
        break;
      }
      case FieldType::Object: WriteRecord(s, f->GetObject(*obj).get(), depth + 1); break;
      default: break;
    }
  }
}

ObjectRef ReadRecord(TStream& s, const TTypeId& expected, int depth) {
  if (depth > MAX_OBJECT_DEPTH) throw TObjectReadError("serialised objects nested deeper than " + std::to_string(MAX_OBJECT_DEPTH));
  std::string name = s.ReadString(s.ReadByte());
  const TTypeId* type = TTypeId::ForName(name);
  if (!type) throw TObjectReadError("serialised object of unknown class '" + name + "'");
  // The root class's record stands for a null reference.
  if (type == &TObject::StaticType()) return nullptr;
  // Checked before Create, so no object of a wrong class is built. Nested references expect only
  // TObject, matching the one reference type IsSerialized lets through.
  if (!type->IsType(expected)) throw TObjectReadError("serialised object of class " + type->Name() + " where " + expected.Name() + " is expected");
  ObjectRef obj = type->Create();
  if (!obj) throw TObjectReadError("serialised object of class " + type->Name() + ", which cannot be created");
  for (const TField* f : type->Fields()) {
    if (!IsSerialized(*f)) continue;
    switch (f->Type()) {
      case FieldType::Byte: f->Set(*obj, int64_t{s.ReadByte()}); break;
      case FieldType::Short: f->Set(*obj, int64_t{s.ReadShort()}); break;
      case FieldType::Int: f->Set(*obj, int64_t{s.ReadInt()}); break;
      case FieldType::Long: f->Set(*obj, s.ReadLong()); break;
      case FieldType::Float: f->Set(*obj, double{s.ReadFloat()}); break;
      case FieldType::Double: f->Set(*obj, s.ReadDouble()); break;
      case FieldType::String: {
        int32_t n = s.ReadInt();
        if (n < 0) throw TObjectReadError("serialised text field " + f->Name() + " with length " + std::to_string(n));
        f->Set(*obj, s.ReadString(n));
        break;
      }
      case FieldType::Object: f->Set(*obj, ReadRecord(s, TObject::StaticType(), depth + 1)); break;
      default: break;
    }
  }
  return obj;
}

}  // namespace

int WriteObject(TStream& stream, const TObject* obj) {
  WriteRecord(stream, obj, 0);
  return 0;
}

ObjectRef ReadObject(TStream& stream, const TTypeId& expected) { return ReadRecord(stream, expected, 0); }
