/*
 * Answers the script system's file, developer-mode and log requests through one current host. The
 * free functions at the end look the host up anew on each call, so a change of host takes effect
 * from the next request. With none installed they reach one shared fallback, whose file reads and
 * writes turn stream exceptions into an empty or false result.
 */
#include "script/ScriptIO.h"

#include <iostream>

#include "platform/Path.h"

namespace {

// Not owned: a host must stay alive until another one, or null, is set here.
TScriptHost* Installed = nullptr;

TScriptHost& Absent() {
  static TNoScriptHost host;
  return host;
}

}  // namespace

std::optional<std::vector<uint8_t>> TNoScriptHost::ReadFile(std::string_view location) {
  try {
    StreamRef in = OpenStream(location, true, false);
    if (!in) return std::nullopt;
    BankRef bank = ReadAll(*in);
    return std::move(bank->Data());
  } catch (const TStreamReadException&) {
    return std::nullopt;
  }
}

bool TNoScriptHost::WriteFile(std::string_view location, std::span<const uint8_t> bytes) {
  try {
    return SaveBank(TBank(bytes.data(), bytes.size()), location) == 1;
  } catch (const TStreamWriteException&) {
    return false;
  }
}

bool TNoScriptHost::FileExists(std::string_view location) {
  // Without "::" in the location this test alone decides; otherwise a stream is opened as a probe
  // and dropped at once.
  if (FileType(location) == 1) return true;
  // Scheme locations ("pak::") exist when their factory serves them.
  return location.find("::") != std::string_view::npos && OpenStream(location, true, false) != nullptr;
}

bool TNoScriptHost::DeveloperMode() { return FileType("cfg\\developer.cfg") == 1; }

void TNoScriptHost::Log(const std::string& text, int level) {
  std::cerr << "[script " << level << "] " << text << '\n';
}

TScriptHost& ScriptHost() { return Installed ? *Installed : Absent(); }
void SetScriptHost(TScriptHost* host) { Installed = host; }
bool ScriptHostInstalled() { return Installed != nullptr; }
void ResetScriptHost() { SetScriptHost(nullptr); }

std::string LoadScriptText(std::string_view location) {
  auto bytes = LoadScriptFile(location);
  // Only an absent result throws; an empty file arrives as a vector of zero bytes and is decoded
  // like any other.
  if (!bytes) throw TStreamReadException("Error reading from stream");
  return DecodeText(*bytes);
}

std::optional<std::vector<uint8_t>> LoadScriptFile(std::string_view location) { return ScriptHost().ReadFile(location); }
bool SaveScriptFile(std::string_view location, std::span<const uint8_t> bytes) {
  return ScriptHost().WriteFile(location, bytes);
}
bool ScriptFileExists(std::string_view location) { return ScriptHost().FileExists(location); }
bool ScriptDeveloperMode() { return ScriptHost().DeveloperMode(); }
void ScriptLog(const std::string& text, int level) { ScriptHost().Log(text, level); }
