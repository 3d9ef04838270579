/*
 * Shows a tabbed list of achievements that is refilled whenever the tabber sends a menu action.
 * The constructor builds the controls and fills the list once, ProcessEvent refills it or leaves
 * the screen, and the list box draws its rows through a static callback.
 */
#include "frontend/AchievementsScreen.h"

#include "net/Achievement.h"
#include "ui/MenuEvents.h"
#include "frontend/MenuHost.h"
#include "game/PauseMenu.h"

RF_REGISTER(TAchievementsMenuScreen) {}

TAchievementsMenuScreen::TAchievementsMenuScreen() {
  const int gw = MenuGameWidth();
  AddMenuTitle(this, ".Achievements");
  _tabber = TTabberMenuElement::Create({"Unlocked", "Locked"}, 36, 26, float(gw - 54), 16, this);
  _listbox = TListMenuElement::Create(28, 42, float(gw - 54), 160, this);
  _listbox->itemSpacing = 5;
  _listbox->itemHeight = 49;
  _listbox->OnRenderItem = RenderItem;
  _backButton = TButtonMenuElement::Create("Back", float(gw - 112), 219, 99, 16, this, nullptr);
  RefreshItems();
}

void TAchievementsMenuScreen::RefreshItems() {
  _listbox->Clear();
  // The old selection and scroll offset may lie past the end of the new tab's list.
  _listbox->SelectedIndex = 0;
  _listbox->ItemOffset = 0;
  // The tab index is the opposite of the flag: on tab 0 an achievement with Completed 1 passes, as
  // 1 != 0, and on tab 1 one with Completed 0 does.
  for (const AchievementRef& achievement : AchievementList())
    if (achievement->Completed != _tabber->SelectedIndex) _listbox->AddItem(achievement);
}

void TAchievementsMenuScreen::RenderItem(TListMenuElement&, const ObjectRef& item, int, float x, float y, float w,
                                         float h) {
  if (auto achievement = ObjectCast<TAchievement>(item)) achievement->Render(int(x), int(y), int(w), int(h), 0);
}

int TAchievementsMenuScreen::ProcessEvent() {
  if (EventID() != EVENT_MENUACTION) return 0;
  if (EventFrom(_tabber.get())) {
    RefreshItems();
  } else if (EventFrom(_backButton.get())) {
    if (!InGame()) ActivateMenuScreen("TGameMenuScreen");
    else if (OpenedDirectlyInGame()) CloseInGameMenus();
    else ActivateMenuScreen("TSubMenuScreen");
  }
  return 0;
}
