// The item shop: the player marks items of a category, sees the running
// total against the coins of the local profile, and buys them at once.
//
// Item definitions come from the profile's item list (ProfileHost().ItemList())
// and are read through the type registry by their INI field names
// ("Settings_Category", "Settings_Cost", "Settings_AutoBought",
// "Settings_Usergroup", "Bought"), so the shop needs nothing of the item
// class but those fields. A row is the item's own drawing
// (TItem::RenderListItem); an object that is no item gets its name and price.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/Menu.h"
#include "ui/MenuElements.h"

class TShopMenuScreen : public TMenuScreen {
  RF_CLASS(TShopMenuScreen, TMenuScreen)
 public:
  TShopMenuScreen();
  void RefreshStats();
  int CalculateCost();
  void PurchaseItems();
  static void RenderItem(TListMenuElement& list, const ObjectRef& item, int selected, float x, float y, float w,
                         float h);
  void RefreshItems();
  int ProcessEvent() override;
  int Update(float fade) override;
  int Render(float fade) override;

  // The account's user groups (TGameProfile.User_Groups of the engine's log-in).
  static std::vector<std::string> UserGroups();
  // An item field by name: text or number (0 / "" when the item has none).
  static std::string ItemText(const ObjectRef& item, const char* field);
  static int ItemInt(const ObjectRef& item, const char* field);
  static void SetItemInt(const ObjectRef& item, const char* field, int value);

  std::shared_ptr<TTabberMenuElement> _tabber;
  std::shared_ptr<TListMenuElement> _listbox;
  std::shared_ptr<TButtonMenuElement> _backButton, _buyButton;
  std::shared_ptr<TTextMenuElement> _walletLabel, _costLabel, _totalLabel;
  // In the buy button's place while it is hidden: why nothing can be bought.
  std::shared_ptr<TTextMenuElement> _noticeLabel;
  std::vector<ObjectRef> _selectedItems;
  int32_t _total = 0;  // coins minus cost, as last refreshed
};
