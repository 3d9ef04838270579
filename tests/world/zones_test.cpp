/*
 * Builds small text maps, drops markers and boxes on them and checks what CalculateAreas writes to
 * the tiles, to the objects' Zone fields, to the map's encapsulation flag and to the log. A fill
 * starts at each inside marker, spreads in four directions and ends at walls and separating
 * objects; the first marker to reach a tile keeps it. Markers and boxes live in the global entity
 * list, so they must exist before CalculateAreas runs. A slow recursive fill serves as the
 * reference against which random maps are compared.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "CollisionFixture.h"
#include "core/Log.h"
#include "core/Utils.h"
#include "platform/Path.h"
#include "platform/Stream.h"

namespace {

// Gives every test a temporary program folder with a log of its own, since part of the outcome is
// reported only as log lines.
class ZonesTest : public CollisionTest {
 protected:
  void SetUp() override {
    CollisionTest::SetUp();
    std::string pattern = (std::filesystem::temp_directory_path() / "rfzones.XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, hence the writable data(); pattern holds
    // the real folder name only after this call succeeds.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    _root = pattern;
    _savedFolder = ProgramFolder() == CurrentDir() ? std::string() : ProgramFolder();
    SetProgramFolder(_root);
    // The log gets a bare file name, so the program folder must already point to _root for LogText
    // to find it there.
    InitializeLog("zones.Log");
  }
  void TearDown() override {
    // The log is closed before its folder is deleted, and the program folder is put back so that
    // later tests do not point at a removed directory.
    DeinitializeLog();
    SetProgramFolder(_savedFolder);
    // With an error code remove_all reports failure without throwing, so a leftover file cannot
    // cut the teardown short.
    std::error_code ec;
    std::filesystem::remove_all(_root, ec);
    CollisionTest::TearDown();
  }
  // Reads the log while it is still open, so it sees just the lines that have already reached the
  // file. A missing file gives an empty string, which shows up as a count of 0.
  std::string LogText() {
    std::ifstream in(std::filesystem::path(_root) / "zones.Log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    // The search resumes one character after each hit, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  // Places a marker four pixels inside the given tile, so dividing its position by TILE gives back
  // exactly that column and row.
  template <class T>
  std::shared_ptr<T> Marker(int column, int row, int layer = 0) {
    auto m = NewObject<T>();
    m->X = float(column * TILE + 4), m->Y = float(row * TILE + 4);
    m->LayerIndex = layer;
    // Markers are entities in the same list the fill scans. With these flags set, one marker could
    // stop another's fill or mark the tile it stands on.
    m->ZoneSeperator = 0;
    m->BlockZombieSpawns = 0;
    return m;
  }
  std::string _root, _savedFolder;
};

// The left room covers columns 1 to 3 in rows 1 and 2. The right one is L-shaped: columns 5 to 8
// in rows 1 to 3, then columns 1 to 8 in row 4, so its fill has to turn a corner beneath the left
// room.
const std::vector<std::string> TWO_ROOMS = {
    "##########",  //
    "#...#....#",  //
    "#...#....#",  //
    "#####....#",  //
    "#........#",  //
    "##########",  //
};

TEST_F(ZonesTest, EachMarkerClaimsItsClosedRoom) {
  auto map = MakeTextMap(TWO_ROOMS);
  auto a = Marker<TInsideMapMarker>(1, 1);
  auto b = Marker<TInsideMapMarker>(8, 4);
  map->CalculateAreas();
  const auto& layer = *map->Layers[0];
  // 'a' and 'b': the marker's room; '*' its own tile (inside, no marker); '#' outside.
  const std::vector<std::string> expected = {
      "##########",  //
      "#*aa#bbbb#",  //
      "#aaa#bbbb#",  //
      "#####bbbb#",  //
      "#bbbbbbb*#",  //
      "##########",  //
  };
  for (int r = 0; r < 6; ++r) {
    for (int c = 0; c < 10; ++c) {
      SCOPED_TRACE(testing::Message() << c << "," << r);
      const TMapTile& t = *layer.TileAt(c, r);
      const char want = expected[size_t(r)][size_t(c)];
      EXPECT_EQ(t.InsideArea, want == '#' ? 0 : 1);
      auto owner = want == 'a' ? a : want == 'b' ? b : nullptr;
      // A marker's own tile expects no owner: it starts the fill without being claimed, and the
      // fill does not come back to it because it already counts as tested.
      EXPECT_EQ(t.InsideAreaMarker, owner);
    }
  }
  // Walls next to a room were reached and tested; the corner wall never was.
  EXPECT_EQ(layer.TileAt(4, 1)->InsideAreaTested, 1);
  // The fill moves in four directions and does not pass through walls. Both neighbours of the
  // corner, (1, 0) and (0, 1), are walls, so nothing ever steps onto it.
  EXPECT_EQ(layer.TileAt(0, 0)->InsideAreaTested, 0);
  // The colour goes by the marker's place in the sequence: the second one has red 128 here and in
  // the clamping test alike.
  EXPECT_EQ(a->AreaColorRed, 192);
  EXPECT_EQ(a->AreaColorGreen, 144);
  EXPECT_EQ(a->AreaColorBlue, 160);
  EXPECT_EQ(b->AreaColorRed, 128);
  EXPECT_EQ(b->AreaColorGreen, 160);
  EXPECT_EQ(b->AreaColorBlue, 192);
  EXPECT_EQ(map->InsideAreaEncapsulated, 1);
  const std::string log = LogText();
  const size_t check = log.find("Checking area encapsulation..."), seg = log.find(" - Segmenting zones...");
  const size_t enc = log.find(" - Checking encapsulation..."), good = log.find("Everything is encapsulated, should be good to go!");
  ASSERT_NE(good, std::string::npos);
  // The steps must be logged in the order they run, with the verdict last.
  EXPECT_TRUE(check < seg && seg < enc && enc < good);
  EXPECT_EQ(Count(log, "Multiple zones"), 0);
}

TEST_F(ZonesTest, ObjectsOnTilesSeparateAndMarkZones) {
  auto map = MakeTextMap({"#######", "#.....#", "#######"});
  auto marker = Marker<TInsideMapMarker>(1, 1);
  // A door at column 3: the fill stops on it and never reaches 4 and 5.
  auto door = MakeBox(3 * TILE + 2, TILE + 2, 4, 4);
  door->ZoneSeperator = 1;
  // Listed after the door on the same tile: the scan has ended before it.
  auto late = MakeBox(3 * TILE + 2, TILE + 2, 4, 4);
  late->BlockZombieSpawns = 1;
  // Barrel and crate share column 2 and each contributes one flag: the barrel sets
  // StaticEntityOnTop, the crate NoFodder. Both then belong to the marker's zone.
  auto barrel = MakeBox(2 * TILE + 2, TILE + 2, 4, 4);
  barrel->BlockZombieSpawns = 1;
  auto crate = MakeBox(2 * TILE + 8, TILE + 8, 4, 4);
  crate->BlockFodderSpawns = 1;
  map->CalculateAreas();
  const auto& layer = *map->Layers[0];
  struct Case {
    int column;
    int inside, staticOnTop, noFodder;
    bool owned;
  } cases[] = {
      {1, 1, 0, 0, false},  // the marker's own tile
      {2, 1, 1, 1, true},
      {3, 1, 0, 0, false},  // stopped: inside, but no marker and no further fill
      {4, 0, 0, 0, false},
      {5, 0, 0, 0, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.column);
    const TMapTile& t = *layer.TileAt(k.column, 1);
    EXPECT_EQ(t.InsideArea, k.inside);
    EXPECT_EQ(t.StaticEntityOnTop, k.staticOnTop);
    EXPECT_EQ(t.NoFodder, k.noFodder);
    // Being inside and being owned are separate: column 3 is inside, yet the door keeps it from
    // getting a marker.
    EXPECT_EQ(t.InsideAreaMarker != nullptr, k.owned);
  }
  EXPECT_EQ(barrel->Zone, marker);
  EXPECT_EQ(crate->Zone, marker);
  EXPECT_EQ(late->Zone, nullptr);
}

TEST_F(ZonesTest, OpenRoomIsNotEncapsulated) {
  auto map = MakeTextMap({"####.#", "#....#", "######"});
  // The fill from here leaves through the gap at column 4 of the top row and meets the outside
  // marker there, which is what makes the layer count as open.
  Marker<TInsideMapMarker>(1, 1);
  Marker<TOutsideMapMarker>(4, 0);  // the gap in the top wall
  map->CalculateAreas();
  EXPECT_EQ(map->InsideAreaEncapsulated, 0);
  const std::string log = LogText();
  EXPECT_EQ(Count(log, "Layer 0 is not fully encapsulated, pathing may be slow and fodder zombies will not be generated!"),
            1);
  EXPECT_EQ(Count(log, "Everything is encapsulated"), 0);
}

TEST_F(ZonesTest, ClosedRoomWithOutsideMarkerIsEncapsulated) {
  auto map = MakeTextMap({"#######", "#....#.", "#######"});
  Marker<TInsideMapMarker>(1, 1);
  // The wall at column 5 lies between this marker and the room, so the fill never reaches it and
  // the layer stays encapsulated.
  Marker<TOutsideMapMarker>(6, 1);
  map->CalculateAreas();
  EXPECT_EQ(map->InsideAreaEncapsulated, 1);
  EXPECT_EQ(Count(LogText(), "Everything is encapsulated, should be good to go!"), 1);
}

TEST_F(ZonesTest, TwoMarkersInOneRoomTouch) {
  auto map = MakeTextMap({"######", "#....#", "######"});
  auto first = Marker<TInsideMapMarker>(1, 1);
  auto second = Marker<TInsideMapMarker>(4, 1);
  map->CalculateAreas();
  EXPECT_GE(Count(LogText(), "Multiple zones appear to be touching, to many zone markers?"), 1);
  // The second marker finds its own tile, column 4, already taken by the first and changes
  // nothing. Column 1 is left out because the first marker's own tile has no owner.
  for (int c = 2; c <= 4; ++c) EXPECT_EQ(map->Layers[0]->TileAt(c, 1)->InsideAreaMarker, first) << c;
}

// Loading a map file ends with the zone fill.
TEST_F(ZonesTest, LoadedMapCarriesItsZones) {
  auto saved = MakeTextMap(TWO_ROOMS);
  saved->Tileset->URL = "tiles.ini";
  Marker<TInsideMapMarker>(2, 2);
  Marker<TOutsideMapMarker>(0, 0);
  auto bank = std::make_shared<TBank>();
  TBankStream out(bank);
  std::string error;
  ASSERT_EQ(saved->Save(out, &error), 1) << error;
  // Drops the original map's markers, so the zones checked below can only come from those read
  // back from the stream.
  ResetWorldState();
  // Supplies a ready tileset whatever name is asked for, so "tiles.ini" does not have to exist.
  SetMapImageLoader([](std::string_view) { return MakeTileset(); });
  auto map = CreateMap();
  TBankStream in(std::make_shared<TBank>(bank->Data()));
  const int loaded = map->Load(in, &error);
  // The loader is global state. It is reset before the assertion, which would otherwise leave the
  // function early with the loader still installed.
  SetMapImageLoader(nullptr);
  ASSERT_EQ(loaded, 1) << error;
  const auto& layer = *map->Layers[0];
  EXPECT_EQ(layer.TileAt(1, 1)->InsideArea, 1);
  EXPECT_NE(layer.TileAt(1, 1)->InsideAreaMarker, nullptr);
  // The right room has no marker, so it stays outside; an unmarked room does not spoil the
  // encapsulation.
  EXPECT_EQ(layer.TileAt(6, 2)->InsideArea, 0);
  EXPECT_EQ(map->InsideAreaEncapsulated, 1);
  EXPECT_EQ(Count(LogText(), "Everything is encapsulated, should be good to go!"), 1);
}

// The fill as first described: recursive, every object of the list asked
// about every tile it reaches.
void PlainFill(TMapTile& tile, const std::shared_ptr<TInsideMapMarker>& marker, bool first) {
  // This test ends the recursion and also settles ownership: a tile one marker has reached is
  // never changed by a later one.
  if (tile.InsideAreaTested == 1) return;
  tile.InsideAreaTested = 1;
  // A tile is solid only with mode 0 and a frame of 0 or more; a negative frame leaves it open.
  const bool wall = tile.CollisionMode == 0 && tile.CollisionFrame >= 0;
  if (!wall) tile.InsideArea = 1;
  bool stopped = false;
  if (!first) {
    for (const EntityRef& e : EntityList.Items()) {
      if (!RectsOverlap(tile.X * TILE, tile.Y * TILE, TILE, TILE, int(e->X + e->CollisionBoxX),
                        int(e->Y + e->CollisionBoxY), e->CollisionBoxWidth, e->CollisionBoxHeight))
        continue;
      // A separator ends the scan at once. Objects earlier in the list have already left their
      // flags on the tile, later ones leave none, so the list order affects the result.
      if (e->ZoneSeperator == 1) {
        stopped = true;
        break;
      }
      // An object that blocks both kinds of spawn sets only StaticEntityOnTop, because the fodder
      // flag is looked at in the else branch.
      if (e->BlockZombieSpawns == 1) {
        tile.StaticEntityOnTop = 1;
        e->Zone = marker;
      } else if (e->BlockFodderSpawns == 1) {
        tile.NoFodder = 1;
        e->Zone = marker;
      }
    }
  }
  // Walls are left only here, after the object scan, so an object overlapping a wall tile still
  // marks it and gets a zone.
  if (wall || stopped) return;
  if (!first) tile.InsideAreaMarker = marker;
  for (auto [dx, dy] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}})
    if (MapTileRef n = tile.Neighbour(dx, dy)) PlainFill(*n, marker, false);
}

// Everything a fill can change, in a form that compares with ==. Markers are compared by address,
// so both states must be taken while the same markers are alive.
struct ZoneState {
  std::vector<std::tuple<int, int, int, int, TInsideMapMarker*>> tiles;
  std::vector<TInsideMapMarker*> zones;
  bool operator==(const ZoneState&) const = default;
};

ZoneState Capture(const TMap& map) {
  ZoneState z;
  for (const MapLayerRef& layer : map.Layers)
    for (int c = 0; c < layer->TileData.Width(); ++c)
      for (int r = 0; r < layer->TileData.Height(); ++r) {
        const TMapTile& t = *layer->TileData(c, r);
        z.tiles.emplace_back(t.InsideArea, t.InsideAreaTested, t.StaticEntityOnTop, t.NoFodder, t.InsideAreaMarker.get());
      }
  // Zones are stored by position in the entity list, so no entity may be added or removed between
  // two captures that are to be compared.
  for (const EntityRef& e : EntityList.Items()) z.zones.push_back(e->Zone.get());
  return z;
}

// Resets exactly what Capture records. Without clearing InsideAreaTested, the reference fill would
// return at its first tile.
void ClearZones(const TMap& map) {
  for (const MapLayerRef& layer : map.Layers)
    for (int c = 0; c < layer->TileData.Width(); ++c)
      for (int r = 0; r < layer->TileData.Height(); ++r) {
        TMapTile& t = *layer->TileData(c, r);
        t.InsideArea = t.InsideAreaTested = t.StaticEntityOnTop = t.NoFodder = 0;
        t.InsideAreaMarker.reset();
      }
  for (const EntityRef& e : EntityList.Items()) e->Zone.reset();
}

// The per-cell object index gives the zones the list scan gives.
TEST_F(ZonesTest, FillMatchesThePlainFill) {
  // The fixed seed produces the same sequence of maps each run, so the round number in a failure
  // leads back to the same map.
  std::mt19937 rng(31);
  for (int round = 0; round < 60; ++round) {
    ResetWorldState();
    // Sizes run from 3 to 20 cells per side. Half of the characters drawn below are open floor,
    // which leaves room for fills to spread and meet.
    const int w = 3 + int(rng() % 18), h = 3 + int(rng() % 18);
    std::vector<std::string> rows(size_t(h), std::string(size_t(w), '.'));
    for (auto& row : rows)
      for (char& c : row) c = "....#hko"[rng() % 8];
    auto map = MakeTextMap(rows);
    std::vector<std::shared_ptr<TInsideMapMarker>> markers;
    for (int i = 0; i < 1 + int(rng() % 4); ++i) markers.push_back(Marker<TInsideMapMarker>(int(rng() % w), int(rng() % h)));
    for (int i = 0; i < int(rng() % 30); ++i) {
      // Boxes may begin up to eight pixels left of or above the map and may have zero width or
      // height, which covers the edges of the overlap test.
      auto e = MakeBox(float(rng() % (w * TILE)) - 8, float(rng() % (h * TILE)) - 8, int(rng() % 40), int(rng() % 40));
      e->ZoneSeperator = rng() % 4 == 0;
      e->BlockZombieSpawns = rng() % 2;
      e->BlockFodderSpawns = rng() % 2;
    }
    map->CalculateAreas();
    const ZoneState fast = Capture(*map);
    ClearZones(*map);
    // The markers go in the order of their creation. Where two share a room the first one wins, so
    // another order would give other owners.
    for (const auto& m : markers) {
      // A position beyond the last cell is clamped to it, as the fill under test does for its
      // markers.
      MapTileRef tile = map->Layers[0]->TileAt(std::min(w - 1, int(m->X) / TILE), std::min(h - 1, int(m->Y) / TILE));
      PlainFill(*tile, m, true);
      PlainFill(*tile, m, false);
    }
    ASSERT_TRUE(Capture(*map) == fast) << "round " << round;
  }
}

// A zone as large as a whole layer needs no deep call chain.
TEST_F(ZonesTest, HugeZoneFillsWithoutRecursion) {
  auto map = CreateMap();
  map->Tileset = MakeTileset();
  auto layer = CreateLayer();
  map->AddLayer(layer);
  // At 300 x 300 the zone has 90000 tiles, and a recursive fill could nest nearly that many calls.
  // Starting in the middle and checking two opposite corners shows that the whole layer was
  // covered.
  layer->Resize(300, 300);
  Marker<TInsideMapMarker>(150, 150);
  map->CalculateAreas();
  EXPECT_EQ(layer->TileAt(0, 0)->InsideArea, 1);
  EXPECT_EQ(layer->TileAt(299, 299)->InsideArea, 1);
}

// The map claims a larger size than its layers have, and a marker names a
// layer that is not there.
TEST_F(ZonesTest, MarkersClampToTheirLayerAndSkipMissingLayers) {
  auto map = MakeTextMap({"....", "....", "...."});
  map->Width = 50;
  map->Height = 50;
  // Cell (40, 40) lies within the claimed 50 x 50 but outside the real 4 x 3 layer, so the start
  // has to be clamped to (3, 2), the last cell.
  auto far = Marker<TInsideMapMarker>(40, 40);
  auto lost = Marker<TInsideMapMarker>(1, 1, 3);
  map->CalculateAreas();
  EXPECT_EQ(map->Layers[0]->TileAt(3, 2)->InsideArea, 1);  // the fill started at the last cell
  EXPECT_EQ(map->Layers[0]->TileAt(0, 0)->InsideAreaMarker, far);
  EXPECT_EQ(lost->AreaColorRed, 128);  // counted, though it has nothing to fill
}

}  // namespace
