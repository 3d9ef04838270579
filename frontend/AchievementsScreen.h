// The achievement list: the unlocked and the locked achievements of the
// local profile, one tab each, each row drawn by the achievement itself.
#pragma once

#include <memory>

#include "ui/Menu.h"
#include "ui/MenuElements.h"

class TAchievementsMenuScreen : public TMenuScreen {
  RF_CLASS(TAchievementsMenuScreen, TMenuScreen)
 public:
  TAchievementsMenuScreen();
  int ProcessEvent() override;
  // Fills the list with the achievements of the selected tab.
  void RefreshItems();
  static void RenderItem(TListMenuElement& list, const ObjectRef& item, int selected, float x, float y, float w,
                         float h);
  std::shared_ptr<TTabberMenuElement> _tabber;
  std::shared_ptr<TListMenuElement> _listbox;
  std::shared_ptr<TButtonMenuElement> _backButton;
};
