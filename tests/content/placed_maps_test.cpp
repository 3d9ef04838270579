// The content maps' placed objects, and rfmap round trips of maps holding
// every kind of placed object.
#include <gtest/gtest.h>

#include "RfmapRun.h"

#include <chrono>
#include <filesystem>
#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "game/Door.h"
#include "game/MapExit.h"
#include "game/StatsDisplay.h"
#include "game/Survivor.h"
#include "game/Switch.h"
#include "game/ZombieKinds.h"
#include "game/ZombieSpawn.h"
#include "core/Pak.h"
#include "core/Sound.h"
#include "platform/Process.h"
#include "platform/Stream.h"
#include "platform/TempDir.h"
#include "world/AreaMarkers.h"
#include "world/EntityList.h"
#include "world/Light.h"
#include "world/Map.h"
#include "world/PlayerStart.h"
#include "world/SoundSource.h"
#include "world/Weather.h"
#include "world/WorldHost.h"
#include "../world/FakeWorldHost.h"

namespace fs = std::filesystem;

namespace {

const std::string MAPS = std::string(ROTFALL_BINARY_DIR) + "/content/Bin/Maps/";
const std::string ARCHIVE = std::string(ROTFALL_BINARY_DIR) + "/game/data/game.dat";

TRun Rfmap(const std::vector<std::string>& args) { return RunRfmap(args); }

class PlacedMaps : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    ResetWorldState();
    SetWorldHost(&host);
  }
  void TearDown() override {
    ResetWorldState();
    ResetWorldHost();
    TempDirTest::TearDown();
  }
  // The map as the game reads it, from the staged archive.
  MapRef LoadFromArchive(const std::string& location) {
    RegisterPakScheme();
    DisposeAllPakFiles();
    EXPECT_TRUE(LoadPakFile(ARCHIVE)) << "no base archive at " << ARCHIVE;
    auto map = NewObject<TMap>();
    std::string error;
    EXPECT_EQ(map->Load(location, &error), 1) << error;
    DisposeAllPakFiles();
    return map;
  }
  std::string Path(const std::string& rel) { return root + "/" + rel; }
  template <class T>
  std::vector<std::shared_ptr<T>> All() {
    std::vector<std::shared_ptr<T>> out;
    EntityList.ForEach([&](const EntityRef& e) {
      if (auto t = ObjectCast<T>(e)) out.push_back(t);
    });
    return out;
  }
  TFakeWorldHost host;
};

TEST_F(PlacedMaps, EveryKindSurvivesBuildAndRoundTrip) {
  Put("every.txt",
      "[map]\n"
      "Name = Every kind\n"
      "Tileset = pak::Bin\\Graphics\\Tilesets\\Bunker.ini\n"
      "[legend]\n"
      ". = 0\n"
      "[layer]\n"
      "size = 8 6\n"
      "fill = .\n"
      "[entity TPlayerStart]\n_playerID = 2\n_mapStart = 1\n_direction = 5\n"
      "[entity TMarker]\nName = gate\n_direction = 6\n"
      "[entity TMenuTrigger]\n_menu = 3\nX = 32\n"
      "[entity TStartGameTrigger]\n_mapFile = pak::Bin\\Maps\\rain.map\n_minPlayers = 1\n_maxPlayers = 3\n"
      "_description = " + std::string(300, 'r') + "\n"
      "[entity TSoundSource]\n_soundPath = pak::Bin\\Audio\\SFX\\Objects\\Ambience\\generator.wav\n"
      "_minimumDistance = 20\n_maximumDistance = 80\n"
      "[entity TBGMSoundSource]\n_soundPath = pak::Bin\\Audio\\SFX\\Objects\\Weather\\Rain\\rain.wav\n"
      "[entity TMoveZone]\n_xVelocity = 0.25\n_yVelocity = -1.5\nCollisionBoxWidth = 48\n"
      "[entity TInsideMapMarker]\nX = 48\nY = 48\n"
      "[entity TOutsideMapMarker]\n"
      "[entity TLight]\n_outerRadius = 200\n_innerRadius = 150\n_flickering = 1\n_flickerInterval = 300\n"
      "[entity TWeather]\nWeatherType = 1\n"
      "[entity TNoWeatherZone]\nCollisionBoxWidth = 64\n");
  for (const std::string& map : {std::string("every"), std::string("rain"), std::string("hub")}) {
    SCOPED_TRACE(map);
    std::string built = MAPS + map + ".map";
    if (map == "every") {
      TRun build = Rfmap({"build", Path("every.txt"), Path("every.map")});
      ASSERT_EQ(build.code, 0) << build.output;
      built = Path("every.map");
      TRun info = Rfmap({"info", built});
      for (const char* kind : {"TPlayerStart", "TMarker", "TMenuTrigger", "TStartGameTrigger", "TSoundSource",
                               "TBGMSoundSource", "TMoveZone", "TInsideMapMarker", "TOutsideMapMarker", "TLight",
                               "TWeather", "TNoWeatherZone"})
        EXPECT_NE(info.output.find(std::string("  ") + kind + ": 1\n"), std::string::npos) << kind << info.output;
    }
    ASSERT_TRUE(fs::is_regular_file(built)) << built;
    // With the game's data: a decal whose picture cannot be loaded keeps no
    // location, and the hub's decals name pictures of the archive.
    TRun trip = Rfmap({"-C", std::string(ROTFALL_BINARY_DIR) + "/game", "roundtrip", built, Path("again.map")});
    ASSERT_EQ(trip.code, 0) << trip.output;
    const BankRef original = LoadBank(built);
    EXPECT_EQ(Get("again.map"), std::string(original->Data().begin(), original->Data().end()));
  }
}

TEST_F(PlacedMaps, HubIsEncapsulatedWithAStartForEveryPlayer) {
  MapRef hub = LoadFromArchive("pak::Bin\\Maps\\hub.map");
  ASSERT_TRUE(hub->Tileset);
  EXPECT_EQ(hub->InsideAreaEncapsulated, 1);
  auto inside = All<TInsideMapMarker>();
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_EQ(All<TOutsideMapMarker>().size(), 1u);
  std::set<int> players;
  for (const auto& start : All<TPlayerStart>()) {
    EXPECT_EQ(start->_mapStart, 1);
    players.insert(start->_playerID);
    // Each start stands in the walkable zone the marker seeds.
    EXPECT_EQ(start->Zone, inside[0]) << start->Name;
  }
  EXPECT_EQ(players, (std::set<int>{0, 1, 2, 3}));
  EXPECT_GE(All<TLight>().size(), 4u);
  auto sources = All<TSoundSource>();
  // The hall's music source is a sound source too.
  std::erase_if(sources, [](const auto& s) { return s->GetType().Name() != "TSoundSource"; });
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources[0]->_soundPath, "pak::Bin\\Audio\\SFX\\Objects\\Ambience\\generator.wav");
}

// The co-op map: closed, four starts in the loading bay, a solid hall door
// that a switch by the starts opens (so the players choose when the fight
// begins), a solid locked gate that the hall switch opens, zombie zones, and
// an exit back to the hub, which has the way down to it.
TEST_F(PlacedMaps, DepotIsAPlayableRoundFromTheHubAndBack) {
  MapRef depot = LoadFromArchive("pak::Bin\\Maps\\depot.map");
  ASSERT_TRUE(depot->Tileset);
  EXPECT_EQ(depot->InsideAreaEncapsulated, 1);
  EXPECT_EQ(depot->SpawnZombies, 1);
  EXPECT_EQ(depot->NextMapPath, "pak::Bin\\Maps\\hub.map");
  auto inside = All<TInsideMapMarker>();
  ASSERT_EQ(inside.size(), 3u);
  std::set<int> players;
  for (const auto& start : All<TPlayerStart>()) {
    players.insert(start->_playerID);
    EXPECT_EQ(start->Zone, inside[0]) << start->Name;
  }
  EXPECT_EQ(players, (std::set<int>{0, 1, 2, 3}));
  EXPECT_EQ(All<TZombieZone>().size(), 2u);
  EXPECT_EQ(All<TMapExitTrigger>().size(), 1u);
  auto switches = All<TSwitch>();
  ASSERT_EQ(switches.size(), 2u);
  auto doors = All<TDoor>();
  ASSERT_EQ(doors.size(), 2u);
  for (const auto& door : doors) {
    // Solid while shut, and shut until its own switch fires.
    EXPECT_EQ(door->Collision, 0) << door->Name;
    EXPECT_EQ(door->_locked, 1) << door->Name;
    const int opening = int(std::count_if(switches.begin(), switches.end(), [&](const auto& s) {
      return s->Event == door->Name && s->InteractPrice == 0;
    }));
    EXPECT_EQ(opening, 1) << door->Name;
  }
  // The switch by the starts is beside the first start.
  auto startSwitch = std::find_if(switches.begin(), switches.end(), [](const auto& s) { return s->Event == "hall door"; });
  ASSERT_NE(startSwitch, switches.end());
  for (const auto& start : All<TPlayerStart>())
    if (start->_playerID == 0) {
      EXPECT_LE(std::hypot((*startSwitch)->X - start->X, (*startSwitch)->Y - start->Y), 40.0f);
    }

  ResetWorldState();
  LoadFromArchive("pak::Bin\\Maps\\hub.map");
  std::set<std::string> ways;
  for (const auto& way : All<TMapChangeTrigger>()) ways.insert(way->_mapFile);
  EXPECT_EQ(ways, (std::set<std::string>{"depot", "armoury", "outpost", "vault", "yard", "sewers", "foundry", "rooftops",
                                         "lab"}));
}

// The armoury holds one of every pickup and usable object of the actors,
// and leads back to the hub.
TEST_F(PlacedMaps, ArmouryPlacesEveryKindAndLeadsBackToTheHub) {
  TRun info = Rfmap({"info", MAPS + "armoury.map"});
  ASSERT_EQ(info.code, 0) << info.output;
  for (const char* kind :
       {"TDrinkPickup", "TNachosPickup", "TMedipackPickup", "TPillContainerPickup", "TPillPickup", "TSmallArmourPickup",
        "TMediumArmourPickup", "TLargeArmourPickup", "TKeyPickup", "TChestKeyPickup", "TKeycardPickup", "TBagPickup",
        "TShotgunPickup", "TDoubleBarrelShotgunPickup", "TScatterGunPickup", "TBaseballBatPickup", "TUziPickup",
        "TMagnumPickup", "TGrenadeLauncherPickup", "TStickyLauncherPickup", "TRocketLauncherPickup", "TRPCPickup",
        "TFlamethrowerPickup", "TFreezeRayPickup", "TTripminePickup", "TTurretPickup", "TExplosiveAmmoPickup",
        "TIncendiaryAmmoPickup", "TFreezeAmmoPickup", "THumanBarricade", "TZombieBarricade", "TTrigger",
        "TDestroyable", "TSpawnChamber", "TAmmoCrate", "TTurret", "TLock", "TMapChangeTrigger"})
    EXPECT_NE(info.output.find(std::string("  ") + kind + ": "), std::string::npos) << kind << info.output;
  EXPECT_NE(info.output.find("  TChest: 2\n"), std::string::npos) << info.output;
  // Byte for byte the same after a round trip, with the pictures the objects
  // measure themselves by.
  TRun trip = Rfmap({"-C", std::string(ROTFALL_BINARY_DIR) + "/content", "roundtrip", MAPS + "armoury.map", Path("again.map")});
  ASSERT_EQ(trip.code, 0) << trip.output;
  const BankRef original = LoadBank(MAPS + "armoury.map");
  EXPECT_EQ(Get("again.map"), std::string(original->Data().begin(), original->Data().end()));
  MapRef armoury = LoadFromArchive("pak::Bin\\Maps\\armoury.map");
  EXPECT_EQ(armoury->InsideAreaEncapsulated, 1);
  EXPECT_EQ(armoury->NextMapPath, "pak::Bin\\Maps\\hub.map");
  auto ways = All<TMapChangeTrigger>();
  ASSERT_EQ(ways.size(), 1u);
  EXPECT_EQ(ways[0]->_mapFile, "hub");
}

TEST_F(PlacedMaps, RainYardIsWetOutsideAndDryUnderTheRoof) {
  host.screenWidth = 320;
  host.screenHeight = 240;
  host.cameraX = 0.0f;
  LoadFromArchive("pak::Bin\\Maps\\rain.map");
  ASSERT_EQ(All<TWeather>().size(), 1u);
  EXPECT_EQ(All<TWeather>()[0]->WeatherType, TWeather::WEATHER_TYPE_RAIN);
  EXPECT_EQ(TWeather::ViewSheltered(), 0);
  host.cameraX = 700.0f;
  EXPECT_EQ(TWeather::ViewSheltered(), 1);
}

// The outpost holds survivors and their camp, each special zombie and the
// statistics display, survives a round trip byte for byte, and leads back
// to the hub.
TEST_F(PlacedMaps, OutpostPlacesSurvivorsTheCampEachSpecialZombieAndTheDisplay) {
  TRun info = Rfmap({"info", MAPS + "outpost.map"});
  ASSERT_EQ(info.code, 0) << info.output;
  for (const char* kind : {"TSurvivorSafeZone", "TExploderZombie", "TTrailerZombie", "TBossType1Zombie",
                           "TGameStatsDisplay", "TZombieZone", "TMapChangeTrigger"})
    EXPECT_NE(info.output.find(std::string("  ") + kind + ": 1\n"), std::string::npos) << kind << info.output;
  EXPECT_NE(info.output.find("  TSurvivor: 2\n"), std::string::npos) << info.output;
  TRun trip = Rfmap({"-C", std::string(ROTFALL_BINARY_DIR) + "/content", "roundtrip", MAPS + "outpost.map", Path("again.map")});
  ASSERT_EQ(trip.code, 0) << trip.output;
  const BankRef original = LoadBank(MAPS + "outpost.map");
  EXPECT_EQ(Get("again.map"), std::string(original->Data().begin(), original->Data().end()));

  MapRef outpost = LoadFromArchive("pak::Bin\\Maps\\outpost.map");
  EXPECT_EQ(outpost->InsideAreaEncapsulated, 1);
  EXPECT_EQ(outpost->ExploderZombiesEnabled, 1);
  auto ways = All<TMapChangeTrigger>();
  ASSERT_EQ(ways.size(), 1u);
  EXPECT_EQ(ways[0]->_mapFile, "hub");
  // The camp is a real area the survivors can reach: it lies inside the walls, east of the hall.
  auto camps = All<TSurvivorSafeZone>();
  ASSERT_EQ(camps.size(), 1u);
  EXPECT_GE(camps[0]->CollisionBoxWidth, 96);
  for (const auto& survivor : All<TSurvivor>()) EXPECT_LT(survivor->X, camps[0]->X);
  EXPECT_EQ(All<TBossType1Zombie>().at(0)->IsBoss, 1);
}

}  // namespace
