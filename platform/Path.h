// Files, folders and locations.
//
// The system names files with "\" separators ("/" is accepted too) and
// compares names without regard to case, while the Linux file system is
// case-sensitive. ResolvePath is the one place that turns such a location
// into a real path: separators become "/", each component is matched
// case-insensitively against what exists on disk (an exact match wins), and
// relative locations are taken from the program folder and may not climb
// above it. Every file operation below resolves its locations through it.
//
// File names are bytes: no text conversion happens at this boundary.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The folder that relative locations start from; start-up sets it to the
// program file's folder (which it also makes the working folder). Until it
// is set (or after it is set to ""), the current working folder is used.
// A trailing "/" is dropped.
void SetProgramFolder(std::string_view folder);
std::string ProgramFolder();
// The full path of the running program file, separators "/"; start-up
// takes its folder with ExtractDir. Empty when the system cannot tell.
std::string ProgramFile();

// The real path for a location, separators "/", without a trailing "/".
// Components that do not exist keep their spelling (so new files can be
// created); "." and "a\.." are folded. An empty location gives the program
// folder. Returns an empty string (which names nothing, so every operation
// on it fails) when a relative location climbs above the program folder or
// carries a drive letter ("C:\..."): a location never escapes that way.
// Absolute locations ("/..." or "\...") pass through with case matching.
std::string ResolvePath(std::string_view location);

// 0 nothing, 1 file, 2 folder (symbolic links are followed).
int FileType(std::string_view location);
// Size in bytes of a file; 0 for a folder, -1 when nothing is there.
int64_t FileSize(std::string_view location);
// Time of the last change in seconds since 1 January 1970; 0 when absent.
int64_t FileTime(std::string_view location);
// The permission bits (as in chmod), -1 when absent; SetFileMode returns 1/0.
int FileMode(std::string_view location);
int SetFileMode(std::string_view location, int mode);

// Names in a folder without "." and "..", sorted by byte value; empty when
// the folder does not exist.
std::vector<std::string> ReadDir(std::string_view location);

// Each returns 1 on success, 0 on failure.
// CreateDir succeeds when the folder exists afterwards; without recurse the
// parent must exist.
int CreateDir(std::string_view location, bool recurse = false);
// Creates an empty file, or empties an existing one.
int CreateFile(std::string_view location);
// Deletes a file (not a folder).
int DeleteFile(std::string_view location);
// Deletes a folder; with recurse its contents too (links are removed, never
// followed). Without recurse the folder must be empty.
int DeleteDir(std::string_view location, bool recurse = false);
// Copies a file over any existing file at to (not onto itself).
int CopyFile(std::string_view from, std::string_view to);
// Copies a folder with everything in it; to is created when missing.
int CopyDir(std::string_view from, std::string_view to);
// Renames or moves a file or folder; an existing file at to is replaced.
// A new name that differs only in case renames the file to that spelling.
int RenameFile(std::string_view from, std::string_view to);

// The working folder, separators "/".
std::string CurrentDir();
// Makes the resolved location the working folder; 1/0.
int ChangeDir(std::string_view location);

// Path text helpers; "\" and "/" both separate.
// "a\b\c.txt" -> "c.txt"
std::string StripDir(std::string_view path);
// "a\b\c.txt" -> "a\b"; "c.txt" -> ""; "/c" -> "/"
std::string ExtractDir(std::string_view path);
// "a\b.c\d.txt" -> "txt"; "a.b\c" -> ""
std::string ExtractExt(std::string_view path);
// "a\b\c.txt" -> "a\b\c"
std::string StripExt(std::string_view path);
// "a\b\c.txt" -> "c"
std::string StripAll(std::string_view path);
// "a\b\" -> "a\b" (a lone root separator stays)
std::string StripSlash(std::string_view path);

// True when an entry name from outside (an archive, a download) is a plain
// relative path that stays inside the folder it is unpacked into: not empty,
// not absolute ("/", "\"), no drive letter ("C:"), no scheme ("pak::"), no
// ".." component, no NUL or other control character, and at least one real
// component ("." and ".\" alone are not).
bool IsSafeEntryName(std::string_view name);
// True when a location named by content (a map, a script, a definition, a
// mod) reads a regular file of the game's own folder (the program folder):
// a safe entry name as above whose resolved path is a regular file (not a
// device, pipe or folder) and lies in the working folder with no symbolic
// link leading out of it.
bool IsContentFile(std::string_view location);
// True when a location named by content may be opened at all: a "pak::"
// location (its scheme keeps reads inside the archives and the game's
// content) or a content file as above.
bool IsContentLocation(std::string_view location);
// folder + "/" + name with "\" turned into "/" and "." components dropped,
// or an empty string when IsSafeEntryName(name) is false.
std::string SafeEntryPath(std::string_view folder, std::string_view name);
