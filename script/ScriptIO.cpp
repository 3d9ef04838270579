#include "script/ScriptIO.h"

#include <iostream>

#include "platform/Path.h"

namespace {

std::optional<std::vector<uint8_t>> StreamRead(std::string_view location) {
  try {
    StreamRef in = OpenStream(location, true, false);
    if (!in) return std::nullopt;
    BankRef bank = ReadAll(*in);
    return std::move(bank->Data());
  } catch (const TStreamReadException&) {
    return std::nullopt;
  }
}

bool StreamWrite(std::string_view location, std::span<const uint8_t> bytes) {
  try {
    return SaveBank(TBank(bytes.data(), bytes.size()), location) == 1;
  } catch (const TStreamWriteException&) {
    return false;
  }
}

bool StreamExists(std::string_view location) {
  if (FileType(location) == 1) return true;
  // Scheme locations ("pak::") exist when their factory serves them.
  return location.find("::") != std::string_view::npos && OpenStream(location, true, false) != nullptr;
}

TScriptHost Defaults() {
  TScriptHost h;
  h.ReadFile = StreamRead;
  h.WriteFile = StreamWrite;
  h.FileExists = StreamExists;
  h.DeveloperMode = [] { return FileType("cfg\\developer.cfg") == 1; };
  h.Log = [](const std::string& text, int level) { std::cerr << "[script " << level << "] " << text << '\n'; };
  return h;
}

TScriptHost& Host() {
  static TScriptHost host = Defaults();
  return host;
}

}  // namespace

void SetScriptHost(TScriptHost host) {
  TScriptHost d = Defaults();
  Host().ReadFile = host.ReadFile ? std::move(host.ReadFile) : std::move(d.ReadFile);
  Host().WriteFile = host.WriteFile ? std::move(host.WriteFile) : std::move(d.WriteFile);
  Host().FileExists = host.FileExists ? std::move(host.FileExists) : std::move(d.FileExists);
  Host().DeveloperMode = host.DeveloperMode ? std::move(host.DeveloperMode) : std::move(d.DeveloperMode);
  Host().Log = host.Log ? std::move(host.Log) : std::move(d.Log);
}

void ResetScriptHost() { Host() = Defaults(); }

std::string LoadScriptText(std::string_view location) {
  auto bytes = LoadScriptFile(location);
  if (!bytes) throw TStreamReadException("Error reading from stream");
  return DecodeText(*bytes);
}

std::optional<std::vector<uint8_t>> LoadScriptFile(std::string_view location) { return Host().ReadFile(location); }
bool SaveScriptFile(std::string_view location, std::span<const uint8_t> bytes) { return Host().WriteFile(location, bytes); }
bool ScriptFileExists(std::string_view location) { return Host().FileExists(location); }
bool ScriptDeveloperMode() { return Host().DeveloperMode(); }
void ScriptLog(const std::string& text, int level) { Host().Log(text, level); }
