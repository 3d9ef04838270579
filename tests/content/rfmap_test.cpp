// rfmap started as a real process on real files, and the hub map the build
// made with it.
#include <gtest/gtest.h>

#include "RfmapRun.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Process.h"
#include "platform/Stream.h"
#include "platform/TempDir.h"
#include "world/Entity.h"
#include "world/EntityList.h"
#include "world/Map.h"
#include "world/WorldHost.h"

namespace fs = std::filesystem;

namespace {

// Runs the rfmap executable on real files and compares exit codes, printed text and written bytes,
// then loads maps in this process to check what those bytes mean. The two fixtures divide the
// work: one has a temporary folder for sources and results, the other holds the built hub as bytes
// and cuts it short. Loading a map fills the global EntityList and goes through a global image
// loader, so both fixtures reset that state around each test. The hub and rain maps must already
// have been built before these tests start.
const std::string HUB = std::string(ROTFALL_BINARY_DIR) + "/content/Bin/Maps/hub.map";

TRun Rfmap(const std::vector<std::string>& args) { return RunRfmap(args); }

class RfmapTool : public TempDirTest {
 protected:
  // The base SetUp comes first because Path and Put need its temporary folder.
  void SetUp() override {
    TempDirTest::SetUp();
    ASSERT_TRUE(fs::is_regular_file(RFMAP)) << RFMAP;
    ResetWorldState();
  }
  // Entities loaded by a test stay in the global list, so they are cleared here before the next
  // test counts its own.
  void TearDown() override {
    ResetWorldState();
    ResetWorldHost();
    TempDirTest::TearDown();
  }
  std::string Path(const std::string& rel) { return root + "/" + rel; }
};

TEST_F(RfmapTool, HubInfoAndRoundTrip) {
  ASSERT_TRUE(fs::is_regular_file(HUB)) << "the content step has not built " << HUB;
  TRun info = Rfmap({"info", HUB});
  EXPECT_EQ(info.code, 0) << info.output;
  EXPECT_NE(info.output.find("Properties: 27\n"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("  Name (string) = The Hub\n"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("Layers: 2\n  0: 40 x 30 tiles"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("  1: 40 x 30 tiles"), std::string::npos) << info.output;

  // The hub's decals name pictures, which only the game's data gives (a
  // decal whose picture cannot be loaded keeps no location); the rain yard
  // names none and is rewritten without the data.
  const std::string game = std::string(ROTFALL_BINARY_DIR) + "/game";
  TRun trip = Rfmap({"-C", game, "roundtrip", HUB, Path("hub.map")});
  EXPECT_EQ(trip.code, 0) << trip.output;
  const BankRef hub = LoadBank(HUB);
  // Compared inside EXPECT_TRUE so that a mismatch prints the short message and not two binary
  // files.
  EXPECT_TRUE(Get("hub.map") == std::string(hub->Data().begin(), hub->Data().end())) << "the hub changed on a round trip";
  const std::string rainFile = fs::path(HUB).replace_filename("rain.map").string();
  TRun rainTrip = Rfmap({"roundtrip", rainFile, Path("rain.map")});
  EXPECT_EQ(rainTrip.code, 0) << rainTrip.output;
  const BankRef rain = LoadBank(rainFile);
  EXPECT_TRUE(Get("rain.map") == std::string(rain->Data().begin(), rain->Data().end())) << "the rain yard changed on a round trip";

  // With the staged installation the tileset itself loads.
  TRun staged = Rfmap({"-C", game, "info", "pak::Bin\\maps\\hub.map"});
  EXPECT_EQ(staged.code, 0) << staged.output;
  EXPECT_NE(staged.output.find("Bunker.ini (16 x 16 pixel frames, 48 frames)"), std::string::npos) << staged.output;
}

TEST_F(RfmapTool, BuildsMapsFromSources) {
  // Layer commands apply in order and later ones overwrite earlier ones: the box draws only its
  // border over the fill, and "tile = 6 0 d" then replaces one border tile. The grid's first row
  // starts at column 8, so "## #" sets columns 8, 9 and 11 of row 4 and skips 10.
  Put("depot.txt",
      "; a test depot\n"
      "[map]\n"
      "Name = Depot 7\n"
      "NightTime = 1\n"
      "BackgroundParallaxX = 0.5\n"
      "Tileset = pak::Bin\\Graphics\\Tilesets\\Bunker.ini\n"
      "\n"
      "[legend]\n"
      ". = 0\n"
      "# = 8 32 0\n"
      "; = 3\n"
      "d = 17 -1 -1 fliph\n"
      "* = 28\n"
      "\n"
      "[layer]\n"
      "size = 12 8\n"
      "parallax = 1 0.75\n"
      "fill = .\n"
      "box = 0 0 12 8 #\n"
      "rect = 2 2 3 2 ;\n"
      "tile = 6 0 d\n"
      "grid = 8 4\n"
      "## #\n"
      "#..\n"
      "end\n"
      "[layer]\n"
      "size = 12 8\n"
      "tiled = 1\n"
      "scatter = 0 0 12 8 * 50 42\n"
      "\n"
      "[entity TEntity]\n"
      "Name = door\n"
      "X = 96.5\n"
      "Y = 16\n"
      "LayerIndex = 1\n"
      "BoundingBoxWidth = 16\n"
      "BoundingBoxHeight = 4\n"
      "[child TEntity]\n"
      "Name = handle\n"
      "[entity TEntity]\n"
      "Name = post\n");
  TRun build = Rfmap({"build", Path("depot.txt"), Path("depot.map")});
  ASSERT_EQ(build.code, 0) << build.output;

  TRun info = Rfmap({"info", Path("depot.map")});
  EXPECT_EQ(info.code, 0) << info.output;
  // The [map] section gives no size, so 12 by 8 has to come from the layers.
  EXPECT_NE(info.output.find("  Width (int) = 12\n  Height (int) = 8\n"), std::string::npos) << info.output;
  // This layer names no parallax, so 1 1 is the default.
  EXPECT_NE(info.output.find("  1: 12 x 8 tiles, parallax 1 1, tiled\n"), std::string::npos) << info.output;
  // The door and the post are roots and the handle is the door's child: three in all, two roots,
  // one child.
  EXPECT_NE(info.output.find("Entities: 3 (2 root)\n  TEntity: 3 (1 as children)\n"), std::string::npos)
      << info.output;

  TRun trip = Rfmap({"roundtrip", Path("depot.map"), Path("again.map")});
  EXPECT_EQ(trip.code, 0) << trip.output;
  EXPECT_EQ(Get("depot.map"), Get("again.map"));

  // The file read here holds what the source says.
  SetMapImageLoader([](std::string_view location) {
    auto image = NewObject<TImage>();
    image->URL = location;
    return image;
  });
  auto map = NewObject<TMap>();
  std::string error;
  ASSERT_EQ(map->Load(Path("depot.map"), &error), 1) << error;
  SetMapImageLoader(nullptr);
  EXPECT_EQ(map->Name, "Depot 7");
  EXPECT_EQ(map->NightTime, 1);
  EXPECT_FLOAT_EQ(map->BackgroundParallaxX, 0.5f);
  const auto& ground = map->Layers.at(0);
  EXPECT_FLOAT_EQ(ground->ParallaxY, 0.75f);
  EXPECT_EQ(ground->TileAt(0, 0)->Frame, 8);
  EXPECT_EQ(ground->TileAt(0, 0)->CollisionFrame, 32);
  EXPECT_EQ(ground->TileAt(0, 0)->CollisionMode, 0);
  EXPECT_EQ(ground->TileAt(1, 1)->Frame, 0);
  // The legend entry for "." gives only a frame, which leaves the collision mode at -1; "#" sets
  // all three numbers.
  EXPECT_EQ(ground->TileAt(1, 1)->CollisionMode, -1);
  // The rect starts at 2, 2 and is 3 wide and 2 high, so 4, 3 is its last tile and 5, 3 still
  // shows the fill.
  EXPECT_EQ(ground->TileAt(4, 3)->Frame, 3);
  EXPECT_EQ(ground->TileAt(5, 3)->Frame, 0);
  EXPECT_EQ(ground->TileAt(6, 0)->Frame, 17);
  EXPECT_EQ(ground->TileAt(6, 0)->FlipHorizontal, 1);
  // The grid: a space keeps what was there.
  EXPECT_EQ(ground->TileAt(9, 4)->Frame, 8);
  EXPECT_EQ(ground->TileAt(10, 4)->Frame, 0);
  EXPECT_EQ(ground->TileAt(11, 4)->Frame, 8);
  EXPECT_EQ(ground->TileAt(9, 5)->Frame, 0);
  // Counts the scattered tiles among the layer's 96. Anything from 21 to 75 passes, so the exact
  // pattern is not fixed here; the second build below checks that it repeats.
  int splatters = 0;
  for (int x = 0; x < 12; ++x)
    for (int y = 0; y < 8; ++y) splatters += map->Layers[1]->TileAt(x, y)->Frame == 28;
  EXPECT_GT(splatters, 20);
  EXPECT_LT(splatters, 76);

  // A child follows its parent directly in the list, so the order is door, handle, post. The size
  // is asserted first because the indexing below relies on it.
  auto items = EntityList.Items();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0]->Name, "door");
  EXPECT_FLOAT_EQ(items[0]->X, 96.5f);
  EXPECT_EQ(items[0]->LayerIndex, 1);
  EXPECT_EQ(items[0]->BoundingBoxHeight, 4);
  EXPECT_EQ(items[1]->Name, "handle");
  EXPECT_EQ(items[1]->Parent, items[0]);
  // A box left empty is settled as the map editor settles it.
  EXPECT_EQ(items[2]->BoundingBoxWidth, 16);

  // The same source builds the same bytes.
  ASSERT_EQ(Rfmap({"build", Path("depot.txt"), Path("twice.map")}).code, 0);
  EXPECT_EQ(Get("depot.map"), Get("twice.map"));
}

TEST_F(RfmapTool, SourceMistakesNameTheLine) {
  struct Case {
    const char* source;
    const char* message;
  };
  // Lines count from 1. An unclosed grid is reported at the line that opens it, and in the "..."
  // case the third tile falls at x = 2 of a layer whose columns are 0 and 1.
  const Case cases[] = {
      {"[map]\nNoSuchField = 1\n", "src.txt:2: TMap has no field \"NoSuchField\""},
      {"[map]\nWidth = wide\n", "src.txt:2: \"wide\" is not a whole number"},
      {"[maps]\n", "src.txt:1: unknown section [maps]"},
      {"Name = x\n", "src.txt:1: a value before the first section"},
      {"[legend]\n. = 0\n[layer]\nsize = 2 2\ngrid = 0 0\n.q\nend\n", "src.txt:6: \"q\" is not in the legend"},
      {"[legend]\n. = 0\n[layer]\nsize = 2 2\ngrid = 0 0\n...\nend\n", "src.txt:6: tile 2, 0 is outside the layer"},
      {"[legend]\n. = 0\n[layer]\ngrid = 0 0\n..\n", "src.txt:4: the grid has no \"end\" line"},
      {"[layer]\nsize = -1 3\n", "src.txt:2: a layer side is 0 to 4096 tiles"},
      {"[layer]\nspiral = 1\n", "src.txt:2: unknown layer key \"spiral\""},
      {"[entity TMapLayer]\n", "src.txt:1: \"TMapLayer\" is not an entity class"},
      {"[entity TNoSuchClass]\n", "src.txt:1: \"TNoSuchClass\" is not an entity class"},
      {"[child TEntity]\n", "src.txt:1: [child] comes after an [entity]"},
      {"[entity TEntity]\nParent = x\n", "src.txt:2: field \"Parent\" holds an object"},
      {"[legend]\n. = 0 1 2 3\n", "src.txt:2: a legend entry has at most three numbers"},
  };
  for (const auto& c : cases) {
    Put("src.txt", c.source);
    TRun run = Rfmap({"build", Path("src.txt"), Path("out.map")});
    EXPECT_EQ(run.code, 1) << c.source;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.source << "\n" << run.output;
    // A failed build must leave no output. All cases share this name, so a file left by one would
    // fail the later ones too.
    EXPECT_FALSE(fs::exists(Path("out.map"))) << c.source;
  }
}

TEST_F(RfmapTool, DamagedFilesAndWrongUse) {
  Put("bad.map", "RFMAP\x04\x00\x00\x00\xff\xff\xff\x7f");
  TRun info = Rfmap({"info", Path("bad.map")});
  EXPECT_EQ(info.code, 1);
  EXPECT_NE(info.output.find("cannot load"), std::string::npos) << info.output;
  Put("old.map", "keep");
  // The target already exists, and a source that cannot be read must leave its contents alone.
  EXPECT_EQ(Rfmap({"roundtrip", Path("bad.map"), Path("old.map")}).code, 1);
  EXPECT_EQ(Get("old.map"), "keep");
  EXPECT_EQ(Rfmap({"info", Path("missing.map")}).code, 1);
  EXPECT_EQ(Rfmap({}).code, 2);
  // Exit code 2 means wrong use and 1 a file that failed. The missing argument wins here although
  // the map is damaged as well.
  EXPECT_EQ(Rfmap({"render", Path("bad.map")}).code, 2);
  EXPECT_EQ(Rfmap({"info"}).code, 2);
}

// The hub as the build made it, read in this process.
class HubMap : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetWorldState();
    ASSERT_TRUE(fs::is_regular_file(HUB)) << HUB;
    bytes = LoadBank(HUB);
    // Pictures are answered from memory, so a failed load points to the map bytes and not to
    // missing game data.
    SetMapImageLoader([](std::string_view location) {
      auto image = NewObject<TImage>();
      image->URL = location;
      return image;
    });
  }
  void TearDown() override {
    SetMapImageLoader(nullptr);
    ResetWorldState();
  }
  BankRef bytes;
};

TEST_F(HubMap, EveryTruncationFailsCleanly) {
  // Every cut outside the tile bytes, and every 97th inside them (where
  // each cut takes the same way out).
  std::vector<std::pair<int64_t, int64_t>> tiles;
  // The explicit length of 13 is needed because the literal contains zero bytes, where the string
  // would otherwise end.
  const std::string layerEntry = std::string("\x09\0\0\0TMapLayer", 13);
  const std::string text(bytes->Data().begin(), bytes->Data().end());
  for (size_t at = text.find(layerEntry); at != std::string::npos; at = text.find(layerEntry, at + 1)) {
    // Skips the 13 matched bytes and 21 more to reach the tiles. The two layer sides are read at
    // 17 and 21 from the match, and each tile takes 21 bytes: a 40 x 30 layer spans 25200.
    // Widening to 64 bits comes before the multiplication.
    const int64_t begin = static_cast<int64_t>(at) + 13 + 21;
    tiles.emplace_back(begin, begin + int64_t{bytes->PeekInt(at + 17)} * bytes->PeekInt(at + 21) * 21);
  }
  ASSERT_EQ(tiles.size(), 2u);
  auto inTiles = [&](int64_t n) {
    for (const auto& [b, e] : tiles)
      if (n > b && n < e - 1) return true;
    return false;
  };
  auto map = NewObject<TMap>();
  // A marker value: it must survive every failed load below.
  map->Name = "before";
  // Inside a 25200-byte tile block the step of 97 means about 260 loads instead of one for each
  // byte.
  for (int64_t n = 0; n < bytes->Size(); n += inTiles(n) ? 97 : 1) {
    // Copies just the first n bytes into a new bank, so reading past the cut meets the real end of
    // the data. At n = 0 the bank is empty.
    TBankStream in(std::make_shared<TBank>(std::vector<uint8_t>(bytes->Data().begin(), bytes->Data().begin() + n)));
    std::string error;
    ASSERT_EQ(map->Load(in, &error), 0) << n;
    ASSERT_FALSE(error.empty()) << n;
  }
  // One map object took all the failed loads, so a load may change the map or the entity list only
  // once it is sure to succeed.
  EXPECT_EQ(map->Name, "before");
  EXPECT_TRUE(map->Layers.empty());
  EXPECT_EQ(EntityList.Count(), 0u);
  TBankStream whole(std::make_shared<TBank>(bytes->Data()));
  // The same object must still accept the complete file after all those failures.
  EXPECT_EQ(map->Load(whole), 1);
  EXPECT_EQ(map->Name, "The Hub");
}

}  // namespace
