/*
 * Shows what the local player wears and lets each slot be changed. Clicking a slot on the loadout
 * screen opens the selection screen for it, and choosing or removing an item there writes to the
 * profile and opens a new loadout screen. Both screens work on the profile's own slot records
 * through Slot, so nothing has to be passed back between them. Slots are numbered 0 for head, 1
 * for weapon and 2 for accessory throughout.
 */
#include "frontend/LoadoutScreens.h"

#include <algorithm>

#include "game/Item.h"
#include "game/Player.h"
#include "game/Weapon.h"
#include "core/GraphicsSetup.h"
#include "net/GameProfile.h"
#include "net/Network.h"
#include "net/NetworkClient.h"
#include "net/Profile.h"
#include "platform/Clock.h"
#include "platform/Graphics.h"
#include "platform/Text.h"
#include "frontend/GameMenuScreen.h"
#include "ui/MenuDraw.h"
#include "ui/MenuEvents.h"
#include "game/PauseMenu.h"
#include "frontend/ShopScreen.h"

RF_REGISTER(TLoadoutMenuScreen) {}
RF_REGISTER(TSelectItemMenuScreen) { t.Field("ItemSlot", &TSelectItemMenuScreen::ItemSlot); }

namespace {

// The profile's slot record (made when missing, so the slots are always there).
EquippedItemRef Slot(int slot) {
  // Returns the profile's own record, not a copy, so a change made through it is a change to the
  // profile. It is null without a profile or for a slot out of range, including the -1 of
  // CanvasSlot, and callers must test for that.
  ProfileRef profile = LocalProfile();
  if (!profile || slot < 0 || slot >= TProfile::LOADOUT_SLOTS) return nullptr;
  if (profile->Items.size() < size_t(TProfile::LOADOUT_SLOTS)) profile->Items.resize(TProfile::LOADOUT_SLOTS);
  EquippedItemRef& e = profile->Items[size_t(slot)];
  if (!e) e = std::make_shared<TEquippedItem>();
  return e;
}

ItemRef SlotItem(int slot) {
  EquippedItemRef e = Slot(slot);
  return e ? ObjectCast<TItem>(e->Item) : nullptr;
}

// The slot a canvas of the loadout screen shows.
int CanvasSlot(const TCanvasMenuElement& canvas) {
  // The render callback is static and receives only the canvas, so the screen is found through its
  // parent and the slot by comparing pointers. The numbers do not follow the order on the screen,
  // where the accessory stands above the weapon.
  auto* screen = dynamic_cast<TLoadoutMenuScreen*>(canvas.Parent);
  if (!screen) return -1;
  if (&canvas == screen->_headCanvas.get()) return 0;
  if (&canvas == screen->_weaponCanvas.get()) return 1;
  if (&canvas == screen->_accessoryCanvas.get()) return 2;
  return -1;
}

// Steps through 0 to 3, half a second each: at 2600 ms the step is 5, which gives frame 1.
int AnimationFrame() { return int((MilliSecs() / 500) % 4); }

// Facings as the avatar's images name them, in the order 0..7 of the game.
const char* const FACING_NAMES[8] = {"n", "ne", "nw", "s", "se", "sw", "e", "w"};
// Clockwise from north: n, ne, e, se, s, sw, w, nw.
const int CLOCKWISE[8] = {0, 1, 6, 4, 3, 5, 7, 2};

// A missing image or animation gives frame 0, so the caller still has a frame to draw.
int FirstFrameOf(const ImageRef& image, const std::string& animation) {
  if (!image) return 0;
  AnimationRef a = image->FindAnimation(animation);
  return a ? a->StartFrame : 0;
}

}  // namespace

// ---- loadout ----

TLoadoutMenuScreen::TLoadoutMenuScreen() {
  const int gw = MenuGameWidth();
  AddMenuTitle(this, ".Loadout");
  TTextMenuElement::CreateAbove("Name:", 16, 37, this, 120, 120, 120);
  _nameTextBox = TTextBoxMenuElement::Create(16, 37, 107, 14, this);
  // The box only displays the account's name, so it takes neither typing nor focus.
  _nameTextBox->ReadOnly = 1;
  _nameTextBox->CanFocus = 0;
  _nameTextBox->StripSpecial = 1;
  if (GameProfileRef account = LocalGameProfile()) _nameTextBox->Text = account->Username;
  _previewCanvas = TCanvasMenuElement::Create(16, 57, 107, 127, this);
  _previewCanvas->CanFocus = 0;
  _previewCanvas->OnRender = RenderPreview;

  ProfileRef profile = LocalProfile();
  const int rank = profile ? profile->Rank : 1;
  // The bar's figure is taller than the bar and centred on it: the level
  // line ends above the figure, not above the bar.
  const float barY = 201, barH = 9;
  const float figureTop = barY + barH / 2 - float(MenuTextHeight("0") / 2);
  TTextMenuElement::CreateAbove("Level: [c=255,255,255]" + std::to_string(rank) + "[/c]", 50, figureTop, this, 120,
                                120, 120);
  _levelProgress = TProgressMenuElement::Create(16, barY, 107, barH, this);
  // The limits are the total XP at which this rank and the next begin, so the bar shows progress
  // within the rank although its value is the player's total. Without a profile, rank 1 and no XP
  // are assumed.
  _levelProgress->MinValue = float(TProfile::XPForRank(rank));
  _levelProgress->MaxValue = float(TProfile::XPForRank(rank + 1));
  _levelProgress->Value = profile ? float(profile->XP) : 0;

  // On a 320-pixel screen this is 175, so the slots run from 136 to 311 and leave 9 pixels at the
  // right edge.
  const float slotW = float(gw - 145);
  TTextMenuElement::CreateAbove("Head", 136, 41, this, 120, 120, 120);
  _headCanvas = TCanvasMenuElement::Create(136, 41, slotW, 42, this);
  TTextMenuElement::CreateAbove("Accessory", 136, 101, this, 120, 120, 120);
  _accessoryCanvas = TCanvasMenuElement::Create(136, 101, slotW, 42, this);
  TTextMenuElement::CreateAbove("Weapon", 136, 161, this, 120, 120, 120);
  _weaponCanvas = TCanvasMenuElement::Create(136, 161, slotW, 42, this);
  for (auto* canvas : {_headCanvas.get(), _accessoryCanvas.get(), _weaponCanvas.get()}) {
    canvas->CanSelect = 0;
    canvas->OnRender = RenderItem;
  }
  _backButton = TButtonMenuElement::Create("Back", float(gw - 112), 219, 99, 16, this, nullptr);
}

int TLoadoutMenuScreen::ProcessEvent() {
  if (EventID() != EVENT_MENUACTION) return 0;
  // The slot must be set before the refresh, because Fits filters by it. The 1 forces new tabs:
  // the constructor has already filled the screen for the slot number it started with.
  auto select = [](int slot) {
    auto screen = std::make_shared<TSelectItemMenuScreen>();
    screen->ItemSlot = slot;
    screen->RefreshItems(1);
    screen->Activate(0);
  };
  if (EventFrom(_headCanvas.get())) select(0);
  else if (EventFrom(_weaponCanvas.get())) select(1);
  else if (EventFrom(_accessoryCanvas.get())) select(2);
  else if (EventFrom(_backButton.get())) {
    if (OpenedDirectlyInGame()) {
      // The server dresses the avatar from this record.
      if (TNetwork::LocalClient) TNetwork::LocalClient->UpdateClientState();
      CloseInGameMenus();
    } else {
      std::make_shared<TGameMenuScreen>()->Activate(0);
    }
  }
  return 0;
}

// Items are drawn at full opacity and the previous alpha is restored for the elements that follow.
// The slot's record goes along with the item because it holds the player's own tint. An empty slot
// draws nothing.
void TLoadoutMenuScreen::RenderItem(TCanvasMenuElement& canvas, float, float x, float y, float w, float h) {
  const float alpha = GetAlpha();
  SetAlpha(1);
  const int slot = CanvasSlot(canvas);
  EquippedItemRef equipped = Slot(slot);
  if (ItemRef item = SlotItem(slot))
    item->RenderListItem(int(x + 5), int(y + 2), int(w - 10), int(h - 4), 0, AnimationFrame(), equipped.get(), 1);
  SetAlpha(alpha);
}

// Draws legs, upper body and then the item overlays, all at double size, so that later layers
// cover earlier ones. It stops before touching the drawing state when there are no graphics or no
// body image.
void TLoadoutMenuScreen::RenderPreview(TCanvasMenuElement&, float, float x, float y, float w, float h) {
  GraphicsRef g = CurrentGraphics();
  if (!g) return;
  LoadPlayerMedia();
  const TPlayerMedia& media = PlayerMedia();
  // A variant lasts 4000 ms, exactly one full turn of eight facings at 500 ms each, so each
  // variant is seen from all sides.
  const int variant = int((MilliSecs() / 4000) % 4);
  // The table turns a clockwise step into the game's facing number: at 1000 ms the step is 2,
  // which gives facing 6, named "e".
  const int facing = CLOCKWISE[(MilliSecs() / 500) % 8];
  const std::string direction = FACING_NAMES[facing];
  const ImageRef& upper = media.Heads[size_t(variant % TPlayer::BODY_SET_COUNT)];
  const ImageRef& legs = media.Legs[size_t(variant % TPlayer::BODY_SET_COUNT)];
  if (!upper) return;

  // The upper body's pose follows the starting weapon. The pistol pose is used when there is no
  // profile, no weapon or no animation name.
  std::string prefix = "pistol_";
  if (ProfileRef profile = LocalProfile())
    if (auto weapon = ObjectCast<TWeapon>(profile->GetStartingWeapon()))
      if (!weapon->Animations_Avatar_Walk.empty()) prefix = weapon->Animations_Avatar_Walk;

  const float alpha = GetAlpha();
  float sx = 1, sy = 1;
  g->GetScale(sx, sy);
  SetAlpha(1);
  g->SetScale(2, 2);
  g->SetColor(255, 255, 255);
  const int cellW = upper->Width, cellH = upper->Height;
  // Centres the doubled image: half a cell at scale 2 is cell / 2 * 2 screen pixels. The halving
  // is done in whole numbers, so a cell 33 wide moves left by 32. The figure also sits 20 pixels
  // above the middle.
  const float px = x + w / 2 - float((cellW / 2) * 2), py = y + h / 2 - 20 - float((cellH / 2) * 2);
  if (legs) DrawImage(legs.get(), px, py, FirstFrameOf(legs, "walk_" + direction));
  DrawImage(upper.get(), px, py, FirstFrameOf(upper, prefix + direction));
  for (int slot : {0, 1, 2}) {
    EquippedItemRef equipped = Slot(slot);
    ItemRef item = equipped ? ObjectCast<TItem>(equipped->Item) : nullptr;
    int r = 255, gr = 255, b = 255;
    // An equipped item takes its tint from the slot's record. An empty slot falls back to the
    // default item for this variant with the item's own tint, so the preview changes its default
    // clothes along with the body.
    if (item) equipped->GetTintForIndex(variant, r, gr, b);
    else if ((item = TItem::GetDefaultItem(slot, variant))) item->GetTintForIndex(variant, r, gr, b);
    if (item && item->Settings_Render_Overlay == 1) item->DrawPlayerOverlay(px, py, facing, r, gr, b);
  }
  g->SetScale(sx, sy);
  g->SetColor(255, 255, 255);
  SetAlpha(alpha);
}

// ---- item selection ----

TSelectItemMenuScreen::TSelectItemMenuScreen() {
  const int gw = MenuGameWidth();
  AddMenuTitle(this, ".Select Item");
  _tabber = TTabberMenuElement::Create({}, 64, 42, float(gw - 112), 16, this);
  _listbox = TListMenuElement::Create(56, 56, float(gw - 112), 137, this);
  _listbox->itemSpacing = 3;
  _listbox->itemHeight = 41;
  _listbox->OnRenderItem = RenderItem;
  _removeButton = TButtonMenuElement::Create("Remove Item", 20, 217, 99, 16, this, nullptr);
  _backButton = TButtonMenuElement::Create("Back", float(gw - 112), 219, 99, 16, this, nullptr);
  // There are no tabs yet, so this builds them even with 0. ItemSlot still has its initial value
  // here, and whoever opens the screen sets the real one and refreshes again.
  RefreshItems(0);
}

// Only bought items are offered. An item made for another slot is refused, except that those with
// slot number 3 go with any slot whose present item can be tinted; with an empty slot they are not
// listed.
bool TSelectItemMenuScreen::Fits(const TItem& item) const {
  if (item.Bought == 0) return false;
  if (item.Settings_Slot == ItemSlot) return true;
  if (item.Settings_Slot != 3) return false;
  ItemRef current = SlotItem(ItemSlot);
  return current && current->Settings_Tintable != 0;
}

void TSelectItemMenuScreen::RefreshItems(int rebuildTabs) {
  if (_tabber->Tabs.empty() || rebuildTabs == 1) {
    _tabber->Tabs.clear();
    _tabber->SelectedIndex = 0;
    for (const ItemRef& item : ItemList()) {
      if (!item || !Fits(*item)) continue;
      const std::string category = ToLower(item->Settings_Category);
      // Categories are compared without regard to case, so "Hats" and "hats" share one tab, which
      // bears the spelling met first.
      if (std::none_of(_tabber->Tabs.begin(), _tabber->Tabs.end(),
                       [&](const std::string& t) { return ToLower(t) == category; }))
        _tabber->Tabs.push_back(item->Settings_Category);
    }
    _tabber->CanFocus = _tabber->Tabs.empty() ? 0 : 1;
  }
  if (!SlotItem(ItemSlot) && _removeButton->Parent) _removeButton->Dispose();
  // The selection and scroll position belong to the old rows, so both go back to the top before
  // the list is filled again.
  _listbox->SelectedIndex = 0;
  _listbox->ItemOffset = 0;
  _listbox->Clear();
  if (_tabber->Tabs.empty()) return;
  // Keeps the index within the tabs. The early return above matters here, as without tabs the
  // upper limit would be -1.
  const int tab = std::clamp(_tabber->SelectedIndex, 0, int(_tabber->Tabs.size()) - 1);
  const std::string category = ToLower(_tabber->Tabs[size_t(tab)]);
  const std::vector<std::string> groups = TShopMenuScreen::UserGroups();
  for (const ItemRef& item : ItemList()) {
    if (!item || !Fits(*item) || ToLower(item->Settings_Category) != category) continue;
    // An item without a user group is open to everyone; otherwise the player must belong to that
    // group, again without regard to case.
    const std::string group = ToLower(item->Settings_Usergroup);
    if (!group.empty() &&
        std::none_of(groups.begin(), groups.end(), [&](const std::string& g) { return ToLower(g) == group; }))
      continue;
    _listbox->AddItem(item);
  }
}

// Action 0 puts the item into the slot and gives the record that item's tint. With another action
// the worn item stays and only its tint changes. Either way the profile is saved at once, and a
// null item or missing slot changes nothing.
void TSelectItemMenuScreen::ApplyItem(const ItemRef& item) {
  EquippedItemRef slot = Slot(ItemSlot);
  if (!item || !slot) return;
  if (item->Settings_Action == 0) {
    slot->Item = item;
    slot->Tint(*item);
  } else {
    slot->Tint(*item);
    PlayMenuSound(MenuMedia().PaintSound);
  }
  if (ProfileRef profile = LocalProfile()) profile->AutoSave();
}

// Passes no slot record, since these rows show items on offer and not the one being worn with its
// tint.
void TSelectItemMenuScreen::RenderItem(TListMenuElement&, const ObjectRef& item, int selected, float x, float y,
                                       float w, float h) {
  if (selected) MenuSetColor(68, 68, 68);
  else MenuSetColor(50, 50, 50);
  MenuDrawRect(x, y, w, h);
  MenuSetColor(0, 0, 0);
  if (auto definition = ObjectCast<TItem>(item))
    definition->RenderListItem(int(x), int(y), int(w), int(h), 0, AnimationFrame(), nullptr, 1);
}

int TSelectItemMenuScreen::ProcessEvent() {
  if (EventID() != EVENT_MENUACTION) return 0;
  if (EventFrom(_backButton.get())) {
    std::make_shared<TLoadoutMenuScreen>()->Activate(0);
  } else if (EventFrom(_removeButton.get())) {
    // Only the item is taken out. The slot's record stays in the profile, and the loadout screen
    // then shows the slot empty.
    if (EquippedItemRef slot = Slot(ItemSlot)) slot->Item = nullptr;
    if (ProfileRef profile = LocalProfile()) profile->AutoSave();
    std::make_shared<TLoadoutMenuScreen>()->Activate(0);
  } else if (EventFrom(_tabber.get())) {
    // Choosing a tab must keep the tabs, because rebuilding them would put the selection back on
    // the first one.
    RefreshItems(0);
  } else if (EventFrom(_listbox.get())) {
    const int row = _listbox->SelectedIndex;
    // The check also covers an empty list, where RefreshItems leaves the selected index at 0
    // although there is no row 0.
    if (row >= 0 && size_t(row) < _listbox->Items.size()) {
      ApplyItem(ObjectCast<TItem>(_listbox->Items[size_t(row)]));
      PlayMenuSound(MenuMedia().SelectSound);
      std::make_shared<TLoadoutMenuScreen>()->Activate(0);
    }
  }
  return 0;
}
