/*
 * Sells items by reference: the listbox shows one category of the host's item list, and the marked
 * objects gather in _selectedItems. Marks survive a change of tab, so one purchase can span
 * several categories. Update recomputes the sum on each tick, which also decides whether the buy
 * button is listed, and Render adds the signs and the line of the sum. A purchase raises the
 * profile's spent coins, flags the items as bought and then rebuilds both views.
 */
#include "frontend/ShopScreen.h"

#include "frontend/AccountScreens.h"

#include <algorithm>
#include <cmath>

#include "game/Item.h"
#include "core/BitmapFont.h"
#include "core/GraphicsSetup.h"
#include "core/Utils.h"
#include "net/GameProfile.h"
#include "net/Network.h"
#include "net/Profile.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "ui/MenuDraw.h"
#include "ui/MenuEvents.h"
#include "frontend/MenuHost.h"
#include "game/PauseMenu.h"

RF_REGISTER(TShopMenuScreen) { t.Field("_total", &TShopMenuScreen::_total); }

namespace {

std::vector<ObjectRef> Items() { return ProfileHost().ItemList(); }

// An item without a group is open to everybody. Otherwise one match is enough, ignoring case; with
// no groups known, as before a log-in, grouped items stay out of the list.
bool InGroups(const std::string& group, const std::vector<std::string>& groups) {
  if (group.empty()) return true;
  const std::string wanted = ToLower(group);
  return std::any_of(groups.begin(), groups.end(), [&](const std::string& g) { return ToLower(g) == wanted; });
}

// Text right-aligned so that it ends at x.
void AlignRight(TTextMenuElement& label, float x) { label.X = x - float(MenuTextWidth(label.Text)); }

}  // namespace

std::vector<std::string> TShopMenuScreen::UserGroups() {
  if (TNetwork::LocalClient && TNetwork::LocalClient->_gameProfile) return TNetwork::LocalClient->_gameProfile->User_Groups;
  return {};
}

// A missing field reads as empty text, so an item class without "Settings_Usergroup" counts as
// unrestricted in InGroups.
std::string TShopMenuScreen::ItemText(const ObjectRef& item, const char* field) {
  if (!item) return "";
  const TField* f = item->GetType().FindField(field);
  return f ? f->GetText(*item) : "";
}

// A missing field reads as 0: without "Bought" the item counts as not bought, without
// "Settings_Cost" it adds nothing to the sum.
int TShopMenuScreen::ItemInt(const ObjectRef& item, const char* field) {
  if (!item) return 0;
  const TField* f = item->GetType().FindField(field);
  return f ? int(f->GetLong(*item)) : 0;
}

void TShopMenuScreen::SetItemInt(const ObjectRef& item, const char* field, int value) {
  if (!item) return;
  if (const TField* f = item->GetType().FindField(field)) f->Set(*item, int64_t(value));
}

TShopMenuScreen::TShopMenuScreen() {
  const int gw = MenuGameWidth();
  AddMenuTitle(this, ".Shop");
  std::vector<std::string> tabs;
  // One tab for each category, in order of first appearance and spelled as its first item spells
  // it. Bought and restricted items count here too, so a tab can turn out empty once RefreshItems
  // has filtered it.
  for (const ObjectRef& item : Items()) {
    std::string category = ItemText(item, "Settings_Category");
    bool known = std::any_of(tabs.begin(), tabs.end(), [&](const std::string& t) { return ToLower(t) == ToLower(category); });
    if (!known) tabs.push_back(category);
  }
  _tabber = TTabberMenuElement::Create(tabs, 64, 22, float(gw - 112), 16, this);
  if (tabs.empty()) _tabber->CanFocus = 0;
  _listbox = TListMenuElement::Create(56, 36, float(gw - 112), 137, this);
  _listbox->itemSpacing = 3;
  _listbox->itemHeight = 41;
  _listbox->OnRenderItem = RenderItem;
  _buyButton = TButtonMenuElement::Create("Buy Selected", 57, 182, 99, 16, this, nullptr);
  _noticeLabel = TTextMenuElement::Create("", 57, 186, this, 180, 180, 180);
  // A sum between the list and "Back": the wallet, minus the cost, a line,
  // what is left; its rows a line of the menu font apart.
  const float line = float(MenuTextHeight("0")) - (MenuFont() ? float(MenuFont()->HeightExtra) : 0);
  const float top = _listbox->Y + _listbox->Height + 2;
  TTextMenuElement::Create("$", float(gw - 57), top, this, 255, 255, 255);
  _walletLabel = TTextMenuElement::Create("0", float(gw - 61), top, this, 255, 242, 0);
  _costLabel = TTextMenuElement::Create("0", float(gw - 61), top + line, this, 180, 180, 180);
  _totalLabel = TTextMenuElement::Create("0", float(gw - 61), top + 2 * line + 1, this, 180, 180, 180);
  _backButton = TButtonMenuElement::Create("Back", float(gw - 112), 219, 99, 16, this, nullptr);
  // These two come last because they use the widgets made above. As nothing is marked yet,
  // RefreshStats takes the buy button off the screen again and shows the notice in its place.
  RefreshItems();
  RefreshStats();
}

// Adds in 64 bits so that a large selection cannot wrap around: two items at 2,000,000,000 add up
// to 4,000,000,000 and are returned as 2,147,483,647. A negative sum becomes 0.
int TShopMenuScreen::CalculateCost() {
  int64_t cost = 0;
  for (const ObjectRef& item : _selectedItems) cost += ItemInt(item, "Settings_Cost");
  return int(std::clamp<int64_t>(cost, 0, INT32_MAX));
}

void TShopMenuScreen::RefreshStats() {
  const int gw = MenuGameWidth();
  const int wallet = LocalProfile() ? LocalProfile()->Coins() : 0;
  const int cost = CalculateCost();
  // Negative when the coins fall short: 500 coins against a cost of 700 give -200. The label then
  // shows 200 in red, and Render draws the minus sign before it.
  _total = wallet - cost;
  _walletLabel->Text = FormatNumber(wallet);
  // With nothing marked there is nothing to take away: the wallet stands alone.
  const bool sum = !_selectedItems.empty();
  _costLabel->Text = sum ? FormatNumber(cost) : "";
  _totalLabel->Text = !sum        ? ""
                      : _total >= 0 ? FormatNumber(_total)
                                    : "[c=255,0,0]" + FormatNumber(-_total) + "[/c]";
  // A label's X depends on the width of its text, so the three are aligned again after each change
  // of text.
  for (auto* label : {_walletLabel.get(), _costLabel.get(), _totalLabel.get()}) AlignRight(*label, float(gw - 61));
  const bool listed = std::find(Elements.begin(), Elements.end(), _buyButton) != Elements.end();
  _noticeLabel->Text = _selectedItems.empty() ? "Mark items to buy them."
                       : _total < 0           ? "[c=255,80,80]Not enough coins.[/c]"
                                              : "";
  // A total of exactly 0 still allows the purchase. The listed test keeps the button from being
  // removed or inserted twice, as this runs on each tick.
  if (_total < 0 || _selectedItems.empty()) {
    if (listed) _buyButton->Dispose();
  } else if (!listed) {
    // Just before "Back", the last element.
    Elements.insert(Elements.empty() ? Elements.end() : Elements.end() - 1, _buyButton);
    // The button went straight into Elements and not through Attach, so its parent is set by hand.
    _buyButton->Parent = this;
  }
}

// Selection and scroll position go back to the top first, since the old row number would point
// into a different list. The marks in _selectedItems are left alone.
void TShopMenuScreen::RefreshItems() {
  _listbox->SelectedIndex = 0;
  _listbox->ItemOffset = 0;
  _listbox->Clear();
  if (_tabber->Tabs.empty()) return;
  // Clamped so that an index outside the tabs, such as -1, still picks an existing one.
  const int tab = std::clamp(_tabber->SelectedIndex, 0, int(_tabber->Tabs.size()) - 1);
  const std::string category = ToLower(_tabber->Tabs[size_t(tab)]);
  const std::vector<std::string> groups = UserGroups();
  for (const ObjectRef& item : Items()) {
    if (ItemInt(item, "Bought") != 0 || ItemInt(item, "Settings_AutoBought") != 0) continue;
    if (ToLower(ItemText(item, "Settings_Category")) != category) continue;
    if (!InGroups(ItemText(item, "Settings_Usergroup"), groups)) continue;
    _listbox->AddItem(item);
  }
}

void TShopMenuScreen::PurchaseItems() {
  ProfileRef profile = LocalProfile();
  const int cost = CalculateCost();
  // Never more than the wallet holds (the button is hidden then, but an
  // event may still be queued).
  if (!profile || _selectedItems.empty() || cost > profile->Coins()) return;
  // The charge is booked as spending; RefreshStats below reads Coins() afresh for the new wallet
  // figure.
  profile->SpentCoins += cost;
  std::string names;
  for (const ObjectRef& item : _selectedItems) {
    SetItemInt(item, "Bought", 1);
    names += (names.empty() ? "" : ", ") + ItemText(item, "Settings_Name");
  }
  // Taken before the selection is cleared, for the wording of the message.
  const bool one = _selectedItems.size() == 1;
  // Cleared before the refreshes, so that RefreshStats sees no cost left and removes the button.
  // RefreshItems then drops the bought rows because their "Bought" field is 1 by now.
  _selectedItems.clear();
  RefreshStats();
  RefreshItems();
  // Saving waits until the charge and the bought flags are both in place.
  profile->AutoSave();
  ShowMenuMessage("Bought " + names + " for $" + FormatNumber(cost) + ".\n\nEquip " + (one ? "it" : "them") +
                      " in the loadout.",
                  "Purchase Complete");
}

// A static callback of the list, so it reaches the marks through the list's parent. Under a parent
// of another class no row counts as marked.
void TShopMenuScreen::RenderItem(TListMenuElement& list, const ObjectRef& item, int selected, float x, float y, float w,
                                 float h) {
  auto* screen = dynamic_cast<TShopMenuScreen*>(list.Parent);
  const bool marked = screen && std::find(screen->_selectedItems.begin(), screen->_selectedItems.end(), item) !=
                                    screen->_selectedItems.end();
  // The row is drawn at full opacity whatever the fade; the caller's alpha is put back at the end.
  const float alpha = GetAlpha();
  SetAlpha(1);
  if (marked || selected) MenuSetColor(68, 68, 68);
  else MenuSetColor(50, 50, 50);
  MenuDrawRect(x, y, w, h);
  if (marked) {
    MenuSetColor(255, 255, 255);
    // Two frames, each one pixel thick: the first on the row's edge, the second one pixel outside
    // it. The list's item spacing of 3 leaves room for the outer one.
    for (float g : {0.0f, 1.0f}) {
      MenuDrawRect(x - g, y - g, w + 2 * g, 1);
      MenuDrawRect(x - g, y + h - 1 + g, w + 2 * g, 1);
      MenuDrawRect(x - g, y - g, 1, h + 2 * g);
      MenuDrawRect(x + w - 1 + g, y - g, 1, h + 2 * g);
    }
  }
  MenuSetColor(0, 0, 0);
  // Counts 0 to 3 and changes every half second: at 1700 ms it is 3, at 2000 ms it is 0 again.
  const int frame = (MilliSecs() / 500) % 4;
  if (auto definition = ObjectCast<TItem>(item)) {
    definition->RenderListItem(int(x), int(y), int(w), int(h), 0, frame, nullptr, 0);
  } else {
    MenuSetColor(255, 255, 255);
    MenuDrawText(ItemText(item, "Settings_Name") + "  $" + FormatNumber(ItemInt(item, "Settings_Cost")), x + 4, y + 4);
  }
  SetAlpha(alpha);
}

int TShopMenuScreen::ProcessEvent() {
  if (EventID() != EVENT_MENUACTION) return 0;
  if (EventFrom(_listbox.get())) {
    const int row = _listbox->SelectedIndex;
    // The row is checked against the list, which is empty when the category has nothing left to
    // sell.
    if (row >= 0 && size_t(row) < _listbox->Items.size()) {
      const ObjectRef& item = _listbox->Items[size_t(row)];
      auto it = std::find(_selectedItems.begin(), _selectedItems.end(), item);
      // Activating a row toggles its mark. The sum is not touched here; the next Update picks the
      // change up.
      if (it == _selectedItems.end()) _selectedItems.push_back(item);
      else _selectedItems.erase(it);
      PlayMenuSound(MenuMedia().SelectSound);
    }
  } else if (EventFrom(_tabber.get())) {
    RefreshItems();
  } else if (EventFrom(_buyButton.get())) {
    PurchaseItems();
  } else if (EventFrom(_backButton.get())) {
    if (OpenedDirectlyInGame()) CloseInGameMenus();
    else ActivateMenuScreen("TGameMenuScreen");
  }
  return 0;
}

int TShopMenuScreen::Update(float fade) {
  // Done on each tick, so a change of the coins or of the marks shows without either having to
  // report it.
  RefreshStats();
  return TMenuScreen::Update(fade);
}

int TShopMenuScreen::Render(float fade) {
  const int gw = MenuGameWidth();
  const float alpha = GetAlpha();
  SetAlpha(fade);
  if (!_selectedItems.empty()) {
    // The signs at the middle of the figures' height, the line just above the total.
    const float middle = float(int(MenuTextHeight("0") - (MenuFont() ? MenuFont()->HeightExtra : 0)) / 2 - 1);
    MenuSetColor(180, 180, 180);
    MenuDrawRect(float(gw - 103), _costLabel->Y + middle, 5, 1);
    // Starts at gw - 97 and is 36 wide, so it ends at gw - 61, where the right-aligned figures
    // end.
    MenuDrawRect(float(gw - 97), _totalLabel->Y - 1, 36, 1);
    if (_total < 0) {
      MenuSetColor(255, 0, 0);
      MenuDrawRect(float(gw - 103), _totalLabel->Y + middle, 5, 1);
    }
  }
  SetAlpha(1);
  MenuSetColor(255, 255, 255);
  TMenuScreen::Render(fade);
  SetAlpha(alpha);
  return 0;
}
