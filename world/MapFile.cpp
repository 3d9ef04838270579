// Map files: the header, the map's properties by field name and editor
// mode, the layer records and the root entities with their byte sizes.
//
// Maps come from mods and servers, so every count and size is checked
// against the bytes left and a cap before anything is made, only TMapLayer
// is made for a layer entry and only entity classes for entity entries, and
// a load that fails part-way undoes itself: the map keeps its layers and
// properties and the entities made so far are disposed.
#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <variant>

#include "core/Engine.h"
#include "core/Log.h"
#include "core/Services.h"
#include "platform/Text.h"
#include "world/Entity.h"
#include "world/EntityList.h"
#include "world/Map.h"
#include "world/MapRecord.h"

namespace {

constexpr char MAGIC[] = "RFMAP";
constexpr int32_t OLDEST_VERSION = 1;
// Frame 4, Alpha 4, three colour bytes, CollisionFrame 4, CollisionMode 4 and two flip bytes make
// 21. WriteLayerRecord and TMapLayer::Load must follow the same order.
constexpr int TILE_BYTES = 21;
// Index, width and height at 4 bytes each, two 4-byte parallax floats and the tiled byte; equal to
// TILE_BYTES by coincidence.
constexpr int LAYER_HEADER_BYTES = 21;
// Caps on what a file may ask for, whatever its size.
constexpr int32_t MAX_LAYER_SIDE = 4096;
// Tighter than the side cap alone, which would admit 4096 x 4096. At 4194304 tiles, for example
// 2048 x 2048, the tile data comes to 88080384 bytes.
constexpr int64_t MAX_LAYER_TILES = int64_t{1} << 22;
constexpr int32_t MAX_LAYERS = 1024;
constexpr int32_t MAX_PROPERTIES = 4096;
constexpr int32_t MAX_ENTITIES = 1 << 22;
// The smallest layer entry (empty class name, empty grid) and entity entry.
constexpr int64_t MIN_LAYER_ENTRY = 4 + LAYER_HEADER_BYTES;
// The length of an empty class name, then the record's byte size with no record behind it.
constexpr int64_t MIN_ENTITY_ENTRY = 4 + 4;
// An empty name and an empty mode; a property whose mode is not known has no value after them.
constexpr int64_t MIN_PROPERTY = 4 + 4;

MapImageLoader imageLoader = nullptr;

// Bytes left to read; -1 when the stream does not know its size.
int64_t Left(TStream& s) {
  // Callers treat -1 as unknown and skip their length checks, so such a stream is limited by the
  // caps alone until a read fails.
  const int64_t size = s.Size();
  return size < 0 ? -1 : std::max<int64_t>(size - s.Pos(), 0);
}

// A count read from the file, checked against a cap and, with each item
// taking at least minBytes, against the bytes left.
int32_t ReadCount(TStream& s, const char* what, int32_t cap, int64_t minBytes) {
  const int32_t n = s.ReadInt();
  const int64_t left = Left(s);
  // The product is computed in 64 bits and cannot overflow. For 100 properties of at least 8
  // bytes, 800 bytes must be left; with 799 the count is refused.
  if (n < 0 || n > cap || (left >= 0 && n * minBytes > left))
    throw TStreamReadException(std::string(what) + " count " + std::to_string(n) + " out of range");
  return n;
}

void SkipTo(TStream& s, int64_t pos) {
  // A seek that lands elsewhere would make the next entry start in the middle of other data, so it
  // ends the load.
  if (s.Seek(pos) != pos) throw TStreamReadException("cannot move to the next entity at " + std::to_string(pos));
}

// The index is a parameter because an empty slot has no layer to ask. A null layer becomes a bare
// 21-byte header of size 0 x 0 with parallax 1.
void WriteLayerRecord(TStream& s, const TMapLayer* layer, int32_t index) {
  s.WriteInt(index);
  const int w = layer ? layer->TileData.Width() : 0, h = layer ? layer->TileData.Height() : 0;
  s.WriteInt(w);
  s.WriteInt(h);
  s.WriteFloat(layer ? layer->ParallaxX : 1.0f);
  s.WriteFloat(layer ? layer->ParallaxY : 1.0f);
  s.WriteByte(layer ? layer->IsTiled : 0);
  if (!layer) return;
  // One buffer for the whole grid: a big layer is one write.
  std::vector<uint8_t> bytes(static_cast<size_t>(w) * h * TILE_BYTES);
  uint8_t* p = bytes.data();
  // Lowest byte first whatever the machine's own order, matching get32 in TMapLayer::Load: 258 is
  // stored as 2, 1, 0, 0 and -1 as four bytes of 255.
  auto put32 = [&p](uint32_t v) {
    for (int i = 0; i < 4; ++i) *p++ = static_cast<uint8_t>(v >> (8 * i));
  };
  for (int x = 0; x < w; ++x) {
    for (int y = 0; y < h; ++y) {
      static const TMapTile blank;
      // An empty cell is stored as a default tile, with Frame and both collision values -1, so the
      // record keeps its fixed size per cell.
      const TMapTile& t = layer->TileData(x, y) ? *layer->TileData(x, y) : blank;
      uint32_t alpha;
      std::memcpy(&alpha, &t.Alpha, 4);
      put32(static_cast<uint32_t>(t.Frame));
      put32(alpha);
      *p++ = t.Red;
      *p++ = t.Green;
      *p++ = t.Blue;
      put32(static_cast<uint32_t>(t.CollisionFrame));
      put32(static_cast<uint32_t>(t.CollisionMode));
      *p++ = t.FlipHorizontal;
      *p++ = t.FlipVertical;
    }
  }
  s.WriteBytes(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// One property record as read, applied once the whole file has been read.
struct TPropertyRecord {
  std::string name, mode;  // mode in lower case
  // Load picks the alternative by mode: text for image, file and string, a float for float, an
  // integer for int and combo. Any other mode leaves it empty, and the property is then not
  // applied.
  std::variant<std::monostate, std::string, float, int32_t> value;
};

// Both the stored mode and the field's present type have to fit, otherwise the property is passed
// over without an error, as is a name no field has. The std::get calls rely on Load having filled
// the value by the same mode.
void ApplyProperty(TMap& map, const TPropertyRecord& p) {
  for (const TField* f : map.GetType().Fields()) {
    if (f->Name() != p.name) continue;
    const bool numeric = f->IsInteger() || f->Type() == FieldType::Float || f->Type() == FieldType::Double;
    if (p.mode == "float" && numeric) {
      f->Set(map, static_cast<double>(std::get<float>(p.value)));
    } else if ((p.mode == "int" || p.mode == "combo") && numeric) {
      // Through a 32-bit float, as the editor's property sheet hands it on.
      const float viaFloat = static_cast<float>(std::get<int32_t>(p.value));
      // Whole numbers up to 16777216 come through the float unchanged; 16777217 would arrive as
      // 16777216.
      f->Set(map, static_cast<int64_t>(viaFloat));
    } else if ((p.mode == "file" || p.mode == "string") && f->Type() == FieldType::String) {
      f->Set(map, std::get<std::string>(p.value));
    } else if (p.mode == "image" && f->Type() == FieldType::Object && f->ObjectType() &&
               TImage::StaticType().IsType(*f->ObjectType())) {
      const std::string& location = std::get<std::string>(p.value);
      // Save writes an empty location when the map has no image, so an empty one leaves the
      // present image in place.
      if (location.empty()) continue;
      auto held = ObjectCast<TImage>(f->GetObject(map));
      // An image already held from the same location is kept, which saves loading it again.
      if (held && EqualsNoCase(held->URL, location)) continue;
      f->Set(map, ObjectRef(imageLoader ? imageLoader(location) : LoadINIImage(location)));
    }
  }
}

// Sets LoadingMapVersion back to its value outside a load on every way out.
struct LoadingVersionGuard {
  // Runs when TMap::Load returns, so the file's version stays set through the undo as well as
  // through the property and zone steps after a good read.
  ~LoadingVersionGuard() { LoadingMapVersion = TMap::CurrentMapFormatVersion; }
};

}  // namespace

void SetMapImageLoader(MapImageLoader loader) { imageLoader = loader; }

// ---- Layer record ----

int TMapLayer::Save(TStream& stream) {
  WriteLayerRecord(stream, this, LayerIndex);
  return 0;
}

int TMapLayer::Load(TStream& s) {
  // The header goes into locals first; the layer itself is not changed until the whole record has
  // been read.
  const int32_t index = s.ReadInt();
  const int32_t w = s.ReadInt(), h = s.ReadInt();
  const float parallaxX = s.ReadFloat(), parallaxY = s.ReadFloat();
  const int tiled = s.ReadByte();
  const int64_t left = Left(s);
  // The sides are tested before the product, which is taken in 64 bits, so a negative or huge size
  // never reaches the allocation.
  if (w < 0 || h < 0 || w > MAX_LAYER_SIDE || h > MAX_LAYER_SIDE || int64_t{w} * h > MAX_LAYER_TILES)
    throw TStreamReadException("layer size " + std::to_string(w) + " x " + std::to_string(h) + " out of range");
  const int64_t bytes = int64_t{w} * h * TILE_BYTES;
  if (left >= 0 && bytes > left)
    throw TStreamReadException("layer of " + std::to_string(w) + " x " + std::to_string(h) + " tiles past the end");
  std::vector<uint8_t> data(static_cast<size_t>(bytes));
  // Comes before Dispose, so a record that ends early throws while the layer still has its old
  // grid.
  s.ReadBytes(data.data(), bytes);

  // Fresh tiles: nothing of an earlier grid survives a load.
  Dispose();
  // Has to be set before Resize, which copies it into each tile's Layer.
  LayerIndex = index;
  ParallaxX = parallaxX;
  ParallaxY = parallaxY;
  IsTiled = tiled;
  Resize(w, h);
  const uint8_t* p = data.data();
  auto get32 = [&p] {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{*p++} << (8 * i);
    return v;
  };
  for (int x = 0; x < w; ++x) {
    for (int y = 0; y < h; ++y) {
      TMapTile& t = *TileData(x, y);
      t.Frame = static_cast<int32_t>(get32());
      const uint32_t alpha = get32();
      std::memcpy(&t.Alpha, &alpha, 4);
      t.Red = *p++;
      t.Green = *p++;
      t.Blue = *p++;
      t.CollisionFrame = static_cast<int32_t>(get32());
      t.CollisionMode = static_cast<int32_t>(get32());
      // A stored 255 is read as no collision, the same as -1.
      if (t.CollisionMode == 255) t.CollisionMode = -1;
      t.FlipHorizontal = *p++;
      t.FlipVertical = *p++;
    }
  }
  UpdatePathNodes();
  return 0;
}

// ---- Map file ----

int TMap::OnMapLoading() {
  // Load calls this after each layer and each loaded entity and ignores the result, so a request
  // to quit does not by itself break off the loop.
  if (Services().Content->PollSystem()) RequestAppTerminate();
  Services().Network->UpdateSockets();
  return 0;
}

// Builds the whole file in memory through the stream overload, and SaveBank is reached only if
// that succeeded. An error from either step ends up in *error.
int TMap::Save(std::string_view location, std::string* error) {
  auto bank = std::make_shared<TBank>();
  TBankStream out(bank);
  if (!Save(out, error)) return 0;
  try {
    SaveBank(*bank, location);
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return 0;
  }
  return 1;
}

// The order is magic, version, layer count, property count, properties, entity count, layers,
// entities. Load reads in exactly this order, so the two change together. A failure part-way
// leaves a partial file in the stream.
int TMap::Save(TStream& s, std::string* error) {
  try {
    // Entities with a parent get no entry of their own and are not part of the entity count.
    std::vector<EntityRef> roots;
    for (const EntityRef& e : EntityList.Items())
      if (!e->Parent) roots.push_back(e);
    // A field takes part by having a "name" in its metadata, so giving one to a field in the TMap
    // registration adds it to the file.
    std::vector<const TField*> properties;
    for (const TField* f : GetType().Fields())
      if (!f->MetaData("name").empty()) properties.push_back(f);

    // The map takes on the current version too, even if it was set to an older one.
    MapVersion = CurrentMapFormatVersion;
    s.WriteString(MAGIC);
    s.WriteInt(MapVersion);
    s.WriteInt(static_cast<int32_t>(Layers.size()));
    s.WriteInt(static_cast<int32_t>(properties.size()));
    for (const TField* f : properties) {
      const std::string& mode = f->MetaData("mode");
      WriteMapText(s, f->Name());
      WriteMapText(s, mode);
      // Lower case is used just to choose the encoding; the mode is written as registered. A mode
      // outside these branches gets no value, which is how Load reads it back.
      const std::string m = ToLower(mode);
      if (m == "image") {
        auto image = ObjectCast<TImage>(f->Type() == FieldType::Object ? f->GetObject(*this) : nullptr);
        WriteMapText(s, image ? image->URL : "");
      } else if (m == "file" || m == "string") {
        WriteMapText(s, f->GetText(*this));
      } else if (m == "float") {
        s.WriteFloat(static_cast<float>(f->GetDouble(*this)));
      } else if (m == "int" || m == "combo") {
        s.WriteInt(static_cast<int32_t>(f->GetLong(*this)));
      }
    }
    s.WriteInt(static_cast<int32_t>(roots.size()));
    // An empty slot is written as an empty grid, so that the stored count
    // matches the entries and entities keep their layer numbers.
    for (size_t i = 0; i < Layers.size(); ++i) {
      WriteMapText(s, TMapLayer::StaticType().Name());
      WriteLayerRecord(s, Layers[i].get(), static_cast<int32_t>(i));
    }
    for (const EntityRef& e : roots) {
      WriteMapText(s, e->GetType().Name());
      // Each entity is saved to a buffer of its own first, because its size stands before its
      // data. That size lets Load step over a class it does not know.
      auto record = std::make_shared<TBank>();
      TBankStream rs(record);
      e->Save(rs);
      s.WriteInt(static_cast<int32_t>(record->Size()));
      s.WriteBytes(record->Buf(), record->Size());
    }
    s.Flush();
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return 0;
  }
  return 1;
}

int TMap::Load(std::string_view location, std::string* error) {
  StreamRef s = OpenStream(location, true, false);
  if (!s) {
    if (error) *error = "cannot open " + std::string(location);
    return 0;
  }
  const int ok = Load(*s, error);
  s->Close();
  return ok;
}

int TMap::Load(TStream& s, std::string* error) {
  char magic[5] = {};
  // Letter case does not matter here. Nothing has been changed yet, so a wrong start returns
  // without any undo.
  if (s.Read(magic, 5) != 5 || !EqualsNoCase(std::string_view(magic, 5), MAGIC)) {
    if (error) *error = "not a map file";
    return 0;
  }

  // Notes which entities exist already, so that the undo can tell them from those this load makes.
  std::unordered_set<const TEntity*> before;
  for (const EntityRef& e : EntityList.Items()) before.insert(e.get());
  std::vector<TPropertyRecord> properties;
  std::vector<MapLayerRef> layers;
  LoadingVersionGuard versionGuard;
  try {
    const int32_t version = s.ReadInt();
    if (version < OLDEST_VERSION || version > CurrentMapFormatVersion)
      throw TStreamReadException("map format version " + std::to_string(version) + " is not one this program reads");
    // Set before any layer or entity is read, so that their Load code runs with the file's version
    // in place.
    LoadingMapVersion = version;
    const int32_t layerCount = s.ReadInt();
    if (layerCount < 0 || layerCount > MAX_LAYERS)
      throw TStreamReadException("layer count " + std::to_string(layerCount) + " out of range");

    const int32_t propertyCount = ReadCount(s, "property", MAX_PROPERTIES, MIN_PROPERTY);
    for (int32_t i = 0; i < propertyCount; ++i) {
      TPropertyRecord p;
      p.name = ReadMapText(s);
      p.mode = ToLower(ReadMapText(s));
      // The mode alone decides how many bytes follow, whatever the field's type is now; an unknown
      // mode takes none, and reading goes on with the next property.
      if (p.mode == "image" || p.mode == "file" || p.mode == "string") p.value = ReadMapText(s);
      else if (p.mode == "float") p.value = s.ReadFloat();
      else if (p.mode == "int" || p.mode == "combo") p.value = s.ReadInt();
      properties.push_back(std::move(p));
    }

    const int32_t entityCount = s.ReadInt();
    const int64_t left = Left(s);
    // This check waits until here because the properties lie between the layer count and the
    // layers. Three layers and ten entities need at least 3 * 25 + 10 * 8 = 155 bytes.
    if (left >= 0 && layerCount * MIN_LAYER_ENTRY > left)
      throw TStreamReadException("layer count " + std::to_string(layerCount) + " out of range");
    if (entityCount < 0 || entityCount > MAX_ENTITIES ||
        (left >= 0 && layerCount * MIN_LAYER_ENTRY + entityCount * MIN_ENTITY_ENTRY > left))
      throw TStreamReadException("entity count " + std::to_string(entityCount) + " out of range");

    layers.resize(layerCount);
    for (int32_t i = 0; i < layerCount; ++i) {
      const std::string className = ReadMapText(s);
      // The name is compared with one class and never used to create an object, so a file cannot
      // choose what is made for a layer.
      if (TTypeId::ForName(className) != &TMapLayer::StaticType())
        throw TStreamReadException("layer entry of class '" + className + "'");
      auto layer = NewObject<TMapLayer>();
      layer->Load(s);
      const int32_t index = layer->LayerIndex;
      if (index < 0 || index >= layerCount)
        throw TStreamReadException("layer index " + std::to_string(index) + " out of range");
      // With as many entries as slots, indices in range and none repeated, every slot is filled at
      // the end. A slot that was empty when saved comes back as a 0 x 0 layer.
      if (layers[index]) throw TStreamReadException("layer index " + std::to_string(index) + " given twice");
      layers[index] = std::move(layer);
      OnMapLoading();
    }

    for (int32_t i = 0; i < entityCount; ++i) {
      const std::string className = ReadMapText(s);
      const int32_t size = s.ReadInt();
      const int64_t rest = Left(s);
      if (size < 0 || (rest >= 0 && size > rest))
        throw TStreamReadException("entity record of " + std::to_string(size) + " bytes out of range");
      // Measured after the name and size, so start + size is where the next entry begins, whether
      // this one is read or skipped.
      const int64_t start = s.Pos();
      const TTypeId* type = TTypeId::ForName(className);
      if (!type) {
        Log("Could not find type '" + className + "', skipping entity. Possibly out of date map?", 3);
        SkipTo(s, start + size);
        continue;
      }
      EntityRef entity = CreateEntityByName(className);
      if (!entity) {
        Log("Type '" + className + "' is not an entity class, skipping entity.", 2);
        SkipTo(s, start + size);
        continue;
      }
      entity->Load(s);
      const int64_t used = s.Pos() - start;
      // The stored size wins over what the entity read. If it used 100 bytes of a 120-byte record,
      // reading continues 120 bytes after the start; if it read too far, the position moves back.
      if (used != size) {
        Log("Entity of type '" + className + "' read " + std::to_string(used) + " bytes of its " +
                std::to_string(size) + "-byte record.",
            2);
        SkipTo(s, start + size);
      }
      OnMapLoading();
    }
  } catch (const std::exception& e) {
    // Undo: what this load made goes, the map keeps what it had.
    for (const EntityRef& made : EntityList.Items())
      if (!before.count(made.get())) made->Dispose();
    // Slots not reached yet are null. A layer that failed before getting its slot is freed by its
    // own reference.
    for (auto& layer : layers)
      if (layer) layer->Dispose();
    if (error) *error = e.what();
    return 0;
  }

  // Waits until the layers and entities have been read, so an error there leaves the map's fields
  // untouched.
  for (const TPropertyRecord& p : properties) {
    if (!std::holds_alternative<std::monostate>(p.value)) ApplyProperty(*this, p);
  }
  static const char* const modeLocations[] = {"pak::Bin\\config\\game modes\\Wave.mc",
                                              "pak::Bin\\config\\game modes\\Objective.mc"};
  // The number serves as the index into modeLocations and wins over any GameModeName the file
  // stored.
  if (GameMode == 0 || GameMode == 1) GameModeName = modeLocations[GameMode];
  // The short names, in any letter case, become full script locations, so the default "Wave" does
  // too; other text stays as it is.
  const std::string modeName = ToLower(GameModeName);
  if (modeName == "wave") GameModeName = modeLocations[0];
  else if (modeName == "objective") GameModeName = modeLocations[1];

  // The old layers go only now that the new set is complete.
  for (auto& layer : Layers)
    if (layer) layer->Dispose();
  Layers = std::move(layers);
  // Needs the new layers in place and the entities loaded, since the zones are worked out from
  // markers and separating entities.
  CalculateAreas();
  MapVersion = CurrentMapFormatVersion;
  return 1;
}
