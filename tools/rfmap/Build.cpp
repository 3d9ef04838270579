// rfmap build SOURCE OUT: a map from a text description, so that content
// maps are made in the build from readable sources.
//
// Lines are "key = value" under section headings; blank lines and lines
// starting with "#" or ";" are comments (except a legend entry for "#"
// or ";"). Sections:
//
//   [map]           TMap fields by name: Name = The Hub, Tileset = pak::...
//   [legend]        one character per tile kind:
//                     C = FRAME [COLLISIONFRAME [COLLISIONMODE]] [fliph] [flipv]
//   [layer]         a new layer (the next index); in order:
//                     size = W H          resize (a new layer is 16 x 14)
//                     parallax = X Y      tiled = 0|1
//                     fill = C            every tile
//                     rect = X Y W H C    filled rectangle
//                     box = X Y W H C     rectangle outline
//                     tile = X Y C        one tile
//                     scatter = X Y W H C PERCENT SEED
//                                         C on PERCENT of the cells, by SEED
//                     grid = X Y          the lines up to "end" drawn from
//                                         (X, Y): one character per tile, a
//                                         space keeps the tile below
//   [entity CLASS]  a root entity; its fields by name (X = 40, Name = door)
//   [child CLASS]   a child of the last [entity]
//
// Field values are set through the type registry; numbers must parse.
// Width and Height of the map default to the largest layer. The map is
// written once, read back as the map editor reads it and written again, so
// that what loading settles (a bounding box left 0 x 0, a game mode by
// its short name) is settled in the file and a round trip changes nothing.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "tools/rfmap/Commands.h"
#include "world/Entity.h"
#include "world/EntityList.h"
#include "world/Map.h"
#include "world/MapRecord.h"

namespace {

struct TLegendEntry {
  int32_t frame = -1, collisionFrame = -1, collisionMode = -1;
  uint8_t flipH = 0, flipV = 0;
};

class TSourceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ') ++i;
    size_t j = i;
    while (j < text.size() && static_cast<unsigned char>(text[j]) > ' ') ++j;
    if (j > i) words.emplace_back(text.substr(i, j - i));
    i = j;
  }
  return words;
}

class TBuilder {
 public:
  explicit TBuilder(std::string path) : _path(std::move(path)) {}

  MapRef Build() {
    std::ifstream in(_path, std::ios::binary);
    if (!in) throw TSourceError(_path + ": cannot be read");
    _map = NewObject<TMap>();
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    for (size_t i = 0; i < lines.size(); ++i) {
      _line = static_cast<int>(i) + 1;
      const std::string text = Trim(lines[i]);
      if (text.empty()) continue;
      if (_section == Section::Legend && IsLegendEntry(text)) {
        Legend(text);
        continue;
      }
      if (text[0] == '#' || text[0] == ';') continue;
      if (text[0] == '[') {
        Heading(text);
        continue;
      }
      const size_t eq = text.find('=');
      if (eq == std::string::npos) Fail("expected \"key = value\"");
      const std::string key = Trim(text.substr(0, eq)), value = Trim(text.substr(eq + 1));
      switch (_section) {
        case Section::None: Fail("a value before the first section");
        case Section::Map: SetField(*_map, key, value); break;
        case Section::Legend: Fail("a legend entry is one character, \"=\", then a frame");
        case Section::Entity: SetField(*_target, key, value); break;
        case Section::Layer:
          if (EqualsNoCase(key, "grid")) {
            i = Grid(value, lines, i);
          } else {
            LayerOp(key, value);
          }
          break;
      }
    }
    Finish();
    return _map;
  }

 private:
  enum class Section { None, Map, Legend, Layer, Entity };

  [[noreturn]] void Fail(const std::string& what) const {
    throw TSourceError(_path + ":" + std::to_string(_line) + ": " + what);
  }

  int32_t Int(const std::string& word) const {
    int32_t v = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
    if (ec != std::errc() || end != word.data() + word.size()) Fail("\"" + word + "\" is not a whole number");
    return v;
  }

  float Float(const std::string& word) const {
    char* end = nullptr;
    const double v = std::strtod(word.c_str(), &end);
    if (word.empty() || *end) Fail("\"" + word + "\" is not a number");
    return static_cast<float>(v);
  }

  static bool IsLegendEntry(const std::string& text) {
    if (text.size() < 2 || text[0] == '=') return false;
    const std::string rest = Trim(text.substr(1));
    return !rest.empty() && rest[0] == '=';
  }

  void Heading(const std::string& text) {
    if (text.back() != ']') Fail("a heading ends with \"]\"");
    const auto words = Words(text.substr(1, text.size() - 2));
    if (words.empty()) Fail("an empty heading");
    const std::string kind = ToLower(words[0]);
    if ((kind == "map" || kind == "legend" || kind == "layer") && words.size() != 1)
      Fail("[" + kind + "] takes no name");
    if (kind == "map") {
      _section = Section::Map;
    } else if (kind == "legend") {
      _section = Section::Legend;
    } else if (kind == "layer") {
      _section = Section::Layer;
      _layer = NewObject<TMapLayer>();
      _map->AddLayer(_layer);
    } else if (kind == "entity" || kind == "child") {
      if (words.size() != 2) Fail("[" + kind + " CLASS] names one class");
      EntityRef e = CreateEntityByName(words[1]);
      if (!e) Fail("\"" + words[1] + "\" is not an entity class");
      if (kind == "child") {
        if (!_entity) {
          e->Dispose();
          Fail("[child] comes after an [entity]");
        }
        e->Parent = _entity;
      } else {
        _entity = e;
      }
      _target = e;
      _section = Section::Entity;
    } else {
      Fail("unknown section [" + words[0] + "]");
    }
  }

  void Legend(const std::string& text) {
    const char c = text[0];
    const auto words = Words(Trim(text.substr(1)).substr(1));
    TLegendEntry entry;
    size_t numbers = 0;
    for (const std::string& w : words) {
      if (EqualsNoCase(w, "fliph")) entry.flipH = 1;
      else if (EqualsNoCase(w, "flipv")) entry.flipV = 1;
      else if (numbers == 0) entry.frame = Int(w), ++numbers;
      else if (numbers == 1) entry.collisionFrame = Int(w), ++numbers;
      else if (numbers == 2) entry.collisionMode = Int(w), ++numbers;
      else Fail("a legend entry has at most three numbers");
    }
    if (numbers == 0) Fail("a legend entry needs a frame");
    _legend[c] = entry;
  }

  const TLegendEntry& Kind(const std::string& word) const {
    if (word.size() != 1) Fail("\"" + word + "\" is not one legend character");
    const auto it = _legend.find(word[0]);
    if (it == _legend.end()) Fail("\"" + word + "\" is not in the legend");
    return it->second;
  }

  void Put(int x, int y, const TLegendEntry& k) {
    MapTileRef tile = _layer->TileAt(x, y);
    if (!tile)
      Fail("tile " + std::to_string(x) + ", " + std::to_string(y) + " is outside the layer of " +
           std::to_string(_layer->Width) + " x " + std::to_string(_layer->Height));
    tile->Frame = k.frame;
    tile->CollisionFrame = k.collisionFrame;
    tile->CollisionMode = k.collisionMode;
    tile->FlipHorizontal = k.flipH;
    tile->FlipVertical = k.flipV;
  }

  void Expect(const std::vector<std::string>& w, size_t n, const char* form) const {
    if (w.size() != n) Fail(std::string("expected ") + form);
  }

  void LayerOp(const std::string& key, const std::string& value) {
    const auto w = Words(value);
    const std::string op = ToLower(key);
    if (op == "size") {
      Expect(w, 2, "size = W H");
      const int32_t width = Int(w[0]), height = Int(w[1]);
      if (width < 0 || height < 0 || width > 4096 || height > 4096) Fail("a layer side is 0 to 4096 tiles");
      _layer->Resize(width, height);
    } else if (op == "parallax") {
      Expect(w, 2, "parallax = X Y");
      _layer->ParallaxX = Float(w[0]);
      _layer->ParallaxY = Float(w[1]);
    } else if (op == "tiled") {
      Expect(w, 1, "tiled = 0 or 1");
      _layer->IsTiled = Int(w[0]) ? 1 : 0;
    } else if (op == "fill") {
      Expect(w, 1, "fill = C");
      const auto& k = Kind(w[0]);
      for (int x = 0; x < _layer->Width; ++x)
        for (int y = 0; y < _layer->Height; ++y) Put(x, y, k);
    } else if (op == "tile") {
      Expect(w, 3, "tile = X Y C");
      Put(Int(w[0]), Int(w[1]), Kind(w[2]));
    } else if (op == "rect" || op == "box" || op == "scatter") {
      if (op == "scatter") Expect(w, 7, "scatter = X Y W H C PERCENT SEED");
      else Expect(w, 5, op == "rect" ? "rect = X Y W H C" : "box = X Y W H C");
      const int32_t x0 = Int(w[0]), y0 = Int(w[1]), width = Int(w[2]), height = Int(w[3]);
      if (width < 0 || height < 0) Fail("a negative size");
      const auto& k = Kind(w[4]);
      const int32_t percent = op == "scatter" ? Int(w[5]) : 100;
      uint32_t seed = op == "scatter" ? static_cast<uint32_t>(Int(w[6])) : 0;
      for (int x = x0; x < x0 + width; ++x) {
        for (int y = y0; y < y0 + height; ++y) {
          const bool edge = x == x0 || y == y0 || x == x0 + width - 1 || y == y0 + height - 1;
          if (op == "box" && !edge) continue;
          if (op == "scatter") {
            seed = seed * 1664525u + 1013904223u;  // the same pattern on every build
            if (static_cast<int32_t>((seed >> 16) % 100) >= percent) continue;
          }
          Put(x, y, k);
        }
      }
    } else {
      Fail("unknown layer key \"" + key + "\"");
    }
  }

  size_t Grid(const std::string& value, const std::vector<std::string>& lines, size_t at) {
    const auto w = Words(value);
    Expect(w, 2, "grid = X Y");
    const int32_t x0 = Int(w[0]), y0 = Int(w[1]);
    const int start = _line;
    for (size_t i = at + 1; i < lines.size(); ++i) {
      _line = static_cast<int>(i) + 1;
      if (Trim(lines[i]) == "end") return i;
      const std::string& row = lines[i];
      for (size_t c = 0; c < row.size(); ++c) {
        if (row[c] == ' ') continue;
        Put(x0 + static_cast<int>(c), y0 + static_cast<int>(i - at - 1), Kind(std::string(1, row[c])));
      }
    }
    _line = start;
    Fail("the grid has no \"end\" line");
  }

  void SetField(TObject& object, const std::string& name, const std::string& value) {
    const TField* f = object.GetType().FindField(name);
    if (!f) Fail(object.GetType().Name() + " has no field \"" + name + "\"");
    if (f->Type() == FieldType::Object) {
      if (!f->ObjectType() || !TImage::StaticType().IsType(*f->ObjectType()))
        Fail("field \"" + name + "\" holds an object");
      f->Set(object, ObjectRef(value.empty() ? nullptr : LoadToolImage(value)));
      return;
    }
    if (f->IsInteger()) Int(value);
    else if (f->Type() == FieldType::Float || f->Type() == FieldType::Double) Float(value);
    else if (f->Type() != FieldType::String) Fail("field \"" + name + "\" cannot be set from text");
    f->SetText(object, value);
  }

  void Finish() {
    if (_map->Width == 0 && _map->Height == 0) _map->OnGet_Size();
  }

  std::string _path;
  int _line = 0;
  Section _section = Section::None;
  MapRef _map;
  std::map<char, TLegendEntry> _legend;
  MapLayerRef _layer;
  EntityRef _entity, _target;
};

}  // namespace

int BuildCommand(const RfmapArgs& args) {
  MapRef map;
  try {
    map = TBuilder(args[0]).Build();
  } catch (const TSourceError& e) {
    std::fprintf(stderr, "rfmap: %s\n", e.what());
    return 1;
  }
  TBankStream first;
  std::string error;
  if (!map->Save(first, &error)) {
    std::fprintf(stderr, "rfmap: cannot write the map: %s\n", error.c_str());
    return 1;
  }
  for (const EntityRef& e : EntityList.Items()) e->Dispose();
  auto settled = NewObject<TMap>();
  first.Seek(0);
  if (!settled->Load(first, &error)) {
    std::fprintf(stderr, "rfmap: the map does not read back: %s\n", error.c_str());
    return 1;
  }
  return SaveMapFile(*settled, args[1]) ? 0 : 1;
}
