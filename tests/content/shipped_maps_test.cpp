// Every shipped map read from the staged archive as the game reads it: the
// editor's whole palette is met somewhere, every location a map, a
// definition or a script names is in the archive, every map loads without
// an error or a missing file, and the campaign holds what it promises.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/Image.h"
#include "core/Log.h"
#include "core/Pak.h"
#include "platform/Object.h"
#include "platform/Process.h"
#include "world/Entity.h"
#include "world/EntityList.h"
#include "world/Map.h"
#include "world/WorldHost.h"
#include "../world/FakeWorldHost.h"

namespace fs = std::filesystem;

namespace {

const std::string ARCHIVE = std::string(ROTFALL_BINARY_DIR) + "/game/data/game.dat";
const fs::path SOURCE = ROTFALL_SOURCE_DIR;
const std::vector<std::string> CAMPAIGN = {"yard", "sewers", "foundry", "rooftops", "lab"};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// One loaded map: what it is made of, and the locations it names.
struct TShippedMap {
  std::string Name, Error;
  int Loaded = 0, Width = 0, Height = 0, Layers = 0, Night = 0;
  std::string Mode, Script, Background;
  std::multiset<std::string> Classes;
  std::vector<std::pair<std::string, std::string>> Fields;  // class.field, value
  std::vector<std::string> Locations;                          // every "pak::" value
  std::vector<std::string> MapFiles;                           // map change triggers' bare names
  // Where each named entity's picture is drawn: its centre, turned by Angle
  // (clockwise, about the top-left corner).
  struct TPlaced {
    float X = 0, Y = 0, Angle = 0;
  };
  std::map<std::string, TPlaced> Centres;
};

class ShippedMaps : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!fs::is_regular_file(ARCHIVE)) return;
    SetWorldHost(&host_);
    RegisterPakScheme();
    DisposeAllPakFiles();
    if (!LoadPakFile(ARCHIVE)) return;
    const std::string log = (fs::temp_directory_path() / ("shipped_maps_" + std::to_string(getpid()) + ".log")).string();
    InitializeLog(log);
    PakRef pak = std::make_shared<TPakFile>();
    pak->Load(ARCHIVE);
    for (const std::string& url : pak->ObjectEnumerator()) {
      const std::string key = TPakFile::FixURL(url);
      entries_.insert(key);
      if (key.size() > 4 && key.compare(key.size() - 4, 4, ".map") == 0 && key.rfind("bin\\maps\\", 0) == 0)
        maps_.push_back(Load(key.substr(9, key.size() - 13)));
      const std::string ext = key.substr(key.find_last_of('.') + 1);
      if (ext == "ini" || ext == "mc") {
        BankRef bank = pak->GetFileBank(url);
        if (bank) texts_[key] = std::string(bank->Data().begin(), bank->Data().end());
      }
    }
    pak->Dispose();
    DeinitializeLog();
    std::istringstream lines(ReadFile(log));
    for (std::string line; std::getline(lines, line);)
      if (line.find("Failed to load") != std::string::npos || line.find("Unable to") != std::string::npos)
        failures_.push_back(line);
    fs::remove(log);
    DisposeAllPakFiles();
    ResetWorldHost();
  }
  static void TearDownTestSuite() {
    maps_.clear();
    entries_.clear();
    texts_.clear();
    failures_.clear();
  }

  static TShippedMap Load(const std::string& name) {
    TShippedMap out;
    out.Name = name;
    ResetWorldState();
    auto map = NewObject<TMap>();
    out.Loaded = map->Load("pak::Bin\\Maps\\" + name + ".map", &out.Error);
    out.Width = map->Width;
    out.Height = map->Height;
    out.Layers = int(std::count_if(map->Layers.begin(), map->Layers.end(), [](const auto& l) { return l != nullptr; }));
    out.Night = map->NightTime;
    out.Mode = map->GameModeName;
    out.Script = map->ScriptPath;
    out.Background = map->BackgroundPath;
    for (const std::string& v : {map->Tileset ? map->Tileset->URL : std::string(), map->ScriptPath, map->NextMapPath,
                                 map->BackgroundPath, map->BGMPath})
      if (v.rfind("pak::", 0) == 0) out.Locations.push_back(v);
    EntityList.ForEach([&](const EntityRef& e) {
      const TTypeId& type = e->GetType();
      out.Classes.insert(type.Name());
      const double turn = double(e->Angle) * 3.14159265358979 / 180.0;
      const float hw = float(e->FrameWidth()) / 2, hh = float(e->FrameHeight()) / 2;
      out.Centres[e->Name] = {e->X + hw * float(std::cos(turn)) - hh * float(std::sin(turn)),
                              e->Y + hw * float(std::sin(turn)) + hh * float(std::cos(turn)), e->Angle};
      for (const TField* f : type.Fields()) {
        std::string value;
        if (f->Type() == FieldType::Object) {
          if (auto image = ObjectCast<TImage>(f->GetObject(*e))) value = image->URL;
        } else if (f->Type() == FieldType::String || f->IsInteger()) {
          value = f->GetText(*e);
        }
        if (value.empty()) continue;
        out.Fields.emplace_back(type.Name() + "." + f->Name(), value);
        if (value.rfind("pak::", 0) == 0) out.Locations.push_back(value);
        if (f->Name() == "_mapFile" && value.rfind("pak::", 0) != 0) out.MapFiles.push_back(value);
      }
    });
    ResetWorldState();
    return out;
  }
  static bool Has(const std::string& location) { return entries_.count(TPakFile::FixURL(location)) > 0; }
  static const TShippedMap* Find(const std::string& name) {
    for (const TShippedMap& m : maps_)
      if (m.Name == name) return &m;
    return nullptr;
  }
  static size_t Count(const std::string& cls, const std::vector<std::string>& names) {
    size_t n = 0;
    for (const std::string& name : names)
      if (const TShippedMap* m = Find(name)) n += m->Classes.count(cls);
    return n;
  }
  static bool AnyField(const std::string& key, const std::string& value, const std::vector<std::string>& names) {
    for (const std::string& name : names)
      if (const TShippedMap* m = Find(name))
        for (const auto& [k, v] : m->Fields)
          if (k == key && v == value) return true;
    return false;
  }

  static inline TFakeWorldHost host_;
  static inline std::vector<TShippedMap> maps_;
  static inline std::set<std::string> entries_;
  static inline std::map<std::string, std::string> texts_;
  static inline std::vector<std::string> failures_;
};

TEST_F(ShippedMaps, EveryMapLoadsWithoutAnErrorOrAMissingFile) {
  ASSERT_GE(maps_.size(), 6u) << "the base archive " << ARCHIVE << " holds the maps";
  for (const TShippedMap& m : maps_) {
    EXPECT_EQ(m.Loaded, 1) << m.Name << ": " << m.Error;
    EXPECT_TRUE(m.Error.empty()) << m.Name << ": " << m.Error;
  }
  // This process has no sound device, so a sound never loads: what counts
  // is that the file a failure names is in the archive.
  const std::regex named(R"re("(pak::[^"]+)")re");
  for (const std::string& line : failures_) {
    std::smatch match;
    if (std::regex_search(line, match, named) && Has(match[1].str()) && line.find("sound") != std::string::npos) continue;
    ADD_FAILURE() << "while loading the maps: " << line;
  }
}

// The palette is the folder of object scripts; each names the class it places.
TEST_F(ShippedMaps, EveryClassOfTheEditorsPaletteIsPlacedOnSomeMap) {
  ASSERT_FALSE(maps_.empty());
  std::set<std::string> placed;
  for (const TShippedMap& m : maps_) placed.insert(m.Classes.begin(), m.Classes.end());
  // Notes live only in the editor: the game drops them on loading.
  const std::regex section(R"re(\[entity ([A-Za-z0-9_]+)\])re");
  for (const auto& entry : fs::directory_iterator(SOURCE / "content" / "Maps")) {
    const std::string text = ReadFile(entry.path());
    for (auto it = std::sregex_iterator(text.begin(), text.end(), section); it != std::sregex_iterator(); ++it)
      if ((*it)[1].str() == "TNote") placed.insert("TNote");
  }
  const std::regex native(R"re(var\s+NativeObject\s*=\s*"([A-Za-z0-9_]+)")re");
  int palette = 0;
  for (const auto& entry : fs::recursive_directory_iterator(SOURCE / "content" / "Bin" / "Objects")) {
    if (entry.path().extension() != ".mc") continue;
    std::smatch match;
    const std::string text = ReadFile(entry.path());
    ASSERT_TRUE(std::regex_search(text, match, native)) << entry.path();
    ++palette;
    EXPECT_TRUE(placed.count(match[1].str())) << match[1].str() << " (" << entry.path().filename().string()
                                               << ") is placed on no shipped map";
  }
  EXPECT_GT(palette, 0);
}

TEST_F(ShippedMaps, EveryLocationAMapNamesIsInTheArchive) {
  ASSERT_FALSE(maps_.empty());
  for (const TShippedMap& m : maps_) {
    for (const std::string& loc : m.Locations) EXPECT_TRUE(Has(loc)) << m.Name << " names " << loc;
    for (const std::string& name : m.MapFiles)
      EXPECT_TRUE(Has("pak::Bin\\Maps\\" + name + ".map")) << m.Name << " leads to the missing map " << name;
  }
}

// Definitions (.ini) and scripts (.mc) name locations in quoted or plain
// "pak::" values; each must be in the archive. A value ending in a folder
// separator or built by a script from pieces is not a whole location.
TEST_F(ShippedMaps, EveryLocationADefinitionOrScriptNamesIsInTheArchive) {
  ASSERT_FALSE(texts_.empty());
  const std::regex quoted(R"re("(pak::[^"]*)"(\s*\+)?)re"), plain(R"re((pak::[^\r\n;"]+))re");
  for (const auto& [key, text] : texts_) {
    const bool script = key.size() > 3 && key.compare(key.size() - 3, 3, ".mc") == 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), script ? quoted : plain); it != std::sregex_iterator();
         ++it) {
      if ((*it)[2].matched) continue;  // the start of a location built from pieces
      std::string loc = (*it)[1].str();
      loc.erase(loc.find_last_not_of(" \t") + 1);
      if (loc.empty() || loc.back() == '\\' || loc.back() == '/') continue;
      EXPECT_TRUE(Has(loc)) << key << " names " << loc;
    }
  }
}

// The campaign: five play maps of 64 x 64 cells or more with three layers
// or more, each with its map script and game mode, a checkpoint and an end.
TEST_F(ShippedMaps, CampaignMapsAreLargeLayeredScriptedAndEnd) {
  std::set<std::string> modes;
  for (const std::string& name : CAMPAIGN) {
    SCOPED_TRACE(name);
    const TShippedMap* m = Find(name);
    ASSERT_NE(m, nullptr) << "not in the archive";
    EXPECT_GE(m->Width, 64);
    EXPECT_GE(m->Height, 64);
    EXPECT_GE(m->Layers, 3) << "fodder and ground zombies rise on layer 2";
    EXPECT_TRUE(Has(m->Script)) << "map script " << m->Script;
    const std::string mode = fs::path(std::string(m->Mode.begin() + long(m->Mode.find_last_of('\\') + 1), m->Mode.end())).stem().string();
    modes.insert(mode);
    EXPECT_EQ(m->Classes.count("TMapExitTrigger"), 1u);
    EXPECT_TRUE(AnyField("TTrigger._effect", "2", {name})) << "a checkpoint";
    EXPECT_EQ(m->Classes.count("TPlayerStart"), 4u);
  }
  EXPECT_EQ(modes, (std::set<std::string>{"Wave", "Objective"}));
}

TEST_F(ShippedMaps, CampaignTogetherShowsEveryKindAndEffect) {
  ASSERT_NE(Find("yard"), nullptr);
  for (const char* cls :
       {"TSurvivor", "TSurvivorSafeZone", "TSodaVendingMachine", "TFoodVendingMachine", "TSpawnChamber", "TAmmoCrate",
        "TTurret", "THumanBarricade", "TZombieBarricade", "TLock", "TKeyPickup", "TKeycardPickup", "TProjectileSpawner",
        "TDamageZone", "TWeather", "TNoWeatherZone", "TReflectionZone", "TBloomShaderEntity", "TRippleShaderEntity",
        "THeatHazeShaderEntity", "TParallaxOverlay", "TExploderZombie", "TTrailerZombie",
        "TGroundZombieSpawnPoint", "TSingleZombieSpawnPoint", "TZombieZone", "TChest", "TChestKeyPickup"})
    EXPECT_GT(Count(cls, CAMPAIGN), 0u) << cls;
  // The laboratory's script drops the Butcher at its marker when a player
  // comes into its ward (a boss placed from the start hunts the team from
  // the first moment).
  EXPECT_GT(Count("TMarker", {"lab"}), 0u);
  EXPECT_NE(ReadFile(SOURCE / "content" / "Bin" / "Maps" / "lab.mc").find("SpawnZombieAtEntity(\"TBossType1Zombie\""),
            std::string::npos);
  // Every pickup the palette offers.
  for (const auto& entry : fs::recursive_directory_iterator(SOURCE / "content" / "Bin" / "Objects" / "Pickups")) {
    if (entry.path().extension() != ".mc") continue;
    std::smatch match;
    const std::string text = ReadFile(entry.path());
    ASSERT_TRUE(std::regex_search(text, match, std::regex(R"re(NativeObject\s*=\s*"([A-Za-z0-9_]+)")re")));
    EXPECT_GT(Count(match[1].str(), CAMPAIGN), 0u) << match[1].str();
  }
  // A keycard door for a card that lies on the same map.
  for (const std::string& name : CAMPAIGN) {
    const TShippedMap* m = Find(name);
    for (const auto& [k, v] : m->Fields)
      if (k == "TDoor._keyCodeColour" && v != "4") {
        EXPECT_TRUE(AnyField("TKeycardPickup._colour", v, {name})) << name << " door for card " << v;
      }
  }
  bool night = false, fodder = false, background = false;
  for (const std::string& name : CAMPAIGN) {
    night = night || Find(name)->Night == 1;
    background = background || !Find(name)->Background.empty();
  }
  fodder = Count("TNoFodderZombieZone", CAMPAIGN) > 0;
  EXPECT_TRUE(night);
  EXPECT_TRUE(fodder);
  EXPECT_TRUE(background) << "a parallax background";
}

// The hub is the lobby: every menu corner, a quick match and a way for every
// play map, the statistics and a trophy for every achievement.
TEST_F(ShippedMaps, HubOffersEveryMenuQuickMatchWayAndTrophy) {
  const TShippedMap* hub = Find("hub");
  ASSERT_NE(hub, nullptr);
  for (const char* menu : {"0", "1", "2", "3", "4"})
    EXPECT_TRUE(AnyField("TMenuTrigger._menu", menu, {"hub"})) << "menu " << menu;
  std::vector<std::string> plays = CAMPAIGN;
  plays.insert(plays.end(), {"depot", "vault", "outpost"});
  for (const std::string& name : plays) {
    EXPECT_TRUE(AnyField("TStartGameTrigger._mapFile", "pak::Bin\\Maps\\" + name + ".map", {"hub"})) << name;
    EXPECT_TRUE(AnyField("TMapChangeTrigger._mapFile", name, {"hub"})) << name;
  }
  EXPECT_EQ(hub->Classes.count("TGameStatsDisplay"), 1u);
  EXPECT_EQ(hub->Classes.count("TBGMSoundSource"), 1u);
  for (const auto& [key, text] : texts_) {
    if (key.rfind("bin\\config\\achievements\\", 0) != 0) continue;
    const std::string file = key.substr(key.find_last_of('\\') + 1);
    bool shown = false;
    for (const auto& [k, v] : hub->Fields)
      if (k == "TAchievementDecal._achievementFileName" && TPakFile::FixURL(v) == key) shown = true;
    EXPECT_TRUE(shown) << "no trophy for " << file;
  }
}

// The floor arrows a new player follows point at what they lead to (the
// picture points west before its turn), and the hub's first message names
// the key that uses a way by its binding.
TEST_F(ShippedMaps, ArrowsPointAtWhatTheyLeadToAndTheFirstMessageNamesTheKey) {
  struct Case {
    const char *map, *arrow, *target;
  } cases[] = {{"sewers", "arrow to the key", "sluice key"},
               {"rooftops", "arrow to the beacon", "beacon"},
               {"hub", "arrow 1", "way to yard"},
               {"hub", "arrow 2", "way to yard"},
               {"hub", "arrow 3", "way to yard"}};
  for (const Case& c : cases) {
    const TShippedMap* m = Find(c.map);
    ASSERT_NE(m, nullptr) << c.map;
    ASSERT_TRUE(m->Centres.count(c.arrow) && m->Centres.count(c.target)) << c.map << ": " << c.arrow;
    const TShippedMap::TPlaced &a = m->Centres.at(c.arrow), &t = m->Centres.at(c.target);
    const double turn = double(a.Angle) * 3.14159265358979 / 180.0;
    const double px = -std::cos(turn), py = -std::sin(turn);  // where the arrow points
    const double dx = t.X - a.X, dy = t.Y - a.Y, d = std::hypot(dx, dy);
    ASSERT_GT(d, 0) << c.arrow;
    const double off = std::acos(std::clamp((px * dx + py * dy) / d, -1.0, 1.0)) * 180.0 / 3.14159265358979;
    EXPECT_LT(off, 60.0) << c.map << ": the " << c.arrow << " points " << off << " degrees away from the "
                         << c.target;
  }
  const TShippedMap* hub = Find("hub");
  ASSERT_NE(hub, nullptr);
  std::string first;
  for (const auto& [k, v] : hub->Fields)
    if (k == "TTrigger._messageText") first = v;
  EXPECT_NE(first.find("[key:interact]"), std::string::npos) << first;
  EXPECT_EQ(first.find("grate"), std::string::npos) << "the yard's way has no grate: " << first;
}

// The campaign's sources are what the generator writes.
TEST_F(ShippedMaps, CampaignSourcesAreTheGeneratorsOutput) {
  const fs::path out = fs::temp_directory_path() / ("makemaps_" + std::to_string(getpid()));
  fs::create_directories(out);
  auto p = TProcess::Create({"python3", (SOURCE / "tools" / "content" / "makemaps.py").string(), out.string()});
  ASSERT_NE(p, nullptr);
  while (p->Status()) {
    while (p->IOAvailable()) p->ReadLine();
  }
  for (const std::string& name : CAMPAIGN)
    EXPECT_TRUE(ReadFile(out / (name + ".txt")) == ReadFile(SOURCE / "content" / "Maps" / (name + ".txt")))
        << name << ".txt differs from what tools/content/makemaps.py writes: run it";
  fs::remove_all(out);
}

}  // namespace
