// rfmap render: a map drawn through the game's renderer into a PNG.
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/Text.h"
#include "tools/rfmap/Commands.h"
#include "world/Map.h"
#include "world/MapRender.h"
#include "world/WorldHost.h"

namespace {

// "X,Y" or "WxH": two numbers around the separator; false when the text is not that.
bool ParsePair(const std::string& text, char separator, float& a, float& b) {
  // Splits at the first separator and refuses an empty half. "320x240" splits at index 3 into 320
  // and 240; "1,2,3" leaves "2,3" as the second half, which fails the character test below.
  const size_t at = text.find(separator);
  if (at == std::string::npos || at == 0 || at + 1 == text.size()) return false;
  const std::string first = Trim(text.substr(0, at)), second = Trim(text.substr(at + 1));
  // Only signs, dots and digits pass, with at least one digit, so "nan", "inf" and "1e5" are
  // refused before TextToFloat sees them.
  auto number = [](const std::string& t) {
    return !t.empty() && t.find_first_not_of("+-.0123456789") == std::string::npos &&
           t.find_first_of("0123456789") != std::string::npos;
  };
  if (!number(first) || !number(second)) return false;
  a = TextToFloat(first);
  b = TextToFloat(second);
  // A very long run of digits can still overflow to infinity. By now a and b are overwritten even
  // if the result is false, so a caller must not use them then.
  return std::isfinite(a) && std::isfinite(b);
}

}  // namespace

// Relies on main having checked that both file arguments are present and placed first. Options are
// parsed before the map is loaded: a bad one returns 2, a failed load or render 1.
int RenderCommand(const RfmapArgs& args) {
  const std::string& path = args[0];
  const std::string& out = args[1];
  TMapRenderOptions options;
  int width = 320, height = 240;
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--night") {
      options.Night = 1;
    } else if (args[i] == "--cam" && i + 1 < args.size()) {
      // The increment consumes the value, so args[i] in the message is the rejected text.
      if (!ParsePair(args[++i], ',', options.CameraX, options.CameraY)) {
        std::fprintf(stderr, "rfmap: --cam wants X,Y, not %s\n", args[i].c_str());
        return 2;
      }
    } else if (args[i] == "--size" && i + 1 < args.size()) {
      float w = 0, h = 0;
      // The range is checked on the floats, before the conversion cuts off fractions: 320.9
      // becomes 320, and a side is never below 1.
      if (!ParsePair(args[++i], 'x', w, h) || w < 1 || h < 1 || w > 4096 || h > 4096) {
        std::fprintf(stderr, "rfmap: --size wants WxH from 1x1 to 4096x4096, not %s\n", args[i].c_str());
        return 2;
      }
      width = int(w), height = int(h);
    } else {
      std::fprintf(stderr, "rfmap: render does not know %s\n", args[i].c_str());
      return 2;
    }
  }
  auto map = NewObject<TMap>();
  if (!LoadMapFile(*map, path)) return 1;
  // Loaded as the editor loads; drawn as the game draws.
  ResetEditorHost();
  // This is only a warning; rendering goes on without the tileset.
  if (!map->Tileset || map->Tileset->FrameCount <= 0)
    std::fprintf(stderr, "rfmap: the tileset %s is not in the data (give -C DIR): no tiles are drawn\n",
                 map->Tileset ? map->Tileset->URL.c_str() : "(none)");
  std::string error;
  if (!RenderMapToPNG(*map, options, width, height, out, error)) {
    std::fprintf(stderr, "rfmap: cannot render %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  std::printf("Rendered %s at %gx%g%s into %s (%dx%d)\n", path.c_str(), options.CameraX, options.CameraY,
              options.Night ? " by night" : "", out.c_str(), width, height);
  return 0;
}
