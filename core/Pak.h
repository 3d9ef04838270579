// Pak archives and the "pak::" location scheme.
//
// All game content lives in archives: the base archive "data\game.dat" and
// any number of mod archives "Data\Mod\*.rfmod". Every archive object is
// listed in PakFileList in creation order; a "pak::" location is served by
// the first active archive that holds it (so the base archive wins over the
// mods), then by a loose file on disk. In developer mode ("cfg\developer.cfg"
// at start-up) a loose file wins over every archive.
//
//   RegisterPakScheme();                       // once, at start-up
//   MountGamePaks();                           // base archive, then mods
//   auto in = ReadStream("pak::Bin\\Config\\Ranks.ini");
//
// Writing (developer modes, mod packager):
//
//   auto pak = CreatePakFile();
//   pak->Compressed = 1;
//   pak->AddDirectory("Bin\\");
//   pak->Save("Builds/tmp/game.dat");
//   pak->Dispose();
//
// Archive file, little-endian: "PAK", Encrypted (byte), Compressed (byte),
// entry count (int), four texts with a 16-bit length (author, description,
// version, download location), the entry table (URL length int, URL,
// DataOffset int, DataSize int) and the blobs; an entry's blob sits at the
// end of the table plus its DataOffset. A blob is the content, compressed
// (CompressBank) when Compressed is 1, then XOR-enciphered with the reader's
// key (EncryptBank) when Encrypted is 1.
//
// Archives come from users and downloads: Load checks every count, length,
// offset and size against the file and rejects a damaged archive whole,
// with a logged error, leaving the archive object as it was.
//
// The updater is built from this same source with ROTFALL_UPDATER defined:
// there loose files never override archive entries and a new archive's
// PakVersion is "0".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Object.h"
#include "platform/Stream.h"

class TPakFile;
using PakRef = std::shared_ptr<TPakFile>;

// One entry of an archive.
class TPakFileChunk : public TObject {
  RF_CLASS(TPakFileChunk, TObject)
 public:
  BankRef Data;            // content given to AddFile; null: Save reads the disk file URL
  std::string URL;         // location as stored, "\" separators
  int32_t DataOffset = 0;  // blob offset from the end of the entry table
  int32_t DataSize = 0;    // blob size in bytes

  // The stored blob for this content: compressed at level when compress is
  // 1, then enciphered with key when encrypt is 1. Null when there is no
  // content (no Data and no disk file at URL).
  BankRef CompileDataBank(int encrypt, int compress, int level, std::string_view key) const;
  // Reads this entry's blob at the stream's position and reverses the
  // steps. Throws TStreamReadException when the stream ends inside the blob
  // and TCompressionError for bad compressed data.
  BankRef GetDataBank(TStream& stream, int encrypted, int compressed, std::string_view key) const;

 private:
  friend class TPakFile;
  // Where a loaded entry's blob lives: each entry keeps its own archive
  // file and flags, so loading a second file into one archive cannot mix
  // up the offsets of the first.
  StreamRef _source;
  int64_t _sourceBase = 0;
  int _sourceEncrypted = 0;
  int _sourceCompressed = 0;
};
using PakChunkRef = std::shared_ptr<TPakFileChunk>;

class TPakFile : public TObject {
  RF_CLASS(TPakFile, TObject)
 public:
  TPakFile();
  ~TPakFile() override;

  // A new archive with the defaults, appended to PakFileList.
  static PakRef New();

  std::string Hash;            // MD5 of the archive file (32 hex digits), set by Load
  std::string SourceURL;       // location Load read
  int IsMod = 0;               // set by the loader, not stored in the file
  int IsActive = 1;            // only active archives serve "pak::"
  int Encrypted = 0;           // entries enciphered with EncryptionKey
  std::string EncryptionKey;   // never stored in the file
  int Compressed = 0;          // entries compressed
  int CompressionLevel = 5;    // zlib level Save uses
  std::string Author = "Ashgrove";
  std::string Description = "Rotfall Base Files";
  std::string PakVersion;      // VERSION (core/Version.h) in the game, "0" in the updater
  std::string DownloadLocation;

  // The lookup key of a location: lower case, "\" separators, every "pak::"
  // removed. "pak::Bin/Maps/Hub.map" and "bin\maps\hub.map" share one key.
  static std::string FixURL(std::string_view url);
  // Returns url unchanged.
  static std::string CheckForOverride(std::string_view url) { return std::string(url); }
  // Lower-case file names in folder dir ("pak::" prefix allowed): the disk
  // folder's files first, then the entries of every listed archive in that
  // folder, each name once, in order of discovery.
  static std::vector<std::string> GetFiles(std::string_view dir);

  void AddToMap(const PakChunkRef& chunk);
  PakChunkRef GetFromMap(std::string_view url) const;
  void RemoveFromMap(std::string_view url);

  // The entry's content, or null when there is no such entry or it cannot
  // be read (damaged data: logged).
  BankRef GetFileBank(std::string_view url);
  // The content of one entry of this archive's table (entries sharing a
  // key each give their own); null when it cannot be read (logged).
  BankRef GetChunkBank(const TPakFileChunk& chunk);
  int FileCount() const { return static_cast<int>(_fileList.size()); }
  // Removes every entry.
  void Clear();
  // Entry locations in table order.
  std::vector<std::string> ObjectEnumerator() const;
  const std::vector<PakChunkRef>& FileList() const { return _fileList; }

  // Appends an entry for url ("/" becomes "\"); a null bank means Save reads
  // the disk file url. A later entry with the same key wins the lookup;
  // both stay in the table.
  void AddFile(std::string_view url, BankRef bank = nullptr);
  // Removes every entry with url's key.
  void RemoveFile(std::string_view url);
  // Adds a disk folder recursively under the folder's path as written,
  // skipping "*.bak" files and ".svn" folders.
  void AddDirectory(std::string_view dir);
  // Removes the entries directly inside dir's folder; deeper ones stay.
  void RemoveDirectory(std::string_view dir);
  int ContainsFile(std::string_view url) const;

  // Writes the archive to a disk location: to a temporary file first, then
  // renamed over url, so a failed save leaves any old file intact. Entries
  // without content are left out. Returns 1, or 0 (logged) on failure.
  int Save(std::string_view url);
  // Reads an archive's header and table; entries are read on demand from
  // the file, kept open until Dispose. Entries already present stay. A
  // missing file or one without the "PAK" magic adds nothing; a damaged one
  // is rejected whole with a logged error. Returns 1 when the file was read.
  int Load(std::string_view url);
  // Closes the file, empties the archive and removes it from PakFileList.
  void Dispose();

  int64_t MainDataOffset() const { return _mainDataOffset; }

 private:
  void LoadDirectory(const std::string& folder, int depth);
  std::unordered_map<std::string, PakChunkRef> _chunkMap;
  std::vector<PakChunkRef> _fileList;
  StreamRef _mainDataStream;
  int64_t _mainDataOffset = 0;  // file position just after the entry table
};

// Every archive in creation order (base archive first); "pak::" lookups and
// FileExists walk it.
std::vector<PakRef>& PakFileList();

// Serves "pak::" locations; RegisterPakScheme adds it to the stream layer.
class TPAKStreamFactory {
 public:
  static StreamRef CreateStream(std::string_view url, std::string_view protocol, std::string_view path, bool readable,
                                bool writeable);
};
// Registers the "pak::" scheme once (later calls do nothing).
void RegisterPakScheme();

// Developer mode: loose disk files override archive entries. Start-up
// passes its DeveloperMode (the marker file "cfg\developer.cfg" existed);
// always off in the updater.
void SetPakDeveloperMode(int on);
int PakDeveloperMode();

// 1 when path names a disk file or an entry of any listed archive.
int FileExists(std::string_view path);
// FileExists, for a file no mod archive provides: what every player of the
// game has.
int BaseGameFileExists(std::string_view path);

// Mounts "data\game.dat" (when present) and then every "*.rfmod" file of
// "Data\Mod\" in name order. Returns 1; on an exception logs "Unable to load
// pak file, exception occured!" with its text at level 0 and returns 0.
int MountGamePaks();

// Writes every entry of pak below folder (created as needed). Entries whose
// names are empty, absolute or climb with ".." are refused and logged, as
// are entries whose content cannot be read; returns the number written.
int UnpackPakFile(TPakFile& pak, std::string_view folder);

// Disposes every listed archive (the update hand-over, tests).
void DisposeAllPakFiles();

// Procedural forms.
PakRef CreatePakFile();
// A new listed archive with the key and mod flag, then Load; returned also
// when loading failed.
PakRef LoadPakFile(std::string_view url, std::string_view key = {}, int isMod = 0);
int SavePakFile(TPakFile& pak, std::string_view url, int compressed, int encrypted, std::string_view key);
inline void ClearPakFile(TPakFile& pak) { pak.Clear(); }
inline void DisposePakFile(TPakFile& pak) { pak.Dispose(); }
inline int PakFileContainsFile(TPakFile& pak, std::string_view url) { return pak.ContainsFile(url); }
inline void AddFileToPakFile(TPakFile& pak, std::string_view url) { pak.AddFile(url, nullptr); }
inline void RemoveFileFromPakFile(TPakFile& pak, std::string_view url) { pak.RemoveFile(url); }
inline void AddDirToPakFile(TPakFile& pak, std::string_view dir) { pak.AddDirectory(dir); }
inline void RemoveDirFromPakFile(TPakFile& pak, std::string_view dir) { pak.RemoveDirectory(dir); }
inline int PakFileFileCount(TPakFile& pak) { return pak.FileCount(); }
inline BankRef PakFileGetFileBank(TPakFile& pak, std::string_view url) { return pak.GetFileBank(url); }
