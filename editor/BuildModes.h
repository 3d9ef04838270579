// The start-up program's release modes.
//
// "-updateversion" builds the base archive "Builds/tmp/game.dat" from the
// loose "Bin\" folder, stamps the version file with the next version and
// the archive's MD5, and runs the maker's tool. "-compile [nodata]" builds
// both programs with the outside build tool, assembles the release folders
// of the stand-alone and the store edition under "Builds/Build " + version
// and packs the stand-alone one into the update archive the updater
// installs. Both work in the program folder, which is laid out like the
// developer's source tree, and print their progress to standard output.
//
// Each returns the program's exit status: 0 when everything was done, 1
// when a step failed (a script that does not compile, a missing file, an
// outside program that cannot be started or fails); the failing step says
// why and "---- FINISHED ----" is printed only after success.
#pragma once

#include <string>
#include <string_view>

// Build settings: the version file (relative to the program folder), the
// main sources handed to the build tool and what it builds.
inline constexpr const char* VERSION_SOURCE_FILE = "core/Version.inc";
inline constexpr const char* GAME_MAIN_SOURCE = "programs/entry/Main.cpp";
inline constexpr const char* UPDATER_MAIN_SOURCE = "Updater/Updater.cpp";
inline constexpr const char* RELEASE_PROGRAM = "RotfallRelease";
inline constexpr const char* UPDATER_PROGRAM_FILE = "Updater/updater";
inline constexpr const char* DATA_ARCHIVE = "Builds/tmp/game.dat";
// Platform words in the release names: folders, settings files, stubs.
inline constexpr const char* RELEASE_PLATFORM = "linux";
inline constexpr const char* RELEASE_PLATFORM_WORD = "LINUX";

// The version number in a version file's text: the last line whose lower
// case contains "version" and that has a value after its first "=" (the
// value's leading integer); 0 when there is none.
int ParseVersionText(std::string_view text);
// The version of the file at location; 0 when it is missing.
int ReadVersionFile(std::string_view location);
// The file's two lines: VERSION and GAME_HASH as C++ constants.
std::string VersionFileText(int version, std::string_view hash);

// "-updateversion".
int RunUpdateVersion();
// "-compile", with nodata 1 for "-compile nodata".
int RunCompile(int nodata);
// "-convertvideos": converts the movies below "Bin\Videos\".
int RunConvertVideos();
// "-measurefont" with the font picture's location.
int RunMeasureFont(std::string_view path);
