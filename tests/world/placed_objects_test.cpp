// Map records of the placed map objects, player starts and the menu map's
// triggers.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Services.h"
#include "platform/Stream.h"
#include "world/AreaMarkers.h"
#include "world/Light.h"
#include "world/Map.h"
#include "world/MapRecord.h"
#include "world/PlayerStart.h"
#include "world/SoundSource.h"
#include "world/Weather.h"
#include "WorldFixture.h"

namespace {

// Checks that placed objects come back from their saved bytes unchanged, and that starts and
// triggers react to the right player. Record saves an entity into a memory bank and returns the
// bytes; the round-trip tests load them into a second object and compare its own Record with the
// first. Camera and trigger tests swap in a fake host and, for triggers, a state service that logs
// prompts and screen requests. World, host and services are shared state, so loops that build
// objects for several cases clean up after each one.
std::vector<uint8_t> Record(TEntity& e) {
  auto bank = std::make_shared<TBank>();
  TBankStream out(bank);
  e.Save(out);
  return bank->Data();
}

using PlacedObjectTest = WorldTest;

// Every kind keeps its fields through a save and a load, and saves the
// same bytes again, so maps survive being opened and saved unchanged.
TEST_F(PlacedObjectTest, RecordsRoundTripByteIdentical) {
  // set fills the fields particular to a kind and check reads them back from the loaded copy. Both
  // cast without a test, so kind must name the very type, or one derived from it, that the two
  // functions cast to.
  struct Case {
    const char* kind;
    std::function<void(TEntity&)> set;
    std::function<void(TEntity&)> check;
  };
  const std::string longDescription(300, 'q');
  const Case cases[] = {
      {"TPlayerStart",
       [](TEntity& e) {
         auto& s = static_cast<TPlayerStart&>(e);
         s._playerID = 3, s._direction = 6, s._mapStart = 1;
       },
       [](TEntity& e) {
         auto& s = static_cast<TPlayerStart&>(e);
         EXPECT_EQ(s._playerID, 3);
         EXPECT_EQ(s._direction, 6);
         EXPECT_EQ(s._mapStart, 1);
       }},
      {"TMarker", [](TEntity& e) { static_cast<TMarker&>(e)._direction = 7; },
       [](TEntity& e) { EXPECT_EQ(static_cast<TMarker&>(e)._direction, 7); }},
      {"TMenuTrigger", [](TEntity& e) { static_cast<TMenuTrigger&>(e)._menu = 4; },
       [](TEntity& e) { EXPECT_EQ(static_cast<TMenuTrigger&>(e)._menu, 4); }},
      {"TStartGameTrigger",
       [&](TEntity& e) {
         auto& t = static_cast<TStartGameTrigger&>(e);
         t._mapFile = "pak::Bin\\Maps\\rain.map";
         t._minPlayers = 1, t._maxPlayers = 3;
         t._description = "Out into the rain?";
       },
       [](TEntity& e) {
         auto& t = static_cast<TStartGameTrigger&>(e);
         EXPECT_EQ(t._mapFile, "pak::Bin\\Maps\\rain.map");
         EXPECT_EQ(t._minPlayers, 1);
         EXPECT_EQ(t._maxPlayers, 3);
         EXPECT_EQ(t._description, "Out into the rain?");
       }},
      {"TSoundSource",
       [](TEntity& e) {
         auto& s = static_cast<TSoundSource&>(e);
         s._minimumDistance = 30, s._maximumDistance = 90, s._soundPath = "pak::Bin\\Audio\\none.wav";
       },
       [](TEntity& e) {
         auto& s = static_cast<TSoundSource&>(e);
         EXPECT_EQ(s._minimumDistance, 30);
         EXPECT_EQ(s._maximumDistance, 90);
         EXPECT_EQ(s._soundPath, "pak::Bin\\Audio\\none.wav");
       }},
      {"TBGMSoundSource", [](TEntity& e) { static_cast<TSoundSource&>(e)._maximumDistance = 400; },
       [](TEntity& e) { EXPECT_EQ(static_cast<TSoundSource&>(e)._maximumDistance, 400); }},
      {"TMoveZone",
       [](TEntity& e) {
         auto& z = static_cast<TMoveZone&>(e);
         z._xVelocity = 1.25f, z._yVelocity = -2.5f;
       },
       [](TEntity& e) {
         auto& z = static_cast<TMoveZone&>(e);
         EXPECT_FLOAT_EQ(z._xVelocity, 1.25f);
         EXPECT_FLOAT_EQ(z._yVelocity, -2.5f);
       }},
      {"TInsideMapMarker", [](TEntity&) {}, [](TEntity&) {}},
      {"TOutsideMapMarker", [](TEntity&) {}, [](TEntity&) {}},
      {"TLight",
       [](TEntity& e) {
         auto& l = static_cast<TLight&>(e);
         l._outerRadius = 200, l._innerRadius = 150, l._falloff = 0.7f, l._flickering = 1, l._flickerInterval = 250;
       },
       [](TEntity& e) {
         auto& l = static_cast<TLight&>(e);
         EXPECT_FLOAT_EQ(l._outerRadius, 200);
         EXPECT_FLOAT_EQ(l._innerRadius, 150);
         EXPECT_FLOAT_EQ(l._falloff, 0.7f);
         EXPECT_FLOAT_EQ(l._flickering, 1);
         EXPECT_EQ(l._flickerInterval, 250);
       }},
      {"TWeather", [](TEntity& e) { static_cast<TWeather&>(e).WeatherType = 1; },
       [](TEntity& e) { EXPECT_EQ(static_cast<TWeather&>(e).WeatherType, 1); }},
      {"TNoWeatherZone", [](TEntity&) {}, [](TEntity&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // Creation goes by name, and the assertion ends the test before a kind that could not be
    // created is dereferenced.
    EntityRef original = CreateEntityByName(c.kind);
    ASSERT_TRUE(original);
    original->Name = std::string("a ") + c.kind;
    original->X = 40, original->Y = -8.5f, original->LayerIndex = 1;
    original->CollisionBoxWidth = original->BoundingBoxWidth = 64;
    original->CollisionBoxHeight = original->BoundingBoxHeight = 64;
    // Runs after the common fields are filled in, so a kind could still override one of them.
    c.set(*original);
    const std::vector<uint8_t> first = Record(*original);

    EntityRef loaded = CreateEntityByName(c.kind);
    auto bank = std::make_shared<TBank>(first);
    TBankStream in(bank);
    loaded->Load(in);
    // Load must consume exactly what Save wrote. A reader that stopped early or ran on would
    // misplace whatever follows the record in a longer stream.
    EXPECT_EQ(in.Pos(), in.Size());
    EXPECT_EQ(loaded->Name, original->Name);
    c.check(*loaded);
    // Comparing whole records also covers what check leaves out, such as the position, the layer
    // and the boxes.
    EXPECT_EQ(Record(*loaded), first);
    // The next kind starts in a world without this one's two objects.
    ResetWorldState();
  }
}

TEST_F(PlacedObjectTest, ShortTextsAndByteFieldsKeepWhatTheirWidthHolds) {
  auto trigger = NewObject<TStartGameTrigger>();
  trigger->_description = std::string(300, 'd');
  // One more than a byte can hold four times over 64 is 256, so 260 keeps only its low eight bits:
  // 260 - 256 = 4.
  trigger->_maxPlayers = 260;
  trigger->CollisionBoxWidth = trigger->CollisionBoxHeight = trigger->BoundingBoxWidth = trigger->BoundingBoxHeight = 32;
  const std::vector<uint8_t> first = Record(*trigger);
  auto loaded = NewObject<TStartGameTrigger>();
  TBankStream in(std::make_shared<TBank>(first));
  loaded->Load(in);
  EXPECT_EQ(in.Pos(), in.Size());
  // The one-byte length stays true: the text is cut at 255 characters.
  EXPECT_EQ(loaded->_description, std::string(255, 'd'));
  EXPECT_EQ(loaded->_maxPlayers, 4);
  // Text and count now fit their widths, so a second save loses nothing more and the bytes settle.
  EXPECT_EQ(Record(*loaded), first);
}

TEST_F(PlacedObjectTest, PlacedKindsAreAnchoredFurniture) {
  for (const char* kind : {"TPlayerStart", "TMarker", "TMenuTrigger", "TStartGameTrigger", "TSoundSource",
                           "TBGMSoundSource", "TMoveZone", "TInsideMapMarker", "TOutsideMapMarker", "TLight",
                           "TWeather", "TNoWeatherZone", "TDecal", "TNote", "TParallaxOverlay", "TReflectionZone"})
    EXPECT_EQ(CreateEntityByName(kind)->Anchored, 1) << kind;
  // The plain entity stays at 0, which shows that the placed kinds do not simply inherit their 1
  // from the base default.
  EXPECT_EQ(NewObject<TEntity>()->Anchored, 0);
}

TEST_F(PlacedObjectTest, AreaMarkersHideOutsideTheEditor) {
  for (bool editor : {false, true}) {
    // The flag has to be set before the markers are created, because their values are read
    // straight afterwards with no Update in between.
    _editor.editor = editor;
    for (const char* kind : {"TInsideMapMarker", "TOutsideMapMarker"}) {
      EntityRef m = CreateEntityByName(kind);
      EXPECT_EQ(m->Visible, editor ? 1 : 0) << kind;
      EXPECT_EQ(m->Enabled, editor ? 1 : 0) << kind;
      EXPECT_EQ(m->ZoneSeperator, 0) << kind;
    }
  }
  // Markers and triggers stop the zone flood fill; starts do not.
  EXPECT_EQ(NewObject<TMarker>()->ZoneSeperator, 1);
  EXPECT_EQ(NewObject<TMenuTrigger>()->ZoneSeperator, 1);
  EXPECT_EQ(NewObject<TPlayerStart>()->ZoneSeperator, 0);
}

TEST_F(PlacedObjectTest, PlayerIndexShowsAtMostTheLastFrame) {
  auto start = NewObject<TPlayerStart>();
  start->Image = MakeImage(16, 16);
  start->Image->FrameCount = 4;
  // Four frames make 3 the last valid index: player 9 shows frame 3 and player -2 shows frame 0,
  // while the ID itself stays as it was set.
  for (auto [id, frame] : std::vector<std::pair<int, int>>{{0, 0}, {2, 2}, {3, 3}, {9, 3}, {-2, 0}}) {
    start->_playerID = id;
    // The field is assigned directly, so the handler that works out the frame is called by hand.
    start->OnSet_PlayerID();
    EXPECT_EQ(start->Frame, frame) << id;
    EXPECT_EQ(start->_playerID, id);
  }
}

// The camera as the starts see it.
class TCameraLog : public TFakeWorldHost {
 public:
  EntityRef target;
  // Entity and snap flag of each request, oldest first, so a test can check the order as well as
  // the number of calls.
  std::vector<std::pair<EntityRef, int>> calls;
  EntityRef CameraTarget() override { return target; }
  void SetCameraTarget(const EntityRef& e, int snap) override {
    calls.emplace_back(e, snap);
    // The new target is kept as well as logged, so a later CameraTarget call sees the result of
    // the earlier request.
    target = e;
  }
};

// The start that is saved is a local object and ends with this function; the one loaded later
// shares nothing with it but the bytes.
std::vector<uint8_t> StartRecord(int playerID, int mapStart) {
  TPlayerStart start;
  start._playerID = playerID;
  start._mapStart = mapStart;
  return Record(start);
}

TEST_F(PlacedObjectTest, JoiningClientsCameraOpensOnItsOwnMapStart) {
  // The camera snaps only when client equals playerID, mapStart is 1 and nothing is followed yet.
  // Each of the other rows breaks one of these conditions, except the last, where client -1 stands
  // against player 0.
  struct Case {
    const char* what;
    int client;  // -1: no local client (a dedicated server)
    int playerID, mapStart;
    bool hadTarget;
    bool snaps;
  };
  const Case cases[] = {
      {"own map start", 2, 2, 1, false, true},
      {"another player's start", 1, 2, 1, false, false},
      {"a destination start", 2, 2, 0, false, false},
      {"camera already following", 2, 2, 1, true, false},
      {"dedicated server", -1, 0, 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TCameraLog camera;
    SetWorldHost(&camera);
    // Assigned directly and not through SetCameraTarget, so the log stays empty and any entry in
    // it comes from Load.
    if (c.hadTarget) camera.target = NewObject<TEntity>();
    // The client has to be known before Load, since the camera requests are made while the record
    // is read.
    camera.localClientID = c.client;
    auto start = NewObject<TPlayerStart>();
    TBankStream in(std::make_shared<TBank>(StartRecord(c.playerID, c.mapStart)));
    start->Load(in);
    EXPECT_EQ(start->CollisionBoxWidth, TPlayerStart::BOX_SIZE);
    EXPECT_EQ(start->BoundingBoxHeight, TPlayerStart::BOX_SIZE);
    if (c.snaps) {
      // Two requests are expected in this order: the first clears the target without a snap, the
      // second sets the start with one. The size is asserted first so that the indexing below
      // stays in range.
      ASSERT_EQ(camera.calls.size(), 2u);
      EXPECT_EQ(camera.calls[0], (std::pair<EntityRef, int>(nullptr, 0)));
      EXPECT_EQ(camera.calls[1], (std::pair<EntityRef, int>(start, 1)));
    } else {
      EXPECT_TRUE(camera.calls.empty());
    }
    // The camera is a local of this loop body, so the world must let go of its address before the
    // body ends.
    ResetWorldHost();
    ResetWorldState();
  }
}

// The in-game state as the triggers see it.
class TRecordingStates : public TStateService {
 public:
  std::vector<std::string> prompts;
  std::vector<TSubMenuRequest> menus;
  void SetInteractableText(const std::string& text) override { prompts.push_back(text); }
  // Every request must arrive with flag 0; the screen is copied into the log for the tests to
  // inspect.
  int ToggleSubMenu(const TSubMenuRequest& screen, int flag) override {
    EXPECT_EQ(flag, 0);
    menus.push_back(screen);
    return 0;
  }
};

// Gives each test a local player with a 10 by 10 box and a trigger host that answers for it. The
// members are public because the case lambdas reach them through a TriggerTest reference, which
// protected access from a derived test class would not allow.
class TriggerTest : public WorldTest {
 public:
  void SetUp() override {
    WorldTest::SetUp();
    Services().States = states;
    avatar = NewObject<TEntity>();
    avatar->CollisionBoxWidth = avatar->CollisionBoxHeight = 10;
    InstallHooks();
  }
  // The local client 0 with the avatar, whose interact key is interact.
  class TTriggerHost : public TFakeWorldHost {
   public:
    explicit TTriggerHost(TriggerTest& test) : test(test) {}
    // The key counts as down only for the avatar, matched by address, and only while the test
    // holds interact at true.
    bool InteractDown(const TEntity& e) override { return &e == test.avatar.get() && test.interact; }
    TriggerTest& test;
  };
  // Also serves as the undo step between cases: it restores the client role, the client number and
  // the avatar that a case may have changed.
  void InstallHooks() {
    host.server = false;
    host.localClientID = 0;
    host.avatar = avatar;
    SetWorldHost(&host);
  }
  void TearDown() override {
    // The recording service was put into the shared services by SetUp and must not stay there for
    // the next test.
    ResetServices();
    WorldTest::TearDown();
  }
  // The position is the top left corner, so a trigger placed at (0, 0) covers 0 to 32 and contains
  // the avatar in its starting place.
  template <class T>
  std::shared_ptr<T> Place(float x, float y) {
    auto t = NewObject<T>();
    t->X = x, t->Y = y;
    t->CollisionBoxWidth = t->CollisionBoxHeight = 32;
    return t;
  }

  std::shared_ptr<TRecordingStates> states = std::make_shared<TRecordingStates>();
  EntityRef avatar;
  bool interact = false;
  TTriggerHost host{*this};
};

TEST_F(TriggerTest, MenuTriggersOfferTheirScreenToTheLocalPlayerInside) {
  for (int menu = 0; menu < 5; ++menu) {
    auto trigger = Place<TMenuTrigger>(0, 0);
    trigger->_menu = menu;
    interact = false;
    // With the key up this pass may only prompt; the pass below prompts again and also requests
    // the screen. Five menus therefore leave ten prompts but five screens.
    trigger->Update();
    interact = true;
    trigger->Update();
    // The next trigger takes the same spot, so this one is removed first.
    trigger->Dispose();
  }
  EXPECT_EQ(states->prompts,
            (std::vector<std::string>{"Manually Join a game?", "Manually Join a game?", "Manually host a game?",
                                      "Manually host a game?", "View Player Loadout?", "View Player Loadout?",
                                      "View Player Stats?", "View Player Stats?", "View Achievements?",
                                      "View Achievements?"}));
  std::vector<std::string> screens;
  for (const auto& m : states->menus) screens.push_back(m.Screen);
  EXPECT_EQ(screens, (std::vector<std::string>{"TJoinMenuScreen", "THostMenuScreen", "TLoadoutMenuScreen",
                                               "TStatsMenuScreen", "TAchievementsMenuScreen"}));
}

TEST_F(TriggerTest, TriggersStayQuietWhereThereIsNothingToOffer) {
  struct Case {
    const char* what;
    std::function<void(TriggerTest&, TMenuTrigger&)> arrange;
  };
  const Case cases[] = {
      {"player outside", [](TriggerTest& t, TMenuTrigger&) { t.avatar->X = 100; }},
      {"menu out of range", [](TriggerTest&, TMenuTrigger& m) { m._menu = 5; }},
      {"negative menu", [](TriggerTest&, TMenuTrigger& m) { m._menu = -1; }},
      {"server", [](TriggerTest& t, TMenuTrigger&) { t.host.server = true; }},
      {"no avatar yet", [](TriggerTest& t, TMenuTrigger&) { t.host.avatar = nullptr; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto trigger = Place<TMenuTrigger>(0, 0);
    // The key is held in every case, so a trigger that wrongly reacted would show up in the menus
    // as well as in the prompts.
    interact = true;
    // Comes after the trigger is placed because some cases change the trigger itself and others
    // the player or the host. In the first one the avatar's left edge moves to 100, well past the
    // trigger's right edge at 32.
    c.arrange(*this, *trigger);
    trigger->Update();
    EXPECT_TRUE(states->prompts.empty());
    EXPECT_TRUE(states->menus.empty());
    trigger->Dispose();
    // The avatar's position and the host settings are put back by hand; a changed menu number goes
    // away with the disposed trigger.
    avatar->X = 0;
    InstallHooks();
  }
}

TEST_F(TriggerTest, StartGameTriggerAsksForAQuickMatchOfItsMap) {
  auto trigger = Place<TStartGameTrigger>(20, 20);
  trigger->_mapFile = "pak::Bin\\Maps\\rain.map";
  trigger->_minPlayers = 1;
  trigger->_maxPlayers = 3;
  // The avatar spans 15 to 25 and the trigger 20 to 52, so they share five pixels on each axis.
  avatar->X = avatar->Y = 15;  // overlapping the corner
  trigger->Update();
  interact = true;
  trigger->Update();
  EXPECT_EQ(states->prompts, (std::vector<std::string>{"Quick Match?", "Quick Match?"}));
  // Of the two updates only the second had the key down, hence one request against two prompts.
  ASSERT_EQ(states->menus.size(), 1u);
  EXPECT_EQ(states->menus[0].Screen, "TQuickMatchMenuScreen");
  EXPECT_EQ(states->menus[0].Map, "pak::Bin\\Maps\\rain.map");
  EXPECT_EQ(states->menus[0].MinPlayers, 1);
  EXPECT_EQ(states->menus[0].MaxPlayers, 3);
  // Touching edges are no overlap.
  avatar->X = avatar->Y = 10;
  // The avatar now ends at 20, exactly where the trigger begins. The key is still held, so only
  // the missing overlap keeps the count at one.
  trigger->Update();
  EXPECT_EQ(states->menus.size(), 1u);
}

}  // namespace

namespace {

// A map holding one of every placed kind saves the same bytes after a load.
TEST_F(PlacedObjectTest, MapOfEveryKindRoundTripsByteIdentical) {
  // The order matters: the loaded entity list is compared with this array index by index.
  const char* kinds[] = {"TPlayerStart",  "TMarker",          "TMenuTrigger",      "TStartGameTrigger",
                         "TSoundSource",  "TBGMSoundSource",  "TMoveZone",         "TInsideMapMarker",
                         "TOutsideMapMarker", "TLight",       "TWeather",          "TNoWeatherZone"};
  auto map = NewObject<TMap>();
  map->Name = "Every kind";
  map->GameModeName = "pak::Bin\\config\\game modes\\Wave.mc";  // loading expands the short name
  auto layer = NewObject<TMapLayer>();
  map->AddLayer(layer);
  layer->Resize(4, 3);
  float x = 0;
  for (const char* kind : kinds) {
    EntityRef e = CreateEntityByName(kind);
    e->Name = kind;
    // The running x is raised first and then stored, giving 32, 64 and so on up to 384, so no two
    // records have the same position.
    e->X = x += 32;
    e->CollisionBoxWidth = e->CollisionBoxHeight = e->BoundingBoxWidth = e->BoundingBoxHeight = 64;
  }
  // The lookup works because each entity was named after its kind above. The 400 characters are
  // already cut to 255 in the first save, so the second save can match it.
  static_cast<TStartGameTrigger&>(*TEntity::EntityByName("TStartGameTrigger"))._description = std::string(400, 'x');
  static_cast<TLight&>(*TEntity::EntityByName("TLight"))._flickering = 1;

  auto first = std::make_shared<TBank>();
  {
    TBankStream out(first);
    std::string error;
    // No entity was handed to the map; Save has to find them through the shared world state.
    ASSERT_EQ(map->Save(out, &error), 1) << error;
  }
  // Without this the originals would still be in the entity list and be counted, and saved, along
  // with the loaded ones.
  ResetWorldState();
  auto loaded = NewObject<TMap>();
  TBankStream in(std::make_shared<TBank>(first->Data()));
  std::string error;
  ASSERT_EQ(loaded->Load(in, &error), 1) << error;
  auto items = EntityList.Items();
  // Asserted rather than expected, because the loop below uses the same index for both lists.
  ASSERT_EQ(items.size(), std::size(kinds));
  for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i]->GetType().Name(), kinds[i]);
  auto second = std::make_shared<TBank>();
  TBankStream out(second);
  ASSERT_EQ(loaded->Save(out, &error), 1) << error;
  EXPECT_EQ(second->Data(), first->Data());
}

}  // namespace
