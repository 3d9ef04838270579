// What the script compiler needs of the outside world: reading script text
// and precompiled files by location, writing precompiled files, the
// developer-mode marker and the log. Each goes through one replaceable hook
// so that the engine can route them through its pak streams and log, and
// tests can serve files from memory.
//
// The default hooks go through the platform's stream layer (platform/
// Stream.h): "pak::" locations reach the archives once the engine has
// registered that scheme, other locations are files resolved from the
// program folder. The log hook writes to stderr until the engine sets it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Stream.h"

struct TScriptHost {
  // The bytes at a location, or nothing when it cannot be read.
  std::function<std::optional<std::vector<uint8_t>>(std::string_view location)> ReadFile;
  // Writes the bytes; false when the location cannot be written.
  std::function<bool(std::string_view location, std::span<const uint8_t> bytes)> WriteFile;
  std::function<bool(std::string_view location)> FileExists;
  // True when "cfg\developer.cfg" marks a developer installation.
  std::function<bool()> DeveloperMode;
  // One log line; level 3 information, 2 warning, 1 error.
  std::function<void(const std::string& text, int level)> Log;
};

// Replaces the hooks; members left empty keep the disk/stderr defaults.
void SetScriptHost(TScriptHost host);
void ResetScriptHost();

// Script text at a location. A byte-order mark selects UTF-16 BE, UTF-16 LE
// or UTF-8, which are brought to one byte per character (characters beyond
// 255 become "?"); without one every byte is a character. Throws
// TStreamReadException ("Error reading from stream") when the file cannot
// be read.
std::string LoadScriptText(std::string_view location);
std::optional<std::vector<uint8_t>> LoadScriptFile(std::string_view location);
bool SaveScriptFile(std::string_view location, std::span<const uint8_t> bytes);
bool ScriptFileExists(std::string_view location);
bool ScriptDeveloperMode();
void ScriptLog(const std::string& text, int level);
