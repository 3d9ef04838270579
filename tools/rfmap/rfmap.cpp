// rfmap: inspects, rewrites and builds map files (see Commands.h).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/Image.h"
#include "core/Pak.h"
#include "platform/Path.h"
#include "tools/rfmap/Commands.h"
#include "world/Map.h"
#include "world/WorldHost.h"

namespace {

// Maps are read as the map editor reads them: boxes stay as stored.
class TReadAsEditor final : public TNoEditorHost {
 public:
  bool IsEditor() override { return true; }
};

struct TCommand {
  const char* name;
  const char* usage;  // the arguments
  int argCount;       // files and other plain arguments
  int (*run)(const RfmapArgs& args);
  const char* help;
  // Options ("--name", each followed by a value when listed in valueOptions),
  // handed to the command after its plain arguments, in the order given.
  std::vector<std::string> options = {};
  std::vector<std::string> valueOptions = {};
};

// Every command of the tool; a new command is one more line here.
const TCommand COMMANDS[] = {
    {"info", "FILE [--objects]", 1, &InfoCommand,
     "prints the properties, the layers and the entities by class (--objects: every object's editable fields)",
     {"--objects"}},
    {"roundtrip", "IN OUT", 2, &RoundtripCommand, "loads IN and saves it as OUT"},
    {"build", "SOURCE OUT", 2, &BuildCommand, "builds a map from a text description"},
    {"render", "FILE OUT.png [--cam X,Y] [--night] [--size WxH]", 2, &RenderCommand,
     "draws the map through the game's renderer into a PNG (320x240 unless --size; needs a display)",
     {"--night"}, {"--cam", "--size"}},
};

bool Listed(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

int Usage() {
  std::fprintf(stderr, "usage: rfmap [-C DIR] COMMAND ARGS\n");
  for (const TCommand& c : COMMANDS) std::fprintf(stderr, "  rfmap %s %s: %s\n", c.name, c.usage, c.help);
  return 2;
}

}  // namespace

// Images come from the data when it has them; otherwise a stand-in keeps
// the location, so that the file is written back as it was.
ImageRef LoadToolImage(std::string_view location) {
  if (ImageRef image = LoadINIImage(location)) return image;
  auto standIn = NewObject<TImage>();
  standIn->URL = location;
  return standIn;
}

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const std::string cwd = CurrentDir();
  // Files are named from the working folder; "pak::" locations stay as they are.
  auto absolute = [&](const std::string& p) {
    return p.empty() || p[0] == '/' || p.find("::") != std::string::npos ? p : cwd + "/" + p;
  };
  std::string dataDir;
  if (args.size() >= 2 && args[0] == "-C") {
    dataDir = StripSlash(absolute(args[1]));
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) return Usage();
  const TCommand* command = nullptr;
  for (const TCommand& c : COMMANDS)
    if (args[0] == c.name) command = &c;
  if (!command) return Usage();
  // Plain arguments are files; options and their values pass as they are.
  RfmapArgs rest, options;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i].rfind("--", 0) != 0) {
      rest.push_back(absolute(args[i]));
    } else if (Listed(command->options, args[i])) {
      options.push_back(args[i]);
    } else if (Listed(command->valueOptions, args[i]) && i + 1 < args.size()) {
      options.push_back(args[i]);
      options.push_back(args[++i]);
    } else {
      return Usage();
    }
  }
  if (static_cast<int>(rest.size()) != command->argCount) return Usage();
  rest.insert(rest.end(), options.begin(), options.end());

  RegisterPakScheme();
  if (!dataDir.empty()) {
    SetProgramFolder(dataDir);
    ChangeDir(dataDir);
    MountGamePaks();
  }
  SetMapImageLoader(&LoadToolImage);
  static TReadAsEditor readAsEditor;
  SetEditorHost(&readAsEditor);
  return command->run(rest);
}
