// The HUD in each state a player meets, and the in-game panels over it:
// reference pictures drawn through OpenGL in a real window (Xvfb and Mesa in
// the test run) with the shipped fonts and media of the staged archive, and
// the same scenes measured part by part through a driver that keeps every
// quad it is given. A measured text must lie on the screen, uncut by a clip,
// inside its part's box when the part has one, and no two parts shown
// together may cover each other (bar the layers drawn over the whole HUD).
//
// The references are tests/ui/hud/<scene>.png.
// To make them again after an intended change, run
//   ROTFALL_MENU_RENDER_OUT=/tmp/hud build/bin/rotfall_tests --gtest_filter='HUDPictures.*'
// look at /tmp/hud_*.png and copy them to tests/ui/hud/ without the prefix.
#include "HUDFixture.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "core/Tutorial.h"
#include "world/EffectsHost.h"
#include "game/GameNetHost.h"
#include "game/ChatWindow.h"
#include "game/GameMode.h"
#include "game/MessageBox.h"
#include "game/Overlays.h"
#include "game/PauseMenu.h"
#include "game/Survivor.h"
#include "game/VendingMachine.h"
#include "game/Weapon.h"
#include "net/Achievement.h"
#include "net/GameProfile.h"
#include "net/Profile.h"
#include "support/ReferencePicture.h"
#include "ui/MenuDraw.h"

namespace {

constexpr float kWindowW = 640, kWindowH = 480;

// One quad drawn, in window pixels; glyph when a font's letter.
struct TMark {
  float x0, y0, x1, y1;
  bool glyph, cut;
};

// The null driver keeping the quads it is given, scaled from the logical
// size of the moment to window pixels and seen through the clip: a quad the
// clip hides is dropped, one it cuts is marked. Letters are the frames it
// was shown while learning the fonts.
class TMeasuringDriver : public TNullDrawDriver {
 public:
  // A letter's frame and the part of its cell that has ink (fractions).
  struct TInk {
    float x0, y0, x1, y1;
  };
  std::map<const TImageFrame*, TInk> Letters;
  std::vector<const TImageFrame*> Seen;  // while learning
  bool Learning = false;
  std::vector<TMark>* Into = nullptr;

  void SetResolution(float w, float h) override { _resW = w, _resH = h; }
  void SetViewport(int x, int y, int w, int h) override { _vx = x, _vy = y, _vw = w, _vh = h; }
  // Quads drawn fully transparent show nothing and are not kept.
  void DrawQuad(const float* xy, const TRGBA* c) override {
    if (c[0].a || c[1].a || c[2].a || c[3].a) Mark(xy, false);
  }
  void DrawFrame(TImageFrame& frame, const float* xy, float, float, float, float, TRGBA c) override {
    if (Learning) {
      Seen.push_back(&frame);
      return;
    }
    if (!c.a) return;
    auto letter = Letters.find(&frame);
    if (letter == Letters.end()) {
      Mark(xy, false);
      return;
    }
    // Only the ink counts: a cell's empty rows may hang over an edge.
    const TInk& ink = letter->second;
    if (ink.x1 <= ink.x0 || ink.y1 <= ink.y0) return;
    const float x0 = std::min({xy[0], xy[2], xy[4], xy[6]}), x1 = std::max({xy[0], xy[2], xy[4], xy[6]});
    const float y0 = std::min({xy[1], xy[3], xy[5], xy[7]}), y1 = std::max({xy[1], xy[3], xy[5], xy[7]});
    const float w = x1 - x0, h = y1 - y0;
    const float inked[8] = {x0 + w * ink.x0, y0 + h * ink.y0, x0 + w * ink.x1, y0 + h * ink.y0,
                            x0 + w * ink.x1, y0 + h * ink.y1, x0 + w * ink.x0, y0 + h * ink.y1};
    Mark(inked, true);
  }

 private:
  void Mark(const float* xy, bool glyph) {
    if (!Into) return;
    const float fx = kWindowW / std::max(1.0f, _resW), fy = kWindowH / std::max(1.0f, _resH);
    const float x0 = std::min({xy[0], xy[2], xy[4], xy[6]}) * fx, x1 = std::max({xy[0], xy[2], xy[4], xy[6]}) * fx;
    const float y0 = std::min({xy[1], xy[3], xy[5], xy[7]}) * fy, y1 = std::max({xy[1], xy[3], xy[5], xy[7]}) * fy;
    const float cx0 = std::max(x0, float(_vx)), cx1 = std::min(x1, float(_vx + _vw));
    const float cy0 = std::max(y0, float(_vy)), cy1 = std::min(y1, float(_vy + _vh));
    if (cx1 <= cx0 || cy1 <= cy0) return;  // nothing of it shows
    const bool cut = cx0 > x0 + 0.5f || cx1 < x1 - 0.5f || cy0 > y0 + 0.5f || cy1 < y1 - 0.5f;
    Into->push_back({x0, y0, x1, y1, glyph, cut});
  }
  float _resW = kWindowW, _resH = kWindowH;
  int _vx = 0, _vy = 0, _vw = int(kWindowW), _vh = int(kWindowH);
};

// A part of the HUD drawn alone; boxed when its texts belong inside the
// pictures and rectangles it draws (their extent).
struct TPart {
  std::string name;
  std::function<void()> draw;
  bool boxed = true;
  bool layer = false;  // drawn over the whole HUD (a panel, the pause menu)
  std::set<std::string> covers = {};  // the parts it may lie over
};

class HUDScenes : public HUDTest {
 protected:
  void SetUp() override {
    HUDTest::SetUp();
    if (IsSkipped()) return;
    ResetTutorials();
    TNetworkClient::Clients().clear();
    game->_drawPlayerHUD = 1;
    game->_mapLoadCOunter = 2;  // past the first map's quiet start
    game->_map->IntroDelay = 0;
    Engine();
    HUDGameResolution();
  }
  void TearDown() override {
    TInGameUI::Active().reset();
    ResetVendingPanels();
    if (engine) engine->_state.reset();
    GameEngine = nullptr;
    engine.reset();
    SurvivorList().clear();
    ResetTutorials();
    LocalProfile().reset();
    TNetworkClient::Clients().clear();
    ClearObjectives();
    HUDTest::TearDown();
  }

  // A client named for the panels; its avatar has health and armour.
  NetworkClientRef Seat(int id, bool self, bool withPlayer) {
    NetworkClientRef c = AddClient(id, self, withPlayer);
    c->_gameProfile = std::make_shared<TGameProfile>();
    c->_gameProfile->Username = "Survivor" + std::to_string(id);
    if (auto p = std::dynamic_pointer_cast<TPlayer>(c->_player)) {
      p->_health = 70;
      p->_armour = 40;
    }
    return c;
  }
  static WeaponRef Weapon(const char* name) {
    WeaponRef w = LoadWeaponDefinition(std::string("pak::Bin\\Config\\Weapons\\") + name + ".ini");
    EXPECT_TRUE(w) << name;
    return w;
  }
  // The local avatar with a pistol and a shotgun, the shotgun in hand.
  PlayerRef Armed(const NetworkClientRef& c, bool reloading) {
    auto p = std::dynamic_pointer_cast<TPlayer>(c->_player);
    p->_weaponSlots[0] = Weapon("Pistol");
    p->_weaponSlots[1] = Weapon("Shotgun");
    p->_activeWeaponSlot = 1;
    p->_weaponAmmoSlots[1] = 26;
    p->_weaponReloadCounter[1] = 2;
    p->_reloading = reloading ? 1 : 0;
    return p;
  }
  void Objective(const std::string& text) {
    game->_currentObjective = TObjective::Create();
    game->_currentObjective->Description = text;
  }
  // A living boss at 60 %, its bar faded in.
  void Boss() {
    auto boss = NewObject<TZombie>();
    boss->IsBoss = 1;
    boss->_health = 600;
    boss->_maxHealth = 1000;
    game->_bossHUDAlpha = 1;
    game->_bossHUDHealth = game->_bossHUDDamage = 0.6f;
  }
  void Survivor() {
    auto s = NewObject<TSurvivor>();
    s->_followingPlayer = 1;
    s->_health = 30;
  }
  void Chat(bool open) {
    TChatMessage::Create("Survivor0: the door by the depot needs a key", -1, 0, TChatMessage::ACTION_PLAIN);
    TChatMessage::Create("Survivor1: I have it, come to the hall", -1, 1, TChatMessage::ACTION_PLAIN);
    game->_chatWindowInvisible = open ? 0 : 1;
    if (open) {
      game->_chatInput = "on my way";
      game->_chatWindowAlpha = 1;
    }
  }
  // A long message at its first window, all of it typed.
  void MessageBox() {
    OpenMessageBox(*game,
                   "The hall door is shut. Find the red key in the office upstairs, then hold the interact key at "
                   "the lock for five seconds while the others keep the zombies off you. The generator in the "
                   "yard powers the lights; a switch by the stairs starts it.",
                   0, nullptr, -1);
    auto& st = HUDState(*game);
    for (int i = 0; i < 30 && game->_messageBoxState != MESSAGE_BOX_OPENED; ++i) UpdateMessageBox(*game);
    st.MessageBoxCharIndex = int(st.MessageBoxText.size());
  }
  void Vote() {
    TNetworkVote::VoteActive = 1;
    TNetworkVote::VoteKind = TNetworkVote::VOTE_CHANGE_MAP;
    TNetworkVote::VoteArgument = "pak::Bin\\Maps\\depot.map";
    TNetworkVote::VoteYesCount = 1;
    game->_voteAlpha = 0.8f;
    BindKey(KeyFromIdent("F1"), "voteyes");
    BindKey(KeyFromIdent("F2"), "voteno");
  }
  void Notices() {
    auto profile = NewObject<TProfile>();
    profile->Rank = 3;
    LocalProfile() = profile;
    game->_rankUpTimer = MilliSecs() - 600;
    game->_rankUpPerkText = "+5% Movement Speed, Cheaper Ammunition";
    auto a = NewObject<TAchievement>();
    a->Name = "Regular";
    a->Description = "Play ten matches.";
    a->Progress = 7;
    a->TotalProgress = 10;
    game->_achievement = a;
    game->_achievementOffset = 60;
    game->_achievementAlpha = 1;
  }
  TutorialRef Tutorial() {
    auto t = NewObject<TTutorial>();
    t->Name = "Moving";
    t->Description = "Walk with [key:up], [key:left], [key:down] and [key:right]. You face the way you walk; hold "
                     "[key:strafe] to keep your facing while you step aside.";
    BindKey(KeyFromIdent("W"), "up");
    BindKey(KeyFromIdent("A"), "left");
    BindKey(KeyFromIdent("S"), "down");
    BindKey(KeyFromIdent("D"), "right");
    BindKey(KeyFromIdent("LShift"), "strafe");
    return t;
  }

  // An engine over the state, with the HUD font the name tags use.
  void Engine() {
    if (engine) return;
    engine = std::make_shared<TGameEngine>();
    engine->Delta = 1;
    engine->_state = game;
    engine->_hudFont = LoadFont("pak::bin\\fonts\\hud.ini");
    ASSERT_TRUE(engine->_hudFont);
    GameEngine = engine;
  }
  // The scenes, each with its parts.
  std::vector<TPart> PlayScene() {
    Engine();
    auto self = Seat(0, true, true);
    Armed(self, false);
    auto other = Seat(1, false, true);
    Seat(2, false, false);
    game->_score = 1234;
    Objective("Find the key to the depot's hall");
    Boss();
    Survivor();
    Chat(false);
    Notices();
    game->_achievement.reset();
    return {{"score and objective", [this] { RenderScoreHUD(*game); }},
            {"rank-up", [this] { RenderRankUp(*game); }},
            {"boss bar", [this] { RenderBossHUD(*game); }},
            {"panel of Survivor1", [this, other] { DrawClientInfo(*game, 2, 65, other); }, false},
            {"panel of Survivor2", [this] { DrawClientInfo(*game, 2 + 72, 65, TNetworkClient::Clients()[2]); }, false},
            {"own panel", [this, self] { DrawClientInfo(*game, HUDGameWidth() - 107, 105, self); }, false},
            {"chat", [this] { RenderChat(); }, false}};
  }
  std::vector<TPart> TalkScene() {
    auto self = Seat(0, true, true);
    Armed(self, true);
    Seat(1, false, true);
    game->_score = 98765;
    game->_objectiveHudText = "Defend the generator: 2:30";
    game->_objectiveHudAlpha = 0.4f;
    MessageBox();
    Chat(true);
    Vote();
    return {{"score and objective", [this] { RenderScoreHUD(*game); }},
            // It holds the player while open, over the panels as a dialog is;
            // the chat and the rest stay clear of it.
            {"message box", [this] { RenderMessageBox(*game); }, true, false, {"own panel", "panel of Survivor1"}},
            {"vote", [this] { RenderVoting(*game); }},
            {"own panel", [this, self] { DrawClientInfo(*game, HUDGameWidth() - 107, 105, self); }, false},
            {"panel of Survivor1", [this] { DrawClientInfo(*game, 2, 65, TNetworkClient::Clients()[1]); }, false},
            {"chat", [this] { RenderChat(); }}};
  }
  // Dead, with a tutorial shown by the engine (over the HUD, as it draws it).
  std::vector<TPart> NoticesScene() {
    Seat(0, true, false);
    Seat(1, false, false);
    game->_score = 400;
    Objective("Survive the night");
    game->_newMapLoadTimer = MilliSecs() + 5500;
    Notices();
    game->_rankUpTimer = MilliSecs() - 100000;  // no rank-up while dead: no experience then
    Engine();
    engine->ShowTutorial(Tutorial());
    engine->_tutorialAlpha = 1;
    return {{"score and objective", [this] { RenderScoreHUD(*game); }},

            {"achievement", [this] { RenderAchievement(*game); }},
            {"death screen", [this] { RenderDeathScreen(*game, 0); }, false},
            {"tutorial", [this] { engine->RenderTutorial(); }}};
  }

  // Three avatars side by side in the world, one of them talking: their
  // name tags as the HUD lays them out.
  std::vector<TPart> TagsScene() {
    Engine();
    std::vector<PlayerRef> players;
    const float xs[] = {120, 138, 150};
    for (int i = 0; i < 3; ++i) {
      auto c = Seat(i, i == 0, true);
      auto p = std::dynamic_pointer_cast<TPlayer>(c->_player);
      p->Initialize();
      p->X = xs[i];
      p->Y = 110 + (i == 2 ? 6.0f : 0.0f);
      RenderEntityList.Add(p);
      players.push_back(p);
    }
    players[1]->_lastMessageText = "over here, the door is open";
    players[1]->_lastMessageTimer = MilliSecs();
    game->_score = 50;
    std::vector<TPart> parts = {{"score and objective", [this] { RenderScoreHUD(*game); }}};
    for (const PlayerRef& p : players)
      parts.push_back({"tag of " + p->OwnerName(), [p] {
                         LayOutNameTags();
                         p->RenderHUD();
                       }});
    return parts;
  }

  // The soda panel open over the HUD in play: it takes the whole screen.
  std::vector<TPart> VendingScene() {
    auto self = Seat(0, true, true);
    Armed(self, false);
    Engine();
    ResetVendingPanels();
    game->_score = 1300;
    Objective("Buy a drink");
    Boss();
    auto panel = NewObject<TSodaVendingMachineUI>();
    ImageRef picture = LoadINIImage("pak::Bin\\Graphics\\Objects\\Vending Machines\\Soda\\machine.ini");
    EXPECT_TRUE(picture);
    panel->Open(150, 100, 32, 48, picture);
    for (int i = 0; i < 40 && panel->State != TInGameUI::STATE_OPENED; ++i) TInGameUI::UpdateActive();
    TInGameUI::UpdateActive();
    return {{"score and objective", [this] { RenderScoreHUD(*game); }},
            {"boss bar", [this] { RenderBossHUD(*game); }},
            {"own panel", [this, self] { DrawClientInfo(*game, HUDGameWidth() - 107, 105, self); }, false},
            {"soda panel", [] { TInGameUI::RenderActive(); }, true, true}};
  }
  // The pause menu over the HUD in play, faded in.
  void PauseScene() {
    PlayScene();
    ToggleSubMenu(*game, nullptr, 0);
    for (int i = 0; i < 40; ++i) Tick();
  }

  // As the game's top layer calls it.
  void RenderChat() { RenderChatWindow(*game); }
  // The whole frame as the engine draws it: the HUD, a tutorial, the top layer.
  void DrawFrame() {
    HUDGameResolution();
    RenderInternalHUD(*game);
    if (engine) engine->RenderTutorial();
    HUDGameResolution();
    game->RenderOnTop();
    HUDGameResolution();
  }

  GameEngineRef engine;
};

class HUDPictures : public HUDScenes {
 protected:
  bool UseWindow() const override { return true; }
  PixmapRef Draw() {
    graphics->SetVirtualResolution(0, 0);
    graphics->SetClsColor(46, 58, 40);  // a grass-green field under the HUD
    graphics->Cls();
    SetBlend(ALPHABLEND);
    DrawFrame();
    return graphics->GrabPixmap(0, 0, graphics->Width(), graphics->Height());
  }
  void Compare(const PixmapRef& frame, const std::string& name) {
    const char* out = std::getenv("ROTFALL_MENU_RENDER_OUT");
    ExpectLikeReference(frame, "tests/ui/hud/" + name, 0.01, out ? std::string(out) + "_" + name : "");
  }
};

class HUDTextFit : public HUDScenes {
 protected:
  std::shared_ptr<TMeasuringDriver> measuring;
  void SetUp() override {
    HUDScenes::SetUp();
    if (IsSkipped()) return;
    measuring = std::make_shared<TMeasuringDriver>();
    graphics = std::make_shared<TGraphics>(measuring, nullptr, TGraphicsSettings{640, 480, 0, 60, 0});
    SetGraphics(graphics);
    SetBlend(ALPHABLEND);
    LearnLetters();
  }
  // Every letter of every font the HUD writes with, plain, bold and italic:
  // the frame each is drawn with and the inked part of its cell.
  void LearnLetters() {
    ASSERT_TRUE(engine);
    const std::vector<TBitmapFont*> fonts = {HUDMedia().ScoreFont.get(), HUDMedia().GeneralFont.get(),
                                             EffectsConsoleFont().get(), engine->_hudFont.get(), MenuFont()};
    for (TBitmapFont* f : fonts) {
      ASSERT_TRUE(f);
      const std::pair<const char*, TImage*> styles[] = {{"%", f->Image.get()},
                                                        {"[b]%[/b]", f->BoldImage.get()},
                                                        {"[i]%[/i]", f->ItalicImage.get()},
                                                        {"[b][i]%[/i][/b]", f->BoldItalicImage.get()}};
      for (const auto& [form, sheet] : styles) {
        if (!sheet) continue;
        for (int c = 33; c < 256; ++c) {
          if (c == '[' || c == ']') continue;
          std::string text = form;
          text.replace(text.find('%'), 1, std::string(1, char(c)));
          measuring->Seen.clear();
          measuring->Learning = true;
          DrawText(text, 0, 0, f, 1);
          measuring->Learning = false;
          if (measuring->Seen.size() != 1) continue;
          TPlatformImage* image = nullptr;
          int frame = 0;
          if (!sheet->ResolveFrame(c - 1, image, frame) || !image) continue;
          const TPixmap* cell = image->Lock(frame);
          if (!cell || cell->Width() == 0 || cell->Height() == 0) continue;
          int x0 = cell->Width(), y0 = cell->Height(), x1 = 0, y1 = 0;
          for (int y = 0; y < cell->Height(); ++y)
            for (int x = 0; x < cell->Width(); ++x) {
              const uint32_t p = cell->ReadPixel(x, y);
              if ((p >> 24) == 0 || (p & 0xFFFFFF) == 0xFF00FF) continue;
              x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
            }
          const float w = float(cell->Width()), h = float(cell->Height());
          measuring->Letters[measuring->Seen[0]] = {x0 / w, y0 / h, x1 / w, y1 / h};
        }
      }
    }
    ASSERT_GT(measuring->Letters.size(), 300u);
  }

  // What does not fit, one line each.
  std::vector<std::string> Misfits(const std::string& scene, const std::vector<TPart>& parts) {
    struct TArea {
      float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
      void Add(const TMark& m) {
        x0 = std::min(x0, m.x0), y0 = std::min(y0, m.y0), x1 = std::max(x1, m.x1), y1 = std::max(y1, m.y1);
      }
      bool Empty() const { return x1 <= x0 || y1 <= y0; }
      std::string Text() const {
        std::ostringstream s;
        s << "(" << x0 << ".." << x1 << ", " << y0 << ".." << y1 << ")";
        return s.str();
      }
    };
    std::vector<std::string> out;
    std::vector<std::pair<const TPart*, TArea>> areas;
    for (const TPart& part : parts) {
      std::vector<TMark> marks;
      measuring->Into = &marks;
      HUDGameResolution();
      part.draw();
      HUDGameResolution();
      measuring->Into = nullptr;
      TArea letters, box, all;
      for (const TMark& m : marks) {
        // A dim over the whole screen is a backdrop, not the part's place.
        if (!m.glyph && m.x1 - m.x0 >= kWindowW - 1 && m.y1 - m.y0 >= kWindowH - 1) continue;
        all.Add(m);
        if (!m.glyph) {
          box.Add(m);
          continue;
        }
        letters.Add(m);
        if (m.x0 < -0.5f || m.y0 < -0.5f || m.x1 > kWindowW + 0.5f || m.y1 > kWindowH + 0.5f)
          out.push_back(scene + ": a letter of the " + part.name + " lies off the screen");
        if (m.cut) out.push_back(scene + ": a letter of the " + part.name + " is cut by its clip");
      }
      if (letters.Empty() && box.Empty()) {
        out.push_back(scene + ": the " + part.name + " drew nothing");
        continue;
      }
      if (part.boxed && !letters.Empty() && !box.Empty() &&
          (letters.x0 < box.x0 - 0.5f || letters.y0 < box.y0 - 0.5f || letters.x1 > box.x1 + 0.5f ||
           letters.y1 > box.y1 + 0.5f))
        out.push_back(scene + ": the text of the " + part.name + " " + letters.Text() + " overflows its box " +
                      box.Text());
      areas.push_back({&part, all});
    }
    for (size_t i = 0; i < areas.size(); ++i)
      for (size_t j = i + 1; j < areas.size(); ++j) {
        const TArea &a = areas[i].second, &b = areas[j].second;
        const TPart &p = *areas[i].first, &q = *areas[j].first;
        if (p.layer || q.layer || p.covers.count(q.name) || q.covers.count(p.name)) continue;
        if (std::min(a.x1, b.x1) - std::max(a.x0, b.x0) > 0.5f && std::min(a.y1, b.y1) - std::max(a.y0, b.y0) > 0.5f)
          out.push_back(scene + ": the " + areas[i].first->name + " " + a.Text() + " overlaps the " +
                        areas[j].first->name + " " + b.Text());
      }
    return out;
  }
  // What the whole frame draws after a layer and over it: the layer is
  // found in the frame by its own quads drawn alone.
  std::vector<std::string> DrawnOver(const std::string& scene, const TPart& layer) {
    std::vector<TMark> alone, frame;
    measuring->Into = &alone;
    HUDGameResolution();
    layer.draw();
    measuring->Into = &frame;
    DrawFrame();
    measuring->Into = nullptr;
    std::vector<std::string> out;
    if (alone.empty()) return {scene + ": the " + layer.name + " drew nothing"};
    auto same = [](const TMark& a, const TMark& b) {
      return std::abs(a.x0 - b.x0) < 0.01f && std::abs(a.y0 - b.y0) < 0.01f && std::abs(a.x1 - b.x1) < 0.01f &&
             std::abs(a.y1 - b.y1) < 0.01f;
    };
    size_t start = 0;
    while (start < frame.size() && !same(frame[start], alone[0])) ++start;
    if (start + alone.size() > frame.size()) return {scene + ": the " + layer.name + " is not in the frame"};
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (const TMark& m : alone)
      x0 = std::min(x0, m.x0), y0 = std::min(y0, m.y0), x1 = std::max(x1, m.x1), y1 = std::max(y1, m.y1);
    for (size_t i = start + alone.size(); i < frame.size(); ++i) {
      const TMark& m = frame[i];
      if (std::min(x1, m.x1) - std::max(x0, m.x0) > 0.5f && std::min(y1, m.y1) - std::max(y0, m.y0) > 0.5f) {
        std::ostringstream line;
        line << scene << ": " << (m.glyph ? "a letter" : "a picture") << " at (" << m.x0 << ", " << m.y0
             << ") is drawn over the " << layer.name;
        out.push_back(line.str());
      }
    }
    return out;
  }
  void ExpectFits(const std::string& scene, const std::vector<TPart>& parts) {
    std::string all;
    for (const std::string& line : Misfits(scene, parts)) all += line + "\n";
    EXPECT_TRUE(all.empty()) << all;
  }
};

TEST_F(HUDTextFit, InPlayPanelsScoreObjectiveAndBossBar) { ExpectFits("in play", PlayScene()); }
// The chat moves above an open message box: its lines and its input line
// neither cover the box nor lie under it.
TEST_F(HUDTextFit, AMessageBoxOverTheOpenChatAndAVote) {
  std::vector<TPart> parts = TalkScene();
  ExpectFits("talk", parts);
  std::string all;
  for (const std::string& line : DrawnOver("talk", parts[1])) all += line + "\n";
  EXPECT_TRUE(all.empty()) << all;
}
// Avatars side by side: each tag clear of the others, stacked upwards.
TEST_F(HUDTextFit, NameTagsOfAvatarsSideBySide) { ExpectFits("tags", TagsScene()); }
// A chat line that names a player shows in the speaker's bubble with the
// name in its colour, not as markup; bubbles of avatars at the view's edges
// (the left, the right, the top) lie wholly within the view.
TEST_F(HUDTextFit, TalkingAvatarsAtTheEdgesKeepTheirBubblesInTheView) {
  HUDGameResolution();
  const float gw = float(GraphicsWidth()), gh = float(GraphicsHeight());
  struct Place {
    float x, y;
  } places[] = {{-6, gh / 2}, {gw - 4, gh / 2}, {gw / 2, -10}};
  std::vector<PlayerRef> players;
  for (int i = 0; i < 3; ++i) {
    auto c = Seat(i, i == 0, true);
    auto p = std::dynamic_pointer_cast<TPlayer>(c->_player);
    p->Initialize();
    p->X = places[i].x;
    p->Y = places[i].y;
    RenderEntityList.Add(p);
    players.push_back(p);
  }
  // The chat finds the speakers and the names through the game's own host.
  TGameNetHost netHost;
  SetNetHost(&netHost);
  for (int i = 0; i < 3; ++i)
    TChatMessage::Create("over here Survivor" + std::to_string((i + 1) % 3) + ", the door is open", -1, i,
                         TChatMessage::ACTION_NORMAL);
  ResetNetHost();
  TBitmapFont* font = engine->_hudFont.get();
  const std::string said = players[0]->BubbleText(MilliSecs());
  EXPECT_NE(said.find("[c=" + TChatMessage::ColorText(1) + "]Survivor1[/c]"), std::string::npos) << said;
  EXPECT_EQ(TextWidth(said, font, 1), TextWidth("Survivor0 : over here Survivor1, the door is open", font, 0))
      << "the bubble draws its markup as text: " << said;

  for (const PlayerRef& p : players) {
    std::vector<TMark> marks;
    measuring->Into = &marks;
    HUDGameResolution();
    LayOutNameTags();
    p->RenderHUD();
    measuring->Into = nullptr;
    ASSERT_FALSE(marks.empty()) << p->OwnerName();
    for (const TMark& m : marks)
      EXPECT_TRUE(m.x0 >= -0.5f && m.y0 >= -0.5f && m.x1 <= kWindowW + 0.5f && m.y1 <= kWindowH + 0.5f)
          << "the bubble of " << p->OwnerName() << " reaches (" << m.x0 << ".." << m.x1 << ", " << m.y0 << ".."
          << m.y1 << ")";
  }
  for (const PlayerRef& p : players) RenderEntityList.Remove(p.get());
}

TEST_F(HUDTextFit, DeathScreenWithTheNoticesAndATutorial) {
  ExpectFits("notices", NoticesScene());
}

// The soda panel covers the HUD: its texts fit it and nothing of the HUD is drawn over it.
TEST_F(HUDTextFit, TheSodaPanelOverTheHUD) {
  std::vector<TPart> parts = VendingScene();
  ExpectFits("vending", parts);
  std::string all;
  for (const std::string& line : DrawnOver("vending", parts.back())) all += line + "\n";
  EXPECT_TRUE(all.empty()) << all;
}

TEST_F(HUDPictures, InPlay) {
  PlayScene();
  Compare(Draw(), "play.png");
}
TEST_F(HUDPictures, AMessageBoxOverTheOpenChatAndAVote) {
  TalkScene();
  Compare(Draw(), "talk.png");
}
TEST_F(HUDPictures, DeathScreenWithTheNoticesAndATutorial) {
  NoticesScene();
  Compare(Draw(), "notices.png");
}

TEST_F(HUDPictures, NameTagsOfAvatarsSideBySide) {
  TagsScene();
  Compare(Draw(), "tags.png");
}
TEST_F(HUDPictures, TheSodaPanelOverTheHUD) {
  VendingScene();
  Compare(Draw(), "vending.png");
}
TEST_F(HUDPictures, ThePauseMenuOverTheHUD) {
  PauseScene();
  Compare(Draw(), "pause.png");
}

}  // namespace
