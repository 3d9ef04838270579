// Every menu screen of the build, made by class name as the game makes it,
// measured with the menu font of the staged archive: each text must lie on
// the 320 x 240 screen and inside its widget (a button's caption, a list's
// column title within its column, a check box's label...), no two
// elements a click goes to may cover each other.
#include "MenusAFixture.h"

#include <algorithm>
#include <sstream>

#include "net/Network.h"
#include "net/Vote.h"
#include "frontend/GameMenuScreen.h"
#include "frontend/JoinScreens.h"
#include "ui/MenuDraw.h"
#include "ui/MenuElements.h"
#include "game/PauseMenu.h"

namespace {

class ScreenTextFitTest : public MenusATest {
 protected:
  void SetUp() override {
    MenusATest::SetUp();
    TNetwork::Reset();
    TNetworkVote::Reset();
  }
  void TearDown() override {
    TNetworkVote::Reset();
    TNetwork::Reset();
    TNetworkClient::Clients().clear();
    MenusATest::TearDown();
  }

  // The texts of one screen that do not fit, one line each.
  static std::vector<std::string> Misfits(const std::string& screenName, TMenuScreen& screen) {
    const float gw = float(MenuGameWidth()), gh = float(MenuGameHeight());
    std::vector<std::string> out;
    auto report = [&](const std::string& what, const std::string& text, float from, float to, float limit) {
      std::ostringstream line;
      line << screenName << ": " << what << " \"" << text << "\" spans " << from << ".." << to << ", room to "
           << limit;
      out.push_back(line.str());
    };
    auto width = [](const std::string& text) { return float(MenuTextWidth(text)); };
    for (const MenuElementRef& e : screen.Elements) {
      if (auto text = ObjectCast<TTextMenuElement>(e)) {
        float right = text->X + width(text->Text);
        if (text->X < 0 || right > gw) report("text", text->Text, text->X, right, gw);
        float bottom = text->Y + float(MenuTextHeight(text->Text));
        if (bottom > gh) report("text (height)", text->Text, text->Y, bottom, gh);
      } else if (auto button = ObjectCast<TButtonMenuElement>(e)) {
        if (width(button->Text) > button->Width)
          report("button caption", button->Text, 0, width(button->Text), button->Width);
        if (button->X < 0 || button->X + button->Width > gw)
          report("button", button->Text, button->X, button->X + button->Width, gw);
      } else if (auto check = ObjectCast<TCheckBoxMenuElement>(e)) {
        float right = check->X + float(ImageWidth(MenuMedia().RadioButton.get())) + 2 + width(check->Text);
        if (right > gw) report("check box", check->Text, check->X, right, gw);
      } else if (auto list = ObjectCast<TListMenuElement>(e)) {
        // Drawn 8 pixels inside the frame; a title must end before the next
        // column begins (2 pixels apart) and the last one inside the frame.
        float inner = list->Width - 16, left = list->X + 8;
        for (size_t c = 0; c < list->ColumnNames.size() && c < list->ColumnWidths.size(); ++c) {
          float room = inner * list->ColumnWidths[c] - (c + 1 < list->ColumnNames.size() ? 2 : 0);
          float w = width(list->ColumnNames[c]);
          if (w > room) report("column title", list->ColumnNames[c], left, left + w, left + room);
          left += inner * list->ColumnWidths[c];
        }
        if (list->X < 0 || list->X + list->Width > gw) report("list", "", list->X, list->X + list->Width, gw);
      } else if (auto tabs = ObjectCast<TTabberMenuElement>(e)) {
        if (!tabs->Tabs.empty()) {
          float right = tabs->X + float(tabs->TabOffset(int(tabs->Tabs.size()) - 1)) + width(tabs->Tabs.back()) + 8;
          if (right > gw) report("tabs", tabs->Tabs.back(), tabs->X, right, gw);
        }
      } else if (auto combo = ObjectCast<TComboMenuElement>(e)) {
        float room = combo->Width - 2 * float(ImageWidth(MenuMedia().Arrows.get())) - 4;
        for (const std::string& choice : combo->Choices)
          if (width(choice) > room) report("choice", choice, 0, width(choice), room);
      }
      if (e->Width > 0 && (e->X < 0 || e->X + e->Width > gw || e->Y + e->Height > gh))
        report("element " + std::string(e->GetType().Name()), "", e->X, e->X + e->Width, gw);
    }
    return out;
  }

  // What an element covers on the screen, its drawn text measured; empty
  // (zero size) when it draws nothing.
  struct TArea {
    std::string what;
    float x = 0, y = 0, w = 0, h = 0;
  };
  static TArea AreaOf(const MenuElementRef& e) {
    TArea a{std::string(e->GetType().Name()), e->X, e->Y, e->Width, e->Height};
    if (auto text = ObjectCast<TTextMenuElement>(e)) {
      a.what = "text \"" + text->Text + "\"";
      a.w = text->Text.empty() ? 0 : float(MenuTextWidth(text->Text));
      a.h = text->Text.empty() ? 0 : float(MenuTextHeight(text->Text));
    } else if (auto check = ObjectCast<TCheckBoxMenuElement>(e)) {
      a.what = "check box \"" + check->Text + "\"";
      a.w = std::max(check->Width, float(ImageWidth(MenuMedia().RadioButton.get())) + 2 + float(MenuTextWidth(check->Text)));
    } else if (auto button = ObjectCast<TButtonMenuElement>(e)) {
      a.what = "button \"" + button->Text + "\"";
    } else if (auto bar = ObjectCast<TProgressMenuElement>(e)) {
      // Its figure is centred on the bar and may stand out of it.
      const std::string label = bar->Label();
      const float tw = float(MenuTextWidth(label)), th = float(MenuTextHeight(label));
      a.what = "bar \"" + label + "\"";
      const float x0 = std::min(a.x, a.x + a.w / 2 - float(int(tw) / 2));
      const float y0 = std::min(a.y, a.y + a.h / 2 - float(int(th) / 2));
      a.w = std::max(a.x + a.w, a.x + a.w / 2 - float(int(tw) / 2) + tw) - x0;
      a.h = std::max(a.y + a.h, a.y + a.h / 2 - float(int(th) / 2) + th) - y0;
      a.x = x0;
      a.y = y0;
    }
    return a;
  }
  // Pairs of elements of one screen that a click cannot tell apart: two
  // that take the focus (a press or a click) covering each other, such as
  // two check boxes whose labels run into one another.
  static std::vector<std::string> Overlaps(const std::string& screenName, TMenuScreen& screen) {
    std::vector<TArea> areas;
    for (const MenuElementRef& e : screen.Elements) {
      if (e->CanFocus != 1) continue;
      TArea a = AreaOf(e);
      if (a.w > 0 && a.h > 0) areas.push_back(a);
    }
    std::vector<std::string> out;
    for (size_t i = 0; i < areas.size(); ++i)
      for (size_t j = i + 1; j < areas.size(); ++j) {
        const TArea &a = areas[i], &b = areas[j];
        const float w = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
        const float h = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
        if (w > 0 && h > 0) {
          std::ostringstream line;
          line << screenName << ": " << a.what << " (" << a.x << ".." << a.x + a.w << ", " << a.y << ".." << a.y + a.h
               << ") overlaps " << b.what << " (" << b.x << ".." << b.x + b.w << ", " << b.y << ".." << b.y + b.h << ")";
          out.push_back(line.str());
        }
      }
    return out;
  }
};

// The screens the build has, made by class name; each is measured as built.
TEST_F(ScreenTextFitTest, EveryScreenTextFitsTheScreenInTheShippedFont) {
  ASSERT_EQ(MenuGameWidth(), 320);
  ASSERT_EQ(MenuGameHeight(), 240);
  // The in-game screens list the clients: a few with long names.
  for (int id = 0; id < 4; ++id) {
    NetworkClientRef c = TNetworkClient::Create();
    c->_id = id;
    c->_gameProfile = std::make_shared<TGameProfile>();
    c->_gameProfile->Username = "Survivor" + std::to_string(id);
  }
  std::vector<std::string> misfits;
  int screens = 0;
  for (const TTypeId* type : TMenuScreen::StaticType().DerivedTypes()) {
    if (!type->CanCreate()) continue;
    auto screen = std::dynamic_pointer_cast<TMenuScreen>(type->Create());
    ASSERT_TRUE(screen) << type->Name();
    ++screens;
    for (std::string& line : Misfits(type->Name(), *screen)) misfits.push_back(std::move(line));
    for (std::string& line : Overlaps(type->Name(), *screen)) misfits.push_back(std::move(line));
  }
  // Among them the ones named in the fault: the profile forms, the browser, the pause list.
  EXPECT_GE(screens, 20);
  for (const char* name : {"TRegisterAccountMenuScreen", "TJoinMenuScreen", "TSubMenuScreen"})
    EXPECT_TRUE(TTypeId::ForName(name) && TTypeId::ForName(name)->CanCreate()) << name;
  std::string all;
  for (const std::string& line : misfits) all += line + "\n";
  EXPECT_TRUE(misfits.empty()) << all;
}

// The list cells the fault named: the pause list's level, health and ping
// and the browser's users and ping at their widest, each within the part of
// its column that the row drawing leaves unclipped (column width - 5).
TEST_F(ScreenTextFitTest, WidestListCellsFitTheirColumns) {
  NetworkClientRef client = TNetworkClient::Create();
  client->_id = 3;
  client->_gameProfile = std::make_shared<TGameProfile>();
  client->_gameProfile->Username = "Survivor";
  client->_profileRank = 99;
  client->_pingAverage = 999;
  auto pause = std::make_shared<TSubMenuScreen>();
  std::vector<std::string> player = TSubMenuScreen::PlayerCells(client);
  auto server = std::make_shared<TGameInfo>();
  server->Name = "Bunker";
  server->MapName = "hub";
  server->PlayerCount = 8;
  server->MaxPlayerCount = 8;
  server->Ping = 999;
  auto join = std::make_shared<TJoinMenuScreen>();
  std::vector<std::string> row = TJoinMenuScreen::RowCells(*server);
  struct Case {
    const char* what;
    const TListMenuElement& list;
    size_t column;
    std::string text;
  } cases[] = {{"level", *pause->_playerList, 1, player[1]},
               {"health", *pause->_playerList, 3, player[3]},
               {"ping", *pause->_playerList, 4, player[4]},
               {"full health", *pause->_playerList, 3, "100%"},
               {"users", *join->_listBox, 3, row[3]},
               {"server ping", *join->_listBox, 4, row[4]}};
  auto game = std::make_shared<TGameMenuScreen>();
  const std::string full = TGameMenuScreen::AchievementsCaption(40, 40);
  EXPECT_LE(MenuTextWidth(full), game->_achievementsButton->Width) << full;
  EXPECT_LE(MenuTextWidth(full), pause->_achievementsButton->Width) << full;
  for (const Case& c : cases) {
    ASSERT_LT(c.column, c.list.ColumnWidths.size()) << c.what;
    float room = (c.list.Width - 16) * c.list.ColumnWidths[c.column] - 5;
    EXPECT_LE(float(MenuTextWidth(c.text)), room) << c.what << " \"" << c.text << "\"";
  }
}

}  // namespace
