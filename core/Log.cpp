/*
 * Writes lines to one log stream shared by the process and picks file names for it. InitializeLog
 * opens the stream and DeinitializeLog closes it; outside that span Log writes nothing, though
 * level 0 still notifies and exits.
 */
#include "core/Log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/AppArgs.h"
#include "core/GameINIFile.h"
#include "core/Startup.h"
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
    // A failed write is swallowed so that logging cannot stop its caller and a fatal message still
    // reaches Notify below.
    try {
      s->WriteLine(line);
      // Flushed line by line, so earlier lines are not left in the buffer if the program dies.
      s->Flush();
    } catch (...) {
    }
  }
  if (level == 0) {
    Notify(line, true);
    ExitProgram(1);
  }
  return 0;
}

std::string EscapeLogText(std::string_view text) {
  static const char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Unsigned, so bytes from 128 up pass unchanged instead of comparing as negative. A line feed
    // becomes \x0A, and the backslash itself \x5C, which keeps escapes distinct from literal text.
    auto c = static_cast<unsigned char>(ch);
    if (c < 32 || c == 127 || c == '\\') {
      out += "\\x";
      out += HEX[c >> 4];
      out += HEX[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

int InitializeLog(std::string_view path) {
  // Must come first, as the Log calls below write to this stream.
  LogStream() = OpenStream(path, false, true);
  Log(AppName(), 3);
  Log("", 3);
  Log("Log initalized on " + CurrentDate() + ", " + CurrentTime() + ".", 3);
  const auto& args = AppArgs();
  // One flag per argument, in the same order; flagged ones are logged as "***" but keep their
  // index.
  std::vector<bool> secret = TINIFile::SecretArguments(TGameINIFile::StaticType(), args);
  for (size_t i = 0; i < args.size(); ++i)
    Log("AppArgs[" + std::to_string(i) + "]: " + (secret[i] ? std::string("***") : args[i]), 3);
  return 0;
}

int DeinitializeLog() {
  Log("Closing log.", 3);
  if (StreamRef& s = LogStream()) {
    s->Close();
    // Makes LogOpen false and turns later Log writes, or a second call here, into no-ops.
    s.reset();
  }
  return 0;
}

bool LogOpen() { return LogStream() != nullptr; }

std::string LogFileName() {
  std::string base = "logs\\" + AppName() + " " + Replace(CurrentDate(), ' ', '_') + " " + Replace(CurrentTime(), ':', '_');
  return UniqueFileName(base, ".Log");
}

// Tries "a.Log", then "a_2.Log" up to "a_999.Log". The name returned from the loop exists as an
// empty file, which reserves it.
std::string UniqueFileName(std::string_view base, std::string_view ext) {
  std::string first = std::string(base) + std::string(ext);
  for (int n = 1; n < 1000; ++n) {
    std::string name = n == 1 ? first : std::string(base) + "_" + std::to_string(n) + std::string(ext);
    std::string path = ResolvePath(name);
    // Created exclusively, so two programs starting together cannot both take it.
    int fd = path.empty() ? -1 : open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      close(fd);
      return name;
    }
    // Only a name already taken is worth another number; any other error gives back the first
    // name, unreserved.
    if (errno != EEXIST) break;
  }
  return first;
}
