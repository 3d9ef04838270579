#include "core/Log.h"

#include <cstdlib>
#include <ctime>

#include "core/AppArgs.h"
#include "core/GameINIFile.h"
#include "platform/Path.h"
#include "platform/Stream.h"
#include "platform/Clock.h"
#include "platform/System.h"

namespace {

StreamRef& LogStream() {
  static StreamRef stream;
  return stream;
}

std::string Replace(std::string text, char from, char to) {
  for (char& c : text)
    if (c == from) c = to;
  return text;
}

}  // namespace

int Log(std::string_view text, int level) {
  std::string line;
  if (level == 0) line = "[FATAL]";
  else if (level == 1) line = "[ERROR]";
  else if (level == 2) line = "[WARNING]";
  line += text;
  if (StreamRef& s = LogStream()) {
    try {
      s->WriteLine(line);
      s->Flush();
    } catch (...) {
    }
  }
  if (level == 0) {
    Notify(line, true);
    std::exit(1);
  }
  return 0;
}

int InitializeLog(std::string_view path) {
  LogStream() = OpenStream(path, false, true);
  Log(AppName(), 3);
  Log("", 3);
  Log("Log initalized on " + CurrentDate() + ", " + CurrentTime() + ".", 3);
  const auto& args = AppArgs();
  std::vector<bool> secret = TINIFile::SecretArguments(TGameINIFile::StaticType(), args);
  for (size_t i = 0; i < args.size(); ++i)
    Log("AppArgs[" + std::to_string(i) + "]: " + (secret[i] ? std::string("***") : args[i]), 3);
  return 0;
}

int DeinitializeLog() {
  Log("Closing log.", 3);
  if (StreamRef& s = LogStream()) {
    s->Close();
    s.reset();
  }
  return 0;
}

bool LogOpen() { return LogStream() != nullptr; }

std::string LogFileName() {
  std::string base = "logs\\" + AppName() + " " + Replace(CurrentDate(), ' ', '_') + " " + Replace(CurrentTime(), ':', '_');
  return UniqueFileName(base, ".Log");
}

std::string UniqueFileName(std::string_view base, std::string_view ext) {
  std::string name = std::string(base) + std::string(ext);
  for (int n = 2; FileType(name) != 0; ++n) name = std::string(base) + "_" + std::to_string(n) + std::string(ext);
  return name;
}
