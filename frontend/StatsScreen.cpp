/*
 * Builds the stat screen once, then redraws it from the local profile after each change. A press
 * arrives in ProcessEvent, which hands the matching profile counter to SpendStat; that adds the
 * point and calls RefreshButtons to bring captions, bars and buttons back in line. Ordinary
 * spending is written out when the screen is left, while a respec is saved at once. The price from
 * the last refresh is both the one shown and the one charged, so a refresh must follow any change
 * in used points.
 */
#include "frontend/StatsScreen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/BitmapFont.h"
#include "core/Utils.h"
#include "net/Profile.h"
#include "ui/MenuDraw.h"
#include "ui/MenuEvents.h"
#include "frontend/MenuHost.h"
#include "game/PauseMenu.h"

RF_REGISTER(TStatsMenuScreen) { t.Field("_requireAutoSave", &TStatsMenuScreen::_requireAutoSave); }

namespace {

// Null when there is no local profile, so callers check it first; the two point counts below then
// read as 0.
TProfile* Profile() { return LocalProfile().get(); }

int PointsLeft() { return Profile() ? Profile()->StatPoints() : 0; }
int PointsUsed() { return Profile() ? Profile()->UsedStatPoints() : 0; }

}  // namespace

// The limit is a ceiling in capMode 0 and a floor otherwise. With step 0.05 and limit 2, 30 points
// give 2.5, held at 2; with step -0.01 and limit 0.5, 60 points give 0.4, held at 0.5.
double TStatsMenuScreen::Multiplier(int counter, float step, float limit, int capMode) {
  double m = 1.0 + double(counter) * double(step);
  return capMode == 0 ? std::min(m, double(limit)) : std::max(m, double(limit));
}

TStatsMenuScreen::TStatsMenuScreen() {
  const int cx = MenuGameWidth() / 2;
  AddMenuTitle(this, ".Stat Modification");
  _pointsLabel = AddCentredText(this, "Points Available: " + std::to_string(PointsLeft()), 27, 180, 180, 180);

  // Holds the addresses of the member pointers, so that the loop below can fill the members
  // themselves.
  struct TRow {
    const char* Label;
    std::shared_ptr<TProgressMenuElement>* Bar;
    std::shared_ptr<TButtonMenuElement>* Button;
    std::shared_ptr<TTextMenuElement>* Text;
  };
  const TRow rows[] = {{"Health:", &_healthProgBar, &_healthButton, &_healthText},
                       {"Speed:", &_speedProgBar, &_speedButton, &_speedText},
                       {"Damage:", &_damageProgBar, &_damageButton, &_damageText},
                       {"Ammo Capacity:", &_ammoCapProgBar, &_ammoCapButton, &_ammoCapText},
                       {"Rate of Fire:", &_rofProgBar, &_rofButton, &_rofText},
                       {"Reload Speed:", &_reloadProgBar, &_reloadButton, &_reloadText}};
  // Each row: its label, a pixel below that the bar, tall enough for its
  // figure in the menu font, and beside the bar its plus button and
  // multiplier; the six rows fill the room down to the bottom buttons.
  const float line = float(MenuTextHeight("Ag")) - (MenuFont() ? float(MenuFont()->HeightExtra) : 0);
  // Never lower than the 11-pixel plus button, which keeps its centring offset from going
  // negative: a 14-pixel bar puts the button 1.5 pixels down, before rounding to a whole pixel.
  const float barHeight = std::max(11.0f, line);
  float y = _pointsLabel->Y + line + 1;
  for (const TRow& row : rows) {
    const float barY = y + line + 1;
    TTextMenuElement::CreateAbove(row.Label, float(cx - 72), barY, this, 180, 180, 180);
    *row.Bar = TProgressMenuElement::Create(float(cx - 72), barY, 145, barHeight, this);
    (*row.Bar)->MaxValue = 100;
    *row.Button = TButtonMenuElement::Create("", float(cx - 88), std::floor(barY + (barHeight - 11) / 2), 11, 11,
                                             this, MenuMedia().PlusButton);
    *row.Text = TTextMenuElement::Create("x 1.0", float(cx + 77), barY + barHeight / 2 - float(line / 2), this, 180,
                                         180, 180);
    y = barY + barHeight;
  }
  _respecButton = TButtonMenuElement::Create("Respec  $0", 13, 219, 99, 16, this, nullptr);
  _backButton = TButtonMenuElement::Create("Back", float(MenuGameWidth() - 112), 219, 99, 16, this, nullptr);
  // Must come last, since it dereferences every element made above; it also replaces the
  // placeholder price and multipliers.
  RefreshButtons();
}

void TStatsMenuScreen::RefreshButton(int32_t counter, const std::shared_ptr<TButtonMenuElement>& button,
                                     const std::shared_ptr<TProgressMenuElement>& bar,
                                     const std::shared_ptr<TTextMenuElement>& text, float step, float limit,
                                     int capMode) {
  // Rounded, so that 1 + 0.05 shows as 1.05 whatever the float's last bits.
  char shown[32];
  std::snprintf(shown, sizeof shown, "%.2f", Multiplier(counter, step, limit, capMode));
  text->Text = std::string("x ") + shown;
  // The bar shows points spent out of 100, not the multiplier, so it can go on filling after the
  // multiplier has reached its limit.
  bar->Value = float(counter);
  bar->MaxValue = 100;
  // RefreshButtons has already disposed the button, so a row that is full, or a profile without
  // points, simply stays without one.
  if (counter < STAT_LIMIT && PointsLeft() > 0) button->Attach(this);
}

void TStatsMenuScreen::RefreshButtons() {
  // Twelve used points, for example, make a price of 6000.
  RespecPrice = PointsUsed() * RESPEC_COST_PER_POINT;
  _respecButton->Text = "Respec  $" + FormatNumber(RespecPrice);
  // Everything is taken off first and attached again in a fixed order: the six rows, Respec, then
  // Back. The members keep the elements alive meanwhile.
  for (const auto& e : {_healthButton, _speedButton, _damageButton, _ammoCapButton, _rofButton, _reloadButton,
                        _respecButton, _backButton})
    e->Dispose();
  TProfile* p = Profile();
  // Reads a counter through its member pointer, giving 0 without a profile.
  auto value = [p](int32_t TProfile::*counter) { return p ? p->*counter : 0; };
  RefreshButton(value(&TProfile::StatHealth), _healthButton, _healthProgBar, _healthText,
                TProfile::STAT_HEALTH_INCREMENT, TProfile::STAT_HEALTH_MAX, 0);
  RefreshButton(value(&TProfile::StatSpeed), _speedButton, _speedProgBar, _speedText, TProfile::STAT_SPEED_INCREMENT,
                TProfile::STAT_SPEED_MAX, 0);
  RefreshButton(value(&TProfile::StatDamage), _damageButton, _damageProgBar, _damageText,
                TProfile::STAT_DAMAGE_INCREMENT, TProfile::STAT_DAMAGE_MAX, 0);
  RefreshButton(value(&TProfile::StatAmmoCapacity), _ammoCapButton, _ammoCapProgBar, _ammoCapText,
                TProfile::STAT_AMMOCAPACITY_INCREMENT, TProfile::STAT_AMMOCAPACITY_MAX, 0);
  // Rate of fire and reload speed pass capMode 1, as their limits are minimums.
  RefreshButton(value(&TProfile::StatRateOfFire), _rofButton, _rofProgBar, _rofText,
                TProfile::STAT_RATEOFFIRE_INCREMENT, TProfile::STAT_RATEOFFIRE_MIN, 1);
  RefreshButton(value(&TProfile::StatReloadSpeed), _reloadButton, _reloadProgBar, _reloadText,
                TProfile::STAT_RELOADSPEED_INCREMENT, TProfile::STAT_RELOADSPEED_MIN, 1);
  if (PointsUsed() > 0) _respecButton->Attach(this);
  _pointsLabel->Text = "Points Available: " + std::to_string(PointsLeft());
  // Centred again because the text's width changes with the number.
  _pointsLabel->X = float(MenuGameWidth() / 2 - MenuTextWidth(_pointsLabel->Text) / 2);
  _backButton->Attach(this);
}

// The counter is a reference into the profile, so the increment changes the profile directly.
void TStatsMenuScreen::SpendStat(int32_t& counter, const std::shared_ptr<TButtonMenuElement>&,
                                 const std::shared_ptr<TProgressMenuElement>&) {
  // A press still queued after the row ran out of room or points changes nothing.
  if (!Profile() || counter >= STAT_LIMIT || PointsLeft() <= 0) return;
  counter += 1;
  Profile()->SpendStat(1);
  // Only marks the profile as changed; Deactivate does the saving, so a run of presses does not
  // save each time.
  _requireAutoSave = 1;
  RefreshButtons();
}

int TStatsMenuScreen::ProcessEvent() {
  TProfile* p = Profile();
  if (EventID() == EVENT_MENUACTION) {
    if (p && EventFrom(_healthButton.get())) SpendStat(p->StatHealth, _healthButton, _healthProgBar);
    else if (p && EventFrom(_speedButton.get())) SpendStat(p->StatSpeed, _speedButton, _speedProgBar);
    else if (p && EventFrom(_damageButton.get())) SpendStat(p->StatDamage, _damageButton, _damageProgBar);
    else if (p && EventFrom(_ammoCapButton.get())) SpendStat(p->StatAmmoCapacity, _ammoCapButton, _ammoCapProgBar);
    else if (p && EventFrom(_rofButton.get())) SpendStat(p->StatRateOfFire, _rofButton, _rofProgBar);
    else if (p && EventFrom(_reloadButton.get())) SpendStat(p->StatReloadSpeed, _reloadButton, _reloadProgBar);
    else if (EventFrom(_respecButton.get())) {
      const int coins = p ? p->Coins() : 0;
      // With a price of 6000, 5999 coins are refused and exactly 6000 are enough.
      if (coins < RespecPrice) {
        TMessageBoxMenuDialog::Create("You currently only have $" + FormatNumber(coins) + ", respecing costs $" +
                                          FormatNumber(RespecPrice) + ".",
                                      "", {"Ok"}, 1);
      } else {
        // Kept in a member so that the later close event can be matched to this dialog; the
        // refusal box needs no answer and is not kept.
        _respecDialog = TMessageBoxMenuDialog::Create(
            "This will remove all stat points from your character and give you them back so you can re-assign "
            "them.\n\nThis costs a one time fee of $" +
                FormatNumber(RespecPrice) + ".\n\nThis is not reversable.",
            "", {"Buy", "Leave"}, 1);
        // Starts on "Leave", so that confirming without moving the selection buys nothing.
        _respecDialog->SelectedIndex = 1;
      }
    } else if (EventFrom(_backButton.get())) {
      if (OpenedDirectlyInGame()) CloseInGameMenus();
      else ActivateMenuScreen("TGameMenuScreen");
    }
  } else if (EventID() == EVENT_MENUDIALOGCLOSED && _respecDialog && EventFrom(_respecDialog.get())) {
    // The choice is read before the dialog is released; index 0 is "Buy".
    const bool buy = _respecDialog->SelectedIndex == 0;
    _respecDialog.reset();
    // The coins are checked again: the price was shown, not reserved.
    if (buy && p && p->Coins() >= RespecPrice) {
      p->StatHealth = p->StatSpeed = p->StatDamage = p->StatAmmoCapacity = p->StatRateOfFire = p->StatReloadSpeed =
          0;
      p->SpentCredits = 0;
      // Charged before RefreshButtons, which overwrites RespecPrice with the price for the points
      // then in use.
      p->SpendCoins(RespecPrice);
      p->AutoSave();
      RefreshButtons();
      // Back is attached on every refresh, whereas Respec returns only while points are in use.
      FocusElement(_backButton);
    }
  }
  return 0;
}

int TStatsMenuScreen::Deactivate() {
  if (_requireAutoSave == 1 && Profile()) Profile()->AutoSave();
  return TMenuScreen::Deactivate();
}
