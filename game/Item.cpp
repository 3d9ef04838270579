/*
 * Loads item definitions into one shared list, builds a weighted table from it for random picks,
 * and draws items as worn overlays, icons and shop rows. LoadItemDefinition fills the list;
 * GenerateSpawnWeightTable has to run after the last load, because the table is a snapshot, while
 * ownership is looked up at each pick. Loading ends in LoadAnims, which finds the frames the
 * drawing methods use. List and table point to the same objects, so marking an item as bought
 * shows through both. Definitions and equipped items resolve their tints by one common rule,
 * TintFor.
 */
#include "game/Item.h"

#include <algorithm>
#include <exception>

#include "core/BitmapFont.h"
#include "core/GraphicsSetup.h"
#include "core/Input.h"
#include "core/Log.h"
#include "core/Utils.h"
#include "net/Profile.h"
#include "net/NetworkHooks.h"
#include "platform/Graphics.h"
#include "platform/Random.h"
#include "platform/Text.h"
#include "world/MapFunctions.h"

// The "name" metadata also decides what Copy carries over: a field without it, such as Bought or
// the animations, is left out of a copy. A new setting therefore needs a name here to survive
// copying.
RF_REGISTER(TItem) {
  t.Field("CONST_ITEM_SLOT_RED", &TItem::CONST_ITEM_SLOT_RED).Meta("isconst", "1").Meta("name", "ITEM_SLOT_RED");
  t.Field("CONST_ITEM_SLOT_GREEN", &TItem::CONST_ITEM_SLOT_GREEN).Meta("isconst", "1").Meta("name", "ITEM_SLOT_GREEN");
  t.Field("CONST_ITEM_SLOT_BLUE", &TItem::CONST_ITEM_SLOT_BLUE).Meta("isconst", "1").Meta("name", "ITEM_SLOT_BLUE");
  t.Field("CONST_ITEM_SLOT_ALL", &TItem::CONST_ITEM_SLOT_ALL).Meta("isconst", "1").Meta("name", "ITEM_SLOT_ALL");
  t.Field("CONST_ITEM_ACTION_REPLACE", &TItem::CONST_ITEM_ACTION_REPLACE).Meta("isconst", "1").Meta("name", "ITEM_ACTION_REPLACE");
  t.Field("CONST_ITEM_ACTION_TIN", &TItem::CONST_ITEM_ACTION_TIN).Meta("isconst", "1").Meta("name", "ITEM_ACTION_TINT");
  t.Field("UniqueID", &TItem::UniqueID).Meta("name", "Settings:Unique_ID");
  t.Field("Settings_Name", &TItem::Settings_Name).Meta("name", "Settings:Name");
  t.Field("Settings_Category", &TItem::Settings_Category).Meta("name", "Settings:Category");
  t.Field("Settings_Description", &TItem::Settings_Description).Meta("name", "Settings:Description");
  t.Field("Settings_Slot", &TItem::Settings_Slot).Meta("name", "Settings:Slot");
  t.Field("Settings_Action", &TItem::Settings_Action).Meta("name", "Settings:Action");
  t.Field("Settings_Tintable", &TItem::Settings_Tintable).Meta("name", "Settings:Tintable");
  t.Field("Settings_AutoBought", &TItem::Settings_AutoBought).Meta("name", "Settings:AutoBought");
  t.Field("Settings_Cost", &TItem::Settings_Cost).Meta("name", "Settings:Cost");
  t.Field("Settings_Usergroup", &TItem::Settings_Usergroup).Meta("name", "Settings:Usergroup");
  t.Field("Settings_Spawn_Weight", &TItem::Settings_Spawn_Weight).Meta("name", "Settings:Spawn_Weight");
  t.Field("Settings_Tint_Red", &TItem::Settings_Tint_Red).Meta("name", "Settings:Tint_Red");
  t.Field("Settings_Tint_Green", &TItem::Settings_Tint_Green).Meta("name", "Settings:Tint_Green");
  t.Field("Settings_Tint_Blue", &TItem::Settings_Tint_Blue).Meta("name", "Settings:Tint_Blue");
  t.Field("Settings_Tint_Red_2", &TItem::Settings_Tint_Red_2).Meta("name", "Settings:Tint_Red_2");
  t.Field("Settings_Tint_Green_2", &TItem::Settings_Tint_Green_2).Meta("name", "Settings:Tint_Green_2");
  t.Field("Settings_Tint_Blue_2", &TItem::Settings_Tint_Blue_2).Meta("name", "Settings:Tint_Blue_2");
  t.Field("Settings_Tint_Red_3", &TItem::Settings_Tint_Red_3).Meta("name", "Settings:Tint_Red_3");
  t.Field("Settings_Tint_Green_3", &TItem::Settings_Tint_Green_3).Meta("name", "Settings:Tint_Green_3");
  t.Field("Settings_Tint_Blue_3", &TItem::Settings_Tint_Blue_3).Meta("name", "Settings:Tint_Blue_3");
  t.Field("Settings_Tint_Red_4", &TItem::Settings_Tint_Red_4).Meta("name", "Settings:Tint_Red_4");
  t.Field("Settings_Tint_Green_4", &TItem::Settings_Tint_Green_4).Meta("name", "Settings:Tint_Green_4");
  t.Field("Settings_Tint_Blue_4", &TItem::Settings_Tint_Blue_4).Meta("name", "Settings:Tint_Blue_4");
  t.Field("Settings_Overlay_Image", &TItem::Settings_Overlay_Image).Meta("name", "Settings:Overlay_Image");
  t.Field("Settings_Item_Center_X", &TItem::Settings_Item_Center_X).Meta("name", "Settings:Item_Center_X");
  t.Field("Settings_Item_Center_Y", &TItem::Settings_Item_Center_Y).Meta("name", "Settings:Item_Center_Y");
  t.Field("Settings_Use_Direction", &TItem::Settings_Use_Direction).Meta("name", "Settings:Use_Direction");
  t.Field("Settings_Render_Overlay", &TItem::Settings_Render_Overlay).Meta("name", "Settings:Render_Overlay");
  t.Field("Settings_Default_Item_Player_Index", &TItem::Settings_Default_Item_Player_Index)
      .Meta("name", "Settings:Default_Item_Player_Index");
  t.Field("Status_Starting_Weapon", &TItem::Status_Starting_Weapon).Meta("name", "Status:Starting_Weapon");
  t.Field("Status_Starting_Weapon_Modifier", &TItem::Status_Starting_Weapon_Modifier)
      .Meta("name", "Status:Starting_Weapon_Modifier");
  t.Field("Status_Starting_Armour", &TItem::Status_Starting_Armour).Meta("name", "Status:Starting_Armour");
  t.Field("Status_XP", &TItem::Status_XP).Meta("name", "Status:XP");
  t.Field("Status_Damage", &TItem::Status_Damage).Meta("name", "Status:Damage");
  t.Field("Status_Ammo_Capacity", &TItem::Status_Ammo_Capacity).Meta("name", "Status:Ammo_Capacity");
  t.Field("Status_Health", &TItem::Status_Health).Meta("name", "Status:Health");
  t.Field("Status_Speed", &TItem::Status_Speed).Meta("name", "Status:Speed");
  t.Field("Status_Rate_Of_Fire", &TItem::Status_Rate_Of_Fire).Meta("name", "Status:Rate_Of_Fire");
  t.Field("Status_Price", &TItem::Status_Price).Meta("name", "Status:Price");
  t.Field("Status_Reload_Speed", &TItem::Status_Reload_Speed).Meta("name", "Status:Reload_Speed");
  t.Field("Background_Animation", &TItem::Background_Animation);
  t.Field("Overlay_Animation", &TItem::Overlay_Animation);
  t.Field("Bought", &TItem::Bought);
  t.Field("_lastMouseState", &TItem::_lastMouseState);
  t.Method("LoadAnims", &TItem::LoadAnims);
  t.Method("Dispose", &TItem::Dispose);
}

// The list lives inside the function so that it is built on first use, whatever order the
// program's other statics are set up in.
std::vector<ItemRef>& ItemList() {
  static std::vector<ItemRef> list;
  return list;
}

std::vector<ItemRef>& ItemSpawnTable() {
  static std::vector<ItemRef> table;
  return table;
}

namespace {

ImageRef& SlotIcon() {
  static ImageRef icon;
  return icon;
}

FontRef& RowFont() {
  static FontRef font;
  return font;
}

// Without a current graphics object this and DrawBox do nothing.
void SetColour(int r, int g, int b) {
  if (auto gr = CurrentGraphics()) gr->SetColor(r, g, b);
}

void DrawBox(float x, float y, float w, float h) {
  if (auto gr = CurrentGraphics()) gr->DrawRect(x, y, w, h);
}

// A missing animation falls back to frame 0, so callers need not test for null.
int FirstFrame(const AnimationRef& anim) { return anim ? anim->StartFrame : 0; }

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  // The search goes on behind the inserted text, so a replacement that contains the searched text
  // is not replaced again. The searched text must not be empty, since it would match at every
  // position without end.
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
}

bool MouseOver(int x, int y, int w, int h) {
  const int mx = MouseX(), my = MouseY();
  // The right and bottom edges are outside: a box at 10 with width 20 covers 10 to 29, so
  // adjoining rows never both count as hit.
  return mx >= x && mx < x + w && my >= y && my < y + h;
}

int LeftButtonDown() { return KeyDown(KeyCodeFromMouseButton(1)) ? 1 : 0; }

// Index 0 to 3 into four RGB triples, with the item rule that a black
// second tint means the item has only one.
void TintFor(const std::array<int, 12>& tints, int index, int& r, int& g, int& b) {
  // This comes before the range check, so with a black second tint even index 7 gives the first
  // tint instead of white.
  if (tints[3] == 0 && tints[4] == 0 && tints[5] == 0) index = 0;
  r = g = b = 255;
  if (index < 0 || index > 3) return;
  // Each tint takes three places: index 2 reads entries 6, 7 and 8.
  r = tints[static_cast<size_t>(index * 3)];
  g = tints[static_cast<size_t>(index * 3 + 1)];
  b = tints[static_cast<size_t>(index * 3 + 2)];
}

}  // namespace

TItem::TItem() {
  static bool loaded = false;
  if (!loaded) {
    // Set before the image is loaded, so a failed load is not tried again by every further item.
    loaded = true;
    SlotIcon() = LoadImage("pak::Bin\\Graphics\\Items\\slots.ini", -1);
  }
}

int TItem::Load(std::string_view location) {
  TINIFile::Load(location);
  // Must follow the INI load, which fills in the overlay image and the direction setting that
  // LoadAnims reads.
  LoadAnims();
  return 0;
}

void TItem::LoadAnims() {
  // Everything is cleared first, so that loading again, or losing the image, leaves no animation
  // of an earlier image behind.
  Background_Animations_By_Direction = {};
  Overlay_Animations_By_Direction = {};
  Background_Animation = Overlay_Animation = nullptr;
  if (!Settings_Overlay_Image) return;
  if (Settings_Use_Direction == 1) {
    for (size_t d = 0; d < 8; ++d) {
      // The place in DirectionNames becomes the facing number that the drawing methods index with,
      // so the order of the names matters.
      Background_Animations_By_Direction[d] = Settings_Overlay_Image->FindAnimation(DirectionNames[d]);
      Overlay_Animations_By_Direction[d] = Settings_Overlay_Image->FindAnimation("tint_" + DirectionNames[d]);
    }
  } else {
    Background_Animation = Settings_Overlay_Image->FindAnimation("normal");
    Overlay_Animation = Settings_Overlay_Image->FindAnimation("tint");
  }
}

// Works in three passes: the highest cost must be known before a weight can be derived, and the
// weights must be final before the table is filled. Derived weights are written back to the items,
// so a second call keeps them even if costs have changed since.
void TItem::GenerateSpawnWeightTable() {
  std::vector<ItemRef>& table = ItemSpawnTable();
  table.clear();
  int maxCost = 0;
  for (const ItemRef& item : ItemList()) maxCost = std::max(maxCost, item->Settings_Cost);
  for (const ItemRef& item : ItemList()) {
    // Cheaper items get more weight. With a highest cost of 5000, an item at 1200 gets 5 - 1 + 1 =
    // 5 and the dearest gets 1. Both divisions drop the remainder before the subtraction.
    if (item->Settings_Spawn_Weight < 0) item->Settings_Spawn_Weight = maxCost / 1000 - item->Settings_Cost / 1000 + 1;
    // Placed after the derivation so that it overrides derived and written weights alike.
    if (item->Settings_AutoBought == 1) item->Settings_Spawn_Weight = 0;
    // The table holds one entry per unit of weight, and weights come from
    // definitions (mods among them): a huge one would exhaust memory.
    if (item->Settings_Spawn_Weight > MAX_SPAWN_WEIGHT) {
      Log("Item '" + item->Settings_Name + "' has a spawn weight of " + std::to_string(item->Settings_Spawn_Weight) +
              "; taken as " + std::to_string(MAX_SPAWN_WEIGHT) + ".",
          2);
      item->Settings_Spawn_Weight = MAX_SPAWN_WEIGHT;
    }
  }
  // The number of entries sets the odds: weights 3 and 1 make four entries, and the first item
  // comes up three times in four. Weight 0 keeps an item out.
  for (const ItemRef& item : ItemList())
    for (int i = 0; i < item->Settings_Spawn_Weight; ++i) table.push_back(item);
}

ItemRef TItem::ChooseSpawnItem() {
  const std::vector<ItemRef>& table = ItemSpawnTable();
  // all_of is also true for an empty table, so this one test covers both cases. It guarantees that
  // the loop below has an entry it can end on and that the random range is not empty.
  if (std::all_of(table.begin(), table.end(), [](const ItemRef& i) { return i->Bought != 0; })) return nullptr;
  for (;;) {
    const ItemRef& item = table[static_cast<size_t>(Rand(0, static_cast<int>(table.size()) - 1))];
    // Drawing again on an owned item keeps the odds among the remaining ones in proportion to
    // their weights.
    if (item->Bought == 0) return item;
  }
}

void TItem::GetTintForIndex(int index, int& r, int& g, int& b) const {
  // The settings are floats; the conversion cuts off the fraction, so 127.9 becomes 127.
  const std::array<int, 12> tints{
      int(Settings_Tint_Red),   int(Settings_Tint_Green),   int(Settings_Tint_Blue),
      int(Settings_Tint_Red_2), int(Settings_Tint_Green_2), int(Settings_Tint_Blue_2),
      int(Settings_Tint_Red_3), int(Settings_Tint_Green_3), int(Settings_Tint_Blue_3),
      int(Settings_Tint_Red_4), int(Settings_Tint_Green_4), int(Settings_Tint_Blue_4)};
  TintFor(tints, index, r, g, b);
}

// Items that are nobody's default carry index -1, so asking for -1 finds the first such item of
// the slot.
ItemRef TItem::GetDefaultItem(int slot, int playerIndex) {
  for (const ItemRef& item : ItemList())
    if (item->Settings_Slot == slot && item->Settings_Default_Item_Player_Index == playerIndex) return item;
  return nullptr;
}

ItemRef TItem::Copy() const {
  auto copy = NewObject<TItem>();
  // Walks the registered fields instead of naming them, so a newly registered setting is copied
  // without a change here.
  for (const TField* f : GetType().Fields()) {
    if (f->MetaData("name").empty()) continue;
    // String lists are copied through their pointers rather than through Get and Set. The
    // const_cast is there because GetList takes a mutable object; this item is only read.
    if (f->Type() == FieldType::StringList) *f->GetList(*copy) = *f->GetList(const_cast<TItem&>(*this));
    else f->Set(*copy, f->Get(*this));
  }
  // The animations have no name metadata and were skipped above, so they are looked up again in
  // the shared image.
  copy->LoadAnims();
  return copy;
}

// Case is ignored, and of several items with the same name the one loaded first wins.
ItemRef TItem::GetByName(std::string_view name) {
  for (const ItemRef& item : ItemList())
    if (EqualsNoCase(item->Settings_Name, name)) return item;
  return nullptr;
}

// An item whose file sets no ID keeps -1, so looking up -1 returns the first of those rather than
// null.
ItemRef TItem::GetByID(int id) {
  for (const ItemRef& item : ItemList())
    if (item->UniqueID == id) return item;
  return nullptr;
}

void TItem::DrawPlayerOverlay(float x, float y, int facing, int r, int g, int b) {
  if (!Settings_Overlay_Image) return;
  AnimationRef background = Background_Animation, overlay = Overlay_Animation;
  // Direction items have no single pair of animations, so the pair is picked by facing; for other
  // items facing is ignored and any value will do.
  if (Settings_Use_Direction == 1) {
    if (facing < 0 || facing > 7) return;  // no such facing: nothing to draw
    background = Background_Animations_By_Direction[static_cast<size_t>(facing)];
    overlay = Overlay_Animations_By_Direction[static_cast<size_t>(facing)];
  }
  // The drawing colour is shared state: white shows the plain frame in its own colours, and the
  // white at the end keeps the tint from spilling into whatever is drawn next.
  SetColour(255, 255, 255);
  DrawImage(Settings_Overlay_Image.get(), x, y, FirstFrame(background));
  SetColour(r, g, b);
  DrawImage(Settings_Overlay_Image.get(), x, y, FirstFrame(overlay));
  SetColour(255, 255, 255);
}

void TItem::RenderIcon(int x, int y, int w, int h, int tintIndex, const TEquippedItem* equipped) {
  if (!Settings_Overlay_Image) return;
  int r, g, b;
  // The player's chosen tints take precedence over the definition's own. Both calls set all three
  // values, whatever the index.
  if (equipped) equipped->GetTintForIndex(tintIndex, r, g, b);
  else GetTintForIndex(tintIndex, r, g, b);
  AnimationRef background = Background_Animation, overlay = Overlay_Animation;
  if (Settings_Use_Direction == 1) {
    background = Background_Animations_By_Direction[3];  // facing south, towards the viewer
    overlay = Overlay_Animations_By_Direction[3];
  }
  // Puts the item's centre point, not the image's corner, in the middle of the box. For a box at
  // 10 with width 32 and a centre of 12, the image starts at 14 and its centre lands on 26.
  const float dx = static_cast<float>(x + w / 2 - Settings_Item_Center_X);
  const float dy = static_cast<float>(y + h / 2 - Settings_Item_Center_Y);
  SetColour(255, 255, 255);
  DrawImage(Settings_Overlay_Image.get(), dx, dy, FirstFrame(background));
  SetColour(r, g, b);
  DrawImage(Settings_Overlay_Image.get(), dx, dy, FirstFrame(overlay));
  SetColour(255, 255, 255);
}

void TItem::RenderListItem(int x, int y, int w, int h, int selected, int tintIndex, const TEquippedItem* equipped,
                           int hidePrice) {
  // Loaded with the first row drawn and then shared with RenderCategory, which makes the same
  // check because either may run first.
  if (!RowFont()) RowFont() = LoadFont("pak::Bin\\Fonts\\HUD\\general.ini");
  TBitmapFont* font = RowFont().get();
  // The slot comes from a file and indexes SLOT_COLOURS below, so it is forced into the four
  // entries there.
  const int slot = std::clamp(Settings_Slot, 0, 3);
  // The icon box is as large as the longer side of the slot picture; without a picture it is the
  // row height less a margin of 3 above and below.
  const int square = SlotIcon() ? std::max(ImageWidth(SlotIcon().get()), ImageHeight(SlotIcon().get())) : h - 6;

  SetColour(255, 255, 255);
  // A picture with fewer than four frames shows its last one for the higher slots. The inner max
  // keeps the frame from becoming -1 when the count is 0.
  if (SlotIcon()) DrawImage(SlotIcon().get(), static_cast<float>(x + 3), static_cast<float>(y + 3),
                            std::min(slot, std::max(0, ImageFrameCount(SlotIcon().get()) - 1)));
  RenderIcon(x + 3, y + 3, square, square, tintIndex, equipped);

  const int textX = x + 3 + square + 4;
  const auto& colour = SLOT_COLOURS[static_cast<size_t>(slot)];
  SetColour(colour[0], colour[1], colour[2]);
  DrawText("[o]" + Settings_Name + "[/o]", static_cast<float>(textX), static_cast<float>(y + 3), font, 1);
  // Measured with the same markup as the name is drawn with, because the description starts 2
  // pixels below it.
  const int nameHeight = TextHeight("[o]" + Settings_Name + "[/o]", font, 1);

  if (!hidePrice) {
    const std::string price = "$ [o]" + FormatNumber(Settings_Cost) + "[/o]";
    SetColour(255, 242, 0);
    // The text's width is subtracted so that prices of any length end 3 pixels short of the row's
    // right edge.
    DrawText(price, static_cast<float>(x + w - 3 - TextWidth(price, font, 1)), static_cast<float>(y + 3), font, 1);
  }

  std::string description = Settings_Description;
  // The file holds a backslash and an n as two characters. They are turned into a real line break
  // in a local copy, before wrapping; the definition keeps its text.
  ReplaceAll(description, "\\n", "\n");
  SetColour(255, 255, 255);
  // In a row narrower than its icon the space left would be zero or negative, so the wrap width is
  // held at 1 or more.
  DrawText(WordWrap(description, std::max(1, x + w - 3 - textX), font), static_cast<float>(textX),
           static_cast<float>(y + 3 + nameHeight + 2), font, 1);

  if (selected) {
    SetColour(164, 164, 164);
    DrawHollowRect(x, y, w, h);
  }
  SetColour(255, 255, 255);
  _lastMouseState = LeftButtonDown();
}

// Draws the row and tests the mouse in one go, so the result belongs to the box given in this
// call. Clicks and the expanded state are left to the caller.
int TItem::RenderCategory(std::string_view text, int x, int y, int w, int h, int selected, int expanded) {
  if (!RowFont()) RowFont() = LoadFont("pak::Bin\\Fonts\\HUD\\general.ini");
  const bool over = MouseOver(x, y, w, h);
  if (over) SetColour(90, 90, 90);
  else SetColour(50, 50, 50);
  DrawBox(static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h));

  // A plus or minus sign of 2-pixel strokes at the left of the row.
  const int size = std::max(4, std::min(h - 6, 8));
  const float cx = static_cast<float>(x + 4), cy = static_cast<float>(y + h / 2);
  SetColour(255, 255, 255);
  DrawBox(cx, cy - 1, static_cast<float>(size), 2);
  // Only a collapsed row gets the upright stroke that makes the minus a plus. At size 8 it starts
  // 3 pixels in and 4 above the middle, so the two strokes cross at their centres.
  if (!expanded) DrawBox(cx + static_cast<float>(size / 2) - 1, cy - static_cast<float>(size / 2), 2,
                         static_cast<float>(size));
  TBitmapFont* font = RowFont().get();
  DrawText(std::string(text), static_cast<float>(x + 4 + size + 4),
           static_cast<float>(y + (h - TextHeight(text, font, 1)) / 2), font, 1);
  if (selected) {
    SetColour(164, 164, 164);
    DrawHollowRect(x, y, w, h);
  }
  SetColour(255, 255, 255);
  return over ? 1 : 0;
}

void TItem::Dispose() {
  // This drops the list's reference, so the caller should hold one of its own if it goes on using
  // the item. The spawn table has separate references and keeps them until it is rebuilt.
  std::erase_if(ItemList(), [this](const ItemRef& i) { return i.get() == this; });
}

// With nobody logged in the group list stays empty, and only items without a user group are
// marked.
void TItem::AutoBuyItems() {
  std::vector<std::string> groups;
  if (GameProfileRef account = LocalGameProfile()) groups = account->User_Groups;
  AutoBuyItems(groups);
}

void TItem::AutoBuyItems(const std::vector<std::string>& userGroups) {
  for (const ItemRef& item : ItemList()) {
    // Items already owned are passed over and ownership is never taken away here, so repeated
    // calls, for instance with other groups, only add to it.
    if (item->Bought != 0 || item->Settings_AutoBought != 1) continue;
    const bool allowed = item->Settings_Usergroup.empty() ||
                         std::any_of(userGroups.begin(), userGroups.end(),
                                     [&](const std::string& g) { return EqualsNoCase(g, item->Settings_Usergroup); });
    if (allowed) item->Bought = 1;
  }
}

ItemRef LoadItemDefinition(const std::string& location) {
  auto item = NewObject<TItem>();
  try {
    item->Load(location);
  } catch (const std::exception& e) {
    // One unreadable definition leaves that item out, not the game.
    Log("Unable to load item definition '" + location + "': " + e.what(), 1);
    return nullptr;
  }
  // Reached only after a complete load, so a failed definition adds neither a null nor a half-read
  // item; the loops over the list use its entries without a null test.
  ItemList().push_back(item);
  return item;
}

// The table holds references of its own, so clearing the list alone would keep the old items alive
// and open to being picked.
void ResetItems() {
  ItemList().clear();
  ItemSpawnTable().clear();
}

// ---- the profile's equipped item (net/Profile.h) ----

void TEquippedItem::GetTintForIndex(int index, int& r, int& g, int& b) const {
  // The order, three values per tint and the tints in sequence, is what TintFor's indexing relies
  // on.
  const std::array<int, 12> tints{Tint_Red,   Tint_Green,   Tint_Blue,   Tint_Red_2, Tint_Green_2, Tint_Blue_2,
                                  Tint_Red_3, Tint_Green_3, Tint_Blue_3, Tint_Red_4, Tint_Green_4, Tint_Blue_4};
  TintFor(tints, index, r, g, b);
}

// Takes over the definition's four tints as a starting choice, with fractions cut off. The values
// are copies, so later changes to either side do not reach the other.
void TEquippedItem::Tint(const TItem& item) {
  Tint_Red = int(item.Settings_Tint_Red), Tint_Green = int(item.Settings_Tint_Green), Tint_Blue = int(item.Settings_Tint_Blue);
  Tint_Red_2 = int(item.Settings_Tint_Red_2), Tint_Green_2 = int(item.Settings_Tint_Green_2),
  Tint_Blue_2 = int(item.Settings_Tint_Blue_2);
  Tint_Red_3 = int(item.Settings_Tint_Red_3), Tint_Green_3 = int(item.Settings_Tint_Green_3),
  Tint_Blue_3 = int(item.Settings_Tint_Blue_3);
  Tint_Red_4 = int(item.Settings_Tint_Red_4), Tint_Green_4 = int(item.Settings_Tint_Green_4),
  Tint_Blue_4 = int(item.Settings_Tint_Blue_4);
}
