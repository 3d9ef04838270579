/*
 * Moves bytes between memory, files and named sources behind one stream interface. The typed reads
 * and writes go through ReadBytes and WriteBytes, which repeat the virtual Read and Write until
 * the whole value has passed or throw. OpenStream picks the source from the location: embedded
 * data, a registered factory or a file on disk. Loading reads a stream into a bank and may decode
 * it to 8-bit text; saving goes through SaveWhole, which swaps a finished temporary file into
 * place. The factory list and the embedded files are process-wide state.
 */
#include "platform/Stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <unordered_map>

#include "platform/Path.h"
#include "platform/Text.h"

// Values are copied byte for byte in the host's order, so the little-endian format rests on this
// check.
static_assert(std::endian::native == std::endian::little, "the byte order helpers assume a little-endian host");

RF_REGISTER(TBank) {}
RF_REGISTER(TStream) {
  t.Method("ReadByte", &TStream::ReadByte);
  t.Method("ReadShort", &TStream::ReadShort);
  t.Method("ReadInt", &TStream::ReadInt);
  t.Method("ReadLong", &TStream::ReadLong);
  t.Method("ReadFloat", &TStream::ReadFloat);
  t.Method("ReadDouble", &TStream::ReadDouble);
  t.Method("ReadLine", &TStream::ReadLine);
  t.Method("WriteLine", &TStream::WriteLine);
  t.Method("Pos", &TStream::Pos);
  t.Method("Size", &TStream::Size);
  t.Method("Close", &TStream::Close);
}
RF_REGISTER(TBankStream) {}
RF_REGISTER(TFileStream) {}

// ---- TBank ----

TBank::TBank(const void* data, size_t size) : _data(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size) {}

// Subtracting from the size avoids the wrap-around that offset + n could suffer. With 10 bytes,
// offset 8 and n 4, 4 is more than the 2 left, so it throws.
void TBank::Check(size_t offset, size_t n) const {
  if (offset > _data.size() || n > _data.size() - offset)
    throw std::out_of_range("bank offset " + std::to_string(offset) + " out of range (size " + std::to_string(_data.size()) + ")");
}

namespace {
// Copying with memcpy allows any offset; reading through a cast pointer would need aligned data.
// Callers run Check first, as there is no range test here.
template <class T>
T PeekAt(const std::vector<uint8_t>& d, size_t offset) {
  T v;
  std::memcpy(&v, d.data() + offset, sizeof v);
  return v;
}
template <class T>
void PokeAt(std::vector<uint8_t>& d, size_t offset, T v) {
  std::memcpy(d.data() + offset, &v, sizeof v);
}
}  // namespace

uint8_t TBank::PeekByte(size_t o) const { Check(o, 1); return _data[o]; }
uint16_t TBank::PeekShort(size_t o) const { Check(o, 2); return PeekAt<uint16_t>(_data, o); }
int32_t TBank::PeekInt(size_t o) const { Check(o, 4); return PeekAt<int32_t>(_data, o); }
int64_t TBank::PeekLong(size_t o) const { Check(o, 8); return PeekAt<int64_t>(_data, o); }
float TBank::PeekFloat(size_t o) const { Check(o, 4); return PeekAt<float>(_data, o); }
double TBank::PeekDouble(size_t o) const { Check(o, 8); return PeekAt<double>(_data, o); }
void TBank::PokeByte(size_t o, int v) { Check(o, 1); _data[o] = static_cast<uint8_t>(v); }
// Only the low 16 bits are kept: -1 is stored as FF FF and PeekShort gives back 65535.
void TBank::PokeShort(size_t o, int v) { Check(o, 2); PokeAt(_data, o, static_cast<uint16_t>(v)); }
void TBank::PokeInt(size_t o, int32_t v) { Check(o, 4); PokeAt(_data, o, v); }
void TBank::PokeLong(size_t o, int64_t v) { Check(o, 8); PokeAt(_data, o, v); }
void TBank::PokeFloat(size_t o, float v) { Check(o, 4); PokeAt(_data, o, v); }
void TBank::PokeDouble(size_t o, double v) { Check(o, 8); PokeAt(_data, o, v); }

// ---- TStream ----

void TStream::ReadBytes(void* buf, int64_t count) {
  auto* p = static_cast<uint8_t*>(buf);
  int64_t done = 0;
  while (done < count) {
    int64_t n = Read(p + done, count - done);
    // A short read is no error, as the loop asks again for the rest; a result of 0 or less is.
    // Bytes read before the throw stay consumed, so the position does not go back.
    if (n <= 0) throw TStreamReadException("stream ended after " + std::to_string(done) + " of " + std::to_string(count) + " bytes");
    done += n;
  }
}

void TStream::WriteBytes(const void* buf, int64_t count) {
  auto* p = static_cast<const uint8_t*>(buf);
  int64_t done = 0;
  while (done < count) {
    int64_t n = Write(p + done, count - done);
    if (n <= 0) throw TStreamWriteException("stream took " + std::to_string(done) + " of " + std::to_string(count) + " bytes");
    done += n;
  }
}

namespace {
template <class T>
T ReadValue(TStream& s) {
  // Left unset on purpose: ReadBytes either fills all of it or throws, so a partly read value is
  // never returned.
  T v;
  s.ReadBytes(&v, sizeof v);
  return v;
}
template <class T>
void WriteValue(TStream& s, T v) {
  s.WriteBytes(&v, sizeof v);
}
}  // namespace

int TStream::ReadByte() { return ReadValue<uint8_t>(*this); }
int TStream::ReadShort() { return ReadValue<uint16_t>(*this); }
int32_t TStream::ReadInt() { return ReadValue<int32_t>(*this); }
int64_t TStream::ReadLong() { return ReadValue<int64_t>(*this); }
float TStream::ReadFloat() { return ReadValue<float>(*this); }
double TStream::ReadDouble() { return ReadValue<double>(*this); }

std::string TStream::ReadString(int64_t n) {
  if (n <= 0) return {};
  // Grow as data arrives rather than trusting a length from a file.
  std::string s;
  char buf[4096];
  while (static_cast<int64_t>(s.size()) < n) {
    // Bounded by what is still missing as well as by the buffer, so nothing after the string is
    // consumed. For n = 5000 the requests are 4096 and then 904 bytes, if each is met in full.
    int64_t want = std::min<int64_t>(n - static_cast<int64_t>(s.size()), sizeof buf);
    int64_t got = Read(buf, want);
    if (got <= 0) throw TStreamReadException("stream ended after " + std::to_string(s.size()) + " of " + std::to_string(n) + " characters");
    s.append(buf, static_cast<size_t>(got));
  }
  return s;
}

// Takes one byte at a time because a stream has no way to give back bytes read past the line end.
// An empty result can be a blank line or the end of the data; Eof tells them apart.
std::string TStream::ReadLine() {
  std::string s;
  char c;
  while (Read(&c, 1) == 1) {
    if (c == '\n') break;
    s += c;
  }
  // Drops a single CR, also from a last line that has no LF. A CR in the middle of a line stays.
  if (!s.empty() && s.back() == '\r') s.pop_back();
  return s;
}

void TStream::WriteByte(int v) { WriteValue(*this, static_cast<uint8_t>(v)); }
void TStream::WriteShort(int v) { WriteValue(*this, static_cast<uint16_t>(v)); }
void TStream::WriteInt(int32_t v) { WriteValue(*this, v); }
void TStream::WriteLong(int64_t v) { WriteValue(*this, v); }
void TStream::WriteFloat(float v) { WriteValue(*this, v); }
void TStream::WriteDouble(double v) { WriteValue(*this, v); }
void TStream::WriteString(std::string_view text) { WriteBytes(text.data(), static_cast<int64_t>(text.size())); }
void TStream::WriteLine(std::string_view text) {
  // Joined first so that text and line end go out in one WriteBytes call.
  std::string line(text);
  line += "\r\n";
  WriteString(line);
}

// ---- TBankStream ----

int64_t TBankStream::Read(void* buf, int64_t count) {
  if (!_bank || !_readable || count <= 0) return 0;
  // The bank is shared and may have been cut below _pos since the last call; the count is then
  // negative and reads as the end of the data.
  int64_t n = std::min(count, _bank->Size() - _pos);
  if (n <= 0) return 0;
  std::memcpy(buf, _bank->Buf() + _pos, static_cast<size_t>(n));
  _pos += n;
  return n;
}

int64_t TBankStream::Write(const void* buf, int64_t count) {
  if (!_bank || !_writeable || count <= 0) return 0;
  // Grows just enough: writing 4 bytes at position 6 of an 8-byte bank makes it 10. Resizing can
  // move the data, so Buf() must be fetched afterwards, and pointers into the bank taken earlier
  // may no longer hold.
  if (_pos + count > _bank->Size()) _bank->Resize(static_cast<size_t>(_pos + count));
  std::memcpy(_bank->Buf() + _pos, buf, static_cast<size_t>(count));
  _pos += count;
  return count;
}

int64_t TBankStream::Seek(int64_t pos) {
  _pos = std::clamp<int64_t>(pos, 0, Size());
  return _pos;
}

// ---- TFileStream ----

TFileStream::~TFileStream() {
  // A destructor must not throw: only an explicit Close reports a failed close.
  if (_file) std::fclose(_file);
}

std::shared_ptr<TFileStream> TFileStream::Open(const std::string& path, bool readable, bool writeable) {
  if (path.empty() || (!readable && !writeable)) return nullptr;
  struct stat st;
  bool exists = ::stat(path.c_str(), &st) == 0;
  // fopen can succeed on a directory opened for reading, and the failure would then show only at
  // the first read.
  if (exists && S_ISDIR(st.st_mode)) return nullptr;
  // "r+" keeps the content but needs an existing file, while "w+" creates one but empties it,
  // hence the choice by exists. The "e" sets close-on-exec, so programs started later do not
  // inherit the file.
  const char* mode = readable ? (writeable ? (exists ? "r+be" : "w+be") : "rbe") : "wbe";
  std::FILE* f = std::fopen(path.c_str(), mode);
  if (!f) return nullptr;
  auto s = std::make_shared<TFileStream>();
  s->_file = f;
  s->_readable = readable;
  s->_writeable = writeable;
  return s;
}

// stdio needs a seek between reading and writing on one file.
void TFileStream::Switch(LastOp op) {
  // Seeking by 0 leaves the position alone but makes the change of direction legal. Repeated
  // operations of one kind skip it, which keeps the read buffer useful.
  if (_last != op && _last != LastOp::None) std::fseek(_file, 0, SEEK_CUR);
  _last = op;
}

int64_t TFileStream::Read(void* buf, int64_t count) {
  if (!_file || !_readable || count <= 0) return 0;
  Switch(LastOp::Read);
  return static_cast<int64_t>(std::fread(buf, 1, static_cast<size_t>(count), _file));
}

int64_t TFileStream::Write(const void* buf, int64_t count) {
  if (!_file || !_writeable || count <= 0) return 0;
  Switch(LastOp::Write);
  return static_cast<int64_t>(std::fwrite(buf, 1, static_cast<size_t>(count), _file));
}

// Line by line straight from the stdio buffer rather than a call per byte.
std::string TFileStream::ReadLine() {
  std::string s;
  if (!_file || !_readable) return s;
  Switch(LastOp::Read);
  // An int, not a char, so that the byte 0xFF stays distinct from EOF. The unlocked call takes no
  // lock, so two threads must not use the same stream at once.
  int c;
  while ((c = getc_unlocked(_file)) != EOF && c != '\n') s += static_cast<char>(c);
  if (!s.empty() && s.back() == '\r') s.pop_back();
  return s;
}

int64_t TFileStream::Pos() { return _file ? static_cast<int64_t>(ftello(_file)) : 0; }

int64_t TFileStream::Seek(int64_t pos) {
  if (!_file) return -1;
  // Size() flushes pending writes first, so the limit includes bytes written a moment ago.
  pos = std::clamp<int64_t>(pos, 0, Size());
  if (fseeko(_file, static_cast<off_t>(pos), SEEK_SET) != 0) return -1;
  // The seek just done already allows either direction, so Switch need not add another.
  _last = LastOp::None;
  return pos;
}

int64_t TFileStream::Size() {
  if (!_file) return 0;
  // fstat sees only what has reached the system; bytes still in the stdio buffer would be missing
  // from the size.
  if (_last == LastOp::Write) std::fflush(_file);
  struct stat st;
  if (::fstat(fileno(_file), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

void TFileStream::Flush() {
  if (_file && std::fflush(_file) != 0) throw TStreamWriteException("flushing a file failed");
}

void TFileStream::Close() {
  if (!_file) return;
  std::FILE* f = _file;
  // Cleared before fclose, since the handle is gone even when closing fails. If the throw below
  // happens, the destructor then finds nothing to close a second time.
  _file = nullptr;
  // A close that loses buffered data is a write failure.
  if (std::fclose(f) != 0 && _writeable) throw TStreamWriteException("closing a file failed: data may be lost");
}

// ---- Factories and embedded files ----

namespace {

struct FactoryEntry {
  int id;
  std::string scheme;
  StreamFactory fn;
};

// Held inside a function so that the list is built at first use, even when a static initialiser in
// another source file registers a factory. Incbins() does the same.
std::vector<FactoryEntry>& Factories() {
  static std::vector<FactoryEntry> list;
  return list;
}

// Registration and lookup both pass through this key, so "Gfx/Logo.png" and "gfx\logo.PNG" meet at
// the same entry.
std::string IncbinKey(std::string_view name) {
  std::string k = ToLower(name);
  std::replace(k.begin(), k.end(), '/', '\\');
  return k;
}

std::unordered_map<std::string, std::shared_ptr<const TBank>>& Incbins() {
  static std::unordered_map<std::string, std::shared_ptr<const TBank>> map;
  return map;
}

bool IsSchemeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Splits "scheme::rest"; false when the location has no scheme.
bool SplitScheme(std::string_view location, std::string_view& scheme, std::string_view& rest) {
  size_t i = location.find("::");
  if (i == std::string_view::npos || i == 0) return false;
  // One other character before the "::" makes the location a plain file: "maps/a::b" has no scheme
  // because of the "/". A location starting with "::" has none either.
  for (size_t k = 0; k < i; ++k)
    if (!IsSchemeChar(location[k])) return false;
  scheme = location.substr(0, i);
  rest = location.substr(i + 2);
  return true;
}

}  // namespace

int RegisterStreamFactory(std::string_view scheme, StreamFactory factory) {
  static int next = 0;
  // Ids count up from 1 and are not reused, so unregistering an old id cannot remove a newer
  // factory.
  int id = ++next;
  Factories().push_back({id, std::string(scheme), std::move(factory)});
  return id;
}

void UnregisterStreamFactory(int id) {
  auto& list = Factories();
  list.erase(std::remove_if(list.begin(), list.end(), [id](const FactoryEntry& e) { return e.id == id; }), list.end());
}

void RegisterIncbin(std::string_view name, std::span<const uint8_t> bytes) {
  // The bytes are copied, so the caller's span need not outlive the call. Replacing an entry
  // leaves a bank that someone still holds from IncbinData alive and unchanged.
  Incbins()[IncbinKey(name)] = std::make_shared<const TBank>(bytes.data(), bytes.size());
}

std::shared_ptr<const TBank> IncbinData(std::string_view name) {
  auto it = Incbins().find(IncbinKey(name));
  return it == Incbins().end() ? nullptr : it->second;
}

StreamRef OpenStream(std::string_view location, bool readable, bool writeable) {
  std::string_view scheme, rest;
  if (SplitScheme(location, scheme, rest)) {
    if (EqualsNoCase(scheme, "incbin")) {
      auto data = IncbinData(rest);
      if (!data || writeable) return nullptr;
      // A copy: the stream's bank is reachable by its user.
      return std::make_shared<TBankStream>(std::make_shared<TBank>(data->Data()), true, false);
    }
    // Copy: a factory may register another while it runs.
    std::vector<FactoryEntry> list = Factories();
    for (const FactoryEntry& f : list) {
      if (!EqualsNoCase(f.scheme, scheme)) continue;
      if (StreamRef s = f.fn(location, scheme, rest, readable, writeable)) return s;
    }
    return nullptr;
  }
  return TFileStream::Open(ResolvePath(location), readable, writeable);
}

StreamRef ReadStream(std::string_view location) {
  StreamRef s = OpenStream(location, true, false);
  if (!s) throw TStreamReadException("unable to open '" + std::string(location) + "' for reading");
  return s;
}

StreamRef WriteStream(std::string_view location) {
  StreamRef s = OpenStream(location, false, true);
  if (!s) throw TStreamWriteException("unable to open '" + std::string(location) + "' for writing");
  return s;
}

BankRef ReadAll(TStream& stream, int64_t limit) {
  auto bank = std::make_shared<TBank>();
  auto& d = bank->Data();
  uint8_t buf[65536];
  // The extra byte is the signal: with limit 10, a 50-byte stream gives 11 bytes, so a caller
  // compares the bank's size with the limit to learn that there was more.
  for (int64_t left = limit + 1; left > 0;) {
    int64_t n = stream.Read(buf, std::min<int64_t>(left, sizeof buf));
    if (n <= 0) break;
    d.insert(d.end(), buf, buf + n);
    left -= n;
  }
  return bank;
}

BankRef ReadAll(TStream& stream) {
  auto bank = std::make_shared<TBank>();
  auto& d = bank->Data();
  int64_t size = stream.Size();
  int64_t pos = stream.Pos();
  // A size from the stream is only a hint; the loop below reads what is there.
  if (size > pos && size - pos < (int64_t{1} << 31)) d.reserve(static_cast<size_t>(size - pos));
  uint8_t buf[65536];
  for (;;) {
    int64_t n = stream.Read(buf, sizeof buf);
    if (n <= 0) break;
    d.insert(d.end(), buf, buf + n);
  }
  return bank;
}

BankRef LoadBank(std::string_view location) {
  StreamRef s = ReadStream(location);
  BankRef bank = ReadAll(*s);
  s->Close();
  return bank;
}

namespace {

// Writes in chunks with a step before each (without one, at once).
void WriteChunks(TStream& s, const void* data, int64_t size, int64_t chunk, const std::function<void(int64_t)>& step) {
  if (!step) {
    s.WriteBytes(data, size);
    return;
  }
  auto* p = static_cast<const uint8_t*>(data);
  for (int64_t done = 0; done < size;) {
    // A chunk of 0 or less counts as 1, otherwise the loop would not advance. Size 10 with chunk 4
    // gives steps of 4, 4 and 2; each step runs before its bytes are written.
    const int64_t n = std::min(std::max<int64_t>(chunk, 1), size - done);
    step(n);
    s.WriteBytes(p + done, n);
    done += n;
  }
}

// Writes bytes as the whole content of a location. A regular file is
// replaced only once the new content is completely written, so a full disk
// or a crash halfway leaves the old file intact; other locations (schemes,
// devices, links) are written in place.
void SaveWhole(const void* data, int64_t size, std::string_view location, int64_t chunk = 0,
               const std::function<void(int64_t)>& step = {}) {
  std::string_view scheme, rest;
  std::string path;
  struct stat st;
  bool inPlace = SplitScheme(location, scheme, rest);
  if (!inPlace) {
    path = ResolvePath(location);
    if (path.empty()) throw TStreamWriteException("unable to open '" + std::string(location) + "' for writing");
    // lstat looks at a link itself rather than its target. Renaming over a link would replace the
    // link with a plain file, so it is written through instead.
    inPlace = ::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
  }
  if (inPlace) {
    StreamRef s = WriteStream(location);
    WriteChunks(*s, data, size, chunk, step);
    s->Flush();
    s->Close();
    return;
  }
  // st holds the old file's mode only when this succeeds, so the chmod below depends on existed.
  bool existed = ::lstat(path.c_str(), &st) == 0;
  // Placed beside the target because rename cannot cross file systems. The process id keeps two
  // programs saving the same file from sharing a temporary one.
  std::string temp = path + ".~" + std::to_string(::getpid());
  auto s = TFileStream::Open(temp, false, true);
  if (!s) throw TStreamWriteException("unable to open '" + std::string(location) + "' for writing");
  try {
    WriteChunks(*s, data, size, chunk, step);
    // Flush and Close come before the rename because both can report lost data, and the old file
    // must still be in place when they do.
    s->Flush();
    s->Close();
    // The temporary file was created with default permissions; without this, replacing a file of
    // mode 0600 could make it readable to others.
    if (existed) ::chmod(temp.c_str(), st.st_mode & 07777);
    if (::rename(temp.c_str(), path.c_str()) != 0) throw TStreamWriteException("unable to replace '" + std::string(location) + "'");
  } catch (...) {
    // Closes the file if it is still open, without throwing, so the exception passed on below is
    // the original one, including one thrown by step.
    s.reset();
    ::unlink(temp.c_str());
    throw;
  }
}

}  // namespace

int SaveBank(const TBank& bank, std::string_view location) {
  SaveWhole(bank.Buf(), bank.Size(), location);
  return 1;
}

int SaveBytes(const void* data, int64_t size, std::string_view location, int64_t chunk,
              const std::function<void(int64_t bytes)>& step) {
  SaveWhole(data, size, location, chunk, step);
  return 1;
}

// ---- Text ----

namespace {

// Appends a code point as one 8-bit character.
void PutCode(std::string& out, uint32_t cp) { out += cp <= 255 ? static_cast<char>(cp) : '?'; }

std::string DecodeUtf16(std::span<const uint8_t> b, bool bigEndian) {
  std::string out;
  out.reserve(b.size() / 2);
  auto unit = [&](size_t i) -> uint32_t {
    return bigEndian ? (uint32_t{b[i]} << 8 | b[i + 1]) : (uint32_t{b[i + 1]} << 8 | b[i]);
  };
  // Needs a full pair of bytes, so an odd byte at the end is ignored.
  for (size_t i = 0; i + 1 < b.size(); i += 2) {
    uint32_t u = unit(i);
    // A high surrogate followed by a low one is a single character. D83D DE00 gives 0x10000 +
    // 0xF400 + 0x200 = 0x1F600, which PutCode writes as one "?" instead of two. An unpaired
    // surrogate falls through and also becomes "?".
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < b.size()) {
      uint32_t lo = unit(i + 2);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        // Skips the low surrogate; the loop's own step skips the high one.
        i += 2;
        PutCode(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        continue;
      }
    }
    PutCode(out, u);
  }
  return out;
}

std::string DecodeUtf8(std::span<const uint8_t> b) {
  std::string out;
  out.reserve(b.size());
  size_t i = 0;
  while (i < b.size()) {
    uint8_t c = b[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // The lead byte's top bits tell how many continuation bytes follow. A stray continuation byte
    // (0x80 to 0xBF) or a lead of 0xF8 and up gives -1 and counts as broken.
    int extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    uint32_t cp = extra == 1 ? c & 0x1F : extra == 2 ? c & 0x0F : c & 0x07;
    bool ok = extra > 0;
    if (ok) {
      for (int k = 1; k <= extra; ++k) {
        // The length test must come first, as a sequence cut off by the end of the data would
        // otherwise be read past it.
        if (i + k >= b.size() || (b[i + k] & 0xC0) != 0x80) {
          ok = false;
          break;
        }
        // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 3 * 64 + 0x29 =
        // 0xE9.
        cp = cp << 6 | (b[i + k] & 0x3F);
      }
    }
    // Overlong forms are as broken as a bad continuation byte.
    if (ok && ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000))) ok = false;
    if (!ok) {
      out += '?';
      // Moves on by one byte only, so that a good character after a broken lead survives: C3 41
      // gives "?A". The overlong C0 80 gives two "?", one for each byte.
      ++i;
      continue;
    }
    PutCode(out, cp);
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

}  // namespace

// Without a mark nothing is guessed: the UTF-8 bytes C3 A9 stay two characters.
std::string DecodeText(std::span<const uint8_t> b) {
  if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) return DecodeUtf16(b.subspan(2), false);
  if (b.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF) return DecodeUtf16(b.subspan(2), true);
  if (b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return DecodeUtf8(b.subspan(3));
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

std::string LoadText(std::string_view location) {
  BankRef bank = LoadBank(location);
  return DecodeText(bank->Bytes());
}

int SaveText(std::string_view text, std::string_view location, TextEncoding encoding) {
  std::string bytes;
  if (encoding == TextEncoding::Utf8) bytes = "\xEF\xBB\xBF" + Latin1ToUtf8(text);
  else bytes.assign(text);
  SaveWhole(bytes.data(), static_cast<int64_t>(bytes.size()), location);
  return 1;
}

std::string Latin1ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Unsigned, because where char is signed a byte such as 0xE9 would be negative and pass as
    // ASCII. Two bytes are enough up to 0xFF: 0xE9 becomes C3 A9.
    auto c = static_cast<uint8_t>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string Utf8ToLatin1(std::string_view text) {
  // Unlike DecodeText, this does not look for a byte-order mark; one at the start decodes to
  // 0xFEFF and comes out as "?".
  return DecodeUtf8(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}
