#include "script/ScriptIO.h"

#include <fstream>
#include <iostream>
#include <iterator>

#include "platform/Text.h"

namespace {

std::string DiskPath(std::string_view location) {
  if (location.size() >= 5 && EqualsNoCase(location.substr(0, 5), "pak::")) location.remove_prefix(5);
  std::string path(location);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

std::optional<std::vector<uint8_t>> DiskRead(std::string_view location) {
  std::ifstream in(DiskPath(location), std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

bool DiskWrite(std::string_view location, std::span<const uint8_t> bytes) {
  std::ofstream out(DiskPath(location), std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

bool DiskExists(std::string_view location) {
  std::ifstream in(DiskPath(location), std::ios::binary);
  return static_cast<bool>(in);
}

TScriptHost Defaults() {
  TScriptHost h;
  h.ReadFile = DiskRead;
  h.WriteFile = DiskWrite;
  h.FileExists = DiskExists;
  h.DeveloperMode = [] { return DiskExists("cfg\\developer.cfg"); };
  h.Log = [](const std::string& text, int level) { std::cerr << "[script " << level << "] " << text << '\n'; };
  return h;
}

TScriptHost& Host() {
  static TScriptHost host = Defaults();
  return host;
}

void AppendCodePoint(std::string& out, uint32_t cp) { out += cp < 256 ? static_cast<char>(cp) : '?'; }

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

std::string DecodeScriptText(std::span<const uint8_t> b) {
  std::string out;
  const size_t n = b.size();
  if (n >= 2 && ((b[0] == 0xFE && b[1] == 0xFF) || (b[0] == 0xFF && b[1] == 0xFE))) {
    const bool big = b[0] == 0xFE;
    out.reserve(n / 2);
    for (size_t i = 2; i + 1 < n; i += 2) {
      uint32_t unit = big ? (b[i] << 8 | b[i + 1]) : (b[i + 1] << 8 | b[i]);
      // Surrogate pairs name characters beyond 255 anyway: one "?" for the pair.
      if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < n) {
        uint32_t next = big ? (b[i + 2] << 8 | b[i + 3]) : (b[i + 3] << 8 | b[i + 2]);
        if (next >= 0xDC00 && next < 0xE000) i += 2;
      }
      AppendCodePoint(out, unit);
    }
    return out;
  }
  if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    out.reserve(n);
    for (size_t i = 3; i < n;) {
      uint8_t c = b[i];
      size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
      bool ok = len != 0 && i + len <= n;
      for (size_t k = 1; ok && k < len; ++k) ok = (b[i + k] & 0xC0) == 0x80;
      if (!ok) {  // a stray byte stands for itself
        AppendCodePoint(out, c);
        ++i;
        continue;
      }
      uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
      for (size_t k = 1; k < len; ++k) cp = cp << 6 | (b[i + k] & 0x3F);
      AppendCodePoint(out, cp);
      i += len;
    }
    return out;
  }
  return std::string(b.begin(), b.end());
}

std::string LoadScriptText(std::string_view location) {
  auto bytes = LoadScriptFile(location);
  if (!bytes) throw TScriptStreamError();
  return DecodeScriptText(*bytes);
}

std::optional<std::vector<uint8_t>> LoadScriptFile(std::string_view location) { return Host().ReadFile(location); }
bool SaveScriptFile(std::string_view location, std::span<const uint8_t> bytes) { return Host().WriteFile(location, bytes); }
bool ScriptFileExists(std::string_view location) { return Host().FileExists(location); }
bool ScriptDeveloperMode() { return Host().DeveloperMode(); }
void ScriptLog(const std::string& text, int level) { Host().Log(text, level); }
