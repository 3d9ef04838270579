// Every menu screen of the build, made by class name as the game makes it,
// measured with the menu font of the staged archive: each text must lie on
// the 320 x 240 screen and inside its widget (a button's caption, a list's
// column title within its column, a check box's label...), no two
// elements a click goes to may cover each other, and no drawn text runs
// into another element or another text.
#include "MenusAFixture.h"

#include <algorithm>
#include <sstream>

#include "core/BitmapFont.h"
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

  // The letters' cells of a text, without the spacing the font leaves below
  // each line.
  static float Ink(const std::string& text) {
    return float(MenuTextHeight(text)) - (MenuFont() ? float(MenuFont()->HeightExtra) : 0);
  }
  // What one element draws, each piece where its drawing puts it: its frame,
  // box or picture, and its texts.
  struct TPiece {
    std::string what;
    float x = 0, y = 0, w = 0, h = 0;
    bool text = false;
    bool holder = false;  // a frame or backing that other elements' texts sit in
  };
  static std::vector<TPiece> PiecesOf(const MenuElementRef& e) {
    std::vector<TPiece> out;
    auto text = [&](const std::string& what, const std::string& t, float x, float y) {
      if (!t.empty()) out.push_back({what + " \"" + t + "\"", x, y, float(MenuTextWidth(t)), Ink(t), true});
    };
    const std::string type(e->GetType().Name());
    if (auto label = ObjectCast<TTextMenuElement>(e)) {
      text("text", label->Text, label->X, label->Y);
      return out;
    }
    if (auto check = ObjectCast<TCheckBoxMenuElement>(e)) {
      TImage* box = MenuMedia().RadioButton.get();
      const float cw = float(ImageWidth(box)), ch = float(ImageHeight(box));
      out.push_back({"check box \"" + check->Text + "\"", check->X, check->Y + check->Height / 2 - float(int(ch) / 2), cw, ch});
      text("check box label", check->Text, check->X + cw + 2,
           check->Y + check->Height / 2 - float(MenuTextHeight(check->Text) / 2));
      return out;
    }
    if (e->Width > 0 && e->Height > 0) {
      TPiece frame{type, e->X, e->Y, e->Width, e->Height};
      frame.holder = bool(ObjectCast<TCanvasMenuElement>(e)) || bool(ObjectCast<TRectMenuElement>(e));
      if (auto button = ObjectCast<TButtonMenuElement>(e)) frame.what = "button \"" + button->Text + "\"";
      out.push_back(frame);
    }
    if (auto bar = ObjectCast<TProgressMenuElement>(e)) {
      const std::string figure = bar->Label();
      text("bar figure", figure, bar->X + bar->Width / 2 - float(MenuTextWidth(figure) / 2),
           bar->Y + bar->Height / 2 - float(MenuTextHeight(figure) / 2));
    } else if (auto slider = ObjectCast<TSliderMenuElement>(e)) {
      const float ty = slider->Y + slider->Height / 2 - 2 + 7;
      text("slider", "MIN", slider->X, ty);
      text("slider", "MAX", slider->X + slider->Width - float(MenuTextWidth("MAX")), ty);
    } else if (auto block = ObjectCast<TTextBlockMenuElement>(e)) {
      text("text block", WordWrap(block->Text, int(block->Width - 16), MenuFont()), block->X + 8, block->Y + 8);
    }
    return out;
  }
  // Texts drawn into another element or another text: a label into the box
  // below it, a note into the buttons, two lines into each other. A text may
  // lie wholly inside a frame drawn for it (a panel, a backing), never across
  // its edge. Within one element only a text block's text must stay in its box.
  static std::vector<std::string> TextsInto(const std::string& screenName, TMenuScreen& screen) {
    std::vector<std::pair<const TMenuElement*, TPiece>> pieces;
    std::vector<std::string> out;
    for (const MenuElementRef& e : screen.Elements) {
      const std::vector<TPiece> own = PiecesOf(e);
      for (const TPiece& p : own) pieces.push_back({e.get(), p});
      if (ObjectCast<TTextBlockMenuElement>(e) && own.size() == 2 && own[1].y + own[1].h > e->Y + e->Height)
        out.push_back(screenName + ": " + own[1].what + " runs past the bottom of its box at " +
                      std::to_string(e->Y + e->Height));
    }
    auto describe = [](const TPiece& p) {
      std::ostringstream line;
      line << p.what << " (" << p.x << ".." << p.x + p.w << ", " << p.y << ".." << p.y + p.h << ")";
      return line.str();
    };
    for (size_t i = 0; i < pieces.size(); ++i)
      for (size_t j = i + 1; j < pieces.size(); ++j) {
        const auto& [ea, a] = pieces[i];
        const auto& [eb, b] = pieces[j];
        if (ea == eb || (!a.text && !b.text)) continue;
        const float w = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
        const float h = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
        if (w <= 0 || h <= 0) continue;
        const TPiece& t = a.text ? a : b;
        const TPiece& other = a.text ? b : a;
        if (!other.text && other.holder && t.x >= other.x && t.y >= other.y && t.x + t.w <= other.x + other.w &&
            t.y + t.h <= other.y + other.h)
          continue;
        out.push_back(screenName + ": " + describe(a) + " runs into " + describe(b));
      }
    // A form (two or more input boxes in one column) keeps its check boxes
    // within that column.
    std::vector<std::pair<float, float>> columns;
    for (const MenuElementRef& e : screen.Elements) {
      if (!ObjectCast<TTextBoxMenuElement>(e) && !ObjectCast<TComboMenuElement>(e) && !ObjectCast<TSliderMenuElement>(e))
        continue;
      const int inColumn = int(std::count_if(screen.Elements.begin(), screen.Elements.end(), [&](const MenuElementRef& o) {
        return o->X == e->X && o->Width == e->Width &&
               (ObjectCast<TTextBoxMenuElement>(o) || ObjectCast<TComboMenuElement>(o) || ObjectCast<TSliderMenuElement>(o));
      }));
      if (inColumn >= 2) columns.push_back({e->X, e->X + e->Width});
    }
    for (const MenuElementRef& e : screen.Elements) {
      if (!ObjectCast<TCheckBoxMenuElement>(e)) continue;
      for (const auto& [left, right] : columns) {
        if (e->X < left || e->X >= right) continue;
        for (const TPiece& p : PiecesOf(e))
          if (p.x + p.w > right) {
            out.push_back(screenName + ": " + describe(p) + " runs past the form's edge at " + std::to_string(int(right)));
            break;
          }
        break;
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
    for (std::string& line : TextsInto(type->Name(), *screen)) misfits.push_back(std::move(line));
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

// Names from outside at their longest (the pause panel's map and mode from
// map files, the audio options' devices): cut to their room, whole
// characters only, and never read as markup.
TEST_F(ScreenTextFitTest, NamesFromOutsideAreCutToTheirRoom) {
  const float room = 113;
  struct Case {
    const char* what;
    std::string text;
    bool cut;
  } cases[] = {{"short name", "hub", false},
               {"long name", "the_longest_map_name_a_mapper_ever_gave", true},
               {"markup", "[o]red[/o]", false},
               {"long UTF-8", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", true},
               {"empty", "", false}};
  for (const Case& c : cases) {
    const std::string shown = MenuFitText(c.text, room);
    EXPECT_LE(float(MenuTextWidth(shown)), room) << c.what;
    EXPECT_EQ(shown.find('['), std::string::npos) << c.what << ": no markup of its own";
    if (!c.cut) {
      EXPECT_EQ(shown, EscapeBBCode(c.text)) << c.what;
      continue;
    }
    ASSERT_GE(shown.size(), 4u) << c.what;
    EXPECT_EQ(shown.substr(shown.size() - 3), "...") << c.what;
    const std::string kept = shown.substr(0, shown.size() - 3);
    EXPECT_EQ(c.text.compare(0, kept.size(), kept), 0) << c.what << ": the start of the text";
    EXPECT_NE(static_cast<unsigned char>(kept.back()) & 0xC0, 0xC0) << c.what << ": no half character";
  }
}

}  // namespace
