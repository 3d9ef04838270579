// rfmap info and rfmap roundtrip.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/Stream.h"
#include "platform/Text.h"
#include "tools/rfmap/Commands.h"
#include "world/Entity.h"
#include "world/EntityList.h"
#include "world/Map.h"

// Loads and saves map files for the tool's commands and prints what a loaded map contains. A
// command loads into a new TMap, which also fills the global EntityList, so the entity part of the
// report reads that list and not the map. Load and save failures are printed to stderr where they
// occur, and the callers only turn the false result into exit status 1. The report goes to stdout
// in a fixed order: properties, layers, entity counts and, on request, the root objects with their
// fields.
bool LoadMapFile(TMap& map, const std::string& path) {
  std::string error;
  if (map.Load(path, &error)) return true;
  std::fprintf(stderr, "rfmap: cannot load %s: %s\n", path.c_str(), error.c_str());
  return false;
}

bool SaveMapFile(TMap& map, const std::string& path) {
  std::string error;
  if (map.Save(path, &error)) return true;
  std::fprintf(stderr, "rfmap: cannot save %s: %s\n", path.c_str(), error.c_str());
  return false;
}

namespace {
// A field as the editor's property sheet shows it.
std::string FieldValue(const TField& f, const TObject& object) {
  // An image shows its location, an animation its name, another object its class name, and a null
  // reference an empty string.
  if (f.Type() == FieldType::Object) {
    ObjectRef value = f.GetObject(object);
    if (auto image = ObjectCast<TImage>(value)) return image->URL;
    if (auto animation = ObjectCast<TAnimation>(value)) return animation->Name;
    return value ? value->GetType().Name() : "";
  }
  if (f.Type() == FieldType::Float || f.Type() == FieldType::Double) {
    char number[32];
    // "%g" keeps six significant digits and drops trailing zeros: 0.5 prints as 0.5, 1234567 as
    // 1.23457e+06.
    std::snprintf(number, sizeof number, "%g", f.GetDouble(object));
    return number;
  }
  return f.GetText(object);
}
}  // namespace

int InfoCommand(const RfmapArgs& args) {
  const std::string& path = args[0];
  // The version as stored: loading leaves MapVersion at the current one.
  int32_t version = 0;
  if (StreamRef s = OpenStream(path, true, false)) {
    // The version is an int at offset 5, so the file needs at least 5 + 4 = 9 bytes. A shorter or
    // unopened file leaves version at 0, and the load below decides whether that is an error.
    if (s->Size() >= 9) {
      s->Seek(5);
      version = s->ReadInt();
    }
    s->Close();
  }
  auto map = NewObject<TMap>();
  if (!LoadMapFile(*map, path)) return 1;

  std::printf("Map %s, format version %d\n", path.c_str(), version);
  std::vector<const TField*> properties;
  // Only fields with a "name" in their metadata are listed; they are collected first because their
  // count is printed above them.
  for (const TField* f : map->GetType().Fields())
    if (!f->MetaData("name").empty()) properties.push_back(f);
  std::printf("Properties: %zu\n", properties.size());
  for (const TField* f : properties) {
    const std::string mode = f->MetaData("mode");
    std::string value;
    if (f->Type() == FieldType::Object) {
      auto image = ObjectCast<TImage>(f->GetObject(*map));
      value = image ? image->URL : "";
      if (image && image->FrameCount > 0)
        value += " (" + std::to_string(image->Width) + " x " + std::to_string(image->Height) + " pixel frames, " +
                 std::to_string(image->FrameCount) + " frames)";
    } else if (f->Type() == FieldType::Float || f->Type() == FieldType::Double) {
      char number[32];
      std::snprintf(number, sizeof number, "%g", f->GetDouble(*map));
      value = number;
    } else {
      value = f->GetText(*map);
    }
    std::printf("  %s (%s) = %s\n", f->Name().c_str(), mode.c_str(), value.c_str());
  }

  std::printf("Layers: %zu\n", map->Layers.size());
  for (size_t i = 0; i < map->Layers.size(); ++i) {
    const MapLayerRef& layer = map->Layers[i];
    // A null layer is skipped but still uses up its index and counts in the total, so the printed
    // numbers match positions in Layers.
    if (!layer) continue;
    std::printf("  %zu: %d x %d tiles, parallax %g %g%s\n", i, layer->Width, layer->Height, layer->ParallaxX,
                layer->ParallaxY, layer->IsTiled ? ", tiled" : "");
  }

  // By class in order of first appearance; children count with their class.
  std::vector<std::string> order;
  std::map<std::string, std::pair<int, int>> counts;  // root, child
  size_t roots = 0;
  const auto items = EntityList.Items();
  for (const EntityRef& e : items) {
    const std::string& cls = e->GetType().Name();
    // This test has to come before the increment below, because counts[cls] inserts the class and
    // it would never reach order.
    if (!counts.count(cls)) order.push_back(cls);
    (e->Parent ? counts[cls].second : counts[cls].first)++;
    roots += e->Parent ? 0 : 1;
  }
  std::printf("Entities: %zu (%zu root)\n", items.size(), roots);
  for (const std::string& cls : order) {
    const auto [root, child] = counts[cls];
    std::printf("  %s: %d", cls.c_str(), root + child);
    // With 2 roots and 3 children the line reads "5 (3 as children)".
    if (child) std::printf(" (%d as children)", child);
    std::printf("\n");
  }
  if (std::find(args.begin(), args.end(), "--objects") != args.end()) {
    std::printf("Objects:\n");
    for (const EntityRef& e : items) {
      // Children are left out here and appear only in the class counts above.
      if (e->Parent) continue;
      std::printf("  %s at %g, %g\n", e->GetType().Name().c_str(), double(e->X), double(e->Y));
      for (const TField* f : e->GetType().Fields())
        if (!f->MetaData("name").empty())
          std::printf("    %s (%s) = %s\n", f->Name().c_str(), f->MetaData("mode").c_str(), FieldValue(*f, *e).c_str());
    }
  }
  return 0;
}

int RoundtripCommand(const RfmapArgs& args) {
  auto map = NewObject<TMap>();
  // A failed load returns before the save, so OUT is not written.
  if (!LoadMapFile(*map, args[0])) return 1;
  return SaveMapFile(*map, args[1]) ? 0 : 1;
}
