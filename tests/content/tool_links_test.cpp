// What the tools load at start: the dynamic loader's own list of every
// shared library a program pulls in (as ldd prints it), read for the
// toolkits, renderers, sound and network libraries a tool has no use for.
// A new call that drags a subsystem into a tool shows here first.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Every library the loader maps for PROGRAM, one name a line; empty when it could not run.
std::vector<std::string> LoadedLibraries(const std::string& program) {
  std::vector<std::string> names;
  FILE* out = popen(("LD_TRACE_LOADED_OBJECTS=1 '" + program + "' 2>/dev/null").c_str(), "r");
  if (!out) return names;
  char line[4096];
  while (std::fgets(line, sizeof line, out)) {
    std::string text(line);
    const size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) continue;
    names.push_back(text.substr(start, text.find_first_of(" \t\n", start) - start));
  }
  pclose(out);
  return names;
}

struct TToolCase {
  const char* program;  // in the build's program folder
  std::vector<std::string> unwanted;  // name prefixes of libraries it must not load
};

TEST(ToolLinks, ToolsLoadOnlyTheLibrariesTheirWorkCalls) {
  const std::vector<std::string> game = {"libSDL2", "libGL", "libGLEW", "libopenal", "libX11", "libwx", "libgtk",
                                         "libenet", "libxml2", "libvorbis", "libopenmpt"};
  const TToolCase cases[] = {
      {"master_server", game},
      {"packdata", game},
      {"updater", game},
      {"rfscript", {"libwx", "libgtk", "libenet", "libxml2", "libsqlite3"}},
      {"rfmap", {"libwx", "libgtk"}},
  };
  for (const TToolCase& c : cases) {
    SCOPED_TRACE(c.program);
    const std::vector<std::string> loaded = LoadedLibraries(std::string(ROTFALL_BINARY_DIR) + "/bin/" + c.program);
    ASSERT_FALSE(loaded.empty());
    for (const std::string& name : loaded)
      for (const std::string& prefix : c.unwanted) EXPECT_NE(name.rfind(prefix, 0), 0u) << name;
  }
}

}  // namespace
