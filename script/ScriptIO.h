// What the script compiler needs of the outside world: reading script text
// and precompiled files by location, writing precompiled files, the
// developer-mode marker and the log. They go through one replaceable host
// so that the engine can route them through its pak streams and log, and
// tests can serve files from memory.
//
// The absent host goes through the platform's stream layer (platform/
// Stream.h): "pak::" locations reach the archives once the engine has
// registered that scheme, other locations are files resolved from the
// program folder. Its log writes to stderr.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Stream.h"

// Asked by the compiler and the file natives whenever they read, write or log.
class TScriptHost {
 public:
  virtual ~TScriptHost() = default;
  // The bytes at a location, or nothing when it cannot be read.
  virtual std::optional<std::vector<uint8_t>> ReadFile(std::string_view location) = 0;
  // Writes the bytes; false when the location cannot be written.
  virtual bool WriteFile(std::string_view location, std::span<const uint8_t> bytes) = 0;
  virtual bool FileExists(std::string_view location) = 0;
  // True when "cfg\developer.cfg" marks a developer installation.
  virtual bool DeveloperMode() = 0;
  // One log line; level 3 information, 2 warning, 1 error.
  virtual void Log(const std::string& text, int level) = 0;
};

// The absent host: the platform's streams and stderr. Used until a program
// installs its own (rfscript and script tests may never do), and as the base
// of hosts that replace only some answers.
class TNoScriptHost : public TScriptHost {
 public:
  std::optional<std::vector<uint8_t>> ReadFile(std::string_view location) override;
  bool WriteFile(std::string_view location, std::span<const uint8_t> bytes) override;
  bool FileExists(std::string_view location) override;
  bool DeveloperMode() override;
  void Log(const std::string& text, int level) override;
};

// The installed host, else the absent one.
TScriptHost& ScriptHost();
// Programs and tests; not owned; nullptr puts the absent host back.
void SetScriptHost(TScriptHost* host);
bool ScriptHostInstalled();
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
