// File, folder and system-dialog natives. Every path goes through the
// script's data folder (script/ScriptFiles.h); dialogs never open on the
// server, where they answer as cancelled.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/Engine.h"
#include "core/FileNatives.h"
#include "core/Startup.h"
#include "platform/Gadgets.h"
#include "platform/Path.h"
#include "platform/Stream.h"
#include "platform/System.h"
#include "platform/Text.h"
#include "script/NativeSupport.h"
#include "script/Natives.h"
#include "script/ScriptFiles.h"
#include "script/ScriptList.h"

namespace {

// What one data folder holds against its quotas: counted from the disk the
// first time it is needed, then kept up to date by the natives that change it.
struct TFolderUsage {
  // Sizes of regular files; links and folders add nothing here.
  int64_t Bytes = 0;
  int Entries = 0;
};

// Keyed by the name ScriptSourceName makes, so scripts whose locations reduce to the same name
// share one entry, as they share one folder.
std::map<std::string, TFolderUsage>& UsageCache() {
  static std::map<std::string, TFolderUsage> cache;  // source -> usage
  return cache;
}

// Files and folders below a real folder, links not followed (nor counted
// as more than an entry); stops counting entries a little past the quota.
TFolderUsage CountTree(const std::string& folder) {
  namespace fs = std::filesystem;
  TFolderUsage u;
  // Two error codes: ec belongs to the walk and ends it, while e2 belongs to a single entry, so
  // one file that cannot be looked at is left out of the bytes and the walk goes on.
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec), end; !ec && it != end; it.increment(ec)) {
    // Past this point the count is already over the quota, so a caller that adds it as new entries
    // is refused whatever the missing rest would be.
    if (++u.Entries > 2 * MAX_SCRIPT_FOLDER_ENTRIES) break;
    std::error_code e2;
    const fs::file_status st = it->symlink_status(e2);
    if (!e2 && fs::is_regular_file(st)) {
      const auto size = it->file_size(e2);
      if (!e2) u.Bytes += static_cast<int64_t>(size);
    }
  }
  return u;
}

// Adds bytes and entries to a source's usage; throws, changing nothing,
// when the sum would pass a quota (growth only: what frees space passes).
void ChargeUsage(const std::string& source, const std::string& folder, int64_t bytes, int entries) {
  auto& cache = UsageCache();
  auto it = cache.find(source);
  // The first charge of a source counts the disk and then adds the change. Callers therefore
  // charge before they touch the disk; charged afterwards, a new file would be counted twice.
  if (it == cache.end()) it = cache.emplace(source, CountTree(folder)).first;
  TFolderUsage& u = it->second;
  // Both quotas are checked before either number changes, so a refused entry does not leave its
  // bytes charged.
  if (bytes > 0 && u.Bytes + bytes > MAX_SCRIPT_FOLDER_BYTES)
    throw std::runtime_error("the script's data folder may hold at most " + std::to_string(MAX_SCRIPT_FOLDER_BYTES) + " bytes");
  if (entries > 0 && u.Entries + entries > MAX_SCRIPT_FOLDER_ENTRIES)
    throw std::runtime_error("the script's data folder may hold at most " + std::to_string(MAX_SCRIPT_FOLDER_ENTRIES) +
                             " files and folders");
  // Held at zero, since files may have changed outside these natives and a size given back can be
  // more than was counted.
  u.Bytes = std::max<int64_t>(0, u.Bytes + bytes);
  u.Entries = std::max(0, u.Entries + entries);
}

// With the entry gone, the next charge counts the disk again. Used where an operation failed part
// way or its exact effect on the folder is not known.
void ForgetUsage(const std::string& source) { UsageCache().erase(source); }

}  // namespace

// A stream a script opened: counts towards the open-file limit until closed
// or dropped, and refuses to grow a file past the size limit or its data
// folder past its quota.
class TScriptStream : public TStream {
  RF_CLASS(TScriptStream, TStream)
 public:
  // Null once released; it also marks whether this stream still holds its place in the two open
  // counts.
  StreamRef Inner;
  // A script that drops the stream without CloseFile gives its place back here.
  ~TScriptStream() override { Release(); }
  // After Close the object can still be in the script's hands: reads then give 0 bytes and Eof
  // answers true, so a loop that reads until the end stops.
  int64_t Read(void* buf, int64_t count) override { return Inner ? Inner->Read(buf, count) : 0; }
  int64_t Write(const void* buf, int64_t count) override {
    if (!Inner) return 0;
    // count is compared alone first, so that the sum with Pos() cannot overflow.
    if (count > MAX_SCRIPT_FILE_BYTES || Inner->Pos() + count > MAX_SCRIPT_FILE_BYTES)
      throw std::runtime_error("a script file may not grow beyond " + std::to_string(MAX_SCRIPT_FILE_BYTES) + " bytes");
    if (!Folder.empty()) {
      // The file's end as this stream made it (it started empty): no flush per write.
      const int64_t end = Inner->Pos() + count;
      // Only growth is charged. With 100 bytes written, a seek back to 40 and a write of 80 ends
      // at 120: 20 bytes are charged and Written becomes 120. Writing over bytes already counted
      // costs nothing. The charge comes before the write, so a refusal leaves the file as it was.
      if (end > Written) {
        ChargeUsage(Source, Folder, end - Written, 0);
        Written = end;
      }
    }
    return Inner->Write(buf, count);
  }
  int64_t Pos() override { return Inner ? Inner->Pos() : 0; }
  int64_t Seek(int64_t pos) override { return Inner ? Inner->Seek(pos) : -1; }
  int64_t Size() override { return Inner ? Inner->Size() : 0; }
  bool Eof() override { return Inner ? Inner->Eof() : true; }
  void Flush() override {
    if (Inner) Inner->Flush();
  }
  // Closing twice does no harm: the second call finds Inner null and skips both steps.
  void Close() override {
    if (Inner) Inner->Close();
    Release();
  }
  // Must stay as WrapStream set it, because Release lowers the count under this name.
  std::string Source;  // the data folder's source name
  std::string Folder;  // the real data folder of a written file; empty for reads
  int64_t Written = 0;  // bytes of the written file counted against the folder
  static int Open;     // streams of scripts open now
  // Never destroyed: a stream a script still holds at exit goes with the
  // script machine's state, which outlives this file's statics.
  static std::map<std::string, int>& OpenBySource() {
    static auto* counts = new std::map<std::string, int>;
    return *counts;
  }

 private:
  void Release() {
    // Close and the destructor both come here; the test makes sure the counts go down once per
    // stream.
    if (Inner) {
      Inner.reset();
      --Open;
      --OpenBySource()[Source];
    }
  }
};
int TScriptStream::Open = 0;
RF_REGISTER(TScriptStream) {}

namespace {

namespace fs = std::filesystem;

// A folder being listed: the names are taken when it is opened, so files made later do not show
// up. Next is the index of the name to hand out, and equals the size of Names at the end.
struct TDirHandle {
  std::string Source;
  std::vector<std::string> Names;
  size_t Next = 0;
};

struct TFileState {
  std::map<int, TDirHandle> Dirs;
  // Starts at 1 because ReadDir answers 0 for a path that is no folder. It only counts up, even
  // over ResetScriptFiles, so an old handle does not come to mean a newer folder.
  int NextHandle = 1;
  // An absent or empty list means the top of the data folder.
  std::map<std::string, std::vector<std::string>> WorkingFolders;  // source -> components
};

TFileState& State() {
  static TFileState s;
  return s;
}

// The prefix is matched without case, so "PAK::a.txt" counts too; a text shorter than the prefix
// is an ordinary path.
bool IsPak(std::string_view p) { return p.size() >= 5 && EqualsNoCase(p.substr(0, 5), "pak::"); }

// What a native may do with a location.
enum class TAccess {
  Read,       // a file to read: "pak::" allowed
  Write,      // a file or folder to change: the data folder only
  Inspect,    // a path to look at (folders included): "pak::" allowed
};

// Holds one of two forms: Pak set with Location, or Real with Components. Code that asked for
// Write access can use Real without looking at Pak, since archive paths were refused.
struct TPath {
  bool Pak = false;
  std::string Location;                 // "pak::" location as given
  std::string Real;                     // resolved real path (data folder)
  std::vector<std::string> Components;  // relative to the data folder
};

// Callers carry on as if the check had passed, so they depend on Error not coming back.
[[noreturn]] void Refuse(TScriptThread& t, std::string_view path, std::string_view why) {
  t.Error("Path \"" + std::string(path) + "\" " + std::string(why) + ".");
}

// Real paths are joined with '/', paths shown to scripts with '\'. An empty list gives an empty
// text, which stands for the data folder's top.
std::string JoinComponents(const std::vector<std::string>& parts, char sep) {
  std::string s;
  for (const auto& p : parts) {
    if (!s.empty()) s += sep;
    s += p;
  }
  return s;
}

// The real data folder of the thread's script, created on first use.
std::string FolderOf(TScriptThread& t, std::string& source) {
  // source goes back to the caller as well, because the usage counts and working folders are kept
  // under it.
  source = ScriptSourceName(ScriptLocationOf(t));
  std::string folder = ScriptDataRoot() + "/" + source;
  // FileType answers 0 for nothing there, 1 for a file and 2 for a folder; the natives below rely
  // on these three values.
  if (FileType(folder) != 2) CreateDir(folder, true);
  return folder;
}

// lstat looks at the link itself where stat would follow it. A path that does not exist yet is no
// link, so the name of a new file passes.
bool IsLink(const std::string& real) {
  struct stat st {};
  return ::lstat(real.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A script path to where it may act; refuses with a script error.
TPath ResolveScriptPath(TScriptThread& t, std::string_view path, TAccess access, bool entry) {
  // Checks the text first, then joins it to the script's working folder, then checks the real path
  // on disk. With entry set, the data folder itself is refused, for natives that create, replace
  // or move what they are given.
  TPath out;
  if (IsPak(path)) {
    if (access == TAccess::Write) Refuse(t, path, "is read-only: scripts only read files from the archives");
    // Two dots anywhere are refused here, even inside a name such as "a..b"; for data folder paths
    // below, only a whole component ".." is.
    if (path.find("..") != std::string_view::npos) Refuse(t, path, "may not climb with \"..\"");
    out.Pak = true;
    out.Location = std::string(path);
    return out;
  }
  // An empty path gets through and means the working folder, or is refused further down when entry
  // is set and that folder is the top.
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) Refuse(t, path, "is absolute; scripts use paths inside their data folder");
  for (char c : path) {
    // Without the cast, bytes of 128 and up would be negative where char is signed and be refused
    // as control characters.
    if (static_cast<unsigned char>(c) < 32 || c == 127) Refuse(t, path, "holds a control character");
    if (c == ':') Refuse(t, path, "names a drive or a scheme; scripts use paths inside their data folder");
  }
  std::string source;
  const std::string folder = FolderOf(t, source);
  // A copy, so that resolving a path does not move the working folder; ChangeDir stores the result
  // itself.
  std::vector<std::string> parts = State().WorkingFolders[source];
  size_t start = 0;
  // Runs one step past the end so that the last component is closed like the others. In working
  // folder "save", the path "maps\.\a//b" gives save, maps, a, b: the dot and the empty part
  // between the slashes fall away.
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      std::string_view c = path.substr(start, i - start);
      start = i + 1;
      if (c.empty() || c == ".") continue;
      if (c == "..") Refuse(t, path, "may not climb with \"..\"");
      parts.emplace_back(c);
    }
  }
  if (entry && parts.empty()) Refuse(t, path, "names the data folder itself");
  // Case matching as everywhere else; then no component may be a link, so
  // nothing a script reaches lies outside the folder.
  const std::string base = ResolvePath(folder);
  // Compared with a '/' after the base, so that for a base "/d/foo" the neighbour "/d/foobar" does
  // not pass as lying inside.
  std::string real = parts.empty() ? base : ResolvePath(folder + "/" + JoinComponents(parts, '/'));
  if (base.empty() || real.empty() || (real != base && real.rfind(base + "/", 0) != 0))
    Refuse(t, path, "is outside the script's data folder");
  if (IsLink(base)) Refuse(t, path, "goes through a symbolic link");
  // Tests each level below the base in turn. For base "/d/s" and real "/d/s/a/b", at goes 4, 6, 8
  // and the tests are on "/d/s/a" and "/d/s/a/b".
  for (size_t at = base.size(); at < real.size();) {
    size_t next = real.find('/', at + 1);
    if (next == std::string::npos) next = real.size();
    if (IsLink(real.substr(0, next))) Refuse(t, path, "goes through a symbolic link");
    at = next;
  }
  out.Real = std::move(real);
  out.Components = std::move(parts);
  return out;
}

// The total over all scripts; the limit itself is checked per source in CheckOpenLimit.
int OpenCount() { return TScriptStream::Open + static_cast<int>(State().Dirs.size()); }

// The limit holds per source, so that one script's leaks never stop another's files.
void CheckOpenLimit(TScriptThread& t) {
  // Streams and folder handles share one limit. Must be called before something is opened, as it
  // asks whether there is room for one more.
  const std::string source = ScriptSourceName(ScriptLocationOf(t));
  int open = TScriptStream::OpenBySource()[source];
  for (auto& [handle, dir] : State().Dirs) open += dir.Source == source;
  if (open >= MAX_SCRIPT_OPEN_FILES)
    t.Error("Too many open files: a script may hold " + std::to_string(MAX_SCRIPT_OPEN_FILES) + " at once.");
}

ObjectRef WrapStream(TScriptThread& t, StreamRef inner) {
  // A file that could not be opened becomes a null object for the script and takes no place in the
  // counts.
  if (!inner) return nullptr;
  auto s = std::make_shared<TScriptStream>();
  s->Inner = std::move(inner);
  s->Source = ScriptSourceName(ScriptLocationOf(t));
  // Both counts rise here and fall in TScriptStream::Release; they have to change together.
  ++TScriptStream::Open;
  ++TScriptStream::OpenBySource()[s->Source];
  return s;
}

std::shared_ptr<TStream> StreamArg(TScriptThread& t) { return ObjectArg<TStream>(t, 0); }

// Files are read and written whole in chunks of this size, each counted
// against the run's time (TScriptThread::Work).
constexpr int64_t FILE_CHUNK = int64_t(1) << 20;

// The whole content of a readable path, or nothing when it cannot be read.
std::optional<std::string> ReadWhole(TScriptThread& t, const TPath& p, std::string_view path) {
  // A folder or a missing file gives no stream, so the caller gets nothing instead of an error.
  StreamRef in = p.Pak ? OpenStream(p.Location, true, false) : (FileType(p.Real) == 1 ? TFileStream::Open(p.Real, true, false) : nullptr);
  if (!in) return std::nullopt;
  // Read whole it becomes a text: no longer than a text may be.
  const int64_t limit = std::min<int64_t>(MAX_SCRIPT_FILE_BYTES, TVirtualMachine::MAX_TEXT_LENGTH);
  // Refuses early by the stated size, before anything is read; the loop checks again by what
  // really arrives.
  if (in->Size() > limit) Refuse(t, path, "is larger than a script may read whole");
  // The size is only the stream's word for it: read no more than the
  // limit, chunk by chunk, each counted against the run's time.
  std::string text;
  for (;;) {
    const size_t at = text.size();
    // The text is made a chunk longer, filled, then cut to what came. A file of 2.5 chunks whose
    // reads come back full gives 1, 1 and 0.5 chunks, and the next read of 0 ends the loop. A
    // negative answer counts as 0 and ends it too.
    text.resize(at + FILE_CHUNK);
    const int64_t n = in->Read(text.data() + at, FILE_CHUNK);
    text.resize(at + static_cast<size_t>(std::max<int64_t>(n, 0)));
    if (n <= 0) break;
    // Checked after each chunk, so the text in memory passes the limit by no more than one chunk.
    if (static_cast<int64_t>(text.size()) > limit) Refuse(t, path, "is larger than a script may read whole");
    t.Work(static_cast<size_t>(n));
  }
  return text;
}

void WriteWhole(TScriptThread& t, std::string_view text, const TPath& p) {
  if (static_cast<int64_t>(text.size()) > MAX_SCRIPT_FILE_BYTES)
    t.Error("A script file may not grow beyond " + std::to_string(MAX_SCRIPT_FILE_BYTES) + " bytes.");
  std::string source;
  const std::string folder = FolderOf(t, source);
  // Asked before the save, which creates the file and would change the answer.
  const bool exists = FileType(p.Real) == 1;
  try {
    // Charges the difference: 100 bytes over a file of 300 charge -200 bytes and no entry, while a
    // new file of 100 bytes charges 100 and one entry.
    ChargeUsage(source, folder, static_cast<int64_t>(text.size()) - (exists ? FileSize(p.Real) : 0), exists ? 0 : 1);
  } catch (const std::runtime_error& e) {
    // A quota refusal becomes a script error here, so callers that catch TStreamWriteException see
    // only failures of the write itself.
    t.Error(std::string("The file cannot be written: ") + e.what() + ".");
  }
  try {
    // Saved in chunks with Work called for each, so a long write counts against the run's time
    // while it goes on.
    SaveBytes(text.data(), static_cast<int64_t>(text.size()), p.Real, FILE_CHUNK,
              [&](int64_t bytes) { t.Work(static_cast<size_t>(bytes)); });
  } catch (...) {
    // The save may have stopped half way, by a write error or by Work, so the size just charged
    // may not be what is on disk.
    ForgetUsage(source);
    throw;
  }
}

// --- Streams ---

int sf_ReadFile(TScriptThread& t) {
  t.CheckParameterCount(1);
  const std::string path = t.GetParameterString(0);
  TPath p = ResolveScriptPath(t, path, TAccess::Read, true);
  CheckOpenLimit(t);
  StreamRef in = p.Pak ? OpenStream(p.Location, true, false) : (FileType(p.Real) == 1 ? TFileStream::Open(p.Real, true, false) : nullptr);
  t.SetReturnValueObject(WrapStream(t, std::move(in)));
  return 0;
}

int sf_WriteFile(TScriptThread& t) {
  t.CheckParameterCount(1);
  const std::string path = t.GetParameterString(0);
  TPath p = ResolveScriptPath(t, path, TAccess::Write, true);
  CheckOpenLimit(t);
  // Taken before the open, which creates or empties the file.
  const int type = FileType(p.Real);
  if (type == 2) {
    t.SetReturnValueObject(nullptr);
    return 0;
  }
  // Opening for writing empties an existing file.
  std::string source;
  const std::string folder = FolderOf(t, source);
  // The old size is given back and the new stream counts from 0 with Written, so the file is
  // charged again as it grows. Replacing a file adds no entry.
  ChargeUsage(source, folder, type == 1 ? -FileSize(p.Real) : 0, type == 1 ? 0 : 1);
  StreamRef out = TFileStream::Open(p.Real, false, true);
  // The charge was made for a file that did not open, so the folder is counted afresh next time.
  if (!out) ForgetUsage(source);
  ObjectRef wrapped = WrapStream(t, std::move(out));
  // Folder is what turns on charging in Write. It is set here and not in WrapStream, since streams
  // opened for reading leave it empty; after a failed open wrapped is null and this is skipped.
  if (auto s = std::dynamic_pointer_cast<TScriptStream>(wrapped)) s->Folder = folder;
  t.SetReturnValueObject(wrapped);
  return 0;
}

int sf_CloseFile(TScriptThread& t) {
  t.CheckParameterCount(1);
  // The object stays with the script, but from now on it acts as an empty stream at its end.
  StreamArg(t)->Close();
  return 0;
}

int sf_EOF(TScriptThread& t) {
  t.CheckParameterCount(1);
  t.SetReturnValueInteger(StreamArg(t)->Eof() ? 1 : 0);
  return 0;
}

int sf_FilePos(TScriptThread& t) {
  t.CheckParameterCount(1);
  // Script integers have 32 bits, so the position is narrowed, as the length is in FileLen.
  t.SetReturnValueInteger(static_cast<int32_t>(StreamArg(t)->Pos()));
  return 0;
}

int sf_FileLen(TScriptThread& t) {
  t.CheckParameterCount(1);
  t.SetReturnValueInteger(static_cast<int32_t>(StreamArg(t)->Size()));
  return 0;
}

int sf_ReadByte(TScriptThread& t) {
  t.CheckParameterCount(1);
  t.SetReturnValueInteger(StreamArg(t)->ReadByte());
  return 0;
}

int sf_ReadShort(TScriptThread& t) {
  t.CheckParameterCount(1);
  t.SetReturnValueInteger(StreamArg(t)->ReadShort());
  return 0;
}

int sf_ReadInt(TScriptThread& t) {
  t.CheckParameterCount(1);
  t.SetReturnValueInteger(StreamArg(t)->ReadInt());
  return 0;
}

int sf_ReadFloat(TScriptThread& t) {
  t.CheckParameterCount(1);
  t.SetReturnValueFloat(StreamArg(t)->ReadFloat());
  return 0;
}

int sf_ReadDouble(TScriptThread& t) {
  t.CheckParameterCount(1);
  t.SetReturnValueFloat(StreamArg(t)->ReadDouble());
  return 0;
}

int sf_ReadLong(TScriptThread& t) {
  t.CheckParameterCount(1);
  // Keeps the low 32 bits: a stored 4294967301 (2^32 + 5) reads as 5, and -1 stays -1. Every value
  // that WriteLong stored from a script comes back whole.
  t.SetReturnValueInteger(static_cast<int32_t>(static_cast<uint32_t>(StreamArg(t)->ReadLong())));
  return 0;
}

int sf_ReadString(TScriptThread& t) {
  t.CheckParameterCount(2);
  auto s = StreamArg(t);
  const int32_t n = t.GetParameterInteger(1);
  // Has to come before the cast for Work below, where a negative count would turn into a huge one.
  if (n < 0) t.Error("ReadString was asked for " + std::to_string(n) + " characters.");
  // Never more than the stream holds: a length from a file is not trusted.
  if (n > s->Size() - s->Pos()) throw TStreamReadException("stream ends before " + std::to_string(n) + " characters");
  // Counted after the length check, so a length the stream cannot supply costs no run time.
  t.Work(static_cast<size_t>(n));
  t.SetReturnValueString(s->ReadString(n));
  return 0;
}

int sf_ReadLine(TScriptThread& t) {
  t.CheckParameterCount(1);
  t.SetReturnValueString(StreamArg(t)->ReadLine());
  return 0;
}

int sf_WriteByte(TScriptThread& t) {
  t.CheckParameterCount(2);
  StreamArg(t)->WriteByte(t.GetParameterInteger(1));
  return 0;
}

int sf_WriteShort(TScriptThread& t) {
  t.CheckParameterCount(2);
  StreamArg(t)->WriteShort(t.GetParameterInteger(1));
  return 0;
}

int sf_WriteInt(TScriptThread& t) {
  t.CheckParameterCount(2);
  StreamArg(t)->WriteInt(t.GetParameterInteger(1));
  return 0;
}

int sf_WriteFloat(TScriptThread& t) {
  t.CheckParameterCount(2);
  // Script floats are narrowed to single precision here; WriteDouble passes the value on without
  // this loss.
  StreamArg(t)->WriteFloat(static_cast<float>(t.GetParameterFloat(1)));
  return 0;
}

int sf_WriteDouble(TScriptThread& t) {
  t.CheckParameterCount(2);
  StreamArg(t)->WriteDouble(t.GetParameterFloat(1));
  return 0;
}

int sf_WriteLong(TScriptThread& t) {
  t.CheckParameterCount(2);
  // Widened with its sign, so -5 is stored as a 64-bit -5.
  StreamArg(t)->WriteLong(static_cast<int64_t>(t.GetParameterInteger(1)));
  return 0;
}

int sf_WriteString(TScriptThread& t) {
  t.CheckParameterCount(2);
  auto s = StreamArg(t);
  const std::string text = t.GetParameterString(1);
  // Counted before the write: if Work ends the run, none of this text has gone into the stream.
  t.Work(text.size());
  s->WriteString(text);
  return 0;
}

int sf_WriteLine(TScriptThread& t) {
  t.CheckParameterCount(2);
  auto s = StreamArg(t);
  const std::string text = t.GetParameterString(1);
  t.Work(text.size());
  s->WriteLine(text);
  return 0;
}

// --- Whole files and folders ---

int sf_LoadString(TScriptThread& t) {
  t.CheckParameterCount(1);
  const std::string path = t.GetParameterString(0);
  TPath p = ResolveScriptPath(t, path, TAccess::Read, true);
  // A file that cannot be opened and an empty file both come back as an empty text.
  t.SetReturnValueString(ReadWhole(t, p, path).value_or(""));
  return 0;
}

int sf_SaveString(TScriptThread& t) {
  t.CheckParameterCount(2);
  // The text comes first and the path second.
  const std::string text = t.GetParameterString(0);
  const std::string path = t.GetParameterString(1);
  TPath p = ResolveScriptPath(t, path, TAccess::Write, true);
  int result = 0;
  if (FileType(p.Real) != 2) {
    // A failed write answers "0", but a broken quota or size limit leaves WriteWhole as a script
    // error and gives no result.
    try {
      WriteWhole(t, text, p);
      result = 1;
    } catch (const TStreamWriteException&) {
      result = 0;
    }
  }
  t.SetReturnValueString(std::to_string(result));
  return 0;
}

int sf_ChangeDir(TScriptThread& t) {
  t.CheckParameterCount(1);
  const std::string path = t.GetParameterString(0);
  const std::string source = ScriptSourceName(ScriptLocationOf(t));
  // An empty path leads back to the data folder's top.
  if (path.empty()) {
    // The way back up: ".." is refused and an empty path otherwise means the working folder, so
    // without this a script could only go deeper.
    State().WorkingFolders.erase(source);
    return 0;
  }
  TPath p = ResolveScriptPath(t, path, TAccess::Write, false);
  // A path that is no folder leaves the working folder unchanged, without an error. From "a",
  // ChangeDir "b" leads to "a\b".
  if (FileType(p.Real) == 2) State().WorkingFolders[source] = p.Components;
  return 0;
}

int sf_ReadDir(TScriptThread& t) {
  t.CheckParameterCount(1);
  const std::string path = t.GetParameterString(0);
  // Write access is asked for although nothing is changed: it is the kind that keeps archive paths
  // out. The data folder itself may be listed.
  TPath p = ResolveScriptPath(t, path, TAccess::Write, false);
  if (FileType(p.Real) != 2) {
    t.SetReturnValueInteger(0);
    return 0;
  }
  // Checked after the folder test, so a path that is no folder answers 0 even when the script is
  // at its limit.
  CheckOpenLimit(t);
  TFileState& s = State();
  const int handle = s.NextHandle++;
  s.Dirs[handle] = TDirHandle{ScriptSourceName(ScriptLocationOf(t)), ReadDir(p.Real), 0};
  t.SetReturnValueInteger(handle);
  return 0;
}

int sf_NextFile(TScriptThread& t) {
  t.CheckParameterCount(1);
  auto& dirs = State().Dirs;
  auto it = dirs.find(t.GetParameterInteger(0));
  // Stays empty for an unknown handle or past the last name, which is how a script sees the end.
  // The handle stays open, and counted, until CloseDir.
  std::string name;
  // A handle of another script's folder reads as ended.
  if (it != dirs.end() && it->second.Source == ScriptSourceName(ScriptLocationOf(t)) && it->second.Next < it->second.Names.size())
    name = it->second.Names[it->second.Next++];
  t.SetReturnValueString(std::move(name));
  return 0;
}

int sf_CloseDir(TScriptThread& t) {
  t.CheckParameterCount(1);
  auto& dirs = State().Dirs;
  auto it = dirs.find(t.GetParameterInteger(0));
  // An unknown handle, or one of another source, is ignored.
  if (it != dirs.end() && it->second.Source == ScriptSourceName(ScriptLocationOf(t))) dirs.erase(it);
  return 0;
}

int sf_LoadDir(TScriptThread& t) {
  t.CheckParameterCount(1);
  const std::string path = t.GetParameterString(0);
  TPath p = ResolveScriptPath(t, path, TAccess::Write, false);
  // The whole listing goes into one list, so there is no handle to close and the open limit does
  // not apply.
  auto list = std::make_shared<TScriptList>();
  for (const std::string& name : ReadDir(p.Real)) list->Items.push_back(TRuntimeValue::CreateRealString(name));
  t.SetReturnValueObject(list);
  return 0;
}

bool TreeHasLink(const std::string& real) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(real, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_symlink()) return true;
  // A walk that broke off with an error counts as holding a link, so a tree that could not be read
  // to its end is refused.
  return ec.operator bool();
}

int sf_CopyDir(TScriptThread& t) {
  t.CheckParameterCount(2);
  const std::string from = t.GetParameterString(0), to = t.GetParameterString(1);
  TPath a = ResolveScriptPath(t, from, TAccess::Write, true);
  TPath b = ResolveScriptPath(t, to, TAccess::Write, true);
  // Copying "a" to "a\b" would add to the tree while it is being read. The '/' in the comparison
  // lets "a" go to "ab".
  if (b.Real == a.Real || b.Real.rfind(a.Real + "/", 0) == 0) Refuse(t, to, "lies inside the folder being copied");
  if (FileType(a.Real) != 2) return 0;
  // Resolving the path checked only the levels down to this folder; links deeper inside could
  // still lead the copy out of the data folder.
  if (TreeHasLink(a.Real)) Refuse(t, from, "holds a symbolic link");
  std::string source;
  const std::string folder = FolderOf(t, source);
  const TFolderUsage copied = CountTree(a.Real);
  // The whole copy is counted against the run before it starts, as CopyDir reports no progress
  // here.
  t.Work(static_cast<size_t>(copied.Bytes));
  // Charged as if everything were new, plus one entry for the target folder: a subfolder with
  // three files counts 4 and charges 5. A tree too large to be counted fully is refused by its
  // entries.
  ChargeUsage(source, folder, copied.Bytes, copied.Entries + 1);
  CopyDir(a.Real, b.Real);
  // Files that were replaced make the charge too high, so the real figure is counted next time.
  ForgetUsage(source);
  return 0;
}

int sf_CopyFile(TScriptThread& t) {
  t.CheckParameterCount(2);
  const std::string from = t.GetParameterString(0), to = t.GetParameterString(1);
  TPath a = ResolveScriptPath(t, from, TAccess::Read, true);
  TPath b = ResolveScriptPath(t, to, TAccess::Write, true);
  if (FileType(b.Real) == 2) return 0;
  // Goes through memory, so the source may lie in an archive, and the limit for texts read whole
  // applies. A source that cannot be opened leaves the target untouched.
  if (auto text = ReadWhole(t, a, from)) {
    // A failed write passes in silence, as this native has no result to report it with; quota
    // errors still reach the script.
    try {
      WriteWhole(t, *text, b);
    } catch (const TStreamWriteException&) {
    }
  }
  return 0;
}

int sf_CreateDir(TScriptThread& t) {
  t.CheckParameterCount(1);
  TPath p = ResolveScriptPath(t, t.GetParameterString(0), TAccess::Write, true);
  // Whatever is there already, file or folder, is left as it is.
  if (FileType(p.Real) != 0) return 0;
  std::string source;
  const std::string folder = FolderOf(t, source);
  // Every missing folder on the way is made.
  int missing = 0;
  // Walks up until something exists or the data folder is reached. For "a\b\c" with only "a" there
  // it counts c and b, so two entries are charged.
  for (std::string at = p.Real; at.size() > folder.size() && FileType(at) == 0; at = at.substr(0, at.rfind('/'))) ++missing;
  ChargeUsage(source, folder, 0, missing);
  CreateDir(p.Real, true);
  return 0;
}

int sf_CreateFile(TScriptThread& t) {
  t.CheckParameterCount(1);
  TPath p = ResolveScriptPath(t, t.GetParameterString(0), TAccess::Write, true);
  const int type = FileType(p.Real);
  if (type == 2) return 0;
  std::string source;
  const std::string folder = FolderOf(t, source);
  // An existing file is charged as emptied: its bytes are given back and no entry is added.
  ChargeUsage(source, folder, type == 1 ? -FileSize(p.Real) : 0, type == 1 ? 0 : 1);
  if (!CreateFile(p.Real)) ForgetUsage(source);
  return 0;
}

int sf_RenameFile(TScriptThread& t) {
  t.CheckParameterCount(2);
  const std::string from = t.GetParameterString(0), to = t.GetParameterString(1);
  TPath a = ResolveScriptPath(t, from, TAccess::Write, true);
  TPath b = ResolveScriptPath(t, to, TAccess::Write, true);
  // A folder cannot move below itself. The '/' keeps a move from "a" to "ab" possible.
  if (b.Real.rfind(a.Real + "/", 0) == 0) Refuse(t, to, "lies inside the folder being moved");
  RenameFile(a.Real, b.Real);
  return 0;
}

int sf_CurrentDir(TScriptThread& t) {
  t.CheckParameterCount(0);
  // Empty at the top. ChangeDir works from the current folder, so a script that wants to return to
  // a saved answer has to call ChangeDir with an empty path first.
  t.SetReturnValueString(JoinComponents(State().WorkingFolders[ScriptSourceName(ScriptLocationOf(t))], '\\'));
  return 0;
}

// The path from the data folder's top (what scripts see of "absolute").
int sf_RealPath(TScriptThread& t) {
  t.CheckParameterCount(1);
  const std::string path = t.GetParameterString(0);
  if (IsPak(path)) {
    t.SetReturnValueString(path);
    return 0;
  }
  // In working folder "save", the path "x.txt" gives "save\x.txt". The path rules run as for other
  // natives, so a refused path is an error here too.
  t.SetReturnValueString(JoinComponents(ResolveScriptPath(t, path, TAccess::Write, false).Components, '\\'));
  return 0;
}

int sf_FileType(TScriptThread& t) {
  t.CheckParameterCount(1);
  TPath p = ResolveScriptPath(t, t.GetParameterString(0), TAccess::Inspect, false);
  // For an archive path the test is whether it opens: 1 when it does, else 0, and never 2.
  t.SetReturnValueInteger(p.Pak ? (OpenStream(p.Location, true, false) ? 1 : 0) : FileType(p.Real));
  return 0;
}

int sf_FileSize(TScriptThread& t) {
  t.CheckParameterCount(1);
  TPath p = ResolveScriptPath(t, t.GetParameterString(0), TAccess::Inspect, false);
  // Remains the answer for an archive path that does not open.
  int64_t size = -1;
  if (p.Pak) {
    if (StreamRef s = OpenStream(p.Location, true, false)) size = s->Size();
  } else {
    size = FileSize(p.Real);
  }
  t.SetReturnValueInteger(static_cast<int32_t>(size));
  return 0;
}

int sf_FileTime(TScriptThread& t) {
  t.CheckParameterCount(1);
  // Asking for Write access makes an archive path an error here, unlike in FileSize and FileType;
  // FileMode does the same.
  TPath p = ResolveScriptPath(t, t.GetParameterString(0), TAccess::Write, false);
  t.SetReturnValueInteger(static_cast<int32_t>(FileTime(p.Real)));
  return 0;
}

int sf_FileMode(TScriptThread& t) {
  t.CheckParameterCount(1);
  TPath p = ResolveScriptPath(t, t.GetParameterString(0), TAccess::Write, false);
  t.SetReturnValueInteger(FileMode(p.Real));
  return 0;
}

int sf_SetFileMode(TScriptThread& t) {
  t.CheckParameterCount(2);
  // entry is set, so a script cannot change the mode of its data folder itself.
  TPath p = ResolveScriptPath(t, t.GetParameterString(0), TAccess::Write, true);
  // Permission bits only: never set-id or sticky bits.
  SetFileMode(p.Real, t.GetParameterInteger(1) & 0777);
  return 0;
}

template <std::string (*F)(std::string_view)>
int PathText(TScriptThread& t) {
  // One native for each path function F, picked at compile time. The argument goes to F as plain
  // text without ResolveScriptPath, so paths outside the data folder are accepted too.
  t.CheckParameterCount(1);
  t.SetReturnValueString(F(t.GetParameterString(0)));
  return 0;
}

// --- System ---

int sf_Print(TScriptThread& t) {
  t.CheckParameterCount(1);
  // The script's text is an argument and not the format, so a '%' in it prints as it stands.
  std::printf("Script: %s\n", t.GetParameterString(0).c_str());
  // Shows the line at once, even where stdout is a pipe or file and would be held back.
  std::fflush(stdout);
  return 0;
}

// Reads nothing: the console is not the script's to block on.
int sf_Input(TScriptThread& t) {
  t.CheckParameterCount(0);
  t.SetReturnValueString("");
  return 0;
}

int sf_Notify(TScriptThread& t) {
  t.CheckParameterCount(2);
  // Both parameters are read before the server test, so that a call behaves alike on server and
  // client apart from the dialog.
  const std::string text = t.GetParameterString(0);
  const bool serious = t.GetParameterInteger(1) != 0;
  if (!ScriptOnServer()) Notify(text, serious);
  t.SetReturnValueString("0");
  return 0;
}

int sf_Confirm(TScriptThread& t) {
  t.CheckParameterCount(2);
  const std::string text = t.GetParameterString(0);
  const bool serious = t.GetParameterInteger(1) != 0;
  // The server test comes first and keeps the dialog from opening there. Only an answer of 1
  // counts as yes.
  t.SetReturnValueString(!ScriptOnServer() && Confirm(text, serious) == 1 ? "1" : "0");
  return 0;
}

int sf_Proceed(TScriptThread& t) {
  t.CheckParameterCount(2);
  const std::string text = t.GetParameterString(0);
  const bool serious = t.GetParameterInteger(1) != 0;
  // The server answers -1 in place of a dialog result.
  t.SetReturnValueString(std::to_string(ScriptOnServer() ? -1 : Proceed(text, serious)));
  return 0;
}

// A chosen path is handed to the script only when it lies in its data
// folder, as the path from the folder's top: nothing else could be opened.
// The folder itself (a folder requester's answer) is ".".
std::string InsideDataFolder(TScriptThread& t, const std::string& chosen) {
  // A cancelled dialog and a choice outside the folder look the same to the script: both give an
  // empty text.
  if (chosen.empty()) return "";
  std::string source;
  const std::string base = ResolvePath(FolderOf(t, source));
  // Both sides go through ResolvePath, so they are compared in the same spelling.
  const std::string real = ResolvePath(chosen);
  if (!base.empty() && real == base) return ".";
  if (base.empty() || real.rfind(base + "/", 0) != 0) return "";
  // For base "/h/S/m" and a choice of "/h/S/m/a/b.txt" this leaves "a/b.txt", which the loop turns
  // into "a\b.txt".
  std::string rest = real.substr(base.size() + 1);
  for (char& c : rest)
    if (c == '/') c = '\\';
  return rest;
}

// The requester opens in the script's data folder (or the folder of the
// initial path's last part inside it), as the file requester does.
int sf_RequestDir(TScriptThread& t) {
  t.CheckParameterCount(2);
  const std::string title = t.GetParameterString(0), start = t.GetParameterString(1);
  std::string chosen;
  if (!ScriptOnServer()) {
    std::string source;
    const std::string folder = FolderOf(t, source);
    // The closing slash goes first, or the last part would be empty: "x/maps/" becomes "x/maps",
    // then "maps", and is looked for directly below the data folder.
    const std::string named = start.empty() ? std::string() : folder + "/" + StripDir(StripSlash(start));
    chosen = RequestDir(title, !named.empty() && FileType(named) == 2 ? named : folder);
  }
  t.SetReturnValueString(InsideDataFolder(t, chosen));
  return 0;
}

int sf_RequestFile(TScriptThread& t) {
  t.CheckParameterCount(4);
  const std::string title = t.GetParameterString(0), filter = t.GetParameterString(1);
  const bool save = t.GetParameterInteger(2) != 0;
  const std::string start = t.GetParameterString(3);
  std::string chosen;
  if (!ScriptOnServer()) {
    std::string source;
    // Only the file name of the initial path is kept, so the dialog starts in the data folder
    // whatever folder the script named.
    chosen = RequestFile(title, filter, save, FolderOf(t, source) + (start.empty() ? "" : "/" + StripDir(start)));
  }
  t.SetReturnValueString(InsideDataFolder(t, chosen));
  return 0;
}

// Only web addresses, and only after the player has agreed.
int sf_OpenURL(TScriptThread& t) {
  t.CheckParameterCount(1);
  const std::string url = t.GetParameterString(0);
  const std::string lower = ToLower(url);
  int result = 0;
  if ((lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0) && !ScriptOnServer() &&
      Confirm("A script wants to open this address in your browser:\n\n" + url + "\n\nOpen it?", false) == 1)
    result = OpenURL(url);
  t.SetReturnValueString(std::to_string(result));
  return 0;
}

int sf_CurrentDate(TScriptThread& t) {
  t.CheckParameterCount(0);
  // A fixed table keeps the month names English whatever the locale.
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  // tm_year counts from 1900, so 124 prints as 2024, giving a text like "05 Mar 2024".
  std::snprintf(buf, sizeof buf, "%02d %s %04d", tm.tm_mday, months[tm.tm_mon % 12], tm.tm_year + 1900);
  t.SetReturnValueString(buf);
  return 0;
}

int sf_CurrentTime(TScriptThread& t) {
  t.CheckParameterCount(0);
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[16];
  // Two digits each on the 24-hour clock, such as "07:05:09".
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  t.SetReturnValueString(buf);
  return 0;
}

int sf_CrashedLastRun(TScriptThread& t) {
  t.CheckParameterCount(0);
  // Other values of PreviousRunCrashed than 1 are reported as 0.
  t.SetReturnValueInteger(PreviousRunCrashed == 1 ? 1 : 0);
  return 0;
}

// Pairs the name a script calls with its native; a new native has to be listed here to be
// reachable.
const TNativeEntry kFiles[] = {
    {"ReadFile", sf_ReadFile}, {"WriteFile", sf_WriteFile}, {"CloseFile", sf_CloseFile},
    {"EOF", sf_EOF}, {"FilePos", sf_FilePos}, {"FileLen", sf_FileLen},
    {"ReadByte", sf_ReadByte}, {"ReadShort", sf_ReadShort}, {"ReadInt", sf_ReadInt},
    {"ReadFloat", sf_ReadFloat}, {"ReadDouble", sf_ReadDouble}, {"ReadLong", sf_ReadLong},
    {"ReadString", sf_ReadString}, {"ReadLine", sf_ReadLine}, {"WriteByte", sf_WriteByte},
    {"WriteShort", sf_WriteShort}, {"WriteInt", sf_WriteInt}, {"WriteFloat", sf_WriteFloat},
    {"WriteDouble", sf_WriteDouble}, {"WriteLong", sf_WriteLong}, {"WriteString", sf_WriteString},
    {"WriteLine", sf_WriteLine}, {"LoadString", sf_LoadString}, {"SaveString", sf_SaveString},
    {"ChangeDir", sf_ChangeDir}, {"CloseDir", sf_CloseDir}, {"CopyDir", sf_CopyDir},
    {"CopyFile", sf_CopyFile}, {"CreateDir", sf_CreateDir}, {"CreateFile", sf_CreateFile},
    {"CurrentDir", sf_CurrentDir}, {"ExtractDir", PathText<ExtractDir>}, {"ExtractExt", PathText<ExtractExt>},
    {"FileMode", sf_FileMode}, {"FileSize", sf_FileSize}, {"FileTime", sf_FileTime},
    {"FileType", sf_FileType}, {"LoadDir", sf_LoadDir}, {"NextFile", sf_NextFile},
    {"ReadDir", sf_ReadDir}, {"RealPath", sf_RealPath}, {"RenameFile", sf_RenameFile},
    {"SetFileMode", sf_SetFileMode}, {"StripAll", PathText<StripAll>}, {"StripDir", PathText<StripDir>},
    {"StripExt", PathText<StripExt>}, {"StripSlash", PathText<StripSlash>}, {"Print", sf_Print},
    {"Input", sf_Input}, {"Confirm", sf_Confirm}, {"Notify", sf_Notify},
    {"Proceed", sf_Proceed}, {"RequestDir", sf_RequestDir}, {"RequestFile", sf_RequestFile},
    {"OpenURL", sf_OpenURL}, {"CurrentDate", sf_CurrentDate}, {"CurrentTime", sf_CurrentTime},
};
const TNativeEntry kFilesCrash[] = {{"CrashedLastRun", sf_CrashedLastRun}};

const TNativeFamily kFilesFamily("files", 20, kFiles);
const TNativeFamily kFilesCrashFamily("files.crash", 170, kFilesCrash);

}  // namespace

// The two names are those given to the family objects above, and have to be changed together with
// them.
int RegisterFileNatives() { return RegisterNativeFamily("files") + RegisterNativeFamily("files.crash"); }

std::string ScriptDataRoot() {
  // Without an engine, as in the editor, there is no profile, so a folder under the application
  // data is used.
  std::string dir = GameEngine ? GameEngine->GetProfileDir() : AppDataFolder() + "/Rotfall";
  // The path checks above split and compare at '/', so the profile folder's '\' must be gone
  // before the path is used.
  for (char& c : dir)
    if (c == '\\') c = '/';
  return dir + "/Scripts";
}

std::string ScriptSourceName(std::string_view location) {
  std::string_view rest = location;
  // "pak::game\maps/My Map.mc" becomes "game.maps.My_Map": the prefix goes, separators turn into
  // dots, the space into '_', and the ending is cut. Dots are not doubled and do not stand at
  // either end, so the name cannot be "..".
  if (IsPak(rest)) rest.remove_prefix(5);
  std::string name;
  for (char c : rest) {
    if (c == '/' || c == '\\') {
      if (!name.empty() && name.back() != '.') name += '.';
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
      name += c;
    } else if (c == '.') {
      if (!name.empty() && name.back() != '.') name += '.';
    } else {
      name += '_';
    }
  }
  if (name.size() > 3 && EqualsNoCase(std::string_view(name).substr(name.size() - 3), ".mc")) name.resize(name.size() - 3);
  while (!name.empty() && name.back() == '.') name.pop_back();
  // Keeps the last 200 characters, as the end of a location holds the script's own name. The cut
  // can leave a dot in front, which is why leading dots are removed after it.
  if (name.size() > 200) name.erase(0, name.size() - 200);
  while (!name.empty() && name.front() == '.') name.erase(0, 1);
  // A location with nothing usable, such as an empty one, shares the folder "Script".
  return name.empty() ? "Script" : name;
}

std::string ScriptDataFolder(std::string_view location) { return ScriptDataRoot() + "/" + ScriptSourceName(location); }

int ScriptOpenFileCount() { return OpenCount(); }

void ResetScriptFiles() {
  // Open streams are not touched: they keep their places in the counts until closed or dropped.
  // Usage is counted from the disk again on the next charge.
  State().Dirs.clear();
  State().WorkingFolders.clear();
  UsageCache().clear();
}

// Answers false with no engine or no settings loaded. The pointer is tested first because Config()
// dereferences it.
bool ScriptOnServer() { return GameEngine && GameEngine->_configFile && GameEngine->Config().Game_IsServer == 1; }

std::string ScriptLocationOf(TScriptThread& t) {
  if (!t.Process || !t.Process->CompiledScript) return "";
  // A script compiled without a location is known by the file of its first instruction; with
  // neither, the empty answer leads ScriptSourceName to "Script".
  if (!t.Process->CompiledScript->Location.empty()) return t.Process->CompiledScript->Location;
  const auto& code = t.Process->CompiledScript->Instructions();
  return code.empty() ? "" : code.front()->File;
}
