// The loadout screen (name, rank progress, a turning preview of the avatar
// wearing its items, the head, accessory and weapon slots of the local
// profile) and the item selection screen it opens for a slot (the bought
// items that fit it, in category tabs). Leaving the loadout in a game sends
// the changed loadout to the server (packet 44), which the avatar wears from
// its next spawn on.
//
//   std::make_shared<TLoadoutMenuScreen>()->Activate(0);
#pragma once

#include <memory>

#include "ui/Menu.h"
#include "ui/MenuElements.h"

class TItem;
class TEquippedItem;

class TLoadoutMenuScreen : public TMenuScreen {
  RF_CLASS(TLoadoutMenuScreen, TMenuScreen)
 public:
  TLoadoutMenuScreen();
  int ProcessEvent() override;

  static void RenderPreview(TCanvasMenuElement& canvas, float fade, float x, float y, float w, float h);
  static void RenderItem(TCanvasMenuElement& canvas, float fade, float x, float y, float w, float h);

  std::shared_ptr<TTextBoxMenuElement> _nameTextBox;
  std::shared_ptr<TCanvasMenuElement> _previewCanvas;
  std::shared_ptr<TProgressMenuElement> _levelProgress;
  std::shared_ptr<TCanvasMenuElement> _headCanvas, _accessoryCanvas, _weaponCanvas;
  std::shared_ptr<TButtonMenuElement> _backButton;
};

class TSelectItemMenuScreen : public TMenuScreen {
  RF_CLASS(TSelectItemMenuScreen, TMenuScreen)
 public:
  TSelectItemMenuScreen();
  int ProcessEvent() override;

  // Equips (action 0) or re-tints (action 1) the slot with the item and saves the profile.
  void ApplyItem(const std::shared_ptr<TItem>& item);
  static void RenderItem(TListMenuElement& list, const ObjectRef& item, int selected, float x, float y, float w,
                         float h);
  // Lists the items of the selected tab; rebuildTabs 1 (or no tabs yet) first
  // makes the tabs from the categories of the items that fit the slot.
  void RefreshItems(int rebuildTabs);
  // The item fits ItemSlot now (tint items only over a tintable item).
  bool Fits(const TItem& item) const;

  int32_t ItemSlot = 0;
  std::shared_ptr<TTabberMenuElement> _tabber;
  std::shared_ptr<TListMenuElement> _listbox;
  std::shared_ptr<TButtonMenuElement> _backButton, _removeButton;
};
