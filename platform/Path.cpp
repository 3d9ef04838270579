/*
 * Maps locations written with either slash and in any letter case onto real paths of a
 * case-sensitive file system, and does file and folder work on them. File operations first pass
 * their location through ResolvePath, which anchors relative ones at the program folder and
 * returns an empty string for locations it refuses; callers treat that as failure. Shared state is
 * the stored program folder and a mutex-guarded cache of folder listings used by FindNoCase. The
 * Strip and Extract helpers work on text alone and never touch the disk. The entry-name checks
 * near the end judge the raw name before it is resolved or joined to a folder.
 */
#include "platform/Path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <unordered_map>
#include <system_error>

#include "platform/Text.h"

namespace fs = std::filesystem;

namespace {

// A function-local static exists from its first use, so static initialisers elsewhere may call in
// early. No lock guards it: set the folder before other threads resolve paths.
std::string& ProgramFolderStore() {
  static std::string folder;
  return folder;
}

bool IsSep(char c) { return c == '/' || c == '\\'; }

// Tests ASCII ranges directly, so the locale plays no part. Both "C:" alone and "c:foo" count.
bool HasDriveLetter(std::string_view s) {
  return s.size() >= 2 && s[1] == ':' && ((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'));
}

// Splits a location into its components, folding "." and ".."; false when
// ".." would climb above the start.
bool SplitComponents(std::string_view location, std::vector<std::string_view>& parts, bool clampAtRoot) {
  // The views in parts point into location, which must outlive them. "a//./b/../c" yields a, c.
  // "a/../../b" fails at the second "..", because a was already popped; with clampAtRoot it yields
  // b.
  size_t i = 0;
  // Running up to and including size() lets an empty location or a trailing slash end on an empty
  // part, which is skipped.
  while (i <= location.size()) {
    size_t j = i;
    while (j < location.size() && !IsSep(location[j])) ++j;
    std::string_view part = location.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      else if (!clampAtRoot) return false;
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  return true;
}

// Listings of folders for case-insensitive lookups, kept while the folder
// is unchanged. A listing is only kept when the folder's change time is
// older than RACY_SECONDS: file systems stamp times coarsely, so a folder
// changed just after its listing could still show the old time.
constexpr time_t RACY_SECONDS = 2;
constexpr size_t MAX_CACHED_FOLDERS = 512;

// One folder as it was read; dev, ino and mtime together tell whether the cached names still
// describe the folder now at that path.
struct FolderListing {
  dev_t dev;
  ino_t ino;
  timespec mtime;
  // Lower-cased name -> the name on disk (the lowest by byte order when
  // several differ only in case, so the pick does not depend on the order
  // of the listing).
  std::unordered_map<std::string, std::string> names;
};

std::mutex& CacheLock() {
  static std::mutex m;
  return m;
}
std::unordered_map<std::string, FolderListing>& FolderCache() {
  static std::unordered_map<std::string, FolderListing> cache;
  return cache;
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Finds the entry of folder dir whose name equals name without regard to case.
bool FindNoCase(const std::string& dir, std::string_view name, std::string& found) {
  // An empty dir means the root, because ResolvePath clears a "/" base to avoid doubled slashes.
  const std::string& d = dir.empty() ? std::string("/") : dir;
  struct stat st;
  // The folder is statted on each call, even for a cached one, since this result is what validates
  // the cache entry.
  if (::stat(d.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  std::string key = ToLower(name);
  // Held while the folder is read as well, so a slow listing blocks other threads'
  // case-insensitive lookups.
  std::lock_guard lock(CacheLock());
  auto& cache = FolderCache();
  auto it = cache.find(d);
  if (it != cache.end() && it->second.dev == st.st_dev && it->second.ino == st.st_ino && SameTime(it->second.mtime, st.st_mtim)) {
    auto n = it->second.names.find(key);
    // A valid listing also answers for missing names, without reading the folder again.
    if (n == it->second.names.end()) return false;
    found = n->second;
    return true;
  }
  DIR* dp = opendir(d.c_str());
  if (!dp) return false;
  // Uses the time taken before reading. If the folder changes during the read, its newer time no
  // longer matches and the next call lists it again.
  FolderListing listing{st.st_dev, st.st_ino, st.st_mtim, {}};
  while (dirent* e = readdir(dp)) {
    std::string_view n(e->d_name);
    if (n == "." || n == "..") continue;
    auto [slot, added] = listing.names.try_emplace(ToLower(n), n);
    // With both "Readme" and "README" on disk, "README" is kept because 'E' sorts before 'e'.
    if (!added && n < slot->second) slot->second.assign(n);
  }
  closedir(dp);
  bool any = false;
  if (auto n = listing.names.find(key); n != listing.names.end()) {
    found = n->second;
    any = true;
  }
  // The stale entry has to go first: emplace would leave an existing entry for the same key
  // untouched.
  if (it != cache.end()) cache.erase(it);
  // A folder changed at second 100 is not cached at 102 (2 > 2 is false) but is at 103. The result
  // found above is returned either way.
  if (std::time(nullptr) - st.st_mtim.tv_sec > RACY_SECONDS) {
    // At the limit the whole cache is dropped rather than single entries; later lookups refill it.
    if (cache.size() >= MAX_CACHED_FOLDERS) cache.clear();
    cache.emplace(d, std::move(listing));
  }
  return any;
}

// Accepts the empty string ResolvePath gives on refusal, so callers need no test of their own.
// Links are followed, so a dangling link counts as missing.
bool StatPath(const std::string& path, struct stat& st) { return !path.empty() && ::stat(path.c_str(), &st) == 0; }

std::string ToSlashes(std::string_view path) {
  std::string s(path);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// The npos checks come first because npos is the largest size_t, and std::max would pick it over a
// real position.
size_t LastSep(std::string_view path) {
  size_t a = path.rfind('/'), b = path.rfind('\\');
  if (a == std::string_view::npos) return b;
  if (b == std::string_view::npos) return a;
  return std::max(a, b);
}

}  // namespace

void SetProgramFolder(std::string_view folder) {
  std::string f = ToSlashes(folder);
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  ProgramFolderStore() = f;
}

// Without a stored folder the current directory takes its place, so relative locations then move
// with ChangeDir.
std::string ProgramFolder() {
  const std::string& f = ProgramFolderStore();
  return f.empty() ? CurrentDir() : f;
}

std::string ProgramFile() {
  char buf[PATH_MAX];
  // readlink writes no terminating zero, so the string is built from the returned length.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

// Returns a path even when nothing exists there, so new files can be created through it. With base
// "/game" and a folder "Maps" on disk, "maps\NEW\a.txt" becomes "/game/Maps/NEW/a.txt" if NEW is
// missing. Drive letters, and relative locations climbing above the program folder, give an empty
// string; an empty location gives the program folder itself.
std::string ResolvePath(std::string_view location) {
  if (HasDriveLetter(location)) return {};
  bool absolute = !location.empty() && IsSep(location[0]);
  std::vector<std::string_view> parts;
  if (!SplitComponents(location, parts, absolute)) return {};

  std::string base = absolute ? std::string() : ProgramFolder();
  if (base == "/") base.clear();
  if (parts.empty()) return base.empty() ? std::string("/") : base;

  // Fast path: the location exists as spelt.
  std::string path = base;
  for (std::string_view p : parts) {
    path += '/';
    path.append(p);
  }
  struct stat st;
  // lstat lets a dangling link count as present. A hit here avoids the cache lock and any folder
  // listing.
  if (::lstat(path.c_str(), &st) == 0) return path;

  // Match component by component; once one is missing, the rest keep their
  // spelling.
  path = base;
  // Once cleared it stays false: nothing can exist below a missing component, so further disk
  // lookups are pointless.
  bool onDisk = true;
  std::string found;
  for (std::string_view p : parts) {
    std::string next = path + '/';
    next.append(p);
    if (onDisk && ::lstat(next.c_str(), &st) != 0) {
      if (FindNoCase(path, p, found)) {
        next = path + '/' + found;
      } else {
        onDisk = false;
      }
    }
    path = std::move(next);
  }
  return path;
}

// Gives 0 for missing, 2 for a folder and 1 for anything else, with links judged by their target.
int FileType(std::string_view location) {
  struct stat st;
  if (!StatPath(ResolvePath(location), st)) return 0;
  if (S_ISDIR(st.st_mode)) return 2;
  return 1;
}

// A missing file gives -1, which keeps it distinct from an empty file or a folder, both 0.
int64_t FileSize(std::string_view location) {
  struct stat st;
  if (!StatPath(ResolvePath(location), st)) return -1;
  if (S_ISDIR(st.st_mode)) return 0;
  return static_cast<int64_t>(st.st_size);
}

int64_t FileTime(std::string_view location) {
  struct stat st;
  if (!StatPath(ResolvePath(location), st)) return 0;
  return static_cast<int64_t>(st.st_mtime);
}

int FileMode(std::string_view location) {
  struct stat st;
  if (!StatPath(ResolvePath(location), st)) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

int SetFileMode(std::string_view location, int mode) {
  std::string path = ResolvePath(location);
  return !path.empty() && ::chmod(path.c_str(), static_cast<mode_t>(mode & 07777)) == 0;
}

std::vector<std::string> ReadDir(std::string_view location) {
  std::vector<std::string> names;
  std::string path = ResolvePath(location);
  if (path.empty()) return names;
  DIR* d = opendir(path.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    std::string_view n(e->d_name);
    if (n == "." || n == "..") continue;
    names.emplace_back(n);
  }
  closedir(d);
  // readdir returns entries in no defined order; sorting by bytes makes the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

int CreateDir(std::string_view location, bool recurse) {
  std::string path = ResolvePath(location);
  if (path.empty()) return 0;
  std::error_code ec;
  if (recurse) fs::create_directories(path, ec);
  else ::mkdir(path.c_str(), 0777);
  struct stat st;
  // Success is judged by the folder being there afterwards, so one that already existed also
  // counts.
  return StatPath(path, st) && S_ISDIR(st.st_mode);
}

int CreateFile(std::string_view location) {
  std::string path = ResolvePath(location);
  if (path.empty()) return 0;
  // An existing file is emptied, including one whose name differs from location only in case.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return 0;
  ::close(fd);
  return 1;
}

int DeleteFile(std::string_view location) {
  std::string path = ResolvePath(location);
  struct stat st;
  // lstat looks at the link itself, so a link to a folder counts as a file here: the link is
  // removed and its target stays.
  if (path.empty() || ::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return 0;
  return ::unlink(path.c_str()) == 0;
}

int DeleteDir(std::string_view location, bool recurse) {
  std::string path = ResolvePath(location);
  struct stat st;
  // A link to a folder is refused, as lstat does not report it as a directory.
  if (path.empty() || ::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
  if (!recurse) return ::rmdir(path.c_str()) == 0;
  std::error_code ec;
  fs::remove_all(path, ec);
  return !ec && ::lstat(path.c_str(), &st) != 0;
}

int CopyFile(std::string_view from, std::string_view to) {
  std::string src = ResolvePath(from), dst = ResolvePath(to);
  struct stat st;
  if (src.empty() || dst.empty() || !StatPath(src, st) || S_ISDIR(st.st_mode)) return 0;
  std::error_code ec;
  fs::copy_file(src, dst, fs::copy_options::overwrite_existing, ec);
  return !ec;
}

int CopyDir(std::string_view from, std::string_view to) {
  std::string src = ResolvePath(from), dst = ResolvePath(to);
  struct stat st;
  if (src.empty() || dst.empty() || !StatPath(src, st) || !S_ISDIR(st.st_mode)) return 0;
  std::error_code ec;
  // Makes missing parent folders too, which fs::copy does not do. The copy below overwrites ec, so
  // the result reflects the copy alone.
  fs::create_directories(dst, ec);
  fs::copy(src, dst, fs::copy_options::recursive | fs::copy_options::overwrite_existing | fs::copy_options::copy_symlinks, ec);
  return !ec;
}

int RenameFile(std::string_view from, std::string_view to) {
  std::string src = ResolvePath(from), dst = ResolvePath(to);
  if (src.empty() || dst.empty()) return 0;
  // A rename that only changes case resolves to the file itself: take the
  // new name as spelt.
  std::string newName = StripDir(StripSlash(to));
  // With "Readme.txt" on disk, renaming it to "README.TXT" resolves both sides to "Readme.txt";
  // without this step the rename would do nothing.
  if (src == dst && !newName.empty() && newName != "." && newName != "..") dst = ExtractDir(dst) + "/" + newName;
  return ::rename(src.c_str(), dst.c_str()) == 0;
}

std::string CurrentDir() {
  char buf[PATH_MAX];
  if (!::getcwd(buf, sizeof buf)) return ".";
  return buf;
}

int ChangeDir(std::string_view location) {
  std::string path = ResolvePath(location);
  return !path.empty() && ::chdir(path.c_str()) == 0;
}

std::string StripDir(std::string_view path) {
  size_t i = LastSep(path);
  return std::string(i == std::string_view::npos ? path : path.substr(i + 1));
}

// Drops the separator except where it is the root: "/a" gives "/" and "C:\a" gives "C:\", while
// "a/b" gives "a".
std::string ExtractDir(std::string_view path) {
  size_t i = LastSep(path);
  if (i == std::string_view::npos) return {};
  if (i == 0) return std::string(path.substr(0, 1));
  if (i == 2 && HasDriveLetter(path)) return std::string(path.substr(0, 3));
  return std::string(path.substr(0, i));
}

std::string ExtractExt(std::string_view path) {
  size_t dot = path.rfind('.');
  size_t sep = LastSep(path);
  // A dot before the last separator belongs to a folder name, so "v1.2/readme" has no extension.
  // "a.tar.gz" gives "gz".
  if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep)) return {};
  return std::string(path.substr(dot + 1));
}

std::string StripExt(std::string_view path) {
  size_t dot = path.rfind('.');
  size_t sep = LastSep(path);
  if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep)) return std::string(path);
  return std::string(path.substr(0, dot));
}

std::string StripAll(std::string_view path) { return StripExt(StripDir(path)); }

std::string StripSlash(std::string_view path) {
  std::string s(path);
  while (s.size() > 1 && IsSep(s.back())) s.pop_back();
  return s;
}

// Refuses any ".." outright, even in "a/../b", which would fold to a harmless place. Names made
// only of separators and dots, such as "./", fail because no real component is found.
bool IsSafeEntryName(std::string_view name) {
  if (name.empty() || IsSep(name[0]) || HasDriveLetter(name)) return false;
  if (name.find("::") != std::string_view::npos) return false;
  // The cast matters where char is signed: bytes of 128 and up, as in UTF-8 names, would otherwise
  // be negative and be refused.
  for (char c : name)
    if (static_cast<unsigned char>(c) < 32) return false;
  bool real = false;
  size_t i = 0;
  while (i <= name.size()) {
    size_t j = i;
    while (j < name.size() && !IsSep(name[j])) ++j;
    std::string_view part = name.substr(i, j - i);
    if (part == "..") return false;
    // A colon anywhere in a component could read as a drive on Windows-made
    // archives; the system never names files so.
    if (part.find(':') != std::string_view::npos) return false;
    if (!part.empty() && part != ".") real = true;
    i = j + 1;
  }
  return real;
}

bool IsContentFile(std::string_view location) {
  if (!IsSafeEntryName(location)) return false;
  const std::string resolved = ResolvePath(location);
  struct stat st;
  if (!StatPath(resolved, st) || !S_ISREG(st.st_mode)) return false;
  // Links inside the folder are fine; one that leads out of it is not.
  char* real = ::realpath(resolved.c_str(), nullptr);
  // An empty location resolves to the program folder. realpath allocates both results, hence the
  // frees below, which accept null.
  char* base = ::realpath(ResolvePath("").c_str(), nullptr);
  bool inside = false;
  if (real && base) {
    const std::string r(real), b(base);
    // The added "/" stops "/game2/x" from passing as inside "/game". A root base is handled apart,
    // since "//" would match nothing.
    inside = b == "/" || r.rfind(b + "/", 0) == 0;
  }
  std::free(real);
  std::free(base);
  return inside;
}

bool IsContentLocation(std::string_view location) {
  // Comes first because IsContentFile refuses names containing a colon. The prefix alone decides;
  // the entry is not looked up.
  if (location.size() >= 5 && EqualsNoCase(location.substr(0, 5), "pak::")) return true;
  return IsContentFile(location);
}

std::string SafeEntryPath(std::string_view folder, std::string_view name) {
  if (!IsSafeEntryName(name)) return {};
  std::vector<std::string_view> parts;
  // The result can be ignored: ".." is the one cause of failure and was refused above.
  SplitComponents(name, parts, false);
  // The folder is used as given, without ResolvePath: "out" with "a\b//c" gives "out/a/b/c", and
  // an empty folder gives "a/b/c".
  std::string path = StripSlash(ToSlashes(folder));
  for (std::string_view p : parts) {
    if (!path.empty() && path.back() != '/') path += '/';
    path.append(p);
  }
  return path;
}
