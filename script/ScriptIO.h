// What the script compiler needs of the outside world: reading script text
// and precompiled files by location, writing precompiled files, the
// developer-mode marker and the log. Each goes through one replaceable hook
// so that the engine can route them through its pak streams and log, and
// tests can serve files from memory.
//
// Until the engine installs its own hooks, locations are read from disk:
// a leading "pak::" is dropped and "\" becomes "/" (relative to the working
// folder).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Raised when a script file cannot be read; its text is the stream layer's.
class TScriptStreamError : public std::runtime_error {
 public:
  TScriptStreamError() : std::runtime_error("Error reading from stream") {}
};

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
// TScriptStreamError when the file cannot be read.
std::string LoadScriptText(std::string_view location);
// Decodes text bytes as LoadScriptText does.
std::string DecodeScriptText(std::span<const uint8_t> bytes);
std::optional<std::vector<uint8_t>> LoadScriptFile(std::string_view location);
bool SaveScriptFile(std::string_view location, std::span<const uint8_t> bytes);
bool ScriptFileExists(std::string_view location);
bool ScriptDeveloperMode();
void ScriptLog(const std::string& text, int level);
