/*
 * Writes small ini files and PNG pictures into a temporary directory, loads them through the
 * weapon and modifier loaders, and checks the resulting fields, lookups, copies, merges and
 * images. Loaded definitions join global lists and pictures join global caches, so the tests share
 * state that has to be emptied between them. Most tests build their own definitions; the last one
 * mounts the built game archive and checks the shipped set for consistency.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/Weapon.h"
#include "core/Image.h"
#include "core/Pak.h"
#include "game/GameData.h"
#include "platform/Graphics.h"
#include "platform/Path.h"
#include "platform/Pixmap.h"
#include "platform/TempDir.h"
#include "platform/Text.h"

namespace {

// The lists and caches outlive a test, so they are cleared both before and after it. The exact
// list sizes checked below hold only because of that.
class WeaponTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    ResetWeapons();
    ClearImageCaches();
  }
  void TearDown() override {
    ResetWeapons();
    ClearImageCaches();
    TempDirTest::TearDown();
  }
  // The file is written with a forward slash and loaded with a backslash, so the load also depends
  // on both spellings reaching the same file. The result is null for a refused definition, so
  // callers check it before use.
  WeaponRef Weapon(const std::string& name, const std::string& text) {
    Put("Weapons/" + name, text);
    return LoadWeaponDefinition("Weapons\\" + name);
  }
  // A w x h picture whose pixel (x, y) has alpha (x + y) % 2 (0 or 1 of 255).
  std::string Picture(const std::string& rel, int w, int h) {
    TPixmap pixmap(w, h);
    // The alpha goes into the top byte, so pixels alternate between 0x00102030 and 0x01102030. An
    // alpha of 1 is barely visible but not zero, a difference the outline test relies on.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) pixmap.WritePixel(x, y, (static_cast<uint32_t>((x + y) % 2) << 24) | 0x00102030u);
    std::vector<uint8_t> png;
    std::string error;
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
    // returning void.
    EXPECT_EQ(SavePNG(pixmap, png, error), 1) << error;
    Put(rel, std::string(png.begin(), png.end()));
    return rel;
  }
};

TEST_F(WeaponTest, AFileWithoutKeysHasTheDefaults) {
  auto w = Weapon("Empty.ini", "");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->Settings_Bullet_mode, "");
  EXPECT_EQ(w->Projectile_Spawn_Min, 0);
  EXPECT_EQ(w->Projectile_Spawn_Max, 0);
  EXPECT_EQ(w->Settings_Damage_Type, "Bullet");
  EXPECT_EQ(w->Projectile_Blend_Mode, 3);
  EXPECT_EQ(w->Projectile_Handle_X, -1);
  EXPECT_EQ(w->Settings_Freeze_Duration, 1000);
  EXPECT_FLOAT_EQ(w->Placeable_Place_Radius, 8.0f);
  EXPECT_EQ(w->Placeable_Laser_Trip_Wire_Event, "Explode");
  EXPECT_EQ(w->UniqueID, -1);
  EXPECT_EQ(w->Projectile_Image, nullptr);
  EXPECT_EQ(w->Sounds_Fire, nullptr);
  // Even a file with no keys registers a weapon.
  EXPECT_EQ(WeaponList().size(), 1u);
}

TEST_F(WeaponTest, KeysSlotNamesListsAndTheSharedKey) {
  // The lower-case section name must still match, repeated Modifier keys must collect in file
  // order, and the unknown key must not stop the load.
  auto w = Weapon("Odd.ini",
                  "[settings]\r\nbullet_mode=Turret\r\nSlot=WEAPON_SLOT_SPECIAL\r\nName=Odd\r\nUnique_ID=12\r\n"
                  "[Modifiers]\r\nModifier=explosive\r\nModifier=incendiary\r\nModifier=freezing\r\n"
                  "[Placeable]\r\nPlace_On_Wall=0\r\n[Projectile]\r\nSpread=WEAPON_SLOT_GRENADE\r\nNot_A_Key=3\r\n");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->Settings_Slot, 4);
  EXPECT_EQ(w->Settings_Bullet_mode, "Turret");
  EXPECT_EQ(w->Modifiers_Modifier, (std::vector<std::string>{"explosive", "incendiary", "freezing"}));
  EXPECT_EQ(w->Placeable_Place_On_Wall, 0);
  EXPECT_EQ(w->Placeable_Use_Laser_Trip_Wire, 1) << "its key always lands on the field before it";
  // Slot names turn into numbers for other keys too: WEAPON_SLOT_GRENADE becomes 5 even in this
  // float field.
  EXPECT_FLOAT_EQ(w->Projectile_Spread, 5.0f);
  EXPECT_EQ(TWeapon::GetByName("ODD"), w);
  EXPECT_EQ(TWeapon::GetByID(12), w);
  EXPECT_EQ(TWeapon::GetByID(13), nullptr);
}

// Ids travel as one byte (255: none): a definition whose id does not fit is
// left out and logged, not taken for another weapon on every peer.
TEST_F(WeaponTest, IdsThatDoNotFitTheirByteAreRefused) {
  // 0 and 254 are the ends of the range, and -1 is the default for no id. In one byte 256 would
  // wrap to 0 and -2 to 254, both ids of other weapons. In the last row the good weapon id does
  // not save the file from its bad modifier id.
  const std::pair<const char*, bool> weapons[] = {
      {"Unique_ID=0", true},   {"Unique_ID=254", true}, {"Unique_ID=-1", true},
      {"Unique_ID=255", false}, {"Unique_ID=256", false}, {"Unique_ID=-2", false},
      {"Unique_ID=3\r\nModifier_Unique_ID=300", false},
  };
  int n = 0;
  for (auto [keys, loads] : weapons) {
    const std::string name = "W" + std::to_string(n++) + ".ini";
    EXPECT_EQ(Weapon(name, std::string("[Settings]\r\n") + keys + "\r\n") != nullptr, loads) << keys;
  }
  // Only the rows with 0, 254 and -1 are registered; a refused file leaves no entry behind.
  EXPECT_EQ(WeaponList().size(), 3u);
  Put("Mods/Big.ini", "[Settings]\r\nModifier_Unique_ID=1000\r\n");
  EXPECT_EQ(LoadWeaponModifierDefinition("Mods\\Big.ini", "Big"), nullptr);
  Put("Mods/Fine.ini", "[Settings]\r\nModifier_Unique_ID=9\r\n");
  EXPECT_NE(LoadWeaponModifierDefinition("Mods\\Fine.ini", "Fine"), nullptr);
  EXPECT_EQ(WeaponModifierList().size(), 1u);
}

TEST_F(WeaponTest, ModifiersGoByTheirFileName) {
  Put("Mods/Explosive.ini", "[Settings]\r\nName=Big Boom\r\nModifier_Unique_ID=4\r\nDamage_Type=explosive\r\n");
  // The last argument is the name the modifier is found by; the Name key, Big Boom here, plays no
  // part in the lookup.
  auto m = LoadWeaponModifierDefinition("Mods\\Explosive.ini", "Explosive");
  ASSERT_TRUE(m);
  EXPECT_EQ(TWeapon::GetModifierByName("explosive"), m);
  EXPECT_EQ(TWeapon::GetModifierByName("EXPLOSIVE"), m);
  EXPECT_EQ(TWeapon::GetModifierByName("Big Boom"), nullptr);
  EXPECT_EQ(TWeapon::GetModifierByID(4), m);
  EXPECT_EQ(TWeapon::GetByName("explosive"), nullptr) << "modifiers are not weapons";
  // Disposing takes the modifier out of the lookups although m still holds the object.
  m->Dispose();
  EXPECT_EQ(TWeapon::GetModifierByName("explosive"), nullptr);
  EXPECT_EQ(LoadWeaponModifierDefinition("Mods\\Missing.ini", "Missing"), nullptr);
  EXPECT_TRUE(WeaponModifierList().empty());
}

TEST_F(WeaponTest, CopyAndMerge) {
  // The picture has to exist before the definition loads, because loading resolves the Image key.
  Picture("Gfx/bullet.png", 6, 4);
  auto w = Weapon("Gun.ini",
                  "[Settings]\r\nName=Gun\r\nDamage_Type=Bullet\r\nIgnite_Chance=0\r\nMax_Ammo=30\r\n"
                  "Muzzle_Offset_X_E=8\r\n[Projectile]\r\nImage=Gfx\\bullet.png\r\n[Modifiers]\r\nModifier=incendiary\r\n");
  ASSERT_TRUE(w && w->Projectile_Image);
  auto owner = std::make_shared<TObject>();
  w->Owner = owner;
  auto copy = w->Copy();
  EXPECT_EQ(copy->Projectile_Image, w->Projectile_Image) << "images are shared";
  EXPECT_EQ(copy->Modifiers_Modifier, w->Modifiers_Modifier);
  EXPECT_EQ(copy->Owner, owner);
  // The _E suffix selects element 6 of the offset array.
  EXPECT_FLOAT_EQ(copy->Settings_Muzzle_Offset_X[6], 8);
  EXPECT_EQ(copy->DefinedFields.size(), w->DefinedFields.size());
  // A value set by neither file, so the check after the merge can tell a kept value from a
  // reloaded 30.
  copy->Settings_Max_Ammo = 99;
  EXPECT_EQ(w->Settings_Max_Ammo, 30) << "the definition does not change";

  Put("Mods/Incendiary.ini", "[Settings]\r\nDamage_Type=fire\r\nIgnite_Chance=35\r\n");
  auto fire = LoadWeaponModifierDefinition("Mods\\Incendiary.ini", "Incendiary");
  ASSERT_TRUE(fire);
  auto other = std::make_shared<TObject>();
  // A different owner on the modifier shows that merging leaves the target's owner alone.
  fire->Owner = other;
  // Only keys present in the modifier file carry over: Damage_Type goes from Bullet to fire and
  // Ignite_Chance from 0 to 35, while Max_Ammo stays 99.
  copy->Merge(*fire);
  EXPECT_EQ(copy->Settings_Damage_Type, "fire");
  EXPECT_EQ(copy->Settings_Ignite_Chance, 35);
  EXPECT_EQ(copy->Settings_Name, "Gun") << "keys the modifier file lacks stay";
  EXPECT_EQ(copy->Settings_Max_Ammo, 99);
  EXPECT_EQ(copy->Projectile_Image, w->Projectile_Image);
  EXPECT_EQ(copy->Owner, owner);
  EXPECT_EQ(fire->Settings_Damage_Type, "fire");
  EXPECT_EQ(w->Settings_Damage_Type, "Bullet");
}

TEST_F(WeaponTest, ImageHandlesAndTheOutline) {
  // The two pictures differ in size, so an outline of 5 x 3 can only come from the icon.
  Picture("Gfx/shot.png", 8, 6);
  Picture("Gfx/icon.png", 5, 3);
  auto w = Weapon("Handles.ini",
                  "[Projectile]\r\nImage=Gfx\\shot.png\r\nHandle_X=3\r\n[Settings]\r\nHud_Icon=Gfx\\icon.png\r\n"
                  "Hud_Icon_Outline=Gfx\\shot.png\r\n");
  ASSERT_TRUE(w && w->Projectile_Image && w->Settings_Hud_Icon);
  EXPECT_FLOAT_EQ(w->Projectile_Image->_sourceImage->HandleX, 3);
  EXPECT_FLOAT_EQ(w->Projectile_Image->_sourceImage->HandleY, 0);
  // The icon is centred in whole pixels: 5 / 2 gives 2, not 2.5.
  EXPECT_FLOAT_EQ(w->Settings_Hud_Icon->_sourceImage->HandleX, 2);

  ImageRef outline = w->Settings_Hud_Icon_Outline;
  ASSERT_TRUE(outline) << "made from the icon, whatever the file named";
  EXPECT_EQ(outline->Width, 5);
  EXPECT_EQ(outline->Height, 3);
  TPixmap* px = outline->_sourceImage->Lock(0);
  ASSERT_TRUE(px);
  // Any alpha above zero becomes opaque white and zero alpha clears the whole pixel: (1, 0) sums
  // to 1 and turns white, (1, 1) sums to 2 and becomes 0.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(px->ReadPixel(x, y), (x + y) % 2 ? 0xFFFFFFFFu : 0u) << x << "," << y;

  ClearImageCaches();
  Picture("Gfx/mid.png", 8, 6);
  // A handle of -1 means the middle. Handle_X is left at that default and gives 8 / 2 = 4;
  // Handle_Y asks for it and gives 6 / 2 = 3.
  auto mid = Weapon("Mid.ini", "[Projectile]\r\nImage=Gfx\\mid.png\r\nHandle_Y=-1\r\n");
  ASSERT_TRUE(mid && mid->Projectile_Image);
  EXPECT_FLOAT_EQ(mid->Projectile_Image->_sourceImage->HandleX, 4);
  EXPECT_FLOAT_EQ(mid->Projectile_Image->_sourceImage->HandleY, 3);
}

// The definitions the game ships, through the game-data service.
TEST_F(WeaponTest, StagedDefinitions) {
  // The scheme is registered before any pak:: path is used, and archives left mounted are dropped
  // so that only game.dat supplies files.
  RegisterPakScheme();
  DisposeAllPakFiles();
  const std::string archive = std::string(ROTFALL_BINARY_DIR) + "/game/data/game.dat";
  ASSERT_TRUE(LoadPakFile(archive)) << archive;
  TGameDataLoader data;
  for (const std::string& name : TPakFile::GetFiles("pak::Bin\\Config\\Weapons\\"))
    data.LoadWeapon("pak::Bin\\Config\\Weapons\\" + name);
  for (const std::string& name : TPakFile::GetFiles("pak::Bin\\Config\\Weapon Modifiers\\"))
    data.LoadWeaponModifier("pak::Bin\\Config\\Weapon Modifiers\\" + name, StripAll(name));
  DisposeAllPakFiles();
  ASSERT_GE(WeaponList().size(), 3u);
  ASSERT_GE(WeaponModifierList().size(), 2u);
  auto pistol = TWeapon::GetByName("pistol");
  ASSERT_TRUE(pistol);
  EXPECT_EQ(pistol->Settings_Slot, 0);
  EXPECT_EQ(TWeapon::GetByName("Shotgun")->Settings_Slot, 2);
  EXPECT_EQ(TWeapon::GetByName("Baseball Bat")->Settings_Slot, 1);
  // Every weapon and modifier has its own name and id, as world events need.
  for (auto* list : {&WeaponList(), &WeaponModifierList()})
    for (size_t i = 0; i < list->size(); ++i)
      for (size_t j = i + 1; j < list->size(); ++j) {
        // Compared without case because the lookup by name ignores case too.
        EXPECT_FALSE(EqualsNoCase((*list)[i]->Settings_Name, (*list)[j]->Settings_Name));
        // A pair passes if either id differs, since two weapons may share a modifier id and two
        // modifiers a weapon id.
        EXPECT_TRUE((*list)[i]->UniqueID != (*list)[j]->UniqueID || (*list)[i]->UniqueModifierID != (*list)[j]->UniqueModifierID);
      }
  // Each modifier the pistol accepts must exist under exactly that spelling; this comparison is
  // case-sensitive, unlike GetModifierByName.
  for (const std::string& accepted : pistol->Modifiers_Modifier) {
    bool found = false;
    for (const WeaponRef& m : WeaponModifierList()) found |= m->Settings_Modifier_Name == accepted;
    EXPECT_TRUE(found) << accepted;
  }
  // Merging into a copy keeps the registered pistol unchanged.
  auto shot = pistol->Copy();
  shot->Merge(*TWeapon::GetModifierByName("explosive"));
  EXPECT_EQ(shot->Settings_Damage_Type, "explosive");
  EXPECT_FLOAT_EQ(shot->Explosion_Radius_Max, 24);
}

}  // namespace
