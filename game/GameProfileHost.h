// The profile's needs of the game (net/Profile.h): the item definitions,
// the weapon lists and the in-game state's achievement notices. The program
// installs one TGameProfileHost at start-up (SetProfileHost); tests derive
// from it to replace one answer.
#pragma once

#include "net/Profile.h"

class TGameProfileHost : public TProfileHost {
 public:
  void AchievementUnlocked(TAchievement& achievement) override;
  void AchievementStatus(TAchievement& achievement) override;
  std::vector<ObjectRef> ItemList() override;
  ObjectRef WeaponByName(const std::string& name) override;
  ObjectRef WeaponModifierByName(const std::string& name) override;
};
