#include "core/AppArgs.h"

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
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  SetAppArgs(std::move(args));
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
