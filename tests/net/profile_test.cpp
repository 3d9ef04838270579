/*
 * Tests the player profile: rank, coins, perks, loadout, statistics, the save file with its
 * backup, the cloud copy, the network block, and achievement and tutorial scripts. The ProfileTest
 * fixture plays the game around it: a temporary folder, and a host that supplies items and
 * settings and records errors, notices and cloud saves for the tests to read. Much of the state is
 * global, so TearDown resets it, and tests of a restart call the Reset functions themselves.
 * Scripts are loaded before the profile, whose Load then hands them their saved progress. TBytes
 * builds old files and false claims by hand.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/Crash.h"
#include "core/GameINIFile.h"
#include "core/INIFile.h"
#include "core/Engine.h"
#include "net/Achievement.h"
#include "net/Profile.h"
#include "net/Ranks.h"
#include "platform/Path.h"
#include "platform/TempDir.h"
#include "script/Natives.h"
#include "core/Tutorial.h"
#include "script/ScriptTestHost.h"

// An item definition as the actors declare theirs: an INI record.
class TProfileTestItem : public TINIFile {
  RF_CLASS(TProfileTestItem, TINIFile)
 public:
  int32_t UniqueID = 0;
  int32_t Cost = 0;
  std::string Usergroup;
  std::string StartingWeapon;
  // The modifiers default to 1, the neutral factor, so an item that a test leaves alone does not
  // change a product of perks.
  float Health = 1, Damage = 1, Speed = 1, Armour = -1;
  int32_t Bought = 0;
};
// ItemList gives the profile plain object references, so it has to find these fields by their
// registered names. The "name" entries give the INI section and key; Bought has none, as it is the
// player's state and not part of the definition.
RF_REGISTER(TProfileTestItem) {
  t.Field("UniqueID", &TProfileTestItem::UniqueID).Meta("name", "Settings:Unique_ID");
  t.Field("Cost", &TProfileTestItem::Cost).Meta("name", "Settings:Cost");
  t.Field("Usergroup", &TProfileTestItem::Usergroup).Meta("name", "Settings:Usergroup");
  t.Field("StartingWeapon", &TProfileTestItem::StartingWeapon).Meta("name", "Status:Starting_Weapon");
  t.Field("Health", &TProfileTestItem::Health).Meta("name", "Status:Health");
  t.Field("Damage", &TProfileTestItem::Damage).Meta("name", "Status:Damage");
  t.Field("Speed", &TProfileTestItem::Speed).Meta("name", "Status:Speed");
  t.Field("Armour", &TProfileTestItem::Armour).Meta("name", "Status:Starting_Armour");
  t.Field("Bought", &TProfileTestItem::Bought);
}

namespace {

// ProfileSlotEnabled is global. A 0 keeps the item in that slot out of the perks and the starting
// equipment, though it stays in the loadout.
void SetSlots(int a, int b, int c) {
  ProfileSlotEnabled[0] = a;
  ProfileSlotEnabled[1] = b;
  ProfileSlotEnabled[2] = c;
}

std::shared_ptr<TProfileTestItem> MakeItem(int id, int cost) {
  auto item = std::make_shared<TProfileTestItem>();
  item->UniqueID = id;
  item->Cost = cost;
  return item;
}

class ProfileTest : public TempDirTest {
 protected:
  TMemoryScriptHost _scripts;
  TGameINIFile _settings;
  std::vector<std::shared_ptr<TProfileTestItem>> _items;
  std::vector<std::string> _errors;
  std::vector<std::string> _unlocked;
  // Tells AutoSave from Save in the tests: AutoSave also sends the cloud copy and raises this
  // count, while a plain Save writes the file alone.
  int _cloudSaves = 0;
  std::vector<uint8_t> _cloud;
  bool _server = false;

  // The profile's world in these tests: its own settings record and items,
  // key bindings left alone, the error boxes, notices and cloud copy
  // recorded; the cloud copy is read back only once a test allows it.
  class TTestProfileHost final : public TNoProfileHost {
   public:
    explicit TTestProfileHost(ProfileTest& test) : _test(test) {}
    TGameINIFile* Settings() override { return &_test._settings; }
    void SaveKeys() override {}
    void LoadKeys() override {}
    bool IsServer() override { return _test._server; }
    void ShowError(const std::string& text) override { _test._errors.push_back(text); }
    std::vector<ObjectRef> ItemList() override {
      return std::vector<ObjectRef>(_test._items.begin(), _test._items.end());
    }
    int SaveCloudFile(const std::string& name, const TBank& data, int version) override {
      EXPECT_EQ(name, "profile.save");
      EXPECT_EQ(version, 1);
      ++_test._cloudSaves;
      _test._cloud = data.Data();
      return 1;
    }
    BankRef LoadCloudFile(const std::string& name, int& version, bool& answered) override {
      // The two flags give the three outcomes a log-in must tell apart: a null bank with an answer
      // means the account has no copy, a null bank without one means the copy is unknown, and
      // otherwise the stored bytes come back.
      answered = cloudAnswers;
      if (!cloudReadable) return nullptr;
      EXPECT_EQ(version, 1);
      return name == "profile.save" ? std::make_shared<TBank>(_test._cloud) : nullptr;
    }
    void AchievementUnlocked(TAchievement& a) override {
      if (unlockNotices) _test._unlocked.push_back(a.Name);
    }
    void AchievementStatus(TAchievement& a) override {
      if (statusNotices) statusNotices->push_back(a.Name);
    }
    ObjectRef WeaponByName(const std::string& name) override {
      // Looking up with find leaves the map unchanged, so an unknown weapon name gives null and
      // does not create an empty entry.
      auto it = weapons.find(name);
      return it == weapons.end() ? nullptr : it->second;
    }
    bool cloudReadable = false;
    bool cloudAnswers = true;  // false: as if no answer came
    bool unlockNotices = true;
    std::vector<std::string>* statusNotices = nullptr;
    std::map<std::string, ObjectRef> weapons;

   private:
    ProfileTest& _test;
  };
  // Declared after the members it refers to, so they exist before it and are destroyed after it.
  TTestProfileHost _host{*this};

  void SetUp() override {
    // The base class goes first because the paths in the tests are built on its folder.
    TempDirTest::SetUp();
    SetSlots(1, 1, 1);
    TVirtualMachine::ClearFunctions();
    TVirtualMachine::Processes().clear();
    RegisterCoreNatives();
    ResetRankStatistics();
    // The perk table that the expected numbers rest on: each row is a rank, a name and a value.
    // Credits add up to 1 from rank 1 and 1 + 2 = 3 from rank 3, health is 1.1 from rank 2 and
    // damage 1.5 from rank 5. A name that is no known modifier, such as Shotgun, ends up in
    // ExtraModifiers.
    TRankStatistic::ParseStats("1, credits, 1\n2, health, 1.1\n3, credits, 2\n3, Shotgun, 1\n5, damage, 1.5\n");
    // The ids 7, 9 and 12 are written into the hand-made files below, and the costs 100 and 250
    // are what an old file's purchases add up to, so changing them breaks those tests.
    _items = {MakeItem(7, 100), MakeItem(9, 250), MakeItem(12, 40)};
    SetProfileHost(&_host);
  }
  void TearDown() override {
    SetSlots(1, 1, 1);
    ResetAchievements();
    ResetTutorials();
    GameEngine = nullptr;
    ResetProfiles();
    // The installed host is a member of this fixture, so the global pointer to it has to go before
    // the fixture is destroyed.
    ResetProfileHost();
    ResetRankStatistics();
    TVirtualMachine::Processes().clear();
    TVirtualMachine::ClearFunctions();
    TempDirTest::TearDown();
  }

  std::string Path(const std::string& rel) { return root + "/" + rel; }

  // A profile with something in every section.
  ProfileRef Filled() {
    auto p = NewObject<TProfile>();
    p->XP = 5000;
    // 5000 XP lies between the 4631 of rank 4 and the 6085 of rank 5, so the rank is 4. The tests
    // that load this profile rely on it.
    p->Rank = p->CurrentRank();
    p->SpentCredits = 2;
    p->StatHealth = 3;
    p->StatPrice = 1;
    // 900 picked up and 120 spent leave 780 coins, the balance that the round trip expects.
    p->PickedUpCoins = 900;
    p->SpentCoins = 120;
    p->Username = "grim";
    p->FingerprintID = "abc123";
    p->Items[1]->Item = _items[1];
    p->Items[1]->Tint_Green_3 = 200;
    p->SetStat("zombie::kill_count", 42);
    // Purchases, the run count and the key bindings live outside the profile object, in the items
    // and the settings. A test has to clear them before loading, or it would find the old values
    // and prove nothing.
    _items[0]->Bought = 1;
    _settings.Game_RunCount = 17;
    _settings.Keys_Key = {"KEY_W|up", "MOUSE1|fire"};
    return p;
  }

  void Write(const std::string& rel, const std::vector<uint8_t>& bytes) {
    // Binary mode keeps the bytes as given, with no translation of line ends, and opening the
    // stream this way replaces what the file held.
    std::ofstream(Path(rel), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<uint8_t> Read(const std::string& rel) {
    std::string text = Get(rel);
    return std::vector<uint8_t>(text.begin(), text.end());
  }

  AchievementRef AddAchievement(const std::string& location, const std::string& body) {
    // The script is stored under its location in lower case, so tests can load it again with other
    // capitals.
    _scripts.Files[ToLower(location)] = body;
    return LoadAchievementScript(location);
  }
};

// A little-endian writer for hand-made profile files.
struct TBytes {
  std::vector<uint8_t> b;
  TBytes& Raw(const std::string& s) { b.insert(b.end(), s.begin(), s.end()); return *this; }
  TBytes& U8(int v) { b.push_back(static_cast<uint8_t>(v)); return *this; }
  // Low byte first. Each writer returns the object, so a whole record can be written as one chain
  // in file order.
  TBytes& U16(int v) { U8(v & 255); return U8((v >> 8) & 255); }
  TBytes& I32(int32_t v) { U16(v & 0xFFFF); return U16((v >> 16) & 0xFFFF); }
  // Copies the bits of the float and does not convert its value: 1.0f is written as 0x3F800000,
  // not as the integer 1.
  TBytes& F32(float f) { int32_t i; std::memcpy(&i, &f, 4); return I32(i); }
  TBytes& Text32(const std::string& s) { I32(static_cast<int32_t>(s.size())); return Raw(s); }
  // A field in the file names itself and its type before its value, which lets a reader step over
  // fields it does not know.
  TBytes& IntField(const std::string& name, int32_t v) { Text32(name); Text32("Int"); return I32(v); }
};

// ---- Rank curve ----

TEST_F(ProfileTest, RankCurve) {
  // XPForRank still has a value for rank 100, though no amount of XP leads there, and gives 0
  // beyond the table.
  const std::pair<int, int> thresholds[] = {{0, 0},        {1, 1000},       {2, 2099},  {3, 3306},
                                            {4, 4631},     {5, 6085},       {10, 15748}, {20, 54562},
                                            {50, 796212},  {99, 21778184},  {100, 23045861}, {101, 0}};
  for (auto [rank, xp] : thresholds) EXPECT_EQ(TProfile::XPForRank(rank), xp) << rank;

  // Checks both sides of a threshold: 2098 XP is still rank 1 and 2099 is rank 2. However large
  // the XP, the rank stops at 99.
  const std::pair<int, int> ranks[] = {{0, 0},    {999, 0},       {1000, 1},       {2098, 1},
                                       {2099, 2}, {21778183, 98}, {21778184, 99}, {2000000000, 99}};
  auto p = NewObject<TProfile>();
  for (auto [xp, rank] : ranks) {
    p->XP = xp;
    EXPECT_EQ(p->CurrentRank(), rank) << xp;
  }
  p->XP = 2098;
  EXPECT_EQ(p->XPForNextRank(), 2099);
  // At the last rank the next threshold is a fixed large number and not the 23045861 that
  // XPForRank(100) gives.
  p->XP = 21778184;
  EXPECT_EQ(p->XPForNextRank(), 1410065407);
}

TEST_F(ProfileTest, AddXPRanksUpAndSavesTheCloudCopy) {
  auto p = NewObject<TProfile>();
  p->AutoSaveLocation = Path("main.rfp");
  // 999 is one short of rank 1, so the call returns 0 and saves nothing. The next point makes
  // 1000, which raises the rank, returns 1 and triggers the save.
  EXPECT_EQ(p->AddXP(999), 0);
  EXPECT_EQ(_cloudSaves, 0);
  EXPECT_EQ(p->AddXP(1), 1);
  EXPECT_EQ(p->Rank, 1);
  EXPECT_EQ(_cloudSaves, 1);
  // The same save writes the local file, so progress survives a restart
  // without a master server.
  auto reloaded = NewObject<TProfile>();
  reloaded->Load(Path("main.rfp"));
  EXPECT_EQ(reloaded->XP, 1000);
  // 1000 + 2147483647 does not fit into 32 bits. The sum has to stop at 2147483647, as a wrapped
  // one would be negative and cost the player the rank.
  EXPECT_EQ(p->AddXP(2147483647), 1) << "huge amounts saturate";
  EXPECT_EQ(p->XP, 2147483647);
  EXPECT_EQ(p->Rank, 99);
}

// A new profile's rank is the one its XP gives, so the level and the stat
// points it shows are those it has again after a save and a load.
TEST_F(ProfileTest, ANewProfileKeepsItsRankAndStatPointsThroughTheFile) {
  auto fresh = NewObject<TProfile>();
  EXPECT_EQ(fresh->Rank, fresh->CurrentRank());
  // 157 XP is below the 1000 of rank 1, so the rank must stay what it was when the profile was
  // created.
  fresh->XP = 157;
  fresh->Save(Path("new.rfp"));
  auto loaded = NewObject<TProfile>();
  loaded->Load(Path("new.rfp"));
  ASSERT_TRUE(_errors.empty());
  EXPECT_EQ(loaded->Rank, fresh->Rank);
  EXPECT_EQ(loaded->StatPoints(), fresh->StatPoints());
}

// ---- Coins, stat points and perks ----

TEST_F(ProfileTest, CoinsAndStatPointsNeverGoNegative) {
  auto p = NewObject<TProfile>();
  p->AddCoins(50);
  // Asking for 80 with 50 in hand spends the 50 there are. The shortfall is not carried over, so
  // the 10 coins added next are fully available.
  p->SpendCoins(80);
  EXPECT_EQ(p->SpentCoins, 50);
  EXPECT_EQ(p->Coins(), 0);
  p->AddCoins(10);
  EXPECT_EQ(p->Coins(), 10);

  // Stat points depend on Rank and not on XP directly, so after setting XP by hand the rank has to
  // be brought up to date.
  p->XP = TProfile::XPForRank(3);
  p->Rank = p->CurrentRank();
  EXPECT_EQ(p->StatPoints(), 3);  // 1 at rank 1, 2 at rank 3
  // Five attempts on three points: the last two find nothing left and change nothing.
  for (int i = 0; i < 5; ++i) p->SpendStat(1);
  EXPECT_EQ(p->UsedStatPoints(), 3);
  EXPECT_EQ(p->StatPoints(), 0);
}

TEST_F(ProfileTest, PerksFromRankItemsAndStatPoints) {
  auto p = NewObject<TProfile>();
  p->Rank = 5;
  _items[0]->Health = 1.5f;
  _items[1]->Damage = 1.2f;
  _items[2]->Speed = 3.0f;
  p->Items[0]->Item = _items[0];
  p->Items[1]->Item = _items[1];
  p->Items[2]->Item = _items[2];
  SetSlots(0, 1, 1);  // slot 0 off: its item does not count
  // Ten points give a factor of 1.1, that is 1% a point. With 1.5 from rank 5 and 1.2 from the
  // item in slot 1, damage becomes 1.5 * 1.2 * 1.1 = 1.98.
  p->StatDamage = 10;
  auto s = p->GetRankStats();
  EXPECT_FLOAT_EQ(s->HealthModifier, 1.1f);
  EXPECT_FLOAT_EQ(s->DamageModifier, 1.5f * 1.2f * 1.1f);
  // The item alone would give 3.0; the sum of all bonuses is cut to 1.75.
  EXPECT_FLOAT_EQ(s->SpeedModifier, 1.75f) << "clamped";
  EXPECT_EQ(s->Credits, 3);
  EXPECT_EQ(s->ExtraModifiers, std::vector<std::string>{"Shotgun"});
  SetSlots(1, 1, 1);
  EXPECT_FLOAT_EQ(p->GetRankStats()->HealthModifier, 1.1f * 1.5f);
  // 200 points would take the rate of fire far below the limit, so this reaches the lower bound of
  // 0.5.
  p->StatRateOfFire = 200;
  EXPECT_FLOAT_EQ(p->GetRankStats()->RateOfFireModifier, 0.5f) << "clamped from below";
  // Both results are alive during the comparison, so two different pointers really mean two
  // objects. Callers may change theirs without touching another's.
  EXPECT_NE(p->GetRankStats(), p->GetRankStats()) << "a fresh row each call";

  p->Rank = 200;  // only a peer's block could say so; the perks stay those of the last rank
  EXPECT_FLOAT_EQ(p->GetRankStats()->DamageModifier, std::min(3.0f, 1.5f * 1.2f * 1.1f));
}

TEST_F(ProfileTest, StartingEquipmentWalksTheCountedSlots) {
  auto weapon = std::make_shared<TObject>();
  _host.weapons["Pistol"] = weapon;
  auto p = NewObject<TProfile>();
  _items[0]->StartingWeapon = "Pistol";
  // With slot 0 off the search moves on to this name, which the host does not know, so the result
  // is null. Switching slot 0 on brings the pistol back.
  _items[1]->StartingWeapon = "  Unknown ";
  _items[1]->Armour = 30;
  p->Items[0]->Item = _items[0];
  p->Items[1]->Item = _items[1];
  SetSlots(0, 1, 1);
  EXPECT_EQ(p->GetStartingWeapon(), nullptr);
  EXPECT_FLOAT_EQ(p->GetStartingArmour(), 30);
  SetSlots(1, 1, 1);
  EXPECT_EQ(p->GetStartingWeapon(), weapon);
}

TEST_F(ProfileTest, UsergroupCheckTakesOffForbiddenItems) {
  auto p = NewObject<TProfile>();
  p->AutoSaveLocation = Path("main.rfp");
  // The capital letter is deliberate: the group "donator" below must match it regardless of case.
  _items[1]->Usergroup = "Donator";
  p->Items[0]->Item = _items[0];
  p->Items[1]->Item = _items[1];
  EXPECT_EQ(p->ValidateForUsergroup({"donator"}), 1);
  EXPECT_EQ(_cloudSaves, 0);
  // A failed check clears the slot whose item asks for another group and saves at once. The item
  // in slot 0 names no group and stays.
  EXPECT_EQ(p->ValidateForUsergroup({"member"}), 0);
  EXPECT_EQ(p->Items[1]->Item, nullptr);
  EXPECT_EQ(p->Items[0]->Item, _items[0]);
  EXPECT_EQ(_cloudSaves, 1);
}

// ---- Named statistics ----

TEST_F(ProfileTest, NamedStatistics) {
  auto p = NewObject<TProfile>();
  EXPECT_FLOAT_EQ(p->GetStat("zombie::kill_count"), 0);
  p->IncStat("zombie::kill_count", 1);
  // 1 + 2.5 = 3.5 under one entry, which keeps the spelling it was first given.
  p->IncStat("Zombie::Kill_Count", 2.5f);
  EXPECT_EQ(StatisticList().size(), 1u) << "names differing in case are one statistic";
  EXPECT_EQ(StatisticList()[0]->Name, "zombie::kill_count");
  EXPECT_FLOAT_EQ(p->GetStat("ZOMBIE::KILL_COUNT"), 3.5f);
  p->SetStat("player::kill_count", 4);
  EXPECT_FLOAT_EQ(p->GetStat("player::kill_count"), 4);

  // The bank for the master server: int32 length, name, float32 value.
  BankRef bank = p->SaveStats();
  TBankStream in(bank);
  std::vector<std::pair<std::string, float>> records;
  while (!in.Eof()) {
    // The length is read first, as it is the argument of ReadString. The name gets its own
    // statement because the order of evaluation inside the emplace_back call would be open, and
    // the value might be read before the name.
    std::string name = in.ReadString(in.ReadInt());
    records.emplace_back(name, in.ReadFloat());
  }
  // The checks below reach index 2 + 6 + 7 = 15, so there must be at least 16 records. The first
  // two are the named statistics, and the profile's own values follow.
  ASSERT_GE(records.size(), 16u);
  EXPECT_EQ(records[0], std::make_pair(std::string("internal::zombie::kill_count"), 3.5f));
  EXPECT_EQ(records[2].first, "profile::total_picked_up_coins");
  EXPECT_EQ(records[2 + 6 + 7].first, "profile::stats::price");
  EXPECT_EQ(records.back().first, "profile::items::12");
}

// ---- The profile file ----

TEST_F(ProfileTest, SaveLoadRoundTrip) {
  auto saved = Filled();
  saved->Save(Path("main.rfp"));
  ASSERT_TRUE(_errors.empty());
  // The file starts with nine bytes of magic and then the version byte at index 9.
  const std::vector<uint8_t> bytes = Read("main.rfp");
  ASSERT_GT(bytes.size(), 13u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 9), "RFPRO_NEW");
  EXPECT_EQ(bytes[9], 3);

  // Wipes what Filled left in the items, the settings and the global statistics, so that what is
  // found after Load can only have come from the file.
  ResetProfiles();
  _items[0]->Bought = 0;
  _settings.Game_RunCount = 0;
  _settings.Keys_Key.clear();
  auto loaded = NewObject<TProfile>();
  loaded->Load(Path("main.rfp"));
  ASSERT_TRUE(_errors.empty());
  EXPECT_EQ(loaded->XP, 5000);
  EXPECT_EQ(loaded->Rank, 4);
  EXPECT_EQ(loaded->SpentCredits, 2);
  EXPECT_EQ(loaded->StatHealth, 3);
  EXPECT_EQ(loaded->StatPrice, 1);
  EXPECT_EQ(loaded->Coins(), 780);
  EXPECT_EQ(loaded->Username, "grim");
  EXPECT_EQ(loaded->FingerprintID, "abc123");
  EXPECT_EQ(loaded->RunCount, 17);
  EXPECT_EQ(_settings.Game_RunCount, 17);
  ASSERT_EQ(loaded->Items.size(), 3u);
  EXPECT_EQ(loaded->Items[0]->Item, nullptr);
  EXPECT_EQ(loaded->Items[1]->Item, _items[1]);
  EXPECT_EQ(loaded->Items[1]->Tint_Green_3, 200);
  EXPECT_EQ(_items[0]->Bought, 1);
  EXPECT_FLOAT_EQ(loaded->GetStat("zombie::kill_count"), 42);
  EXPECT_EQ(_settings.Keys_Key, (std::vector<std::string>{"KEY_W|up", "MOUSE1|fire"}));
  // Comparing the whole file also covers the sections that have no check of their own above.
  EXPECT_EQ(loaded->SaveBytes(), bytes) << "a second save writes the same bytes";
}

TEST_F(ProfileTest, SaveKeepsTheLastGoodFileAsBackup) {
  auto p = Filled();
  p->Save(Path("main.rfp"));
  const std::vector<uint8_t> first = Read("main.rfp");
  p->XP = 9000;
  // The second save moves the first file to the backup before the new one takes its place.
  p->Save(Path("main.rfp"));
  EXPECT_EQ(Read("main.rfp.backup"), first);

  // A file that is no profile never pushes the good backup out.
  Write("main.rfp", {'j', 'u', 'n', 'k', 'j', 'u', 'n', 'k', 'j', 'u', 'n', 'k', 'j', 'u', 'n', 'k'});
  // The junk is overwritten but not copied, so the backup still holds the first save and not the
  // 16 bytes of text.
  p->Save(Path("main.rfp"));
  EXPECT_EQ(Read("main.rfp.backup"), first);
  EXPECT_EQ(Read("main.rfp"), p->SaveBytes());
}

TEST_F(ProfileTest, UnwritableTargetReportsAndKeepsTheProfile) {
  auto p = Filled();
  // Save does not create the missing folder: it reports the full path once and leaves the values
  // in memory alone.
  p->Save(Path("missing folder/main.rfp"));
  ASSERT_EQ(_errors.size(), 1u);
  EXPECT_EQ(_errors[0], "Unable to save profile, could not access folder: " + Path("missing folder/main.rfp"));
  EXPECT_EQ(p->XP, 5000);
  EXPECT_EQ(FileType(Path("missing folder")), 0);
}

TEST_F(ProfileTest, ServerNeverWritesAFile) {
  // Both ways of saving are tried, since Save is given its path directly and AutoSave takes it
  // from AutoSaveLocation.
  _server = true;
  auto p = Filled();
  p->AutoSaveLocation = Path("main.rfp");
  p->Save(Path("main.rfp"));
  p->AutoSave();
  EXPECT_EQ(FileType(Path("main.rfp")), 0);
  EXPECT_EQ(_cloudSaves, 0);
}

// What a crash would write of the profile is what AutoSave would: the
// bytes of its last save to its file or of the loop's last hand-over;
// nothing for a server, nor for an account whose cloud copy is unknown.
TEST_F(ProfileTest, TheCrashHandlerGetsWhatAutoSaveWouldWrite) {
  auto p = Filled();
  p->AutoSaveLocation = Path("main.rfp");
  LocalProfile() = p;
  // The crash save is global, so whatever was registered before is dropped first.
  ClearCrashSave(CRASH_SAVE_PROFILE);
  auto bytes = [] {
    const std::string b = CrashSaveBytes(CRASH_SAVE_PROFILE);
    return std::vector<uint8_t>(b.begin(), b.end());
  };
  p->Save(Path("main.rfp"));
  EXPECT_EQ(CrashSavePath(CRASH_SAVE_PROFILE), Path("main.rfp"));
  EXPECT_EQ(bytes(), Read("main.rfp"));
  // Changes the profile in memory only, so the bytes handed over next must differ from those in
  // the file.
  p->XP += 10;
  PrepareLocalProfileCrashSave();
  EXPECT_EQ(bytes(), p->SaveBytes());
  EXPECT_NE(bytes(), Read("main.rfp")) << "the hand-over is newer than the file";
  p->Save(Path("elsewhere.rfp"));
  EXPECT_EQ(CrashSavePath(CRASH_SAVE_PROFILE), Path("main.rfp")) << "another file is not the profile's";

  p->CloudCopyUnknown = true;
  PrepareLocalProfileCrashSave();
  EXPECT_EQ(CrashSavePath(CRASH_SAVE_PROFILE), "");
  // Cleared again so that in the next step being a server is the one reason left to refuse.
  p->CloudCopyUnknown = false;
  _server = true;
  EXPECT_EQ(p->PrepareCrashSave(), 0);
  EXPECT_EQ(CrashSavePath(CRASH_SAVE_PROFILE), "");
  _server = false;
  LocalProfile().reset();
  PrepareLocalProfileCrashSave();
  EXPECT_EQ(CrashSavePath(CRASH_SAVE_PROFILE), "");
}

// Every way a file from outside can be wrong: nothing crashes, the values
// in memory are either all the file's or all as they were, and a file that
// is replaced is first set aside.
TEST_F(ProfileTest, DamagedTruncatedAndForeignFiles) {
  const std::vector<uint8_t> good = Filled()->SaveBytes();
  // The good bytes are already taken; the reset keeps the statistics of that profile from mixing
  // with those of the cases.
  ResetProfiles();
  // Ten good bytes, the magic and the version, and then FF FF FF 7F, which is 2147483647 as a
  // little-endian int32: a count far larger than the rest of the file could hold.
  std::vector<uint8_t> hugeCount(good.begin(), good.begin() + 10);
  for (uint8_t b : {0xFF, 0xFF, 0xFF, 0x7F}) hugeCount.push_back(b);
  // Keeps four bytes more, so the bad number is the next int32. FE FF FF FF is -2, which must not
  // pass a test that looks at the upper limit alone.
  std::vector<uint8_t> negativeLength(good.begin(), good.begin() + 14);
  for (uint8_t b : {0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}) negativeLength.push_back(b);
  // Changes the nine magic bytes and nothing else. This is the one case that must still load,
  // since the magic is compared regardless of case.
  std::vector<uint8_t> lowerCase = good;
  for (int i = 0; i < 9; ++i) lowerCase[static_cast<size_t>(i)] = static_cast<uint8_t>(std::tolower(lowerCase[static_cast<size_t>(i)]));

  struct TCase {
    const char* What;
    std::vector<uint8_t> Bytes;
    bool Readable;
  };
  std::vector<TCase> cases = {
      {"12 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 12), false},
      {"magic only", std::vector<uint8_t>(good.begin(), good.begin() + 13), false},
      {"cut in the fields", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2), false},
      {"cut before the tutorials", std::vector<uint8_t>(good.begin(), good.end() - 4), false},
      {"count past the end", hugeCount, false},
      {"negative length", negativeLength, false},
      {"a picture", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'}, false},
      {"text", std::vector<uint8_t>(50, 'A'), false},
      {"magic in lower case", lowerCase, true},
  };
  // Cuts the file at every seventh byte, so sections end in the middle of counts, names and
  // values. The first cut is 0 and gives the empty file that is treated apart below.
  for (size_t cut = 0; cut < good.size(); cut += 7)
    cases.push_back({"every prefix", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(cut)), false});

  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What + (" (" + std::to_string(c.Bytes.size()) + " bytes)"));
    // Leftovers of the case before would make the checks on these two files pass or fail for the
    // wrong reason.
    DeleteFile(Path("main.rfp.damaged"));
    DeleteFile(Path("main.rfp.backup"));
    Write("main.rfp", c.Bytes);
    _settings.Keys_Key.clear();
    auto p = NewObject<TProfile>();
    // A marker value: if a half-read file had been applied, 77 would be gone.
    p->XP = 77;
    p->Load(Path("main.rfp"));
    if (c.Readable) {
      EXPECT_EQ(p->XP, 5000);
      EXPECT_EQ(FileType(Path("main.rfp.damaged")), 0);
      continue;
    }
    if (c.Bytes.empty()) {
      // An empty file is a new one: nothing to keep, it is simply written.
      EXPECT_EQ(Read("main.rfp"), p->SaveBytes());
      continue;
    }
    EXPECT_EQ(p->XP, 77) << "nothing of a damaged file is taken";
    EXPECT_EQ(p->Username, "");
    EXPECT_EQ(Read("main.rfp.damaged"), c.Bytes) << "the damaged file is kept aside";
    EXPECT_EQ(Read("main.rfp"), p->SaveBytes()) << "and replaced with the profile";
    EXPECT_EQ(FileType(Path("main.rfp.backup")), 0) << "a damaged file never becomes the backup";
  }
  EXPECT_TRUE(_errors.empty());
}

TEST_F(ProfileTest, DamagedFileIsRestoredFromItsBackup) {
  auto p = Filled();
  p->Save(Path("main.rfp"));
  p->Save(Path("main.rfp"));  // the first file is now the backup
  const std::vector<uint8_t> good = Read("main.rfp.backup");
  // 40 bytes keep the magic and the version but end long before the file does, so the file is
  // recognised and still cannot be read. The backup then becomes the main file and the cut bytes
  // are kept under .damaged.
  std::vector<uint8_t> cut(good.begin(), good.begin() + 40);
  Write("main.rfp", cut);
  ResetProfiles();
  auto loaded = NewObject<TProfile>();
  loaded->Load(Path("main.rfp"));
  EXPECT_EQ(loaded->XP, 5000);
  EXPECT_EQ(Read("main.rfp"), good);
  EXPECT_EQ(Read("main.rfp.damaged"), cut);

  // An empty file with a backup: the backup takes its place before reading.
  Write("main.rfp", {});
  auto again = NewObject<TProfile>();
  again->Load(Path("main.rfp"));
  EXPECT_EQ(again->XP, 5000);
}

TEST_F(ProfileTest, MissingFileReportsAndKeepsValues) {
  auto p = NewObject<TProfile>();
  p->XP = 31;
  // Nothing is created for a missing file here; the message is the one sign of it, and 31 XP stay
  // in memory.
  p->Load(Path("nothing.rfp"));
  ASSERT_EQ(_errors.size(), 1u);
  EXPECT_EQ(_errors[0], "Unable to save profile, could not access file: " + Path("nothing.rfp"));
  EXPECT_EQ(p->XP, 31);
}

TEST_F(ProfileTest, OlderFormats) {
  _items[0]->Bought = 0;
  _items[1]->Bought = 0;
  // Format 0: no version byte, no keys, no tutorials; purchases are paid
  // for and coins and spent stat points start again.
  TBytes v0;
  // The fields follow the older magic directly, with no version byte between. The 4 spent credits
  // and 9 coins are there to show that this format's values are not taken over.
  v0.Raw("RFPROFILE").I32(0).I32(3).IntField("XP", 2500).IntField("SpentCredits", 4).IntField("PickedUpCoins", 9);
  v0.U8(3);
  // A slot is a 16-bit item id and twelve tint bytes, 14 bytes in all. 65535 belongs to none of
  // the items, so the slots stay empty.
  for (int i = 0; i < 3; ++i) { v0.U16(65535); for (int t = 0; t < 12; ++t) v0.U8(0); }
  // Two purchases, ids 7 and 9, each with a flag of 1, and then no statistics.
  v0.U16(2).U16(7).U8(1).U16(9).U8(1).U16(0);
  Write("v0.rfp", v0.b);
  _settings.Keys_Key = {"KEY_A|left"};
  auto p = NewObject<TProfile>();
  p->Load(Path("v0.rfp"));
  EXPECT_EQ(p->XP, 2500);
  // 2500 XP is past the 2099 of rank 2 and short of the 3306 of rank 3. The rank is worked out
  // from the XP, as the file has no field for it.
  EXPECT_EQ(p->Rank, 2);
  EXPECT_EQ(p->SpentCredits, 0);
  // The items bought cost 100 + 250 = 350. That sum is entered as both earned and spent, so the
  // player keeps the items and starts with a balance of 0.
  EXPECT_EQ(p->PickedUpCoins, 350);
  EXPECT_EQ(p->SpentCoins, 350);
  EXPECT_EQ(_settings.Keys_Key, std::vector<std::string>{"KEY_A|left"});

  // Format 2 with no key entries keeps the bindings; unknown fields and
  // types are skipped, a field of the wrong kind is not taken.
  TBytes v2;
  v2.Raw("RFPRO_NEW").U8(2).I32(0).I32(6).IntField("Removed", 5).IntField("XP", 1200);
  // Username is text in the profile but an integer here. The value has to be read past and
  // dropped, or the fields after it would be read from the wrong place.
  v2.Text32("Username").Text32("Int").I32(3);
  v2.Text32("PickedUpCoins").Text32("Float").F32(1e20f);
  // The low half comes first, so the eight bytes form the double 0x7FF8000000000000. NaN has no
  // whole number to convert to, and the field ends up as 0.
  v2.Text32("SpentCoins").Text32("Double").I32(0).I32(0x7FF80000);  // NaN
  v2.Text32("Items").Text32("TEquippedItem[]");
  // One slot where the profile has three: the other two must still be there after loading. The
  // tints run from 0 to 11, so the last one read, Tint_Blue_4, shows that none was skipped.
  v2.U8(1).U16(12);
  for (int t = 0; t < 12; ++t) v2.U8(t);
  // No purchases, then one statistic: a length in one byte, the name "kill" and the value 2 as a
  // float.
  v2.U16(0).U16(1).U8(4).Raw("kill").F32(2).U16(0);
  Write("v2.rfp", v2.b);
  ResetProfiles();
  auto q = NewObject<TProfile>();
  q->Load(Path("v2.rfp"));
  EXPECT_EQ(q->XP, 1200);
  EXPECT_EQ(q->Username, "");
  EXPECT_EQ(q->PickedUpCoins, 2147483647) << "a float for a whole number stays in range";
  EXPECT_EQ(q->SpentCoins, 0);
  ASSERT_EQ(q->Items.size(), 3u) << "the loadout stays whole";
  EXPECT_EQ(q->Items[0]->Item, _items[2]);
  EXPECT_EQ(q->Items[0]->Tint_Blue_4, 11);
  EXPECT_FLOAT_EQ(q->GetStat("kill"), 2);
  EXPECT_EQ(_settings.Keys_Key, std::vector<std::string>{"KEY_A|left"});
  EXPECT_TRUE(_errors.empty());
}

// The server's record of a proven player: rank, stat points and owned items
// come from the account's copy; the player's own block moves the loadout
// alone, within what the copy owns.
TEST_F(ProfileTest, TheServerTakesProgressFromTheAccountsCopy) {
  _server = true;
  auto account = NewObject<TProfile>();
  account->XP = 5000;  // rank 4: three stat points
  // 2 + 1 points use up exactly the three that rank 4 grants, so this copy is at the limit and
  // still believed.
  account->StatHealth = 2;
  account->StatPrice = 1;
  account->SpentCredits = 3;
  _items[0]->Bought = 1;  // id 7 is owned, 9 is not
  account->Items[0]->Item = _items[0];
  account->Items[0]->Tint_Red = 90;
  account->Items[1]->Item = _items[1];
  // The copy is written with the server flag off, as a player's own game would write it.
  _server = false;
  const auto copy = std::make_shared<TBank>(account->SaveBytes());
  _server = true;
  // With the flag cleared, ownership of item 7 can come from the copy alone.
  _items[0]->Bought = 0;  // the server's own items know nothing of purchases

  auto seat = NewObject<TProfile>();
  ASSERT_EQ(seat->TakeAccountCopy(copy), 1);
  EXPECT_EQ(seat->Rank, 4);
  EXPECT_EQ(seat->StatHealth, 2);
  EXPECT_EQ(seat->StatPrice, 1);
  EXPECT_EQ(seat->UsedStatPoints(), 3);
  EXPECT_EQ(seat->Items[0]->Item, _items[0]);
  EXPECT_EQ(seat->Items[0]->Tint_Red, 90);
  EXPECT_FALSE(seat->Items[1]->Item) << "an item the account never bought";

  // The player's block claims rank 99, every stat and the unbought item.
  TBytes claim;
  // Laid out like the network block: rank, number of slots, three slots of id and tints, and eight
  // stat bytes. It claims item 9, which is not owned, and item 7, which is, in a slot other than
  // the copy's.
  claim.U8(99).U8(3).U16(9);
  for (int t = 0; t < 12; ++t) claim.U8(0);
  claim.U16(7);
  for (int t = 0; t < 12; ++t) claim.U8(5);
  claim.U16(65535);
  for (int t = 0; t < 12; ++t) claim.U8(0);
  for (int i = 0; i < 8; ++i) claim.U8(255);
  TBankStream in(std::make_shared<TBank>(claim.b));
  seat->LoadState(in);
  EXPECT_EQ(seat->Rank, 4);
  EXPECT_EQ(seat->StatHealth, 2);
  EXPECT_EQ(seat->StatSpeed, 0);
  EXPECT_FALSE(seat->Items[0]->Item) << "not owned";
  EXPECT_EQ(seat->Items[1]->Item, _items[0]) << "owned: the new loadout is taken";
  EXPECT_EQ(seat->Items[1]->Tint_Red, 5);

  // A copy that spends more points than its rank grants is not believed;
  // no copy (or an unreadable one) is a fresh player.
  _server = false;
  // 50 + 1 points against the three of rank 4. The stats fall back to 0 as a whole, while the
  // rank, which the XP supports, stays.
  account->StatHealth = 50;
  const auto greedy = std::make_shared<TBank>(account->SaveBytes());
  _server = true;
  auto other = NewObject<TProfile>();
  ASSERT_EQ(other->TakeAccountCopy(greedy), 1);
  EXPECT_EQ(other->Rank, 4);
  EXPECT_EQ(other->StatHealth, 0);
  EXPECT_EQ(other->StatPrice, 0);
  // Covers a null bank and one of two bytes. Both count as account-bound, so the rank 50 and the 9
  // points set before must be wiped.
  for (const BankRef& none : {BankRef(), std::make_shared<TBank>(std::vector<uint8_t>{'R', 'F'})}) {
    auto fresh = NewObject<TProfile>();
    fresh->Rank = 50;
    fresh->StatSpeed = 9;
    EXPECT_EQ(fresh->TakeAccountCopy(none), 0);
    EXPECT_TRUE(fresh->AccountBound);
    EXPECT_EQ(fresh->Rank, 0);
    EXPECT_EQ(fresh->StatSpeed, 0);
  }
}

TEST_F(ProfileTest, NetworkBlockRoundTripAndHostileValues) {
  auto p = Filled();
  p->StatSpeed = 300;  // more than a byte holds: saturates
  auto bank = std::make_shared<TBank>();
  TBankStream s(bank);
  p->SaveState(s);
  // One byte each for the rank and the slot count, three slots of 2 + 12 bytes and eight stats: 52
  // bytes.
  EXPECT_EQ(bank->Size(), 1 + 1 + 3 * 14 + 8);
  // Writing left the position at the end, so the stream has to go back before the same bytes are
  // read.
  s.Seek(0);
  auto peer = NewObject<TProfile>();
  peer->LoadState(s);
  EXPECT_EQ(peer->Rank, 4);
  EXPECT_EQ(peer->Items[1]->Item, _items[1]);
  EXPECT_EQ(peer->StatHealth, 3);
  EXPECT_EQ(peer->StatSpeed, 255);

  TBytes hostile;
  // A rank of 250 and no slots at all. The rank is cut to 99, since it selects the perks, and the
  // loadout keeps its three slots for code that indexes them.
  hostile.U8(250).U8(0);
  for (int i = 0; i < 8; ++i) hostile.U8(1);
  TBankStream h(std::make_shared<TBank>(hostile.b));
  peer->LoadState(h);
  EXPECT_EQ(peer->Rank, 99);
  EXPECT_EQ(peer->Items.size(), 3u);
  EXPECT_NO_THROW(peer->GetRankStats());

  // The block ends in the middle of the first item id. Its rank of 3 was already readable, yet the
  // rank stays 99: everything is read before anything is applied.
  TBankStream cut(std::make_shared<TBank>(std::vector<uint8_t>{3, 3, 0}));
  EXPECT_THROW(peer->LoadState(cut), TStreamReadException);
  EXPECT_EQ(peer->Rank, 99) << "a cut block changes nothing";
}

TEST_F(ProfileTest, CloudCopyRoundTrip) {
  auto p = Filled();
  p->AutoSaveLocation = Path("main.rfp");
  p->AutoSave();
  ASSERT_EQ(_cloudSaves, 1);
  // Until this point the host returned no copy, so what is read now is what AutoSave stored a
  // moment ago.
  _host.cloudReadable = true;
  auto other = NewObject<TProfile>();
  other->AutoSaveLocation = Path("other.rfp");
  EXPECT_EQ(other->LoadFromCloud(), 1);
  EXPECT_EQ(other->XP, 5000);
  EXPECT_EQ(other->AutoSaveLocation, Path("other.rfp")) << "the copy does not say where our file is";
  // The local file follows the cloud copy.
  auto fromFile = NewObject<TProfile>();
  fromFile->Load(Path("other.rfp"));
  EXPECT_EQ(fromFile->XP, 5000);

}

// The machine's profile is not the account's: a log-in whose cloud copy is
// missing starts fresh; one whose copy cannot be had (no answer, damaged)
// starts fresh and writes nothing, so the account's stored progress is
// never overwritten.
TEST_F(ProfileTest, ALogInWithoutTheAccountsCopyStartsFresh) {
  auto machine = Filled();
  machine->AutoSaveLocation = Path("main.rfp");
  machine->Save(Path("main.rfp"));
  const std::vector<uint8_t> machineBytes = machine->SaveBytes();
  struct Case {
    // Readable, answers and damaged set up the host; saves is the expected outcome. A missing copy
    // may be written, but one that is unknown or unreadable must not be replaced by a fresh
    // profile.
    const char* what;
    bool readable, answers, damaged;
    bool saves;  // the file and the cloud copy follow the fresh profile
  } cases[] = {
      {"a new account: no copy", false, true, false, true},
      {"no answer in time", false, false, false, false},
      {"a damaged copy", true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto p = Filled();
    p->AutoSaveLocation = Path("main.rfp");
    // The case before may have saved its fresh profile here, so each round starts again from the
    // machine's file.
    SaveBank(TBank(machineBytes), Path("main.rfp"));
    _cloud = machineBytes;
    if (c.damaged) _cloud.resize(30);
    // Taken after the cut, so the comparison below also shows that a damaged copy is left just as
    // it was.
    const std::vector<uint8_t> stored = _cloud;
    _host.cloudReadable = c.readable;
    _host.cloudAnswers = c.answers;
    _cloudSaves = 0;
    EXPECT_EQ(p->LoadFromCloud(), 0);
    EXPECT_EQ(p->XP, 0);
    EXPECT_EQ(p->Rank, 0);
    EXPECT_EQ(p->Coins(), 0);
    EXPECT_EQ(p->UsedStatPoints(), 0);
    EXPECT_EQ(p->StatHealth, 0);
    EXPECT_FALSE(p->Items[1]->Item);
    // Filled marks the item as bought in each round, so the log-in itself has to clear it.
    EXPECT_EQ(_items[0]->Bought, 0) << "the machine's purchases are not the account's";
    EXPECT_EQ(p->GetStat("zombie::kill_count"), 0);
    EXPECT_EQ(p->CloudCopyUnknown, !c.saves);
    // Seven coins make the profile differ from a fresh one, so a save that went through can be
    // told from one that did not.
    p->AddCoins(7);
    p->AutoSave();
    auto onDisk = NewObject<TProfile>();
    onDisk->Load(Path("main.rfp"));
    if (c.saves) {
      EXPECT_EQ(_cloudSaves, 1);
      EXPECT_EQ(onDisk->XP, 0);
      EXPECT_EQ(onDisk->Coins(), 7);
    } else {
      EXPECT_EQ(_cloudSaves, 0);
      EXPECT_EQ(_cloud, stored) << "the account's copy is untouched";
      EXPECT_EQ(onDisk->XP, 5000) << "the file is untouched";
    }
  }
  // A later log-in that reads the copy saves again.
  _host.cloudReadable = true;
  _host.cloudAnswers = true;
  _cloud = machineBytes;
  auto p = NewObject<TProfile>();
  p->AutoSaveLocation = Path("main.rfp");
  // Starts in the blocked state of a failed log-in; a copy that can be read has to lift it.
  p->CloudCopyUnknown = true;
  EXPECT_EQ(p->LoadFromCloud(), 1);
  EXPECT_FALSE(p->CloudCopyUnknown);
  EXPECT_EQ(p->XP, 5000);
}

TEST_F(ProfileTest, LoadingStepCreatesThenReads) {
  const std::string path = Path("main.rfp");
  // There is no file yet: this call creates the profile and writes it, and the second call below
  // reads it.
  LoadLocalProfile(path, true);
  ASSERT_TRUE(LocalProfile());
  EXPECT_EQ(LocalProfile()->AutoSaveLocation, path);
  EXPECT_EQ(FileType(path), 1);
  LocalProfile()->XP = 4000;
  LocalProfile()->Save(path);
  LoadLocalProfile(path, true);
  EXPECT_EQ(LocalProfile()->XP, 4000);
  // The first cloud save of this test. Creating the profile and the plain Save above touched the
  // local file alone.
  AutoSaveLocalProfile();
  EXPECT_EQ(_cloudSaves, 1);
  IncLocalStat("player::spawn_count", 2);
  EXPECT_FLOAT_EQ(LocalProfile()->GetStat("player::spawn_count"), 2);

  DeleteFile(path);
  // With false the path is still remembered, but no file is made even though it was just deleted.
  LoadLocalProfile(path, false);
  EXPECT_EQ(FileType(path), 0) << "a server touches no file";
  EXPECT_EQ(LocalProfile()->AutoSaveLocation, path);
}

// ---- Achievements ----

const char* const KILLS = R"(
var Name = "Undertaker"; var Description = "Put down 3 zombies.";
var Type = 1; var Progress = 0; var ProgressMax = 3; var Completed = 0;
var Icon = null; var XPBonus = 500; var ShowStatus = 1;
function OnZombieKilled(weapon, zombie, kind) { Progress = Progress + kind; if (Progress >= ProgressMax) { Completed = 1; } }
)";

TEST_F(ProfileTest, AchievementUnlocksOnEvent) {
  auto kills = AddAchievement("ach\\kills.mc", KILLS);
  ASSERT_TRUE(kills);
  EXPECT_EQ(kills->Name, "Undertaker");
  EXPECT_EQ(kills->XPBonus, 500);
  EXPECT_FLOAT_EQ(kills->TotalProgress, 3);
  std::vector<std::string> status;
  _host.statusNotices = &status;

  auto p = NewObject<TProfile>();
  p->AutoSaveLocation = Path("main.rfp");
  // The script takes three arguments and adds the third to its progress, so each of these events
  // counts 1 towards the total of 3.
  auto one = std::vector<TRuntimeValuePtr>{TRuntimeValue::CreateObject(nullptr), TRuntimeValue::CreateObject(nullptr),
                                           TRuntimeValue::CreateInteger(1)};
  p->SendAchievementStat("OnZombieKilled", one);
  p->SendAchievementStat("OnZombieKilled", one);
  EXPECT_FLOAT_EQ(kills->Progress, 2);
  EXPECT_EQ(kills->Completed, 0);
  EXPECT_EQ(status.size(), 2u);
  EXPECT_EQ(_cloudSaves, 0);
  EXPECT_EQ(TAchievement::GetLockedCount(), 1);

  // Four entries for a function of three parameters: without the null pointer the count is right
  // again. A value that holds a null object is passed on as usual. Progress would become 2 + 5 = 7
  // and is cut to 3.
  auto five = std::vector<TRuntimeValuePtr>{nullptr, TRuntimeValue::CreateObject(nullptr), TRuntimeValue::CreateObject(nullptr),
                                            TRuntimeValue::CreateInteger(5)};
  p->SendAchievementStat("OnZombieKilled", five);  // a null argument is not passed
  EXPECT_EQ(kills->Completed, 1);
  EXPECT_FLOAT_EQ(kills->Progress, 3) << "capped at the total";
  EXPECT_EQ(_unlocked, std::vector<std::string>{"Undertaker"});
  EXPECT_EQ(_cloudSaves, 1);
  EXPECT_EQ(TAchievement::GetUnlockedCount(), 1);
  EXPECT_EQ(TAchievement::GetLockedCount() + TAchievement::GetUnlockedCount(), 1);

  // A completed achievement hears nothing more.
  kills->Thread()->SetVariableFloat("Progress", 0);
  p->SendAchievementStat("OnZombieKilled", one);
  EXPECT_FLOAT_EQ(kills->Thread()->GetVariableFloat("Progress"), 0);
}

TEST_F(ProfileTest, EventsAScriptCannotTakeAreRemembered) {
  auto kills = AddAchievement("ach\\kills.mc", KILLS);
  auto menu = AddAchievement("ach\\menu.mc", "var Name = \"Regular\"; var ProgressMax = 2; var Progress = 0; var Completed = 0;\n"
                                             "var seen = 0;\nfunction OnZombieKilled() { seen = seen + 1; }\n"
                                             "function OnMainMenu() { Progress = Progress + 1; }");
  ASSERT_TRUE(kills && menu);
  auto p = NewObject<TProfile>();
  // The two scripts define the same event differently: kills wants three arguments and menu none.
  // The failure in one must not keep the event from the other.
  p->SendAchievementStat("OnZombieKilled", {});  // wrong count for kills: remembered there
  p->SendAchievementStat("OnZombieKilled", {});
  EXPECT_EQ(menu->Thread()->GetVariableInteger("seen"), 2) << "other achievements still hear it";
  kills->Thread()->SetVariableInteger("Completed", 0);
  // The right number of arguments this time, and 3 would complete the achievement in one go.
  // Completed stays 0 because the failed call has switched this event off for kills.
  auto three = std::vector<TRuntimeValuePtr>{TRuntimeValue::CreateInteger(0), TRuntimeValue::CreateInteger(0),
                                             TRuntimeValue::CreateInteger(3)};
  p->SendAchievementStat("OnZombieKilled", three);
  EXPECT_EQ(kills->Completed, 0) << "never asked again for that event";
  // One of two steps is done, so there is progress and no unlock. It also shows that a different
  // event still reaches menu.
  p->SendAchievementStat("OnMainMenu", {});
  EXPECT_FLOAT_EQ(menu->Progress, 1);
  EXPECT_TRUE(_unlocked.empty());
}

TEST_F(ProfileTest, BrokenScriptsLeaveNoAchievement) {
  // Does not compile, while the next script is not there at all. Both must give null and leave
  // nothing half-made in the list.
  EXPECT_FALSE(AddAchievement("ach\\broken.mc", "function OnZombieKilled( {"));
  EXPECT_FALSE(LoadAchievementScript("ach\\missing.mc"));
  EXPECT_TRUE(AchievementList().empty());
}

TEST_F(ProfileTest, AchievementStateThroughTheFile) {
  auto kills = AddAchievement("ach\\kills.mc", KILLS);
  auto gone = AddAchievement("ach\\gone.mc", "var Name = \"Gone\"; var ProgressMax = 10; var Progress = 0; var Completed = 0;");
  ASSERT_TRUE(kills && gone);
  // Set on the objects directly and not through events, so the file must take the progress from
  // them and not from a call to the script.
  kills->Progress = 2;
  gone->Progress = 7;
  gone->Completed = 1;
  auto p = Filled();
  p->Save(Path("main.rfp"));

  // The next game no longer has "gone.mc": its record is kept for it.
  ResetAchievements();
  ResetProfiles();
  // Loaded before the profile, so that there is something to receive the record. The capitals show
  // that a record finds its script whatever the case of the location.
  auto again = AddAchievement("ach\\KILLS.mc", KILLS);
  auto loaded = NewObject<TProfile>();
  loaded->Load(Path("main.rfp"));
  EXPECT_FLOAT_EQ(again->Progress, 2);
  EXPECT_FLOAT_EQ(again->Thread()->GetVariableFloat("Progress"), 2) << "handed to the script";
  EXPECT_EQ(loaded->XP, 5000);
  ASSERT_EQ(loaded->OrphanAchievements.size(), 1u);
  // Saving again must write the kept record too, or it would be lost in the first session without
  // the script.
  loaded->Save(Path("main.rfp"));

  ResetAchievements();
  AddAchievement("ach\\kills.mc", KILLS);
  auto back = AddAchievement("ach\\gone.mc", "var Name = \"Gone\"; var ProgressMax = 10; var Progress = 0; var Completed = 0;");
  // The profile object is dropped at once; the progress lives in the global achievement objects,
  // which are checked below.
  NewObject<TProfile>()->Load(Path("main.rfp"));
  EXPECT_FLOAT_EQ(back->Progress, 7);
  EXPECT_EQ(back->Completed, 1);
}

TEST_F(ProfileTest, OnInitializeAfterLoadingCompletesWithoutNotice) {
  auto first = AddAchievement("ach\\init.mc", "var Name = \"Hello\"; var ProgressMax = 1; var Progress = 0; var Completed = 0;\n"
                                              "function OnInitialize() { Progress = 1; Completed = 1; }");
  ASSERT_TRUE(first);
  _host.unlockNotices = false;  // no game state is current at start
  auto p = Filled();
  // The achievement is still open at this point, so the file records it as not completed.
  p->Save(Path("main.rfp"));
  auto loaded = NewObject<TProfile>();
  // Set before Load because OnInitialize runs inside it, once the saved state is in place, and the
  // save that follows needs the path.
  loaded->AutoSaveLocation = Path("main.rfp");
  loaded->Load(Path("main.rfp"));
  EXPECT_EQ(first->Completed, 1);
  EXPECT_EQ(_cloudSaves, 1) << "recorded and saved";
}

// ---- Tutorials ----

const char* const MOVING = R"(
var Name = "Moving"; var Description = "Walk with [key:up]."; var Completed = 0; var Icon = null; var Interval = 5000;
var spawns = 0;
function OnPlayerSpawn(client, reviver) { spawns = spawns + 1; Completed = 1; }
)";

// A new profile sees a tutorial once: the event that completes it puts it on
// screen and saves the profile; after a restart (new scripts, the profile
// read again) the same event neither reaches the script nor shows it.
TEST_F(ProfileTest, TutorialShowsOnceAndNeverAgainAfterARestart) {
  // Showing a tutorial goes through the engine, which holds the one on screen and the stack of
  // those waiting.
  GameEngine = std::make_shared<TGameEngine>();
  _scripts.Files["tut\\moving.mc"] = MOVING;
  // Has no OnPlayerSpawn, so the event must pass it by and leave it open in the file.
  _scripts.Files["tut\\other.mc"] = "var Name = \"Other\"; var Completed = 0; var Interval = 1;";
  auto moving = LoadTutorialScript("tut\\moving.mc");
  ASSERT_TRUE(moving && LoadTutorialScript("tut\\other.mc"));
  auto p = NewObject<TProfile>();
  p->AutoSaveLocation = Path("main.rfp");
  const std::vector<TRuntimeValuePtr> spawn{TRuntimeValue::CreateObject(nullptr), TRuntimeValue::CreateObject(nullptr)};
  p->SendAchievementStat("OnPlayerSpawn", spawn);
  EXPECT_EQ(moving->Completed, 1);
  EXPECT_EQ(GameEngine->_tutorialShown, moving);
  EXPECT_EQ(_cloudSaves, 1) << "the profile remembers it at once";
  // The same event again: it must neither run the script a second time nor put the tutorial on the
  // waiting stack.
  p->SendAchievementStat("OnPlayerSpawn", spawn);
  EXPECT_EQ(moving->Thread()->GetVariableInteger("spawns"), 1) << "a completed tutorial hears nothing";
  EXPECT_TRUE(GameEngine->_tutorialStack.empty());

  // The restart.
  GameEngine = std::make_shared<TGameEngine>();
  ResetTutorials();
  ResetProfiles();
  auto again = LoadTutorialScript("tut\\MOVING.mc");
  auto other = LoadTutorialScript("tut\\other.mc");
  auto loaded = NewObject<TProfile>();
  loaded->AutoSaveLocation = Path("main.rfp");
  loaded->Load(Path("main.rfp"));
  EXPECT_EQ(again->Completed, 1);
  EXPECT_EQ(again->Thread()->GetVariableInteger("Completed"), 1) << "handed to the script";
  EXPECT_EQ(other->Completed, 0);
  loaded->SendAchievementStat("OnPlayerSpawn", spawn);
  // The new script counts from 0, and the completed state from the file keeps the event away from
  // it.
  EXPECT_EQ(again->Thread()->GetVariableInteger("spawns"), 0);
  EXPECT_EQ(GameEngine->_tutorialShown, nullptr);
}

// A tutorial the game no longer has keeps its record in the file.
TEST_F(ProfileTest, RecordsOfTutorialsTheGameLostAreKept) {
  _scripts.Files["tut\\moving.mc"] = MOVING;
  auto gone = LoadTutorialScript("tut\\moving.mc");
  ASSERT_TRUE(gone);
  gone->Completed = 1;
  Filled()->Save(Path("main.rfp"));
  // Drops the script before loading, so the record in the file finds no owner and goes to
  // OrphanTutorials.
  ResetTutorials();
  auto p = NewObject<TProfile>();
  p->Load(Path("main.rfp"));
  ASSERT_EQ(p->OrphanTutorials.size(), 1u);
  p->Save(Path("main.rfp"));
  // The script is back only after the save, so its completed state must have passed through the
  // orphan record.
  auto back = LoadTutorialScript("tut\\moving.mc");
  NewObject<TProfile>()->Load(Path("main.rfp"));
  EXPECT_EQ(back->Completed, 1);
}

}  // namespace
