// The weapon commands of the console act on the local network client's
// living avatar (core/Console.h). The program installs one
// TAvatarConsoleHost at start-up (SetConsoleAvatarHost).
#pragma once

#include "core/Console.h"

class TAvatarConsoleHost : public TConsoleAvatarHost {
 public:
  int ChangeWeaponSlot(int slot) override;
  int CycleWeapon(int direction) override;
  int FireWeaponSlot(int slot, int alt) override;
};
