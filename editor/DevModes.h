// Developer tools: compiling scripts, packing the data archive, copying
// release files, starting the outside build tool, converting movies and
// measuring font glyphs.
//
// The start-up program's developer modes ("-updateversion", "-compile",
// "-convertvideos", "-measurefont", editor/BuildModes.h) are built from these,
// and so is the "packdata" tool the CMake build uses to stage content into
// the base archive:
//
//   if (!BuildDataArchive("Bin\\", "Builds/tmp/game.dat")) return 1;
//
// Every message goes to standard output. Locations are resolved from the
// program folder (platform/Path.h). Each function returns 1 on success and
// 0 on failure after printing why; outside programs are started from an
// argument vector, never through a shell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Outside programs, build settings of the developer's tool chain (a build
// may override them with compile definitions). The maker's tool and the
// build tool are started from the program folder, the converter from PATH.
#ifndef ROTFALL_MAKER_TOOL
#define ROTFALL_MAKER_TOOL "Markwright"
#endif
#ifndef ROTFALL_BUILD_TOOL
#define ROTFALL_BUILD_TOOL "forge"
#endif
#ifndef ROTFALL_VIDEO_CONVERTER
#define ROTFALL_VIDEO_CONVERTER "ffmpeg"
#endif
inline constexpr const char* MAKER_TOOL = ROTFALL_MAKER_TOOL;
inline constexpr const char* BUILD_TOOL = ROTFALL_BUILD_TOOL;
inline constexpr const char* VIDEO_CONVERTER = ROTFALL_VIDEO_CONVERTER;

// Prints one line to standard output and flushes it, so that a parent
// reading the pipe sees progress as it happens.
void PrintLine(std::string_view text);

// Starts argv and echoes its output: every non-empty line while it runs,
// then whatever it still had to say (empty lines too when emptyAfterEnd).
// Returns the exit code, or -1 when it could not be started.
int RunAndEcho(const std::vector<std::string>& argv, bool emptyAfterEnd = false);

// Compiles one script file into its precompiled file (the source location
// + ".c"). The source is always compiled (never an older precompiled file).
// On a compile error prints "Script failed to compile: " and the compiler's
// message, and returns 0.
int COmpileScript(std::string_view source, std::string_view output);
// Compiles every ".mc" file below folder (which ends in "\") into its
// precompiled file, printing "Compiling script: " + location for each; ".svn"
// folders are skipped, and so is the common script header, which is only
// ever compiled in front of other scripts. Returns 0 at the first script
// that fails.
int CompileScriptsInFolder(std::string_view folder);
// Deletes every file whose name ends with ".mc.c" below folder (".svn"
// folders skipped). Returns 0 when one could not be deleted.
int DeleteScriptsInFolder(std::string_view folder);

// The side-effect-free data build: compiles the scripts below binFolder,
// packs the folder compressed (without ".bak" files and ".svn" folders,
// entries named by binFolder as written, with the precompiled scripts) into
// outFile, creating its folder, and deletes the precompiled files again,
// also when a step failed. An older outFile stays as it was on failure.
int BuildDataArchive(std::string_view binFolder, std::string_view outFile);

// Prints "FROM:" + source + " TO:" + destination and copies the file. A
// missing source or a failed copy prints "Unable to copy file: " + source.
int CopyFileEx(std::string_view source, std::string_view destination);
// Creates destination with its parents when needed, prints "COPYING:" +
// source and copies every plain file of source (not its sub-folders) with
// CopyFileEx, printing "SRC:" ... " DST:" ... per entry. A missing source
// folder copies nothing and is no failure.
int CopyFilesInDir(std::string_view source, std::string_view destination);
// Copies a folder tree; every copied file and folder gets mode 0755.
int CopyDirEx(std::string_view source, std::string_view destination);

// Builds a program with the outside build tool: deletes an existing output,
// starts BUILD_TOOL from the program folder with "-windowed" or "-console",
// the output and the source, and echoes its output. Fails with "Unable to
// start FORGE :(" when the tool cannot be started, and with a message when
// it fails or leaves no output file.
int CompileProject(std::string_view source, std::string_view output, int windowed);

// Writes the SWF movie source uncompressed ("FWS") to output. A source that
// is not a zlib-compressed movie ("CWS") or whose body does not inflate to
// the stored length prints why and leaves output empty; returns 0 then.
int UncompressSWF(std::string_view source, std::string_view output);
// The converter's command for one movie: Ogg Theora video (and Vorbis
// sound) at target.
std::vector<std::string> VideoConverterCommand(std::string_view source, std::string_view target);
// For every ".swf" below folder (".svn" skipped): writes the uncompressed
// movie beside it as name + ".uncompressed.swf" and converts the movie into
// name + ".ogv". Goes on after a movie that fails; returns 0 when any did.
int CompileVideos(std::string_view folder);

// The width of each 8 x 8 glyph cell, the cells laid out with 1 pixel
// between them, read from a PNG font picture's alpha. Empty when the
// picture cannot be read (why goes to error).
std::vector<int> MeasureGlyphs(std::string_view path, std::string* error = nullptr);
// Prints "glyph = " + index + "," + width for every cell of the picture.
int MeasureFont(std::string_view path);
