// The player profile: one player's progress record and its file.
//
// The engine holds the local player's profile (LocalProfile); every network
// client holds one more, filled from the network profile block (SaveState /
// LoadState). The local profile lives in a file under the user's profile
// folder; every save (AutoSave) writes that file and the cloud copy
// "profile.save" on the master server, and a log-in takes the cloud copy
// (LoadFromCloud), which then replaces the file. A server never reads or
// writes a profile.
//
//   auto profile = NewObject<TProfile>();    // fills the rank cache once
//   profile->Load(path);                     // or Save(path) for a new one
//   profile->AddXP(250);                     // 1 on a rank-up
//
// What the profile needs of the game above it (item definitions, weapons,
// the in-game state's notices) goes through the TProfileHost interface,
// ProfileHost(); so do, as test seams, the master-server client's cloud
// files, the settings record and key bindings, the role and error boxes.
//
// The file is outside input: it is read whole and checked before any value
// is taken, a damaged file is set aside as path + ".damaged" (a good backup
// is restored in its place when there is one), and the file is replaced
// only once the new bytes are completely written.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/State.h"
#include "net/Ranks.h"
#include "platform/Stream.h"
#include "script/RuntimeValue.h"

class TAchievement;
class TItem;
class TGameINIFile;

// One named statistic; names compare without regard to case.
class TStatistic : public TObject {
  RF_CLASS(TStatistic, TObject)
 public:
  std::string Name;
  float Value = 0;
};
using StatisticRef = std::shared_ptr<TStatistic>;
std::vector<StatisticRef>& StatisticList();

// An item worn in one loadout slot: the item definition (an INI record of
// the actors with "Settings:Unique_ID", "Status:*" and a "Bought" field) or
// null, and four tints.
class TEquippedItem : public TObject {
  RF_CLASS(TEquippedItem, TObject)
 public:
  ObjectRef Item;
  int32_t Tint_Red = 0, Tint_Green = 0, Tint_Blue = 0;
  int32_t Tint_Red_2 = 0, Tint_Green_2 = 0, Tint_Blue_2 = 0;
  int32_t Tint_Red_3 = 0, Tint_Green_3 = 0, Tint_Blue_3 = 0;
  int32_t Tint_Red_4 = 0, Tint_Green_4 = 0, Tint_Blue_4 = 0;

  // The 14-byte record: uint16 item id (65535 for none), twelve tint bytes.
  int Save(TStream& stream) const;
  // Reads the record; an id no definition has leaves the slot empty.
  int Load(TStream& stream);
  std::array<int32_t*, 12> Tints();
  // game/Item.cpp: tint 1 to 4 for index 0 to 3 by the rules of
  // TItem::GetTintForIndex; the item's tints copied, truncated.
  void GetTintForIndex(int index, int& r, int& g, int& b) const;
  void Tint(const TItem& item);
};
using EquippedItemRef = std::shared_ptr<TEquippedItem>;

// The value of an INI record's key ("Section:Key", matched without regard
// to case) as text, "" when the record has no such key.
std::string RecordText(const TObject& record, std::string_view key);
// An item definition's "Settings:Unique_ID", 65535 for none.
int ItemUniqueID(const ObjectRef& item);
// The definition in the host's item list with that id, or null.
ObjectRef ItemByID(int id);

// What the profile needs of the game above the network layer: item and
// weapon definitions and the in-game state's notices. The game implements it
// once (game/GameProfileHost.h) and the program installs it at start-up.
// The other functions have the profile's own answers as their bodies; they
// are test seams (tests keep the profile off the engine, the master server
// and message boxes).
class TProfileHost {
 public:
  virtual ~TProfileHost() = default;
  // The in-game state's notices of an achievement whose progress moved (its
  // ShowStatus set) or that was completed, from SendAchievementStat; only
  // while the in-game state is the current state.
  virtual void AchievementUnlocked(TAchievement& achievement) = 0;
  virtual void AchievementStatus(TAchievement& achievement) = 0;
  // The item definitions (INI records with "Settings:Unique_ID", "Status:*"
  // and a "Bought" field); the profile stores equipped and owned items by
  // their ids.
  virtual std::vector<ObjectRef> ItemList() = 0;
  // The weapon and weapon modifier definitions by name (the starting weapon
  // of an equipped item); null when there is none by that name.
  virtual ObjectRef WeaponByName(const std::string& name) = 0;
  virtual ObjectRef WeaponModifierByName(const std::string& name) = 0;

  // The logged-in account's cloud files on the master server
  // (TGameInfo::SetProfileCloudFileLater / GetProfileCloudFile). Save: 1
  // when sent (it does not wait; a refusal is logged when it comes), 0
  // without a connection. Load: the bytes and their version, or null
  // when there is no file (answered set) or no connection or no answer
  // (answered cleared).
  virtual int SaveCloudFile(const std::string& name, const TBank& data, int version);
  virtual BankRef LoadCloudFile(const std::string& name, int& version, bool& answered);
  // The settings record ("Game:RunCount", "Keys:Key"): the engine's, null
  // without an engine (then those values stay untouched).
  virtual TGameINIFile* Settings();
  // The engine's SaveKeys / LoadKeys while the settings are the engine's;
  // else nothing.
  virtual void SaveKeys();
  virtual void LoadKeys();
  // The server role: "Game:IsServer" of the settings, else the network
  // service's IsServer.
  virtual bool IsServer();
  // An error message box: the platform's Notify as serious.
  virtual void ShowError(const std::string& text);
};
// The absent game: no items, no weapons, no notices, and no cloud copy (a
// profile of this layer alone has no master server). Used until the program
// installs the game's host, by tests of this layer alone, and as a base for
// test fakes.
class TNoProfileHost : public TProfileHost {
 public:
  void AchievementUnlocked(TAchievement&) override {}
  void AchievementStatus(TAchievement&) override {}
  std::vector<ObjectRef> ItemList() override { return {}; }
  ObjectRef WeaponByName(const std::string&) override { return nullptr; }
  ObjectRef WeaponModifierByName(const std::string&) override { return nullptr; }
  int SaveCloudFile(const std::string&, const TBank&, int) override { return 0; }
  BankRef LoadCloudFile(const std::string&, int&, bool& answered) override {
    answered = false;
    return nullptr;
  }
};
TProfileHost& ProfileHost();  // the installed host, else the absent one
// Composition root and tests; not owned; nullptr puts the absent host back.
void SetProfileHost(TProfileHost* host);
bool ProfileHostInstalled();
void ResetProfileHost();  // = SetProfileHost(nullptr)

// The three loadout-slot flags (head, weapon, accessory): an equipped item
// counts for perks and starting equipment only while its slot's flag is
// nonzero. The game state's scripts switch them and a new map enables all
// three.
extern int32_t ProfileSlotEnabled[3];

class TProfile : public TState {
  RF_CLASS(TProfile, TState)
 public:
  static constexpr int PROFILE_FORMAT_VERISON = 3;
  static constexpr int MAX_RANK = 99;
  static constexpr int START_RANK_XP = 1000;
  static constexpr float RANK_SLOPE = 1.1f;
  static constexpr float RANK_SLOPE_FALLOFF = 0.0005f;
  static constexpr float RANK_SLOPE_MIN = 0;
  static constexpr int MAX_STATS = 100;
  static constexpr float STAT_HEALTH_INCREMENT = 0.01f, STAT_DAMAGE_INCREMENT = 0.01f,
                         STAT_AMMOCAPACITY_INCREMENT = 0.01f, STAT_SPEED_INCREMENT = 0.05f,
                         STAT_RATEOFFIRE_INCREMENT = -0.005f, STAT_RELOADSPEED_INCREMENT = -0.005f,
                         STAT_XP_INCREMENT = 0, STAT_PRICE_INCREMENT = 0;
  static constexpr float STAT_HEALTH_MAX = 2.0f, STAT_SPEED_MAX = 1.75f, STAT_DAMAGE_MAX = 3.0f,
                         STAT_AMMOCAPACITY_MAX = 3.0f, STAT_RATEOFFIRE_MIN = 0.5f, STAT_RELOADSPEED_MIN = 0.5f,
                         STAT_XP_MIN = 0.25f, STAT_PRICE_MIN = 0.25f;
  static constexpr int LOADOUT_SLOTS = 3;
  // XPForNextRank past the last rank.
  static constexpr int32_t XP_BEYOND_MAX_RANK = 1410065407;

  TProfile();
  void Constructed() override;

  std::string AutoSaveLocation;         // the local profile's file; non-empty enables AutoSave
  std::vector<EquippedItemRef> Items;   // one per loadout slot, always LOADOUT_SLOTS
  int32_t XP = 0;
  int32_t Rank = 0;                     // cached; recomputed by AddXP and Load (0 below START_RANK_XP)
  int32_t SpentCredits = 0;             // stat points spent
  int32_t StatHealth = 0, StatSpeed = 0, StatDamage = 0, StatAmmoCapacity = 0;
  int32_t StatRateOfFire = 0, StatReloadSpeed = 0, StatXP = 0, StatPrice = 0;
  int32_t PickedUpCoins = 0;
  int32_t SpentCoins = 0;
  int32_t RunCount = 0;                 // "Game:RunCount", exchanged on Save and Load
  std::string FingerprintID;
  std::string Username;

  // Statistics bank for the master server: records of int32 name length,
  // name, float32 value.
  virtual BankRef SaveStats();
  static void SaveStat(TStream& stream, std::string_view name, float value);

  virtual int AddCoins(int amount);
  // Spent coins never pass the collected ones.
  virtual int SpendCoins(int amount);
  virtual int Coins();
  // One more stat point spent, never more than the rank grants.
  virtual int SpendStat(int points);
  virtual int StatPoints();
  virtual int UsedStatPoints() { return SpentCredits; }

  // Passes a script event to every unfinished achievement and tutorial;
  // completions are logged, reported to the game state and autosaved.
  virtual int SendAchievementStat(const std::string& event, std::span<const TRuntimeValuePtr> args);

  // Adds experience times the rank's XP factor; 1 when the rank went up.
  virtual int AddXP(int amount);
  virtual int XPForNextRank();
  virtual int CurrentRank();
  // Experience needed for rank (1..100); 0 outside.
  static int XPForRank(int rank);

  virtual ObjectRef GetStartingWeapon();
  virtual ObjectRef GetStartingWeaponModifier();
  virtual float GetStartingArmour();
  // The effective perks: the rank's cumulative row, the counted items and
  // the stat points, clamped. A new object each call.
  virtual RankStatisticRef GetRankStats();
  virtual RankStatisticRef GetRankStatistics(int rank, int exact, int cached) {
    return LookupRankStatistics(rank, exact, cached);
  }

  // AutoSave writes the profile file and the cloud copy "profile.save"
  // (client with a profile file only). LoadFromCloud, after a log-in, reads
  // the account's cloud copy and rewrites the file from it: 1 when it was
  // taken. An account without a copy starts from a fresh profile (0). When
  // the copy cannot be had (no answer, damaged) the profile is fresh too and
  // nothing is saved, neither the file nor the cloud copy, until a later
  // LoadFromCloud takes one: the account's stored progress is never
  // overwritten by a profile that is not its own (0).
  virtual int AutoSave();
  // Hands the bytes AutoSave would write to its file to the crash handler
  // (core/Crash.h CRASH_SAVE_PROFILE), or withdraws them where AutoSave
  // would write nothing. Save to AutoSaveLocation hands over what it wrote.
  // Returns 1 when bytes were handed over.
  int PrepareCrashSave();
  virtual int LoadFromCloud();
  // A new player's profile in place: no experience, coins, stat points,
  // items, statistics, achievements or tutorials (key bindings stay).
  void ResetToFresh();
  // Set while the logged-in account's cloud copy could not be read.
  bool CloudCopyUnknown = false;

  // Server: the player's progress as the account's own copy on the master
  // server has it (the profile file's bytes; null or unreadable: a fresh
  // player). The rank comes from its experience, the stat points stay
  // within what that rank grants, the loadout holds owned items only. From
  // then on the record is bound to it: a network block (LoadState) changes
  // the loadout alone, to owned items, and rank changes are not taken.
  // 1 when the copy was read.
  int TakeAccountCopy(const BankRef& bytes);
  bool AccountBound = false;
  std::vector<int> OwnedItems;  // ids the copy has bought
  bool Owns(const ObjectRef& item) const;

  // The profile file. A path target is written through a temporary file
  // and renamed into place; a server writes nothing. Returns 0.
  virtual int Save(const std::string& path);
  virtual int Save(TStream& stream);
  // Reads the profile file. A path whose file is damaged is set aside and
  // replaced (from its backup when that reads, else with this profile);
  // a damaged stream leaves every value as it was. Returns 0.
  virtual int Load(const std::string& path);
  virtual int Load(TStream& stream);
  // The bytes Save writes; what Load takes (1 when they were read and applied).
  std::vector<uint8_t> SaveBytes();
  int LoadBytes(std::span<const uint8_t> bytes, std::string* error = nullptr);

  // Network profile block: rank, the slots, the eight stat bytes.
  virtual int SaveState(TStream& stream);
  virtual int LoadState(TStream& stream);

  virtual int SetStat(const std::string& name, float value);
  virtual int IncStat(const std::string& name, float delta);
  virtual float GetStat(const std::string& name);

  // 1 when every equipped item's "Settings:Usergroup" is empty or one of
  // groups; other items are taken off (and the profile autosaved).
  virtual int ValidateForUsergroup(const std::vector<std::string>& groups);

  // Records of achievements and tutorials the file named but this game
  // does not have (a script gone from the pak): kept and written back so
  // that their progress is not lost by the next save.
  struct TOrphanRecord {
    std::string TypeName;
    float Progress = 0;
    int Completed = 0;
  };
  std::vector<TOrphanRecord> OrphanAchievements, OrphanTutorials;

 private:
  bool IsServerRole() const;
  bool SlotCounts(size_t slot) const;
};
using ProfileRef = std::shared_ptr<TProfile>;

// The local player's profile (GameEngine.Profile); null until loading made it.
ProfileRef& LocalProfile();
// TContentService::AutoSaveProfile: AutoSave of the local profile when there is one.
void AutoSaveLocalProfile();
// TContentService::PrepareProfileCrashSave: PrepareCrashSave of the local
// profile; without one, nothing is written at a crash.
void PrepareLocalProfileCrashSave();
// The game-data loading step: on a client, Save(path) when no file is
// there, else Load(path); a server makes a fresh profile and touches no
// file. Either way AutoSaveLocation = path.
void LoadLocalProfile(const std::string& path, bool client);
// The game state's statistics and script events:
// the local profile's SendAchievementStat and IncStat; nothing without one.
void SendLocalAchievementStat(std::string_view event, std::span<const TRuntimeValue> args);
inline void SendLocalAchievementStat(std::string_view event, std::initializer_list<TRuntimeValue> args) {
  SendLocalAchievementStat(event, std::span<const TRuntimeValue>(args.begin(), args.size()));
}
void IncLocalStat(const std::string& name, float amount);
// Empties the statistics and the local profile (tests).
void ResetProfiles();
