// The real program as a game server on the armoury map (the staged
// installation started with "-server 1 -map ..."), joined over a real socket
// by a client made here through the client side of the network service. The
// client walks its avatar by input packets as a player's client does; what
// the server decided is read from its log.
#include "support/StagedServer.h"

namespace {

class StagedArmoury : public StagedServerTest {
 protected:
  std::string Prefix() const override { return "rfarmoury"; }
  int Count(const std::string& text) { return staged.Count(text); }
  std::string Tail() { return staged.Tail(); }
};

TEST_F(StagedArmoury, KeysKeycardsChestWeaponsCrateDebrisPlateAndTurretOverARealSocket) {
  ASSERT_NO_FATAL_FAILURE(StartAndJoin("pak::Bin\\Maps\\armoury.map"));

  // Spawned after the map's intro delay, walks onto the key.
  ASSERT_TRUE(StandUntil(56, 104, false, "of Type TKeyPickup.", 1, 40000)) << "the key was never taken";
  // Standing on the spot takes nothing more.
  StandUntil(56, 104, false, "of Type TKeyPickup.", 2, 1500);
  EXPECT_EQ(Count("of Type TKeyPickup."), 1);

  // The lock wants the key held for five seconds.
  ASSERT_TRUE(StandUntil(232, 176, true, "interacted with object", 1, 15000)) << "the lock never opened";
  // The chest opens at once and spills its coins.
  ASSERT_TRUE(StandUntil(64, 178, true, "interacted with object", 2, 10000)) << "the chest never opened";
  EXPECT_EQ(Count("Despawned pickup"), 1) << staged.Lines("Player") << staged.Lines("ocked");

  // A keycard opens the red door.
  ASSERT_TRUE(StandUntil(120, 104, false, "of Type TKeycardPickup.", 1, 5000)) << "the keycard was never taken";
  ASSERT_TRUE(StandUntil(288, 168, true, "interacted with object", 3, 5000)) << "the red door never opened";

  // A shotgun, its explosive rounds, and the crate tops them up.
  ASSERT_TRUE(StandUntil(344, 54, false, "changed picked up weapon Shotgun.", 1, 5000)) << "no shotgun" << Tail();
  EXPECT_EQ(Count("of Type TShotgunPickup."), 1);
  EXPECT_EQ(Count("of Type TDoubleBarrelShotgunPickup."), 0);
  ASSERT_TRUE(StandUntil(206, 104, false, "picked up weapon modifier Explosive.", 1, 5000)) << "no explosive rounds" << Tail();
  ASSERT_TRUE(StandUntil(444, 183, true, "used ammo create", 1, 5000)) << "the crate gave nothing" << Tail();

  // Paid debris goes, and the pressure plate fires once per step onto it.
  ASSERT_TRUE(StandUntil(176, 176, true, "purchased barricade", 1, 5000)) << "the debris stayed" << Tail();
  ASSERT_TRUE(StandUntil(496, 256, false, " fired.", 1, 5000)) << "the plate never fired";
  StandUntil(496, 256, false, " fired.", 2, 1000);
  EXPECT_EQ(Count(" fired."), 1);
  StandUntil(400, 400, false, "no such line", 1, 1000);  // steps off
  ASSERT_TRUE(StandUntil(496, 256, false, " fired.", 2, 5000)) << "the plate did not fire again after leaving it";

  // The map's turret shoots the zombies that come for the player from the east yard.
  ASSERT_TRUE(StandUntil(300, 300, false, "with Uzi", 1, 90000)) << "the turret never hit a zombie" << Tail();
}

}  // namespace
