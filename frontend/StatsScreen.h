// The stats screen: spends the local profile's stat points on six player
// statistics, one point a press, and sells a respec that gives every spent
// point back for RESPEC_COST_PER_POINT coins a point.
#pragma once

#include <memory>
#include <string>

#include "ui/Menu.h"
#include "ui/MenuDialogs.h"
#include "ui/MenuElements.h"

class TStatsMenuScreen : public TMenuScreen {
  RF_CLASS(TStatsMenuScreen, TMenuScreen)
 public:
  static constexpr int RESPEC_COST_PER_POINT = 500;
  static constexpr int STAT_LIMIT = 100;  // points one statistic takes

  TStatsMenuScreen();
  int ProcessEvent() override;
  int Update(float fade) override { return TMenuScreen::Update(fade); }
  int Deactivate() override;

  // One more point on the counter (when one is left and the counter has room).
  void SpendStat(int32_t& counter, const std::shared_ptr<TButtonMenuElement>& button,
                 const std::shared_ptr<TProgressMenuElement>& bar);
  // Rebuilds the focus order, the bars, the multipliers and the captions.
  void RefreshButtons();
  void RefreshButton(int32_t counter, const std::shared_ptr<TButtonMenuElement>& button,
                     const std::shared_ptr<TProgressMenuElement>& bar, const std::shared_ptr<TTextMenuElement>& text,
                     float step, float limit, int capMode);
  // The shown multiplier: 1 + counter x step, capped above (capMode 0) or below (1).
  static double Multiplier(int counter, float step, float limit, int capMode);

  std::shared_ptr<TButtonMenuElement> _backButton, _respecButton;
  std::shared_ptr<TProgressMenuElement> _healthProgBar, _speedProgBar, _damageProgBar, _ammoCapProgBar, _rofProgBar,
      _reloadProgBar;
  std::shared_ptr<TButtonMenuElement> _healthButton, _speedButton, _damageButton, _ammoCapButton, _rofButton,
      _reloadButton;
  std::shared_ptr<TTextMenuElement> _healthText, _speedText, _damageText, _ammoCapText, _rofText, _reloadText;
  std::shared_ptr<TTextMenuElement> _pointsLabel;
  std::shared_ptr<TMessageBoxMenuDialog> _respecDialog;
  int32_t _requireAutoSave = 0;

  // The respec price shown by the last refresh.
  static inline int32_t RespecPrice = 0;
};
