/*
 * Packs many named files into one archive, finds them again by name and serves them as streams
 * under "pak::". An archive holds its entries twice, in an ordered list that Save writes out and
 * in a map by normalised name for lookups, and the two have to change together. Load takes in only
 * the header and the table; the contents stay in the open file, and GetChunkBank seeks and decodes
 * them when asked. Mounted archives stand in PakFileList, whose order decides which one answers a
 * stream request. Save builds all contents in memory, writes a side file and renames it over the
 * target.
 */
#include "core/Pak.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <stdexcept>
#include <unordered_set>

#include "core/Encoding.h"
#include "core/Log.h"
#include "core/Serialize.h"
#include "core/Version.h"
#include "platform/Path.h"
#include "platform/Text.h"

RF_REGISTER(TPakFileChunk) {
  t.Field("Data", &TPakFileChunk::Data);
  t.Field("URL", &TPakFileChunk::URL);
  t.Field("DataOffset", &TPakFileChunk::DataOffset);
  t.Field("DataSize", &TPakFileChunk::DataSize);
}

RF_REGISTER(TPakFile) {
  t.Field("Hash", &TPakFile::Hash);
  t.Field("SourceURL", &TPakFile::SourceURL);
  t.Field("IsMod", &TPakFile::IsMod);
  t.Field("IsActive", &TPakFile::IsActive);
  t.Field("Encrypted", &TPakFile::Encrypted);
  t.Field("EncryptionKey", &TPakFile::EncryptionKey).Meta("DoNotSerialize", "1");
  t.Field("Compressed", &TPakFile::Compressed);
  t.Field("CompressionLevel", &TPakFile::CompressionLevel);
  t.Field("Author", &TPakFile::Author);
  t.Field("Description", &TPakFile::Description);
  t.Field("PakVersion", &TPakFile::PakVersion);
  t.Field("DownloadLocation", &TPakFile::DownloadLocation);
}

namespace {

#ifdef ROTFALL_UPDATER
// The version text a new archive starts with; Load replaces it with the one from the file.
std::string DefaultPakVersion() { return "0"; }
#else
std::string DefaultPakVersion() { return std::to_string(VERSION); }
#endif

// Longest entry location an archive may hold; the system's own are far
// shorter, and a length from a file must not size an allocation unchecked.
constexpr int32_t MAX_PAK_URL = 4096;
// Folder depth AddDirectory follows (a linked folder can loop).
constexpr int MAX_PAK_DIR_DEPTH = 64;

// While 1, a content file in the game's folder goes before the archive entry of that name, both in
// GetChunkBank and in CreateStream.
int gDeveloperMode = 0;

// The updater has no log file: its console is where it reports.
void PakLog(const std::string& text, int level) {
#ifdef ROTFALL_UPDATER
  // Level 0 only prints here and returns, while Log ends the program, so code after a fatal
  // message still needs a proper way out.
  const char* prefix = level == 0 ? "[FATAL]" : level == 1 ? "[ERROR]" : level == 2 ? "[WARNING]" : "";
  std::fprintf(stderr, "%s%s\n", prefix, text.c_str());
#else
  Log(text, level);
#endif
}

// A damaged archive: what Load rejects.
class TPakFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Leaves the case alone: stored locations keep their spelling, and FixURL lowers it for lookups.
std::string Backslashes(std::string_view s) {
  std::string out(s);
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

// Folder part of a lookup key ("a\b\c" -> "a\b", "c" -> "").
std::string_view KeyFolder(std::string_view key) {
  size_t i = key.rfind('\\');
  return i == std::string_view::npos ? std::string_view{} : key.substr(0, i);
}

// A loose file that may stand in for an entry: only plain relative names,
// so an entry named "/etc/..." or "..\.." never reads outside the program
// folder.
bool LooseFile(std::string_view url) { return IsContentFile(url); }

// A "pak::" name that no archive holds may still be read from the game's
// folder, but only as content: a plain relative name of a regular file that
// stays inside it. Anything else (an absolute path, "..", a device, a link
// out) is refused and logged once.
bool ReadableFromFolder(std::string_view path) {
  if (IsContentFile(path)) return true;
  // A name with nothing behind it is refused without a message; only something that exists but may
  // not be read is worth a warning.
  if (FileType(path) != 0) {
    static std::set<std::string> told;
    // The cap keeps the set from growing without end. From the 257th name on, the refusal stands
    // but is no longer logged.
    if (told.size() < 256 && told.insert(std::string(path)).second)
      PakLog("Refused \"pak::" + std::string(path) + "\": not a file of the game's folder.", 2);
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------- chunks

BankRef TPakFileChunk::CompileDataBank(int encrypt, int compress, int level, std::string_view key) const {
  BankRef content = Data;
  // Content held in memory goes before the disk. Without it the location must be a regular file,
  // and null tells Save to leave the entry out.
  if (!content) {
    if (FileType(URL) != 1) return nullptr;
    content = LoadBank(URL);
  }
  auto blob = std::make_shared<TBank>(content->Data());
  // Compression comes before encryption, and GetDataBank undoes them in the opposite order.
  // Changing one side alone makes the entries unreadable.
  if (compress == 1) blob->Data() = CompressBank(blob->Bytes(), level);
  if (encrypt == 1) blob->Data() = EncryptBank(blob->Bytes(), key);
  return blob;
}

// The stream must already stand at the entry's first byte; GetChunkBank does the seek.
BankRef TPakFileChunk::GetDataBank(TStream& stream, int encrypted, int compressed, std::string_view key) const {
  // An entry without stored bytes is answered by the loose file of that name if there is one, else
  // by an empty bank.
  if (DataSize <= 0) {
    if (LooseFile(URL)) return LoadBank(URL);
    return std::make_shared<TBank>();
  }
  auto bank = std::make_shared<TBank>(static_cast<size_t>(DataSize));
  stream.ReadBytes(bank->Buf(), DataSize);
  // The same EncryptBank call with the same key also turns the stored bytes back.
  if (encrypted == 1) bank->Data() = EncryptBank(bank->Bytes(), key);
  if (compressed == 1) bank->Data() = DecompressBank(bank->Bytes());
  return bank;
}

// ---------------------------------------------------------------- archive

std::vector<PakRef>& PakFileList() {
  // Created at the first call, so static initialisers elsewhere may use the list in any order.
  static std::vector<PakRef> list;
  return list;
}

TPakFile::TPakFile() : PakVersion(DefaultPakVersion()) {}

TPakFile::~TPakFile() {
  // Closes the stream even when a chunk held elsewhere still refers to it.
  if (_mainDataStream) _mainDataStream->Close();
}

// The list keeps its own reference, so the archive lives on until Dispose takes it out, even if
// the caller drops the result.
PakRef TPakFile::New() {
  auto pak = std::make_shared<TPakFile>();
  PakFileList().push_back(pak);
  return pak;
}

// "pak::Data/Gfx/A.PNG" becomes "data\gfx\a.png".
std::string TPakFile::FixURL(std::string_view url) {
  std::string key = Backslashes(ToLower(url));
  // The search starts over after each removal, so a prefix formed by the removal goes too:
  // "papak::k::x" turns into "pak::x" and then into "x".
  for (size_t i; (i = key.find("pak::")) != std::string::npos;) key.erase(i, 5);
  return key;
}

// A later entry with the same key takes the place of the earlier one here, but not in _fileList.
void TPakFile::AddToMap(const PakChunkRef& chunk) { _chunkMap[FixURL(chunk->URL)] = chunk; }

PakChunkRef TPakFile::GetFromMap(std::string_view url) const {
  auto it = _chunkMap.find(FixURL(url));
  return it == _chunkMap.end() ? nullptr : it->second;
}

void TPakFile::RemoveFromMap(std::string_view url) { _chunkMap.erase(FixURL(url)); }

int TPakFile::ContainsFile(std::string_view url) const { return _chunkMap.count(FixURL(url)) ? 1 : 0; }

// Returns copies of the names, so a caller may add or remove entries while going through them.
std::vector<std::string> TPakFile::ObjectEnumerator() const {
  std::vector<std::string> urls;
  urls.reserve(_fileList.size());
  for (const auto& c : _fileList) urls.push_back(c->URL);
  return urls;
}

// A null bank stands for a disk file whose content is read when it is needed. An earlier entry of
// the same name stays in _fileList, so a caller that wants to replace one calls RemoveFile first,
// as TMovie::Save does.
void TPakFile::AddFile(std::string_view url, BankRef bank) {
  auto chunk = std::make_shared<TPakFileChunk>();
  chunk->URL = Backslashes(url);
  chunk->Data = std::move(bank);
  AddToMap(chunk);
  _fileList.push_back(std::move(chunk));
}

void TPakFile::RemoveFile(std::string_view url) {
  // Worked out before the erase, since url may view the text of the very entry that goes away.
  std::string key = FixURL(url);
  std::erase_if(_fileList, [&](const PakChunkRef& c) { return FixURL(c->URL) == key; });
  _chunkMap.erase(key);
}

void TPakFile::AddDirectory(std::string_view dir) {
  std::string folder(dir);
  while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  // An empty name, or one made of separators alone, adds nothing rather than walking the root.
  if (folder.empty()) return;
  LoadDirectory(folder + "/", 0);
}

// Only names are collected; no content is read. The starting folder stays part of them, so "data"
// yields entries such as "data\gfx\a.png".
void TPakFile::LoadDirectory(const std::string& folder, int depth) {
  for (const std::string& name : ReadDir(folder)) {
    // Tested before the type, so a folder ending in ".bak" is left out with everything below it.
    if (ToLower(ExtractExt(name)) == "bak") continue;
    std::string path = folder + name;
    int type = FileType(path);
    if (type == 1) {
      AddFile(path, nullptr);
    } else if (type == 2 && name != ".svn") {
      if (depth >= MAX_PAK_DIR_DEPTH) {
        PakLog("Pak: folder " + path + " lies too deep, left out", 2);
        continue;
      }
      LoadDirectory(path + "/", depth + 1);
    }
  }
}

// The folder is the part before the last separator, so the name has to end in one. Only direct
// members go: "frames\" removes "frames\1.png" but not "frames\old\1.png".
void TPakFile::RemoveDirectory(std::string_view dir) {
  std::string folder(KeyFolder(FixURL(dir)));
  std::erase_if(_fileList, [&](const PakChunkRef& c) {
    std::string key = FixURL(c->URL);
    if (KeyFolder(key) != folder) return false;
    // Done inside the test so that the map loses exactly the entries the list loses.
    _chunkMap.erase(key);
    return true;
  });
}

// Drops the entries only; the header fields and the open stream stay.
void TPakFile::Clear() {
  _fileList.clear();
  _chunkMap.clear();
}

// Tries the loose file in developer mode, then content in memory, then the archive file. Errors
// while reading are logged and end as null, so callers need no handler.
BankRef TPakFile::GetChunkBank(const TPakFileChunk& chunk) {
  try {
#ifndef ROTFALL_UPDATER
    if (gDeveloperMode && LooseFile(chunk.URL)) return LoadBank(chunk.URL);
#endif
    if (chunk.Data) return std::make_shared<TBank>(chunk.Data->Data());
    if (!chunk._source) {
      // Added but never saved: the content is still the disk file.
      if (LooseFile(chunk.URL)) return LoadBank(chunk.URL);
      return nullptr;
    }
    // Offsets count from the end of the table: with a table ending at 500, an entry at offset 120
    // starts at byte 620.
    int64_t at = chunk._sourceBase + chunk.DataOffset;
    // Entries of one file share a stream and its position, hence the seek before each read. Two
    // reads must not overlap.
    if (chunk._source->Seek(at) != at) throw TStreamReadException("cannot seek to the entry");
    // Uses the flags the entry was loaded with, because Encrypted and Compressed may since have
    // been changed for the next Save.
    return chunk.GetDataBank(*chunk._source, chunk._sourceEncrypted, chunk._sourceCompressed, EncryptionKey);
  } catch (const std::exception& e) {
    PakLog("Unable to read '" + chunk.URL + "' from pak file " + SourceURL + ": " + e.what(), 1);
    return nullptr;
  }
}

BankRef TPakFile::GetFileBank(std::string_view url) {
  PakChunkRef chunk = GetFromMap(url);
  return chunk ? GetChunkBank(*chunk) : nullptr;
}

int TPakFile::Load(std::string_view url) {
  SourceURL = std::string(url);
  // Each failure below clears the hash again, while SourceURL keeps the name that was tried.
  Hash = FileMD5(url);
  StreamRef in = OpenStream(url, true, false);
  if (!in) {
    Hash.clear();
    return 0;
  }
  try {
    char magic[3] = {};
    if (in->Read(magic, 3) != 3 || std::memcmp(magic, "PAK", 3) != 0) {
      in->Close();
      Hash.clear();
      PakLog("Pak file " + SourceURL + " is not a pak archive", 2);
      return 0;
    }
    const int64_t size = in->Size();
    if (size < 0) throw TPakFormatError("size of the file unknown");
    // Lengths and counts from the file are held against the bytes left before anything is read or
    // reserved for them.
    auto left = [&] { return size - in->Pos(); };
    auto text = [&](const char* what) {
      int n = in->ReadShort();
      if (n > left()) throw TPakFormatError(std::string(what) + " text runs past the end of the file");
      return in->ReadString(n);
    };

    int encrypted = in->ReadByte();
    int compressed = in->ReadByte();
    int32_t count = in->ReadInt();
    std::string author = text("author");
    std::string description = text("description");
    std::string version = text("version");
    std::string location = text("download location");
    // Each table record takes at least 12 bytes, which bounds the count
    // before anything is allocated for it.
    if (count < 0 || count > left() / 12)
      throw TPakFormatError("entry count " + std::to_string(count) + " does not fit the file");

    // Entries are gathered here first, so a file that turns out damaged halfway leaves the
    // archive's own list and map alone.
    std::vector<PakChunkRef> chunks;
    chunks.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      int32_t n = in->ReadInt();
      if (n <= 0 || n > MAX_PAK_URL || n > left())
        throw TPakFormatError("entry " + std::to_string(i) + " has a location of length " + std::to_string(n));
      auto chunk = std::make_shared<TPakFileChunk>();
      chunk->URL = in->ReadString(n);
      chunk->DataOffset = in->ReadInt();
      chunk->DataSize = in->ReadInt();
      chunks.push_back(std::move(chunk));
    }
    // Where the contents begin is known only after the whole table is read, so the ranges are
    // checked in a second loop.
    const int64_t dataStart = in->Pos();
    for (const auto& c : chunks) {
      // Added in 64 bits: an offset of 2147483647 plus a size of 1 would overflow an int32_t and
      // could slip through.
      if (c->DataOffset < 0 || c->DataSize < 0 || int64_t{c->DataOffset} + c->DataSize > size - dataStart)
        throw TPakFormatError("entry '" + c->URL + "' lies outside the file");
      // The entry keeps its own reference to the stream, so it stays readable after another file
      // is loaded into the same archive.
      c->_source = in;
      c->_sourceBase = dataStart;
      c->_sourceEncrypted = encrypted;
      c->_sourceCompressed = compressed;
    }

    // Checked whole: only now does the archive change.
    Encrypted = encrypted;
    Compressed = compressed;
    Author = std::move(author);
    Description = std::move(description);
    PakVersion = std::move(version);
    DownloadLocation = std::move(location);
    // Entries from before stay. A new one with the same name takes over the lookup, while both
    // remain in the list.
    for (auto& c : chunks) {
      AddToMap(c);
      _fileList.push_back(std::move(c));
    }
    _mainDataStream = in;
    _mainDataOffset = dataStart;
    return 1;
  } catch (const std::exception& e) {
    in->Close();
    Hash.clear();
    PakLog("Pak file " + SourceURL + " is damaged and was not loaded: " + e.what(), 1);
    return 0;
  }
}

int TPakFile::Save(std::string_view url) {
  std::string target(url);
  // Lies next to the target, which is not written to until the rename at the end.
  std::string temp = target + ".part";
  try {
    if (target.empty()) throw std::runtime_error("no file name");
    // The length of a header text is stored in 16 bits.
    for (const std::string* t : {&Author, &Description, &PakVersion, &DownloadLocation})
      if (t->size() > 0xFFFF) throw std::runtime_error("a header text is longer than 65535 characters");

    // Pairs an entry with its finished bytes, because the table, with sizes and offsets, comes
    // before the contents in the file.
    struct Out {
      const TPakFileChunk* chunk;
      BankRef blob;
    };
    std::vector<Out> out;
    out.reserve(_fileList.size());
    int64_t total = 0;
    for (const auto& c : _fileList) {
      BankRef blob;
      // A loaded entry has no Data, so CompileDataBank would look for a disk file of that name.
      // Its content is therefore read back first and passed on in a temporary chunk.
      if (!c->Data && c->_source) {
        // An entry of a loaded archive: its content, stored anew.
        BankRef content = GetChunkBank(*c);
        // An unreadable entry is logged and left out; the save goes on and can still return 1.
        if (!content) continue;
        TPakFileChunk copy;
        copy.URL = c->URL;
        copy.Data = content;
        blob = copy.CompileDataBank(Encrypted, Compressed, CompressionLevel, EncryptionKey);
      } else {
        blob = c->CompileDataBank(Encrypted, Compressed, CompressionLevel, EncryptionKey);
      }
      if (!blob) continue;
      if (c->URL.size() > static_cast<size_t>(MAX_PAK_URL)) throw std::runtime_error("location too long: " + c->URL);
      total += blob->Size();
      // Offsets are stored as signed 32-bit numbers.
      if (total > std::numeric_limits<int32_t>::max()) throw std::runtime_error("content larger than 2 GiB");
      out.push_back({c.get(), std::move(blob)});
    }

    StreamRef s = WriteStream(temp);
    s->WriteString("PAK");
    s->WriteByte(Encrypted);
    s->WriteByte(Compressed);
    s->WriteInt(static_cast<int32_t>(out.size()));
    for (const std::string* t : {&Author, &Description, &PakVersion, &DownloadLocation}) {
      s->WriteShort(static_cast<int>(t->size()));
      s->WriteString(*t);
    }
    // Blobs of 100, 50 and 7 bytes get the offsets 0, 100 and 150.
    int32_t offset = 0;
    for (const Out& o : out) {
      s->WriteInt(static_cast<int32_t>(o.chunk->URL.size()));
      s->WriteString(o.chunk->URL);
      s->WriteInt(offset);
      s->WriteInt(static_cast<int32_t>(o.blob->Size()));
      offset += static_cast<int32_t>(o.blob->Size());
    }
    // Must follow the same order as the table above, since the offsets were added up that way.
    for (const Out& o : out) s->WriteBytes(o.blob->Buf(), o.blob->Size());
    s->Flush();
    // Closed before the rename, which Windows would normally refuse for an open file.
    s->Close();
    if (!RenameFile(temp, target)) throw std::runtime_error("cannot replace the file");
    return 1;
  } catch (const std::exception& e) {
    // Removes the unfinished side file, if the failure came late enough for one to exist.
    if (FileType(temp) == 1) DeleteFile(temp);
    PakLog("Unable to save pak file " + target + ": " + e.what(), 1);
    return 0;
  }
}

void TPakFile::Dispose() {
  auto self = weak_from_this().lock();  // the list may hold the last reference
  // Many entries share one stream, and the set makes sure it is closed once. Entries from several
  // loads bring several streams.
  std::set<TStream*> closed;
  for (const auto& c : _fileList)
    if (c->_source && closed.insert(c->_source.get()).second) c->_source->Close();
  if (_mainDataStream) _mainDataStream->Close();
  _mainDataStream.reset();
  _mainDataOffset = 0;
  Clear();
  auto& list = PakFileList();
  std::erase_if(list, [this](const PakRef& p) { return p.get() == this; });
}

// Lists the plain lower-case names directly inside a folder, first from disk and then from the
// archives, each name once and in the order first met.
std::vector<std::string> TPakFile::GetFiles(std::string_view dir) {
  std::string_view d = dir;
  if (d.size() >= 5 && EqualsNoCase(d.substr(0, 5), "pak::")) d.remove_prefix(5);
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  auto add = [&](std::string name) {
    if (seen.insert(name).second) names.push_back(std::move(name));
  };
  std::string diskDir(d);
  for (const std::string& name : ReadDir(diskDir))
    if (FileType(diskDir + "/" + name) == 1) add(ToLower(name));
  // Brought to the form KeyFolder returns, without a trailing separator, so the two can be
  // compared.
  std::string folder = Backslashes(ToLower(d));
  while (!folder.empty() && folder.back() == '\\') folder.pop_back();
  for (const PakRef& pak : PakFileList())
    for (const auto& c : pak->_fileList) {
      std::string key = Backslashes(ToLower(c->URL));
      // For the folder "data\gfx" (8 characters) the name starts at 9, so "data\gfx\a.png" gives
      // "a.png". At the top level there is no separator to skip.
      if (KeyFolder(key) == folder) add(key.substr(folder.empty() ? 0 : folder.size() + 1));
    }
  return names;
}

// ---------------------------------------------------------------- scheme

StreamRef TPAKStreamFactory::CreateStream(std::string_view url, std::string_view protocol, std::string_view path,
                                          bool readable, bool writeable) {
  if (ToLower(protocol) != "pak") return nullptr;
#ifndef ROTFALL_UPDATER
  if (gDeveloperMode && IsContentFile(path)) return TFileStream::Open(ResolvePath(path), readable, writeable);
#endif
  std::string p = Backslashes(path);
  // A copy holds references, so the archives and the loop stay valid if the list changes during a
  // read.
  std::vector<PakRef> list = PakFileList();
  for (const PakRef& pak : list) {
    // The first active archive that holds the name answers; later ones are not asked, even when
    // the entry turns out unreadable.
    if (!pak->IsActive || !pak->ContainsFile(p)) continue;
    BankRef bank = pak->GetFileBank(p);
    if (!bank) return nullptr;  // damaged entry, already logged
    // Archive entries open for reading only, whatever writeable asks for.
    return std::make_shared<TBankStream>(bank, true, false);
  }
  if (ReadableFromFolder(p)) return TFileStream::Open(ResolvePath(p), readable, writeable);
  return nullptr;
}

void RegisterPakScheme() {
  static bool registered = false;
  // Further calls do nothing, so the factory is registered once.
  if (registered) return;
  registered = true;
  RegisterStreamFactory("pak", &TPAKStreamFactory::CreateStream);
}

void SetPakDeveloperMode(int on) {
#ifdef ROTFALL_UPDATER
  (void)on;
#else
  gDeveloperMode = on ? 1 : 0;
#endif
}

int PakDeveloperMode() { return gDeveloperMode; }

int FileExists(std::string_view path) {
  std::string p(path);
  // The disk test below gets forward slashes; ContainsFile turns them back for its own lookup.
  std::replace(p.begin(), p.end(), '\\', '/');
  bool pak = false;
  for (size_t i; (i = p.find("pak::")) != std::string::npos; pak = true) p.erase(i, 5);
  // A "pak::" name reads the disk only as the scheme does.
  if (pak ? IsContentFile(p) : FileType(p) == 1) return 1;
  for (const PakRef& pak : PakFileList())
    if (pak->ContainsFile(p)) return 1;
  return 0;
}

// One mod archive holding the name is enough for 0, even if the game itself has such a file too.
int BaseGameFileExists(std::string_view path) {
  if (!FileExists(path)) return 0;
  std::string p(path);
  std::replace(p.begin(), p.end(), '\\', '/');
  for (size_t i; (i = p.find("pak::")) != std::string::npos;) p.erase(i, 5);
  for (const PakRef& pak : PakFileList())
    if (pak->IsMod && pak->ContainsFile(p)) return 0;
  return 1;
}

int MountGamePaks() {
  try {
    // Mounted ahead of the mods, so it comes before them in PakFileList and answers first for a
    // shared name. A missing file is no error.
    if (FileType("data\\game.dat") != 0) LoadPakFile("data\\game.dat", "", 0);
    std::string modDir = ProgramFolder() + "\\Data\\Mod\\";
    for (const std::string& name : ReadDir(modDir)) {
      std::string path = modDir + name;
      if (FileType(path) != 1 || ToLower(ExtractExt(name)) != "rfmod") continue;
      PakLog("Loading mod file from " + path, 3);
      LoadPakFile(path, "", 1);
    }
    // Also returned when a single archive was rejected: Load reports that in the log and
    // LoadPakFile does not pass it on.
    return 1;
  } catch (const std::exception& e) {
    // With Log behind it, level 0 ends the program here; the return below is reached in the
    // updater build.
    PakLog(std::string("Unable to load pak file, exception occured!\n\n") + e.what(), 0);
    return 0;
  }
}

int UnpackPakFile(TPakFile& pak, std::string_view folder) {
  int written = 0;
  std::vector<PakChunkRef> list = pak.FileList();
  for (const PakChunkRef& c : list) {
    // Entry names come from the file, so the target path is worked out and checked before anything
    // is created. An empty result skips that entry alone.
    std::string path = SafeEntryPath(folder, c->URL);
    if (path.empty()) {
      PakLog("Pak entry '" + c->URL + "' is not a safe file name, not unpacked", 1);
      continue;
    }
    // Read before the folder is made, so an unreadable entry leaves no new folder behind.
    BankRef data = pak.GetChunkBank(*c);
    if (!data) continue;
    std::string dir = ExtractDir(path);
    if (!dir.empty() && FileType(dir) != 2 && !CreateDir(dir, true)) {
      PakLog("Unable to create folder " + dir, 1);
      continue;
    }
    // An empty entry writes no file and is not counted, though its folder has been created by now.
    if (data->Size() == 0) continue;
    // Caught for one entry at a time, so a failed write does not stop the rest; it merely lowers
    // the count returned.
    try {
      SaveBank(*data, path);
      ++written;
    } catch (const std::exception& e) {
      PakLog(std::string("Unable to unpack ") + path + ": " + e.what(), 1);
    }
  }
  return written;
}

void DisposeAllPakFiles() {
  // Dispose takes the archive out of PakFileList, which would upset a loop over the list itself.
  std::vector<PakRef> list = PakFileList();
  for (const PakRef& pak : list) pak->Dispose();
}

PakRef CreatePakFile() { return TPakFile::New(); }

// The archive is returned and stays mounted even when loading fails; an empty Hash is the sign of
// that.
PakRef LoadPakFile(std::string_view url, std::string_view key, int isMod) {
  PakRef pak = TPakFile::New();
  pak->EncryptionKey = std::string(key);
  pak->IsMod = isMod;
  pak->Load(url);
  return pak;
}

// The three settings stay on the archive, so a later call of its Save uses them as well.
int SavePakFile(TPakFile& pak, std::string_view url, int compressed, int encrypted, std::string_view key) {
  pak.Compressed = compressed;
  pak.Encrypted = encrypted;
  pak.EncryptionKey = std::string(key);
  return pak.Save(url);
}
