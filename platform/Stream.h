// Streams, byte banks, embedded files and text loading.
//
// A TStream reads and writes bytes at a position; the typed reads and writes
// on top are little-endian, as are all of the system's own formats, and
// texts are 8-bit characters. Streams are opened by location:
//
//   auto in = ReadStream("cfg\\settings.ini");      // throws TStreamReadException
//   auto s = OpenStream("pak::Bin\\maps\\hub.map", true, false);  // null when absent
//
// A location of the form scheme "::" rest is handed to the factories
// registered for that scheme (the engine adds "pak::"); "incbin::" serves the
// files embedded in the program. Anything else is a file on disk, resolved by
// ResolvePath (platform/Path.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Object.h"

// A data error while reading: a stream ended inside a fixed-size value, or
// a location could not be opened for reading.
class TStreamReadException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A write that did not complete, or a location that could not be opened
// for writing.
class TStreamWriteException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A resizable byte buffer.
class TBank : public TObject {
  RF_CLASS(TBank, TObject)
 public:
  TBank() = default;
  explicit TBank(size_t size) : _data(size) {}
  explicit TBank(std::vector<uint8_t> data) : _data(std::move(data)) {}
  TBank(const void* data, size_t size);

  int64_t Size() const { return static_cast<int64_t>(_data.size()); }
  // Grows with zero bytes or cuts.
  void Resize(size_t size) { _data.resize(size); }
  uint8_t* Buf() { return _data.data(); }
  const uint8_t* Buf() const { return _data.data(); }
  std::vector<uint8_t>& Data() { return _data; }
  const std::vector<uint8_t>& Data() const { return _data; }
  std::span<const uint8_t> Bytes() const { return _data; }

  // Little-endian access at a byte offset; out of range throws
  // std::out_of_range (a programming error).
  uint8_t PeekByte(size_t offset) const;
  uint16_t PeekShort(size_t offset) const;
  int32_t PeekInt(size_t offset) const;
  int64_t PeekLong(size_t offset) const;
  float PeekFloat(size_t offset) const;
  double PeekDouble(size_t offset) const;
  void PokeByte(size_t offset, int value);
  void PokeShort(size_t offset, int value);
  void PokeInt(size_t offset, int32_t value);
  void PokeLong(size_t offset, int64_t value);
  void PokeFloat(size_t offset, float value);
  void PokeDouble(size_t offset, double value);

 private:
  void Check(size_t offset, size_t n) const;
  std::vector<uint8_t> _data;
};
using BankRef = std::shared_ptr<TBank>;

class TStream : public TObject {
  RF_CLASS(TStream, TObject)
 public:
  // Reads up to count bytes; returns how many were read (0 at the end).
  virtual int64_t Read(void* buf, int64_t count) = 0;
  // Writes up to count bytes; returns how many were written.
  virtual int64_t Write(const void* buf, int64_t count) = 0;
  virtual int64_t Pos() = 0;
  // Moves to pos (clamped to the data where the stream cannot go past it);
  // returns the new position, -1 when the stream cannot seek.
  virtual int64_t Seek(int64_t pos) = 0;
  // Size in bytes; -1 when unknown.
  virtual int64_t Size() = 0;
  // True at the end of the data.
  virtual bool Eof() { return Pos() >= Size(); }
  virtual void Flush() {}
  // Releases what the stream holds; later reads give nothing and writes fail.
  virtual void Close() {}

  // Reads exactly count bytes or throws TStreamReadException.
  void ReadBytes(void* buf, int64_t count);
  // Writes exactly count bytes or throws TStreamWriteException.
  void WriteBytes(const void* buf, int64_t count);

  // Little-endian values; a stream that ends inside one throws
  // TStreamReadException.
  int ReadByte();    // 0..255
  int ReadShort();   // 0..65535
  int32_t ReadInt();
  int64_t ReadLong();
  float ReadFloat();
  double ReadDouble();
  // The next n bytes as 8-bit characters; throws when fewer are left.
  std::string ReadString(int64_t n);
  // The next line without its end; LF or CR LF end a line. At the end of
  // the data, what is left (possibly empty).
  virtual std::string ReadLine();

  void WriteByte(int value);   // low 8 bits
  void WriteShort(int value);  // low 16 bits
  void WriteInt(int32_t value);
  void WriteLong(int64_t value);
  void WriteFloat(float value);
  void WriteDouble(double value);
  // The characters as bytes: no length, no end mark.
  void WriteString(std::string_view text);
  // The text followed by CR LF.
  void WriteLine(std::string_view text);
};
using StreamRef = std::shared_ptr<TStream>;

// A stream over a bank; writing past the end grows the bank.
class TBankStream : public TStream {
  RF_CLASS(TBankStream, TStream)
 public:
  TBankStream() : TBankStream(std::make_shared<TBank>()) {}
  explicit TBankStream(BankRef bank, bool readable = true, bool writeable = true)
      : _bank(std::move(bank)), _readable(readable), _writeable(writeable) {}

  const BankRef& Bank() const { return _bank; }
  int64_t Read(void* buf, int64_t count) override;
  int64_t Write(const void* buf, int64_t count) override;
  int64_t Pos() override { return _pos; }
  int64_t Seek(int64_t pos) override;
  int64_t Size() override { return _bank ? _bank->Size() : 0; }
  void Close() override { _bank.reset(); _pos = 0; }

 private:
  BankRef _bank;
  int64_t _pos = 0;
  bool _readable, _writeable;
};

// A stream over a file on disk (buffered).
class TFileStream : public TStream {
  RF_CLASS(TFileStream, TStream)
 public:
  TFileStream() = default;
  ~TFileStream() override;
  // Opens a real path (already resolved): read only, write only (created or
  // emptied) or both (kept, created when missing). Null when it fails.
  static std::shared_ptr<TFileStream> Open(const std::string& path, bool readable, bool writeable);

  int64_t Read(void* buf, int64_t count) override;
  int64_t Write(const void* buf, int64_t count) override;
  int64_t Pos() override;
  int64_t Seek(int64_t pos) override;
  int64_t Size() override;
  void Flush() override;
  void Close() override;
  std::string ReadLine() override;

 private:
  enum class LastOp : uint8_t { None, Read, Write };
  void Switch(LastOp op);
  std::FILE* _file = nullptr;
  bool _readable = false, _writeable = false;
  LastOp _last = LastOp::None;
};

// Makes a stream for "scheme::path"; returns null when it does not serve
// that location, so that a factory registered later for the same scheme
// may try. location is the whole text as given.
using StreamFactory =
    std::function<StreamRef(std::string_view location, std::string_view scheme, std::string_view path, bool readable, bool writeable)>;

// Registers a factory for a scheme (compared without regard to case);
// factories of one scheme are tried in registration order. Returns an id
// for UnregisterStreamFactory.
int RegisterStreamFactory(std::string_view scheme, StreamFactory factory);
void UnregisterStreamFactory(int id);

// Embeds a file under a name (compared without regard to case, "/" and "\"
// alike), readable as "incbin::" + name. A second registration replaces it.
void RegisterIncbin(std::string_view name, std::span<const uint8_t> bytes);
// The embedded file's bytes; null when there is none.
std::shared_ptr<const TBank> IncbinData(std::string_view name);

// Opens a location; null when it cannot. A location with "::" after a
// scheme name (letters, digits, "_") goes to the scheme's factories and is
// never taken as a file; other locations are files (see TFileStream::Open).
StreamRef OpenStream(std::string_view location, bool readable, bool writeable);
// OpenStream for reading; throws TStreamReadException when it cannot.
StreamRef ReadStream(std::string_view location);
// OpenStream for writing (a file is created or emptied); throws
// TStreamWriteException when it cannot.
StreamRef WriteStream(std::string_view location);

// Reads the rest of a stream.
BankRef ReadAll(TStream& stream);
// At most limit + 1 bytes from the position on, so a caller sees that a
// stream (a device, a pipe, a file that lies about its size) holds more than
// it will take without reading all of it.
BankRef ReadAll(TStream& stream, int64_t limit);
// The whole content of a location; throws TStreamReadException when it
// cannot be opened.
BankRef LoadBank(std::string_view location);
// Writes a bank as the whole file; returns 1, throws TStreamWriteException
// when it cannot. A regular file is replaced only once the new content is
// completely written (through a temporary file beside it), so a failure
// leaves the old content intact.
int SaveBank(const TBank& bank, std::string_view location);
// SaveBank's writing of size bytes at data, chunk by chunk: before each
// chunk (at most chunk bytes) step(bytes) runs and may throw to give up,
// which leaves an old file intact as a failure does.
int SaveBytes(const void* data, int64_t size, std::string_view location, int64_t chunk,
              const std::function<void(int64_t bytes)>& step);

enum class TextEncoding : uint8_t { Latin1, Utf8 };

// Decodes text bytes: a UTF-16 byte-order mark (either order) or a UTF-8
// one selects that encoding and is dropped; otherwise each byte is one
// character. Characters above 255 (and broken sequences) become "?".
std::string DecodeText(std::span<const uint8_t> bytes);
// Reads a location whole and decodes it; throws TStreamReadException when
// it cannot be opened.
std::string LoadText(std::string_view location);
// Writes the text as the whole file: Latin1 writes each character as one
// byte; Utf8 writes a byte-order mark and then UTF-8, so that LoadText gives
// the same text back. Returns 1, throws TStreamWriteException when it
// cannot; like SaveBank, a failure leaves an old file intact.
int SaveText(std::string_view text, std::string_view location, TextEncoding encoding = TextEncoding::Latin1);

// Conversions at the OS boundary (window titles, message boxes, URLs).
std::string Latin1ToUtf8(std::string_view text);
// Characters above 255 and broken sequences become "?".
std::string Utf8ToLatin1(std::string_view text);
