/*
 * Tests the binary map format from both sides: maps written by Save are read back and compared
 * byte by byte, and files built by hand with MapWriter feed Load what Save would not produce. A
 * file holds the magic, version, counts and properties first, then the layers, then one sized
 * record for each root entity. Entities are not handed to the map; saving and loading go through
 * the shared EntityList, so tests call ResetWorldState between a save and a load to tell loaded
 * entities from old ones. The global LoadingMapVersion tells an entity's Load which fields its
 * record has.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "core/Log.h"
#include "core/Services.h"
#include "platform/Stream.h"
#include "world/Entity.h"
#include "world/EntityList.h"
#include "world/Map.h"
#include "world/MapFunctions.h"
#include "world/MapRecord.h"
#include "WorldFixture.h"

// A prop whose record grew over the versions: Glow since version 3.
class TMapFileProp : public TEntity {
  RF_CLASS(TMapFileProp, TEntity)
 public:
  int32_t Kind = 0;
  // An older record leaves this default in place, which is how the tests recognise a field that
  // was not read.
  float Glow = 0.5f;
  // The class's own fields come before the base record, and Load has to read them in the same
  // order. There are no field tags to recover by.
  int Save(TStream& s) override {
    s.WriteInt(Kind);
    s.WriteFloat(Glow);
    return TEntity::Save(s);
  }
  int Load(TStream& s) override {
    Kind = s.ReadInt();
    // Reading Glow from an older record would take four bytes of the base record and shift
    // everything after them.
    if (LoadingMapVersion >= 3) Glow = s.ReadFloat();
    return TEntity::Load(s);
  }
};
// The body is empty because no fields or methods need reflecting; registration is what lets the
// loader find the class by the name stored in the file.
RF_REGISTER(TMapFileProp) {}

namespace {

// Shared by the tests and set back to 0 in SetUp. Images that a test makes through CountingLoader
// itself are counted too.
int imageLoads = 0;
ImageRef CountingLoader(std::string_view location) {
  ++imageLoads;
  auto image = MakeImage(16, 16);
  // The location has to be kept on the image, since the map file stores a tileset by its location
  // and not by its pixels.
  image->URL = location;
  return image;
}

class MapFileTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    imageLoads = 0;
    SetMapImageLoader(&CountingLoader);
    // mkdtemp replaces the XXXXXX in the buffer it is given, so the path must be a writable string
    // and is copied to dir only after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "rfmapfile.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    // The loader is global, so it is taken out again before the next test runs.
    SetMapImageLoader(nullptr);
    std::filesystem::remove_all(dir);
    WorldTest::TearDown();
  }

  // A small map of every kind of record: two layers, a prop with a child,
  // a plain entity.
  MapRef MakeMap() {
    auto map = NewObject<TMap>();
    map->Name = "Depot";
    map->Width = 12;
    map->Height = 9;
    map->NightTime = 1;
    map->GameModeName = "pak::Bin\\config\\game modes\\Wave.mc";
    map->BackgroundParallaxX = 0.25f;
    map->Tileset = CountingLoader("pak::Bin\\Graphics\\Tilesets\\Depot.ini");
    for (int i = 0; i < 2; ++i) {
      auto layer = NewObject<TMapLayer>();
      map->AddLayer(layer);
      // Layer 0 is 12 x 9 and layer 1 is 9 x 9. Different widths make a mix-up of the two layers
      // visible.
      layer->Resize(12 - i * 3, 9);
      layer->ParallaxY = 0.5f + i;
      for (int x = 0; x < layer->Width; ++x) {
        for (int y = 0; y < layer->Height; ++y) {
          auto& t = *layer->TileData(x, y);
          // The values differ from tile to tile so that a swapped or shifted field shows up: tile
          // (4, 3) has frame 403. The collision values run from -1 to 1 and from -1 to 2, red
          // reaches 11 * 20 = 220 and still fits a byte, and the alphas are multiples of 0.25,
          // which a float holds exactly.
          t.Frame = x * 100 + y;
          t.CollisionFrame = (x + y) % 3 - 1;
          t.CollisionMode = (x * y) % 4 - 1;
          t.Red = static_cast<uint8_t>(x * 20);
          t.FlipVertical = y & 1;
          t.Alpha = 0.25f * (y % 4);
        }
      }
    }
    // The entities below are not attached to the map. They stay in EntityList after these local
    // references are gone, and Save finds them there.
    auto prop = NewObject<TMapFileProp>();
    prop->Kind = 7;
    prop->Glow = 2.0f;
    prop->Name = "crate";
    prop->X = 40;
    prop->LayerIndex = 1;
    auto child = NewObject<TEntity>();
    child->Name = "lid";
    child->Parent = prop;
    // Boxes as loading in the game leaves them, so that a load changes nothing.
    for (TEntity* e : {static_cast<TEntity*>(prop.get()), child.get()}) {
      e->BoundingBoxWidth = e->CollisionBoxWidth = 16;
      e->BoundingBoxHeight = e->CollisionBoxHeight = 12;
    }
    auto plain = NewObject<TEntity>();
    plain->Name = "post";
    plain->BoundingBoxWidth = 8;
    plain->BoundingBoxHeight = 8;
    plain->CollisionBoxWidth = 8;
    plain->CollisionBoxHeight = 8;
    return map;
  }

  // Expects the save to succeed, and returns the bank even if it did not, so the message with the
  // map's error is the one to read first.
  static BankRef SaveToBank(TMap& map) {
    auto bank = std::make_shared<TBank>();
    TBankStream out(bank);
    std::string error;
    EXPECT_EQ(map.Save(out, &error), 1) << error;
    return bank;
  }

  // Gives the reader its own bank, positioned at the start, so that one set of bytes can be loaded
  // repeatedly. The result is returned unchecked because many tests want a 0.
  static int LoadFromBank(TMap& map, const TBank& bytes, std::string* error = nullptr) {
    TBankStream in(std::make_shared<TBank>(bytes.Data()));
    return map.Load(in, error);
  }

  std::string dir;
};

TEST_F(MapFileTest, LayoutOfHeaderLayersAndEntities) {
  auto map = NewObject<TMap>();
  // Saving writes the current version whatever the map held before: 2 becomes 4 both in the file
  // and in the map.
  map->MapVersion = 2;
  auto empty = SaveToBank(*map);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(empty->Buf()), 5), "RFMAP");
  // The magic takes 5 bytes without a length, so the version sits at 5, the layer count at 9, the
  // property count at 13 and the first property at 17.
  EXPECT_EQ(empty->PeekInt(5), 4);
  EXPECT_EQ(map->MapVersion, 4);
  EXPECT_EQ(empty->PeekInt(9), 0);
  EXPECT_EQ(empty->PeekInt(13), 27);
  // The first property is "Name", mode "string", value empty.
  EXPECT_EQ(empty->PeekInt(17), 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(empty->Buf()) + 21, 4), "Name");
  EXPECT_EQ(empty->PeekInt(empty->Size() - 4), 0);  // root-entity count

  // A 16 x 14 layer: class name, 21 header bytes, 224 tiles of 21 bytes.
  map->AddLayer(NewObject<TMapLayer>());
  auto withLayer = SaveToBank(*map);
  // A text is a four-byte length and its characters, here 4 + 9 for "TMapLayer". The layer header
  // is three ints, two floats and a byte, 12 + 8 + 1 = 21. A tile is also 21 bytes: frame 4, alpha
  // 4, colour 3, two collision ints 8 and two flip bytes.
  EXPECT_EQ(withLayer->Size(), empty->Size() + (4 + 9) + 21 + 224 * 21);
  // The entity count is stored ahead of the layers, so the first layer begins exactly where the
  // empty file ended.
  const size_t tiles = empty->Size() + 13 + 21;
  EXPECT_EQ(withLayer->PeekInt(tiles), -1);                   // Frame
  EXPECT_FLOAT_EQ(withLayer->PeekFloat(tiles + 4), 1.0f);     // Alpha
  EXPECT_EQ(withLayer->PeekInt(tiles + 11), -1);              // CollisionFrame

  // Only root entities have entries; the child sits in its parent's record.
  auto parent = NewObject<TEntity>();
  auto child = NewObject<TEntity>();
  child->Parent = parent;
  auto withEntity = SaveToBank(*map);
  // The count is still at the same offset as in the empty file, and it is 1 although two entities
  // exist.
  EXPECT_EQ(withEntity->PeekInt(empty->Size() - 4), 1);
  TBankStream record;
  parent->Save(record);
  // An entry is the class name, 4 + 7 bytes, a four-byte record size and the record. Saving the
  // parent on its own gives the length to expect, child included.
  EXPECT_EQ(withEntity->Size(), withLayer->Size() + (4 + 7) + 4 + record.Size());
}

TEST_F(MapFileTest, RoundTripIsByteIdenticalAndRebuildsTheMap) {
  auto map = MakeMap();
  auto first = SaveToBank(*map);
  // Clears the saved entities, so that the three found later can only come from the file.
  ResetWorldState();

  auto loaded = NewObject<TMap>();
  std::string error;
  ASSERT_EQ(LoadFromBank(*loaded, *first, &error), 1) << error;
  EXPECT_EQ(LoadingMapVersion, 4);
  EXPECT_EQ(loaded->Name, "Depot");
  EXPECT_EQ(loaded->NightTime, 1);
  EXPECT_FLOAT_EQ(loaded->BackgroundParallaxX, 0.25f);
  ASSERT_TRUE(loaded->Tileset);
  EXPECT_EQ(loaded->Tileset->URL, "pak::Bin\\Graphics\\Tilesets\\Depot.ini");
  ASSERT_EQ(loaded->Layers.size(), 2u);
  auto layer = loaded->Layers[1];
  EXPECT_EQ(layer->LayerIndex, 1);
  EXPECT_EQ(layer->Width, 9);
  EXPECT_FLOAT_EQ(layer->ParallaxY, 1.5f);
  auto tile = layer->TileAt(4, 3);
  EXPECT_EQ(tile->Frame, 403);
  EXPECT_EQ(tile->Layer, 1);
  EXPECT_EQ(tile->X, 4);
  // Links are not part of the 21 tile bytes; the loader has to build them again. Tile (4, 3) is an
  // inner cell and so has 8.
  EXPECT_EQ(tile->NeighbourCount(), 8);
  EXPECT_EQ(tile->Neighbour(1, 0), layer->TileAt(5, 3));

  auto items = EntityList.Items();
  // A child follows its parent in the list, ahead of the next root entity.
  ASSERT_EQ(items.size(), 3u);
  auto prop = ObjectCast<TMapFileProp>(items[0]);
  ASSERT_TRUE(prop);
  EXPECT_EQ(prop->Kind, 7);
  EXPECT_FLOAT_EQ(prop->Glow, 2.0f);
  EXPECT_EQ(items[1]->Name, "lid");
  EXPECT_EQ(items[1]->Parent, prop);
  EXPECT_EQ(items[2]->Name, "post");

  // Saving the loaded map again catches any stored value that the checks above do not name.
  auto second = SaveToBank(*loaded);
  EXPECT_EQ(first->Data(), second->Data());

  // Through a file: the same bytes, and no temporary file is left behind.
  const std::string path = dir + "/depot.map";
  ASSERT_EQ(loaded->Save(path, &error), 1) << error;
  EXPECT_EQ(LoadBank(path)->Data(), first->Data());
  // One directory entry means that depot.map is alone in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

// Builds a file by hand for the cases the writer never makes.
class MapWriter {
 public:
  // WriteString adds no length, unlike WriteMapText, so a five-letter magic and the version leave
  // the stream at offset 9, where Header goes on.
  explicit MapWriter(int32_t version = 4, const char* magic = "RFMAP") {
    s.WriteString(magic);
    s.WriteInt(version);
  }
  TBankStream s;
  // Counts are written as given and not compared with what follows, so a test can make them lie.
  // For a valid file, propertyCount must match what the callback writes, and the calls must come
  // in the order Header, layers, entities.
  void Header(int32_t layers, std::function<void(TStream&)> properties = {}, int32_t propertyCount = 0,
              int32_t entities = 0) {
    s.WriteInt(layers);
    s.WriteInt(propertyCount);
    if (properties) properties(s);
    s.WriteInt(entities);
  }
  // Tiles are written column by column. A tile callback replaces the whole default tile, so it has
  // to write all 21 bytes itself.
  void Layer(int32_t index, int w, int h, std::function<void(TStream&, int, int)> tile = {}) {
    WriteMapText(s, "TMapLayer");
    s.WriteInt(index);
    s.WriteInt(w);
    s.WriteInt(h);
    s.WriteFloat(1);
    s.WriteFloat(1);
    s.WriteByte(0);
    for (int x = 0; x < w; ++x)
      for (int y = 0; y < h; ++y) {
        if (tile) {
          tile(s, x, y);
          continue;
        }
        s.WriteInt(x);
        s.WriteFloat(1);
        s.WriteByte(255), s.WriteByte(255), s.WriteByte(255);
        s.WriteInt(-1);
        s.WriteInt(-1);
        s.WriteByte(0), s.WriteByte(0);
      }
  }
  // The record goes to a stream of its own first because its size stands before it. sizeDelta
  // falsifies only the stored size; the bytes stay complete.
  void Entity(const std::string& cls, std::function<void(TStream&)> record, int32_t sizeDelta = 0) {
    WriteMapText(s, cls);
    TBankStream r;
    record(r);
    s.WriteInt(static_cast<int32_t>(r.Size()) + sizeDelta);
    s.WriteBytes(r.Bank()->Buf(), r.Size());
  }
  const TBank& Bytes() { return *s.Bank(); }
};

// The entity has no children, so its record ends in a four-byte child count of 0. Several tests
// below cut off or reuse exactly those bytes.
void PlainRecord(TStream& s, const char* name) {
  TEntity e;
  e.Name = name;
  e.Save(s);
}

TEST_F(MapFileTest, EdgeCasesOfTheFormat) {
  // Lower-case magic, a version-2 file, collision modes 255, -2 and 256.
  MapWriter w(2, "rfmap");
  w.Header(1, [](TStream& s) {
    WriteMapText(s, "Width");
    // Mode names are matched without regard to case, so "INT" is read like "int".
    WriteMapText(s, "INT");
    s.WriteInt(40);
    // The numeric mode of an older file ends up as a path in GameModeName: 1 becomes the Objective
    // mode.
    WriteMapText(s, "GameMode");
    WriteMapText(s, "int");
    s.WriteInt(1);
    // The reader must still consume the value of an unknown field, or the next property would
    // start in the wrong place.
    WriteMapText(s, "NoSuchField");
    WriteMapText(s, "string");
    WriteMapText(s, "dropped");
    WriteMapText(s, "Author");
    // Author keeps its default. If the reader took a value here, it would swallow the entity count
    // that comes next.
    WriteMapText(s, "label");  // a mode without a value
  }, 4, 1);
  w.Layer(0, 3, 1, [](TStream& s, int x, int) {
    s.WriteInt(0);
    s.WriteFloat(1);
    s.WriteByte(1), s.WriteByte(2), s.WriteByte(3);
    s.WriteInt(5);
    // Only 255 stands for -1. The field is a full int, so -2 and 256 come through unchanged;
    // cutting it down to a byte would give 254 and 0.
    s.WriteInt(x == 0 ? 255 : x == 1 ? -2 : 256);
    s.WriteByte(1), s.WriteByte(0);
  });
  w.Entity("TMapFileProp", [](TStream& s) {
    s.WriteInt(3);  // Kind; a version-2 record has no Glow
    PlainRecord(s, "old");
  });
  auto map = NewObject<TMap>();
  std::string error;
  ASSERT_EQ(LoadFromBank(*map, w.Bytes(), &error), 1) << error;
  EXPECT_EQ(map->Width, 40);
  EXPECT_EQ(map->Layers[0]->Width, 3);  // the property resizes nothing
  EXPECT_EQ(map->Author, "Anonymous");
  EXPECT_EQ(map->GameModeName, "pak::Bin\\config\\game modes\\Objective.mc");
  EXPECT_EQ(map->Layers[0]->TileAt(0, 0)->CollisionMode, -1);
  EXPECT_EQ(map->Layers[0]->TileAt(1, 0)->CollisionMode, -2);
  EXPECT_EQ(map->Layers[0]->TileAt(2, 0)->CollisionMode, 256);
  EXPECT_EQ(map->Layers[0]->TileAt(2, 0)->Blue, 3);
  auto prop = ObjectCast<TMapFileProp>(EntityList.Items().at(0));
  ASSERT_TRUE(prop);
  EXPECT_EQ(prop->Kind, 3);
  EXPECT_FLOAT_EQ(prop->Glow, 0.5f);
  EXPECT_EQ(prop->Name, "old");
  // Loading brings the map up to the current version, and LoadingMapVersion, which was 2 while the
  // prop was read, is back at 4.
  EXPECT_EQ(map->MapVersion, 4);
  EXPECT_EQ(LoadingMapVersion, 4);

  // Saved again it is a version-4 file with the newer field.
  auto again = SaveToBank(*map);
  EXPECT_EQ(again->PeekInt(5), 4);
  ResetWorldState();
  auto reread = NewObject<TMap>();
  ASSERT_EQ(LoadFromBank(*reread, *again, &error), 1) << error;
  EXPECT_FLOAT_EQ(ObjectCast<TMapFileProp>(EntityList.Items().at(0))->Glow, 0.5f);
  EXPECT_EQ(ObjectCast<TMapFileProp>(EntityList.Items().at(0))->Kind, 3);
}

TEST_F(MapFileTest, LegacyGameModeNamesAndTheHeldTileset) {
  struct Case {
    const char* stored;
    const char* expected;
  };
  // Short names are matched in any case and expanded to the full location, while a name that is
  // already a location is left alone.
  const Case cases[] = {
      {"wave", "pak::Bin\\config\\game modes\\Wave.mc"},
      {"OBJECTIVE", "pak::Bin\\config\\game modes\\Objective.mc"},
      {"pak::Bin\\Custom.mc", "pak::Bin\\Custom.mc"},
  };
  for (const auto& c : cases) {
    MapWriter w;
    w.Header(0, [&](TStream& s) {
      WriteMapText(s, "GameModeName");
      WriteMapText(s, "file");
      WriteMapText(s, c.stored);
      WriteMapText(s, "Tileset");
      WriteMapText(s, "image");
      WriteMapText(s, "PAK::bin\\tiles.ini");
    }, 2);
    auto map = NewObject<TMap>();
    map->Tileset = CountingLoader("pak::Bin\\Tiles.ini");
    const ImageRef held = map->Tileset;
    // Creating the held image above raised the counter, so it starts again from 0 to count only
    // what the load does.
    imageLoads = 0;
    ASSERT_EQ(LoadFromBank(*map, w.Bytes()), 1) << c.stored;
    EXPECT_EQ(map->GameModeName, c.expected);
    // The same location in another case keeps the image the map holds.
    EXPECT_EQ(map->Tileset, held);
    EXPECT_EQ(imageLoads, 0);
  }
}

// A long load keeps the window and the connection serviced: once after
// every layer and every loaded entity, not after a skipped one, and three
// times in the zone fill that ends the load.
TEST_F(MapFileTest, LoadingServicesTheWindowAndTheSockets) {
  // One object stands in for both services, so its two counters cover the same load.
  struct TCounting : TContentService, TNetworkService {
    int polls = 0, sockets = 0;
    int PollSystem() override { return ++polls, 0; }
    void UpdateSockets() override { ++sockets; }
  };
  auto counting = std::make_shared<TCounting>();
  // This shared_ptr form shares ownership with counting and points at its base part. The test's
  // own reference keeps the counters readable after the services are reset.
  Services().Content = std::shared_ptr<TContentService>(counting, counting.get());
  Services().Network = std::shared_ptr<TNetworkService>(counting, counting.get());
  MapWriter w;
  w.Header(2, {}, 0, 3);
  // The layers are written in reverse, 1 before 0, to show that the stored index decides the slot
  // and not the order in the file.
  w.Layer(1, 2, 2);
  w.Layer(0, 2, 2);
  w.Entity("TEntity", [](TStream& s) { PlainRecord(s, "a"); });
  w.Entity("TNoSuchThing", [](TStream& s) { s.WriteInt(0); });
  w.Entity("TEntity", [](TStream& s) { PlainRecord(s, "b"); });
  auto map = NewObject<TMap>();
  const int loaded = LoadFromBank(*map, w.Bytes());
  // Runs before the assertion, since a failed ASSERT leaves the test at once and would keep the
  // counting services installed.
  ResetServices();
  ASSERT_EQ(loaded, 1);
  // Two layers and two loaded entities make 4; the skipped entry adds nothing, and the zone fill
  // adds 3.
  EXPECT_EQ(counting->polls, 4 + 3);
  EXPECT_EQ(counting->sockets, 4 + 3);
  // Layers land in the slot their record names.
  EXPECT_EQ(map->Layers[0]->LayerIndex, 0);
  EXPECT_EQ(map->Layers[1]->LayerIndex, 1);
}

// A removed layer leaves an empty slot; it is written as an empty grid, so
// the count matches the entries and the later layers keep their numbers.
TEST_F(MapFileTest, AnEmptyLayerSlotKeepsTheLaterLayersInPlace) {
  auto map = NewObject<TMap>();
  MapLayerRef layers[3];
  for (auto& layer : layers) map->AddLayer(layer = NewObject<TMapLayer>());
  layers[2]->Resize(5, 4);
  map->RemoveLayer(layers[1]);
  auto bank = SaveToBank(*map);
  auto loaded = NewObject<TMap>();
  std::string error;
  ASSERT_EQ(LoadFromBank(*loaded, *bank, &error), 1) << error;
  ASSERT_EQ(loaded->Layers.size(), 3u);
  // The slot comes back as a layer of width 0 and not as an empty reference.
  EXPECT_EQ(loaded->Layers[1]->Width, 0);
  EXPECT_EQ(loaded->Layers[2]->LayerIndex, 2);
  EXPECT_EQ(loaded->Layers[2]->Width, 5);
}

class LoggedMapFileTest : public MapFileTest {
 protected:
  void SetUp() override {
    // The base set-up has to run first because it creates the folder for the log. Tear-down goes
    // the other way: the log is closed before the folder is removed.
    MapFileTest::SetUp();
    InitializeLog(dir + "/test.Log");
  }
  void TearDown() override {
    DeinitializeLog();
    MapFileTest::TearDown();
  }
  // Reads the file while the log is still open, so the tests rely on messages reaching the file as
  // they are logged.
  std::string LogText() {
    std::ifstream in(dir + "/test.Log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(LoggedMapFileTest, RecordsAreSkippedAndRealignedByTheirSize) {
  MapWriter w;
  // Five entries are written through Entity; the sixth is the one with an empty name that the
  // short record below gives rise to.
  w.Header(0, {}, 0, 6);
  w.Entity("TNoSuchThing", [](TStream& s) { s.WriteString("twelve bytes"); });
  // This class exists but is not an entity, so it is skipped with a message of its own, different
  // from the one for an unknown name.
  w.Entity("TMapLayer", [](TStream& s) { s.WriteString("not an entity"); });
  // A record longer than its class reads: the reader moves on by the size.
  w.Entity("TEntity", [](TStream& s) {
    PlainRecord(s, "padded");
    s.WriteInt(0x5A5A5A5A);
  });
  // A stored size four bytes short: the reader goes back, takes the
  // record's last four bytes (a child count of 0) as an empty class name
  // and skips that entry by the size that follows.
  w.Entity("TMapFileProp", [](TStream& s) {
    s.WriteInt(9);
    s.WriteFloat(1);
    PlainRecord(s, "short");
  }, -4);
  // The size of the empty-named entry. Skipping 0 bytes puts the reader exactly at the start of
  // the "last" entry.
  w.s.WriteInt(0);
  w.Entity("TEntity", [](TStream& s) { PlainRecord(s, "last"); });
  auto map = NewObject<TMap>();
  std::string error;
  ASSERT_EQ(LoadFromBank(*map, w.Bytes(), &error), 1) << error;
  auto items = EntityList.Items();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0]->Name, "padded");
  EXPECT_EQ(items[1]->Name, "short");
  EXPECT_EQ(items[2]->Name, "last");
  const std::string log = LogText();
  EXPECT_NE(log.find("Could not find type 'TNoSuchThing', skipping entity. Possibly out of date map?"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("'TMapLayer' is not an entity class"), std::string::npos) << log;
  EXPECT_NE(log.find("'TEntity' read"), std::string::npos) << log;
}

// What a hostile or damaged file must not do: crash, leave a half-loaded
// map, or leave entities behind.
TEST_F(MapFileTest, DamagedFilesFailAndLeaveTheMapAsItWas) {
  auto source = MakeMap();
  const BankRef good = SaveToBank(*source);
  ResetWorldState();
  LoadingMapVersion = 4;  // as after a load

  auto map = NewObject<TMap>();
  map->Name = "before";
  map->AddLayer(NewObject<TMapLayer>());
  const MapLayerRef layer = map->Layers[0];
  // An entity that was there before the loads. A failed load must remove what it created and leave
  // this one, so the expected count is 1 and not 0.
  auto standing = NewObject<TEntity>();
  // An ASSERT in here leaves only the lambda; the calling test goes on. It protects the Layers[0]
  // access that follows the size check.
  auto expectUntouched = [&](const std::string& what) {
    EXPECT_EQ(map->Name, "before") << what;
    ASSERT_EQ(map->Layers.size(), 1u) << what;
    EXPECT_EQ(map->Layers[0], layer) << what;
    EXPECT_EQ(layer->Width, 16) << what;
    EXPECT_EQ(EntityList.Count(), 1u) << what;
    EXPECT_EQ(LoadingMapVersion, 4) << what;
  };

  // Every truncation of a real file.
  for (int64_t n = 0; n < good->Size(); ++n) {
    TBank cut(std::vector<uint8_t>(good->Data().begin(), good->Data().begin() + n));
    std::string error;
    // Even a file short of its last byte has to be refused. Result and error text are checked for
    // each length, the whole map state at every 97th cut and once after the loop.
    ASSERT_EQ(LoadFromBank(*map, cut, &error), 0) << n;
    EXPECT_FALSE(error.empty());
    if (n % 97 == 0) expectUntouched("cut at " + std::to_string(n));
  }
  expectUntouched("after the cuts");

  struct Case {
    const char* what;
    std::function<void(MapWriter&)> write;
  };
  // A valid property placed ahead of the damage. If a load applied properties before it had read
  // the whole file, the map's name would change from "before" to "after".
  auto prop = [](TStream& s) { WriteMapText(s, "Name"); WriteMapText(s, "string"); WriteMapText(s, "after"); };
  const Case cases[] = {
      {"bad magic", [](MapWriter& w) { w.s.Seek(0); w.s.WriteString("RFMAQ"); }},
      {"version 5", [](MapWriter& w) { w.s.Seek(5); w.s.WriteInt(5); w.s.Seek(9); w.Header(0); }},
      {"version 0", [](MapWriter& w) { w.s.Seek(5); w.s.WriteInt(0); w.s.Seek(9); w.Header(0); }},
      {"negative layer count", [](MapWriter& w) { w.Header(-1); }},
      {"huge layer count", [](MapWriter& w) { w.Header(1000000); }},
      {"layers past the end", [](MapWriter& w) { w.Header(50); }},
      {"huge property count", [](MapWriter& w) { w.Header(0, {}, 0x7fffffff); }},
      {"huge entity count", [](MapWriter& w) { w.Header(0, {}, 0, 0x10000000); }},
      {"negative entity count", [](MapWriter& w) { w.Header(0, {}, 0, -3); }},
      {"text count past the end", [&](MapWriter& w) {
         w.Header(0, [](TStream& s) { s.WriteInt(1 << 30); }, 1);
       }},
      {"layer of another class", [&](MapWriter& w) {
         w.Header(1, prop, 1);
         WriteMapText(w.s, "TMap");
       }},
      {"layer index out of range", [&](MapWriter& w) {
         w.Header(1, prop, 1);
         // With one layer announced, 0 is the only valid index.
         w.Layer(1, 2, 2);
       }},
      {"negative layer index", [&](MapWriter& w) {
         w.Header(1, prop, 1);
         w.Layer(-1, 2, 2);
       }},
      {"layer index twice", [&](MapWriter& w) {
         w.Header(2, prop, 1);
         w.Layer(0, 2, 2);
         w.Layer(0, 2, 2);
       }},
      {"layer larger than the file", [&](MapWriter& w) {
         w.Header(1, prop, 1);
         w.Layer(0, 0, 0);
         // An empty layer ends the file with its 21 header bytes. Going back 17 passes the
         // four-byte index and lands on the width, with the height right behind it. No tiles
         // follow, so the file claims far more than it holds.
         w.s.Seek(w.s.Size() - 17);
         w.s.WriteInt(100000);
         w.s.WriteInt(100000);
         w.s.Seek(w.s.Size());
       }},
      {"negative layer width", [&](MapWriter& w) {
         w.Header(1, prop, 1);
         w.Layer(0, 0, 0);
         w.s.Seek(w.s.Size() - 17);
         w.s.WriteInt(-4);
         w.s.Seek(w.s.Size());
       }},
      {"negative entity size", [&](MapWriter& w) {
         w.Header(0, prop, 1, 1);
         w.Entity("TEntity", [](TStream& s) { PlainRecord(s, "x"); }, -1000);
       }},
      {"entity size past the end", [&](MapWriter& w) {
         w.Header(0, prop, 1, 1);
         // An unknown class is normally skipped by its size. Here the stored size is 1004 for 4
         // bytes of record, so the skip itself has to be checked against the end.
         w.Entity("TNoSuchThing", [](TStream& s) { s.WriteInt(1); }, 1000);
       }},
      {"unknown child class", [&](MapWriter& w) {
         w.Header(0, prop, 1, 2);
         // The first entity loads without trouble and must be taken back when the second one
         // fails.
         w.Entity("TEntity", [](TStream& s) { PlainRecord(s, "fine"); });
         w.Entity("TEntity", [](TStream& s) {
           TBankStream r;
           PlainRecord(r, "bad");
           // Drops the child count of 0 and writes 1 in its place, followed by a child whose class
           // exists but is not an entity.
           s.WriteBytes(r.Bank()->Buf(), r.Size() - 4);
           s.WriteInt(1);
           WriteMapText(s, "TMap");
         });
       }},
      {"children nested without end", [&](MapWriter& w) {
         w.Header(0, prop, 1, 1);
         w.Entity("TEntity", [](TStream& s) {
           TBankStream r;
           PlainRecord(r, "deep");
           const auto& b = r.Bank()->Data();
           // Each round writes a record without its child count, then a count of 1 and the name of
           // the next child's class, so the following round becomes its child, 200 levels deep.
           // The last name has no record behind it.
           for (int i = 0; i < 200; ++i) {
             s.WriteBytes(b.data(), static_cast<int64_t>(b.size()) - 4);
             s.WriteInt(1);
             WriteMapText(s, "TEntity");
           }
         });
       }},
  };
  for (const auto& c : cases) {
    MapWriter w;
    c.write(w);
    std::string error;
    EXPECT_EQ(LoadFromBank(*map, w.Bytes(), &error), 0) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    expectUntouched(c.what);
  }

  // Bytes of the real file flipped one at a time in its counts and sizes.
  for (int64_t at : {int64_t{9}, int64_t{13}, good->Size() - 40, int64_t{200}}) {
    for (int32_t value : {-1, 0x7fffffff, 0x40000000, 3}) {
      TBank bad(good->Data());
      // Replaces the four bytes at this offset, so a single field or parts of two neighbouring
      // ones may change.
      bad.PokeInt(static_cast<size_t>(at), value);
      const size_t before = EntityList.Count();
      // Either outcome is allowed here. What counts is the number of entities: a failed load has
      // to restore it by itself, and after a successful one the test removes the newcomers.
      if (LoadFromBank(*map, bad) == 1) {
        // A change that still makes sense loads; put the test map back.
        for (const EntityRef& e : EntityList.Items())
          if (e != standing) e->Dispose();
        map->Name = "before";
        // Puts the original layer back in place of the loaded ones, so the next round starts from
        // the same map.
        map->Layers = {layer};
      }
      EXPECT_EQ(EntityList.Count(), before);
    }
  }
}

TEST_F(MapFileTest, LocationsThatCannotBeUsed) {
  auto map = NewObject<TMap>();
  std::string error;
  EXPECT_EQ(map->Load(dir + "/missing.map", &error), 0);
  EXPECT_FALSE(error.empty());

  // A read-only file loads: maps are opened for reading only.
  auto source = MakeMap();
  const std::string path = dir + "/ro.map";
  ASSERT_EQ(source->Save(path, &error), 1) << error;
  ResetWorldState();
  std::filesystem::permissions(path, std::filesystem::perms::owner_read);
  EXPECT_EQ(map->Load(path, &error), 1) << error;

  // A failed save leaves the old file whole.
  const auto old = LoadBank(path)->Data();
  std::filesystem::permissions(dir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // Permissions do not bind a privileged user, so the failing save is expected only where the
  // folder really refuses writing.
  if (::access(dir.c_str(), W_OK) != 0) {  // root may write anyway
    EXPECT_EQ(map->Save(path, &error), 0);
    EXPECT_FALSE(error.empty());
  }
  // Write permission has to return before tear-down, which could not delete the files otherwise.
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
  EXPECT_EQ(LoadBank(path)->Data(), old);
  // A save does not create missing folders; it fails.
  EXPECT_EQ(map->Save(dir + "/no/such/folder/x.map", &error), 0);
}

// The world's flat functions over a location: the map's own Save and Load.
TEST_F(MapFileTest, FlatSaveLoadAndRenderForwardToTheMap) {
  auto source = MakeMap();
  const std::string path = dir + "/flat.map";
  EXPECT_EQ(SaveMap(*source, path), 1);
  ResetWorldState();
  auto map = NewObject<TMap>();
  EXPECT_EQ(LoadMap(*map, path), 1);
  EXPECT_EQ(map->Name, "Depot");
  ASSERT_EQ(map->Layers.size(), 2u);
  EXPECT_EQ(map->Layers[1]->Width, 9);
  // The prop came back under its name, so LoadMap restores the entities as well as the layers.
  EXPECT_EQ(TEntity::EntityByName("crate") != nullptr, true);

  EXPECT_EQ(LoadMap(*map, dir + "/missing.map"), 0);
  EXPECT_EQ(map->Name, "Depot") << "a failed load keeps the map";
  EXPECT_EQ(SaveMap(*map, dir + "/no/such/folder/x.map"), 0);
  // The fixture provides no graphics, and the call reports this with 0.
  EXPECT_EQ(RenderMap(*map), 0) << "without graphics nothing is drawn";
}

}  // namespace
