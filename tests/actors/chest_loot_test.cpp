/*
 * Checks chest loot tables in two ways: small files written to a temporary directory pin down
 * parsing and defaults, then the built game archive is loaded to check the real tables.
 */
#include <gtest/gtest.h>

#include "game/LootChest.h"
#include "core/Pak.h"
#include "platform/Stream.h"
#include "platform/TempDir.h"

namespace {

class LootTest : public TempDirTest {};

TEST_F(LootTest, ReadsTheTableAndKeepsDefaults) {
  // These limits are the defaults (1000 and 5000) swapped, so a load that changed nothing would
  // fail.
  Put("Loot/Rich.ini", "[Money]\r\nMin=5000\r\nMax=1000\r\n[Items]\r\nSpawn_Chance=1\r\n");
  TLootINIFile loot;
  loot.Load("Loot\\Rich.ini");
  EXPECT_EQ(loot.Money_Spawn_Min, 5000);
  EXPECT_EQ(loot.Money_Spawn_Max, 1000);
  EXPECT_EQ(loot.Items_Spawn_Chance, 1);
  EXPECT_EQ(loot.Items_Price_Max, 99999);  // not in the file

  TLootINIFile fresh;
  EXPECT_EQ(fresh.Money_Spawn_Min, 1000);
  EXPECT_EQ(fresh.Money_Spawn_Max, 5000);
  EXPECT_EQ(fresh.Items_Spawn_Chance, 0);
  // A failed load must throw and leave the default minimum in place.
  EXPECT_THROW(fresh.Load("Loot\\Missing.ini"), TStreamReadException);
  EXPECT_EQ(fresh.Money_Spawn_Min, 1000);
}

// The tables the game ships, found where a chest looks for them.
TEST_F(LootTest, StagedTables) {
  RegisterPakScheme();
  DisposeAllPakFiles();
  const std::string archive = std::string(ROTFALL_BINARY_DIR) + "/game/data/game.dat";
  ASSERT_TRUE(LoadPakFile(archive)) << archive;
  for (const char* type : {"Standard", "Special"}) {
    TLootINIFile loot;
    ASSERT_TRUE(FileExists(LootFileLocation(type))) << type;
    loot.Load(LootFileLocation(type));
    EXPECT_LE(loot.Money_Spawn_Min, loot.Money_Spawn_Max) << type;
    // The default chance is 0, so a positive one must have come from the table.
    EXPECT_GT(loot.Items_Spawn_Chance, 0) << type;
  }
  DisposeAllPakFiles();
}

}  // namespace
