/*
 * Keeps the argument list and program path in two function-local statics, which the setters
 * replace whole. AppName works from AppFile, and NetworkSwitches picks from the list what a child
 * program should inherit.
 */
#include "core/AppArgs.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/Path.h"

namespace {
std::vector<std::string>& Args() {
  static std::vector<std::string> args;
  return args;
}
std::string& File() {
  static std::string file;
  return file;
}
}  // namespace

const std::vector<std::string>& AppArgs() { return Args(); }

void SetAppArgs(std::vector<std::string> args) { Args() = std::move(args); }

void SetAppArgs(int argc, char** argv) {
  std::vector<std::string> args;
  // A null entry becomes an empty string, as std::string cannot be built from null.
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  SetAppArgs(std::move(args));
}

std::vector<std::string> NetworkSwitches() {
  static constexpr std::array<std::string_view, 7> kSwitches = {"-msthost", "-mstport", "-stunhost", "-stunport",
                                                                "-irchost", "-ircport", "-ircchan"};
  std::vector<std::string> out;
  const std::vector<std::string>& args = Args();
  // Starts after the program path; a switch that ends the list has no value and is ignored.
  for (size_t i = 1; i + 1 < args.size(); ++i) {
    std::string name = args[i];
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (std::find(kSwitches.begin(), kSwitches.end(), name) == kSwitches.end()) continue;
    const std::string& value = args[i + 1];
    // The value is stepped over even when rejected, so it is not read as a switch: in "-msthost
    // -mstport 5", "-mstport" is the host's value.
    ++i;
    if (value.empty() ||
        std::any_of(value.begin(), value.end(), [](unsigned char c) { return std::isspace(c) || c < 32; }))
      continue;
    out.push_back(name);
    out.push_back(value);
  }
  return out;
}

std::string AppFile() {
  return File().empty() ? ProgramFile() : File();
}

void SetAppFile(std::string_view path) { File() = std::string(path); }

std::string AppName() {
  std::string name = StripAll(AppFile());
  for (size_t at; (at = name.find(".updater")) != std::string::npos;) name.erase(at, 8);
  return name;
}
