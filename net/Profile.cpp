/*
 * Keeps a player's progress, coins, stat points and loadout, works out their effect in play, and
 * stores them in one binary format. SaveBytes writes that format and ParseProfileFile reads it
 * completely before LoadBytes or TakeAccountCopy applies anything, so writer and parser must
 * change together. The local file, the cloud copy and the crash save carry these bytes, while
 * SaveState and LoadState exchange a shorter block. Settings, items, cloud and messages are
 * reached through the installed TProfileHost. CloudCopyUnknown holds back automatic saves, and
 * AccountBound limits what LoadState accepts.
 */
#include "net/Profile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "core/Crash.h"
#include "core/Engine.h"
#include "core/GameINIFile.h"
#include "core/Log.h"
#include "core/Services.h"
#include "net/Achievement.h"
#include "core/Tutorial.h"
#include "net/GameInfo.h"
#include "platform/Path.h"
#include "platform/System.h"
#include "platform/Text.h"

RF_REGISTER(TStatistic) {
  t.Field("Name", &TStatistic::Name);
  t.Field("Value", &TStatistic::Value);
}

RF_REGISTER(TEquippedItem) {
  t.Field("Item", &TEquippedItem::Item);
  t.Field("Tint_Red", &TEquippedItem::Tint_Red);
  t.Field("Tint_Green", &TEquippedItem::Tint_Green);
  t.Field("Tint_Blue", &TEquippedItem::Tint_Blue);
  t.Field("Tint_Red_2", &TEquippedItem::Tint_Red_2);
  t.Field("Tint_Green_2", &TEquippedItem::Tint_Green_2);
  t.Field("Tint_Blue_2", &TEquippedItem::Tint_Blue_2);
  t.Field("Tint_Red_3", &TEquippedItem::Tint_Red_3);
  t.Field("Tint_Green_3", &TEquippedItem::Tint_Green_3);
  t.Field("Tint_Blue_3", &TEquippedItem::Tint_Blue_3);
  t.Field("Tint_Red_4", &TEquippedItem::Tint_Red_4);
  t.Field("Tint_Green_4", &TEquippedItem::Tint_Green_4);
  t.Field("Tint_Blue_4", &TEquippedItem::Tint_Blue_4);
}

// The reflected fields are the profile file's section of named values, in
// this order; Items has no value bytes there (its slots follow apart).
RF_REGISTER(TProfile) {
  t.Field("AutoSaveLocation", &TProfile::AutoSaveLocation);
  // SaveBytes writes this "type" text as the field's type name with no value after it. The parser
  // knows no such value type, reads no bytes for it and goes on with the next field, so the text
  // must not become one of the names it does know, such as "Int".
  t.Field("Items", &TProfile::Items).Meta("type", "TEquippedItem[]");
  t.Field("XP", &TProfile::XP);
  t.Field("Rank", &TProfile::Rank);
  t.Field("SpentCredits", &TProfile::SpentCredits);
  t.Field("StatHealth", &TProfile::StatHealth);
  t.Field("StatSpeed", &TProfile::StatSpeed);
  t.Field("StatDamage", &TProfile::StatDamage);
  t.Field("StatAmmoCapacity", &TProfile::StatAmmoCapacity);
  t.Field("StatRateOfFire", &TProfile::StatRateOfFire);
  t.Field("StatReloadSpeed", &TProfile::StatReloadSpeed);
  t.Field("StatXP", &TProfile::StatXP);
  t.Field("StatPrice", &TProfile::StatPrice);
  t.Field("PickedUpCoins", &TProfile::PickedUpCoins);
  t.Field("SpentCoins", &TProfile::SpentCoins);
  t.Field("RunCount", &TProfile::RunCount);
  t.Field("FingerprintID", &TProfile::FingerprintID);
  t.Field("Username", &TProfile::Username);
  t.Method("AddCoins", &TProfile::AddCoins);
  t.Method("SpendCoins", &TProfile::SpendCoins);
  t.Method("Coins", &TProfile::Coins);
  t.Method("SpendStat", &TProfile::SpendStat);
  t.Method("StatPoints", &TProfile::StatPoints);
  t.Method("UsedStatPoints", &TProfile::UsedStatPoints);
  t.Method("AddXP", &TProfile::AddXP);
  t.Method("XPForNextRank", &TProfile::XPForNextRank);
  t.Method("CurrentRank", &TProfile::CurrentRank);
  t.Method("GetStartingWeapon", &TProfile::GetStartingWeapon);
  t.Method("GetStartingWeaponModifier", &TProfile::GetStartingWeaponModifier);
  t.Method("GetStartingArmour", &TProfile::GetStartingArmour);
  t.Method("GetRankStats", &TProfile::GetRankStats);
  t.Method("GetRankStatistics", &TProfile::GetRankStatistics);
  t.Method("AutoSave", &TProfile::AutoSave);
  t.Method("LoadFromCloud", &TProfile::LoadFromCloud);
  t.Method("SetStat", &TProfile::SetStat);
  t.Method("IncStat", &TProfile::IncStat);
  t.Method("GetStat", &TProfile::GetStat);
}

std::vector<StatisticRef>& StatisticList() {
  // One list for the whole process, not one per profile: SetStat and GetStat of any TProfile work
  // on it, and ResetToFresh and ResetProfiles have to clear it separately.
  static std::vector<StatisticRef> list;
  return list;
}

int32_t ProfileSlotEnabled[3] = {1, 1, 1};

namespace {
// Borrowed, not owned: the host must stay alive until another one is set or ResetProfileHost is
// called.
TProfileHost* installedHost = nullptr;
}  // namespace

int TProfileHost::SaveCloudFile(const std::string& name, const TBank& data, int version) {
  // Saves come during play: the frame must not wait for the master server.
  return TGameInfo::SetProfileCloudFileLater(name, std::make_shared<TBank>(data), version, [name](int stored) {
           if (!stored) Log("The master server did not store the cloud file '" + EscapeLogText(name) + "'.", 2);
         })
             ? 1
             : 0;
}

BankRef TProfileHost::LoadCloudFile(const std::string& name, int& version, bool& answered) {
  BankRef data;
  const int got = TGameInfo::GetProfileCloudFile(name, data, version);
  // A negative result means no answer, 0 an answer without a file, and a positive one data.
  // LoadFromCloud needs the difference: an account without a file may be saved over, one that gave
  // no answer may not.
  answered = got >= 0;
  return got > 0 ? data : nullptr;
}

TGameINIFile* TProfileHost::Settings() { return GameEngine ? &GameEngine->Config() : nullptr; }

void TProfileHost::SaveKeys() {
  // The engine's keys belong to the engine's own configuration, so nothing happens when Settings
  // returns a different one.
  if (GameEngine && Settings() == &GameEngine->Config()) GameEngine->SaveKeys();
}

void TProfileHost::LoadKeys() {
  if (GameEngine && Settings() == &GameEngine->Config()) GameEngine->LoadKeys();
}

bool TProfileHost::IsServer() {
  // Either sign is enough: the setting marks a server even before there is a network service to
  // ask.
  if (TGameINIFile* cfg = Settings(); cfg && cfg->Game_IsServer == 1) return true;
  return Services().Network && Services().Network->IsServer() != 0;
}

void TProfileHost::ShowError(const std::string& text) { Notify(text, true); }

TProfileHost& ProfileHost() {
  static TNoProfileHost absent;
  // Without an installed host a shared TNoProfileHost answers, so callers can use the reference
  // without a null test.
  return installedHost ? *installedHost : absent;
}
void SetProfileHost(TProfileHost* host) { installedHost = host; }
bool ProfileHostInstalled() { return installedHost != nullptr; }
void ResetProfileHost() { SetProfileHost(nullptr); }

ProfileRef& LocalProfile() {
  static ProfileRef profile;
  return profile;
}

namespace {

TGameINIFile* HostSettings() { return ProfileHost().Settings(); }

void HostShowError(const std::string& text) {
  Log(text, 1);
  ProfileHost().ShowError(text);
}

std::vector<ObjectRef> HostItems() { return ProfileHost().ItemList(); }

// A field of a registered object by name, as an integer; 0 when absent.
int64_t FieldLong(const TObject& o, std::string_view name) {
  // Relies on the order of the FieldType values: everything up to Double is read as a number,
  // anything after it counts as absent.
  const TField* f = o.GetType().FindField(name);
  return f && f->Type() <= FieldType::Double ? f->GetLong(o) : 0;
}
void SetFieldLong(TObject& o, std::string_view name, int64_t value) {
  if (const TField* f = o.GetType().FindField(name); f && f->Type() <= FieldType::Double) f->Set(o, value);
}

// A status factor of an item; a key the item lacks counts as neutral.
float ItemFactor(const ObjectRef& item, std::string_view key) {
  const std::string text = Trim(RecordText(*item, key));
  return text.empty() ? 1.0f : TextToFloat(text);
}

int32_t ClampToInt(double v) {
  // NaN is the one value that differs from itself and becomes 0. The rest is clamped before the
  // cast, because converting a double outside the int range is undefined; 3e9 becomes 2147483647.
  if (!(v == v)) return 0;
  return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

// Reads the bytes of a profile file; every read that would pass the end
// throws, so a truncated file is found before anything is applied.
class TByteReader {
 public:
  explicit TByteReader(std::span<const uint8_t> bytes) : _b(bytes) {}
  size_t Left() const { return _b.size() - _pos; }
  const uint8_t* Take(size_t n) {
    // Compares with what is left instead of adding n to the position, so a huge length cannot wrap
    // around and pass.
    if (n > Left()) throw std::runtime_error("the profile ends early");
    const uint8_t* p = _b.data() + _pos;
    _pos += n;
    return p;
  }
  int U8() { return *Take(1); }
  int U16() { const uint8_t* p = Take(2); return p[0] | (p[1] << 8); }
  int32_t I32() {
    const uint8_t* p = Take(4);
    // The bytes are joined as unsigned, low byte first, because shifting a high top byte into a
    // signed int would overflow.
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
  }
  int64_t I64() {
    // Two separate statements fix the order of the reads: the low half comes first in the file.
    const uint32_t lo = static_cast<uint32_t>(I32());
    const uint32_t hi = static_cast<uint32_t>(I32());
    return static_cast<int64_t>((static_cast<uint64_t>(hi) << 32) | lo);
  }
  float F32() { const int32_t i = I32(); float f; std::memcpy(&f, &i, 4); return f; }
  double F64() { const int64_t i = I64(); double d; std::memcpy(&d, &i, 8); return d; }
  std::string Str(int64_t n) {
    if (n < 0) throw std::runtime_error("a negative length");
    const uint8_t* p = Take(static_cast<size_t>(n));
    return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
  }
  // A count of records that each take at least minBytes.
  int64_t Count(int64_t n, size_t minBytes) {
    // Rejects an impossible count before the loop starts: 1000 records of at least 9 bytes need
    // 9000 bytes left. The product is taken in 64 bits, so a large count cannot wrap.
    if (n < 0 || static_cast<uint64_t>(n) * minBytes > Left()) throw std::runtime_error("a count larger than the file");
    return n;
  }

 private:
  std::span<const uint8_t> _b;
  size_t _pos = 0;
};

struct TSlotRecord {
  // 65535 is the id of an empty slot, the same value ItemUniqueID gives for a null item.
  int Id = 65535;
  std::array<uint8_t, 12> Tints{};
};

// Everything a profile file holds, read before any of it is applied.
struct TProfileFile {
  int Version = 0;
  std::vector<TProfile::TOrphanRecord> Achievements;
  struct TFieldRecord {
    std::string Name;
    // Stays empty when the type name is not a known value type; LoadBytes then skips the field.
    TValue Value;
  };
  std::vector<TFieldRecord> Fields;
  std::vector<TSlotRecord> Slots;
  std::vector<std::pair<int, int>> Bought;
  std::vector<std::pair<std::string, float>> Stats;
  std::vector<std::string> Keys;
  std::vector<std::pair<std::string, int>> Tutorials;
};

TSlotRecord ReadSlot(TByteReader& in) {
  TSlotRecord slot;
  slot.Id = in.U16();
  std::memcpy(slot.Tints.data(), in.Take(12), 12);
  return slot;
}

// Throws std::runtime_error with the reason when the bytes are no profile.
TProfileFile ParseProfileFile(std::span<const uint8_t> bytes) {
  // Nine bytes of signature and the four bytes of the first count are the least that any profile
  // has.
  if (bytes.size() < 13) throw std::runtime_error("the file is too short to be a profile");
  TByteReader in(bytes);
  const std::string magic = ToUpper(in.Str(9));
  TProfileFile file;
  // The older signature has no version byte after it and is treated as version 0, which LoadBytes
  // later uses to rebuild the coin totals.
  if (magic == "RFPROFILE") file.Version = 0;
  else if (magic == "RFPRO_NEW") file.Version = in.U8();
  else throw std::runtime_error("the file is not a profile");

  // The smallest record is 9 bytes: a four-byte name length with no name, a float and the
  // completed byte.
  for (int64_t n = in.Count(in.I32(), 9), i = 0; i < n; ++i) {
    TProfile::TOrphanRecord a;
    a.TypeName = in.Str(in.I32());
    a.Progress = in.F32();
    a.Completed = in.U8();
    file.Achievements.push_back(std::move(a));
  }
  // Two four-byte lengths are the least a field takes, since one of unknown type carries no value.
  for (int64_t n = in.Count(in.I32(), 8), i = 0; i < n; ++i) {
    TProfileFile::TFieldRecord f;
    f.Name = in.Str(in.I32());
    const std::string type = in.Str(in.I32());
    if (EqualsNoCase(type, "Byte")) f.Value = static_cast<int64_t>(in.U8());
    else if (EqualsNoCase(type, "Short")) f.Value = static_cast<int64_t>(in.U16());
    else if (EqualsNoCase(type, "Int")) f.Value = static_cast<int64_t>(in.I32());
    else if (EqualsNoCase(type, "Long")) f.Value = in.I64();
    else if (EqualsNoCase(type, "Float")) f.Value = static_cast<double>(in.F32());
    else if (EqualsNoCase(type, "Double")) f.Value = in.F64();
    else if (EqualsNoCase(type, "String")) f.Value = in.Str(in.U16());
    file.Fields.push_back(std::move(f));
  }
  // The counts from here to the statistics have one or two bytes, so these loops stay short, and
  // Take throws as soon as the data runs out.
  for (int n = in.U8(), i = 0; i < n; ++i) file.Slots.push_back(ReadSlot(in));
  for (int n = in.U16(), i = 0; i < n; ++i) {
    const int id = in.U16();
    file.Bought.emplace_back(id, in.U8());
  }
  for (int n = in.U16(), i = 0; i < n; ++i) {
    std::string name = in.Str(in.U8());
    file.Stats.emplace_back(std::move(name), in.F32());
  }
  // Key bindings exist from version 2 and tutorials from version 3. Older files end earlier, and
  // the lists just stay empty.
  if (file.Version >= 2) {
    for (int n = in.U16(), i = 0; i < n; ++i) file.Keys.push_back(in.Str(in.U16()));
  }
  if (file.Version >= 3) {
    for (int64_t n = in.Count(in.I32(), 5), i = 0; i < n; ++i) {
      std::string type = in.Str(in.I32());
      file.Tutorials.emplace_back(std::move(type), in.U8());
    }
  }
  return file;
}

bool FileHoldsProfile(const std::string& path) {
  try {
    BankRef bank = LoadBank(path);
    // Parsed only for the exceptions it may throw; nothing is applied, so this can run while
    // another profile is in use.
    ParseProfileFile(bank->Bytes());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void WriteText32(TStream& s, std::string_view text) {
  s.WriteInt(static_cast<int32_t>(text.size()));
  s.WriteString(text);
}

}  // namespace

// ---- Items ----

std::string RecordText(const TObject& record, std::string_view key) {
  // Keys such as "Settings:Unique_ID" are compared with each field's "name" metadata, not with the
  // name of the field itself.
  for (const TField* f : record.GetType().Fields())
    if (EqualsNoCase(f->MetaData("name"), key)) return f->GetText(record);
  return "";
}

int ItemUniqueID(const ObjectRef& item) {
  if (!item) return 65535;
  const std::string text = Trim(RecordText(*item, "Settings:Unique_ID"));
  // Ids are stored in two bytes, so only the low 16 bits count: "70000" becomes 4464. An item
  // without an id gets 65535, like no item.
  return text.empty() ? 65535 : (TextToInt(text) & 0xFFFF);
}

ObjectRef ItemByID(int id) {
  for (const ObjectRef& item : HostItems())
    if (item && ItemUniqueID(item) == id) return item;
  return nullptr;
}

std::array<int32_t*, 12> TEquippedItem::Tints() {
  // This order is the order of the tint bytes in files and network blocks. Save, Load, LoadBytes
  // and TakeAccountCopy all go through it, so changing it would swap the colours of stored
  // loadouts.
  return {&Tint_Red, &Tint_Green, &Tint_Blue, &Tint_Red_2, &Tint_Green_2, &Tint_Blue_2,
          &Tint_Red_3, &Tint_Green_3, &Tint_Blue_3, &Tint_Red_4, &Tint_Green_4, &Tint_Blue_4};
}

int TEquippedItem::Save(TStream& stream) const {
  // A slot takes 14 bytes, two for the id and twelve for the tints. ReadSlot parses the same
  // layout.
  stream.WriteShort(ItemUniqueID(Item));
  for (int32_t* tint : const_cast<TEquippedItem*>(this)->Tints()) stream.WriteByte(*tint);
  return 0;
}

int TEquippedItem::Load(TStream& stream) {
  Item = ItemByID(stream.ReadShort());
  for (int32_t* tint : Tints()) *tint = stream.ReadByte();
  return 0;
}

// ---- Profile ----

TProfile::TProfile() {
  for (int i = 0; i < LOADOUT_SLOTS; ++i) Items.push_back(std::make_shared<TEquippedItem>());
}

void TProfile::Constructed() { FillRankStatisticsCache(); }

bool TProfile::IsServerRole() const {
  return ProfileHost().IsServer();
}

bool TProfile::SlotCounts(size_t slot) const {
  // Only the first three slots have a switch and can give bonuses or starting gear. The index is
  // tested before either array is read, so callers may pass any slot of a longer loadout.
  return slot < 3 && ProfileSlotEnabled[slot] != 0 && slot < Items.size() && Items[slot] &&
         Items[slot]->Item;
}

void TProfile::SaveStat(TStream& stream, std::string_view name, float value) {
  WriteText32(stream, name);
  stream.WriteFloat(value);
}

// Each entry is a name with a four-byte length, followed by a float. No count comes first, so a
// reader goes on to the end of the bank. The prefixes keep a statistic, an achievement and a
// profile value of the same name apart. Whole numbers above 16777216 may be rounded by the float.
BankRef TProfile::SaveStats() {
  auto bank = std::make_shared<TBank>();
  TBankStream s(bank);
  for (const StatisticRef& stat : StatisticList()) SaveStat(s, "internal::" + stat->Name, stat->Value);
  for (const AchievementRef& a : AchievementList()) SaveStat(s, "achievement::" + a->Name, static_cast<float>(a->Completed));
  SaveStat(s, "profile::total_picked_up_coins", static_cast<float>(PickedUpCoins));
  SaveStat(s, "profile::total_spent_coins", static_cast<float>(SpentCoins));
  SaveStat(s, "profile::total_spent_stats", static_cast<float>(SpentCredits));
  SaveStat(s, "profile::run_count", static_cast<float>(RunCount));
  SaveStat(s, "profile::rank", static_cast<float>(Rank));
  SaveStat(s, "profile::xp", static_cast<float>(XP));
  const std::pair<const char*, int32_t> stats[] = {
      {"health", StatHealth},         {"speed", StatSpeed},           {"damage", StatDamage},
      {"ammocapacity", StatAmmoCapacity}, {"rateoffire", StatRateOfFire}, {"reloadspeed", StatReloadSpeed},
      {"xp", StatXP},                 {"price", StatPrice}};
  for (const auto& [name, value] : stats) SaveStat(s, std::string("profile::stats::") + name, static_cast<float>(value));
  for (const ObjectRef& item : HostItems())
    if (item)
      SaveStat(s, "profile::items::" + std::to_string(ItemUniqueID(item)), static_cast<float>(FieldLong(*item, "Bought")));
  s.Close();
  return bank;
}

int TProfile::AddCoins(int amount) {
  // Adds in double, so a sum past the int range is clamped instead of overflowing.
  PickedUpCoins = ClampToInt(static_cast<double>(PickedUpCoins) + amount);
  return 0;
}

int TProfile::SpendCoins(int amount) {
  // Spending stops at what was picked up: with 100 picked up and 90 spent, spending 30 more gives
  // 100, not 120, and Coins returns 0.
  SpentCoins = std::min(ClampToInt(static_cast<double>(SpentCoins) + amount), PickedUpCoins);
  return 0;
}

int TProfile::Coins() { return std::max(0, ClampToInt(static_cast<double>(PickedUpCoins) - SpentCoins)); }

int TProfile::SpendStat(int) {
  // Each call spends one credit, up to the credits GetRankStats grants for the current rank.
  SpentCredits = std::min(SpentCredits + 1, GetRankStats()->Credits);
  return 0;
}

int TProfile::StatPoints() { return std::max(0, GetRankStats()->Credits - SpentCredits); }

int TProfile::XPForRank(int rank) {
  // The curve: each step grows by a factor that falls slowly with the rank.
  static const std::array<int32_t, 101> table = [] {
    std::array<int32_t, 101> t{};
    t[1] = START_RANK_XP;
    int64_t total = START_RANK_XP, step = START_RANK_XP;
    for (int i = 1; i <= MAX_RANK; ++i) {
      const int64_t previous = total;
      const double factor = std::max(static_cast<double>(RANK_SLOPE_MIN),
                                     static_cast<double>(RANK_SLOPE) - static_cast<double>(RANK_SLOPE_FALLOFF) * i);
      total = static_cast<int64_t>(static_cast<double>(total) + static_cast<double>(step) * factor);
      t[static_cast<size_t>(i + 1)] = static_cast<int32_t>(total);
      // The next step is the difference of the truncated totals, so the rounding carries on from
      // rank to rank. Computing the steps without it would move the thresholds and with them the
      // ranks of existing profiles.
      step = total - previous;
    }
    return t;
  }();
  return rank >= 1 && rank <= 100 ? table[static_cast<size_t>(rank)] : 0;
}

int TProfile::CurrentRank() {
  // The first threshold above XP belongs to the next rank, so the current one is i - 1. A player
  // below the first threshold has rank 0.
  for (int i = 1; i <= MAX_RANK; ++i)
    if (XPForRank(i) > XP) return i - 1;
  return MAX_RANK;
}

int TProfile::XPForNextRank() {
  for (int i = 1; i <= MAX_RANK; ++i)
    if (XPForRank(i) > XP) return XPForRank(i);
  // No threshold is left to reach, so a fixed value stands for the next one.
  return XP_BEYOND_MAX_RANK;
}

int TProfile::AddXP(int amount) {
  const int old = CurrentRank();
  // The modifier comes from the table row of the rank held before the gain; item and stat point
  // bonuses from GetRankStats play no part here. With XP 100, amount 10 and a modifier of 1.5 the
  // result is 115.
  const RankStatisticRef row = LookupRankStatistics(old, 0, 1);
  XP = ClampToInt(std::trunc(static_cast<double>(XP) + amount * static_cast<double>(row->XPModifier)));
  Rank = CurrentRank();
  // The result is 1 only when the rank rose, and only then is the profile saved; smaller gains
  // wait for another save.
  if (Rank > old) {
    Log("Ranked up to level " + std::to_string(Rank), 3);
    AutoSave();
    return 1;
  }
  return 0;
}

RankStatisticRef TProfile::GetRankStats() {
  // Works on a fresh object, so the multiplications below never touch the shared table row and the
  // caller may keep the result.
  auto s = TRankStatistic::Neutral(Rank);
  LookupRankStatistics(Rank, 0, 1)->AddToStatistic(*s);
  for (size_t slot = 0; slot < Items.size(); ++slot) {
    if (!SlotCounts(slot)) continue;
    const ObjectRef& item = Items[slot]->Item;
    s->AmmoCapacityModifier *= ItemFactor(item, "Status:Ammo_Capacity");
    s->HealthModifier *= ItemFactor(item, "Status:Health");
    s->SpeedModifier *= ItemFactor(item, "Status:Speed");
    s->RateOfFireModifier *= ItemFactor(item, "Status:Rate_Of_Fire");
    s->DamageModifier *= ItemFactor(item, "Status:Damage");
    s->PriceModifier *= ItemFactor(item, "Status:Price");
    s->ReloadSpeedModifier *= ItemFactor(item, "Status:Reload_Speed");
    s->XPModifier *= ItemFactor(item, "Status:XP");
  }
  // Points raise the factor linearly and multiply what the items gave: an item factor of 1.2 with
  // 5 points at an increment of 0.02 makes 1.2 * 1.1 = 1.32.
  s->AmmoCapacityModifier *= 1 + StatAmmoCapacity * STAT_AMMOCAPACITY_INCREMENT;
  s->HealthModifier *= 1 + StatHealth * STAT_HEALTH_INCREMENT;
  s->DamageModifier *= 1 + StatDamage * STAT_DAMAGE_INCREMENT;
  s->SpeedModifier *= 1 + StatSpeed * STAT_SPEED_INCREMENT;
  s->RateOfFireModifier *= 1 + StatRateOfFire * STAT_RATEOFFIRE_INCREMENT;
  s->ReloadSpeedModifier *= 1 + StatReloadSpeed * STAT_RELOADSPEED_INCREMENT;
  s->XPModifier *= 1 + StatXP * STAT_XP_INCREMENT;
  s->PriceModifier *= 1 + StatPrice * STAT_PRICE_INCREMENT;
  // The limits come last, so they bound the product of rank, items and points. Health, speed,
  // damage and ammo get a ceiling; rate of fire, reload speed, price and XP get a floor.
  s->HealthModifier = std::min(s->HealthModifier, STAT_HEALTH_MAX);
  s->SpeedModifier = std::min(s->SpeedModifier, STAT_SPEED_MAX);
  s->DamageModifier = std::min(s->DamageModifier, STAT_DAMAGE_MAX);
  s->AmmoCapacityModifier = std::min(s->AmmoCapacityModifier, STAT_AMMOCAPACITY_MAX);
  s->RateOfFireModifier = std::max(s->RateOfFireModifier, STAT_RATEOFFIRE_MIN);
  s->ReloadSpeedModifier = std::max(s->ReloadSpeedModifier, STAT_RELOADSPEED_MIN);
  s->PriceModifier = std::max(s->PriceModifier, STAT_PRICE_MIN);
  s->XPModifier = std::max(s->XPModifier, STAT_XP_MIN);
  return s;
}

ObjectRef TProfile::GetStartingWeapon() {
  for (size_t slot = 0; slot < Items.size(); ++slot) {
    if (!SlotCounts(slot)) continue;
    const std::string name = Trim(RecordText(*Items[slot]->Item, "Status:Starting_Weapon"));
    if (name.empty()) continue;
    // A name the host does not know does not end the search: the next counting slot may still
    // supply a weapon.
    if (ObjectRef weapon = ProfileHost().WeaponByName(name)) return weapon;
  }
  return nullptr;
}

ObjectRef TProfile::GetStartingWeaponModifier() {
  for (size_t slot = 0; slot < Items.size(); ++slot) {
    if (!SlotCounts(slot)) continue;
    const std::string name = Trim(RecordText(*Items[slot]->Item, "Status:Starting_Weapon_Modifier"));
    if (name.empty()) continue;
    if (ObjectRef modifier = ProfileHost().WeaponModifierByName(name)) return modifier;
  }
  return nullptr;
}

float TProfile::GetStartingArmour() {
  for (size_t slot = 0; slot < Items.size(); ++slot) {
    if (!SlotCounts(slot)) continue;
    const std::string text = Trim(RecordText(*Items[slot]->Item, "Status:Starting_Armour"));
    if (text.empty()) continue;
    const float armour = TextToFloat(text);
    // A negative value passes the question on to the next slot, while 0 is an answer and ends the
    // search: "-1" in the first slot and "50" in the second give 50.
    if (armour >= 0) return armour;
  }
  return 0;
}

int TProfile::SetStat(const std::string& name, float value) {
  // Names match without regard to case, and an existing entry keeps its first spelling. An unknown
  // name is added at the end.
  for (const StatisticRef& stat : StatisticList())
    if (EqualsNoCase(stat->Name, name)) {
      stat->Value = value;
      return 0;
    }
  auto stat = std::make_shared<TStatistic>();
  stat->Name = name;
  stat->Value = value;
  StatisticList().push_back(stat);
  return 0;
}

// A statistic that does not exist yet counts as 0, so the first increment creates it with the
// value delta.
int TProfile::IncStat(const std::string& name, float delta) { return SetStat(name, GetStat(name) + delta); }

float TProfile::GetStat(const std::string& name) {
  for (const StatisticRef& stat : StatisticList())
    if (EqualsNoCase(stat->Name, name)) return stat->Value;
  return 0;
}

int TProfile::SendAchievementStat(const std::string& event, std::span<const TRuntimeValuePtr> args) {
  bool changed = false;
  // A copy: a script may not change the list, but a host callback might.
  const std::vector<AchievementRef> achievements = AchievementList();
  for (const AchievementRef& a : achievements) {
    if (a->Completed == 1) continue;
    // Taken before the event, because the only way to see what it changed is to compare
    // afterwards.
    const float progress = a->Progress;
    const int completed = a->Completed;
    a->RecieveAchievementStat(event, args);
    if (a->Progress != progress && a->ShowStatus == 1) ProfileHost().AchievementStatus(*a);
    if (a->Completed != completed) {
      ProfileHost().AchievementUnlocked(*a);
      changed = true;
      Log("Unlocked achievement: " + a->Name + " - " + a->Description, 3);
    }
  }
  const std::vector<TutorialRef> tutorials = TutorialList();
  for (const TutorialRef& tutorial : tutorials) {
    if (tutorial->Completed == 1) continue;
    const int32_t completed = tutorial->Completed;
    tutorial->RecieveTutorialStat(event, args);
    if (tutorial->Completed != completed) {
      if (GameEngine) GameEngine->ShowTutorial(tutorial);
      changed = true;
      Log("Showing tutorial: " + tutorial->Name + " - " + tutorial->Description, 3);
    }
  }
  // One save after both loops, however many achievements and tutorials the event completed.
  if (changed) AutoSave();
  return 0;
}

int TProfile::ValidateForUsergroup(const std::vector<std::string>& groups) {
  bool failed = false;
  for (EquippedItemRef& slot : Items) {
    if (!slot || !slot->Item) continue;
    const std::string group = Trim(RecordText(*slot->Item, "Settings:Usergroup"));
    // An item without a usergroup is open to everyone. For the others one matching group, compared
    // without case, is enough.
    if (group.empty()) continue;
    if (std::none_of(groups.begin(), groups.end(), [&](const std::string& g) { return EqualsNoCase(g, group); })) {
      // Replaces the whole slot, so the tints go with the item. The result 0 tells the caller that
      // something was taken off.
      slot = std::make_shared<TEquippedItem>();
      failed = true;
    }
  }
  if (failed && !IsServerRole()) AutoSave();
  return failed ? 0 : 1;
}

int TProfile::AutoSave() {
  Log("Autosaving profile after significant change.", 3);
  // An empty location also covers loading: LoadLocalProfile sets it last, so events fired while a
  // profile is applied do not write it back.
  if (AutoSaveLocation.empty() || IsServerRole()) return 0;
  if (CloudCopyUnknown) {
    // Writing now would put this stand-in over the account's real progress.
    Log("The account's cloud profile could not be read: progress is not saved.", 2);
    return 0;
  }
  // The local file first: progress must outlive a missing master server.
  Save(AutoSaveLocation);
  auto bank = std::make_shared<TBank>();
  TBankStream stream(bank);
  Save(stream);
  stream.Close();
  ProfileHost().SaveCloudFile("profile.save", *bank, 1);
  return 0;
}

int TProfile::LoadFromCloud() {
  int version = 1;
  bool answered = false;
  BankRef bank = ProfileHost().LoadCloudFile("profile.save", version, answered);
  std::string error;
  if (bank && !LoadBytes(bank->Bytes(), &error)) {
    Log("Cloud profile is damaged (" + error + "), it is kept on the master server and not written over.", 1);
    // A damaged copy is treated like a missing answer, which sets CloudCopyUnknown below and keeps
    // AutoSave from replacing it.
    answered = false;
    bank = nullptr;
  }
  if (!bank) {
    // The machine's profile is not the account's: the account starts fresh.
    ResetToFresh();
    // An answer without a file means a new account, which may be saved. Without an answer the
    // method returns before the local file is touched.
    CloudCopyUnknown = !answered;
    if (CloudCopyUnknown) {
      Log("No answer for the account's cloud profile: playing from a fresh profile that is not saved.", 1);
      return 0;
    }
  }
  CloudCopyUnknown = false;
  // The local file follows the account that logged in.
  if (!AutoSaveLocation.empty() && !IsServerRole()) Save(AutoSaveLocation);
  return bank ? 1 : 0;
}

void TProfile::ResetToFresh() {
  XP = 0;
  SpentCredits = 0;
  StatHealth = StatSpeed = StatDamage = StatAmmoCapacity = 0;
  StatRateOfFire = StatReloadSpeed = StatXP = StatPrice = 0;
  PickedUpCoins = SpentCoins = 0;
  FingerprintID.clear();
  Username.clear();
  Items.clear();
  for (int i = 0; i < LOADOUT_SLOTS; ++i) Items.push_back(std::make_shared<TEquippedItem>());
  // Purchases are stored on the shared item objects, not in the profile, so they have to be
  // cleared there or the new account would keep the old one's items.
  for (const ObjectRef& item : HostItems())
    if (item) SetFieldLong(*item, "Bought", 0);
  StatisticList().clear();
  OrphanAchievements.clear();
  OrphanTutorials.clear();
  for (const AchievementRef& a : AchievementList()) {
    // Feeds Load a record of zero progress and not completed, in the layout LoadBytes also uses,
    // so the reset takes the same path as a loaded achievement.
    auto bank = std::make_shared<TBank>();
    TBankStream s(bank);
    s.WriteFloat(0);
    s.WriteByte(0);
    s.Seek(0);
    a->Load(s);
  }
  for (const TutorialRef& tutorial : TutorialList()) {
    tutorial->Completed = 0;
    // The script has to be told, or it would go on with the old completed state.
    tutorial->SetStatsToScript();
  }
  Rank = CurrentRank();
}

bool TProfile::Owns(const ObjectRef& item) const {
  // An empty slot counts as owned, so LoadState can test every slot without a special case.
  if (!item) return true;
  // Items every player has from the start need no purchase.
  if (TextToInt(Trim(RecordText(*item, "Settings:AutoBought"))) == 1) return true;
  return std::find(OwnedItems.begin(), OwnedItems.end(), ItemUniqueID(item)) != OwnedItems.end();
}

// Fills this profile from an account's stored bytes without touching the shared statistics,
// achievements or the items' "Bought" fields, so several accounts can be held at once. Without
// readable bytes the parsed record stays empty: the player gets zero XP and an empty loadout, the
// profile is bound all the same, and the result is 0.
int TProfile::TakeAccountCopy(const BankRef& bytes) {
  TProfileFile file;
  bool read = false;
  if (bytes) {
    try {
      file = ParseProfileFile(bytes->Bytes());
      read = true;
    } catch (const std::exception& e) {
      Log(std::string("An account's cloud profile is damaged (") + e.what() + "), the player starts fresh.", 2);
    }
  }
  // Finds a stored field by name as an integer. Text is passed over, a float is truncated and
  // clamped, and a missing field gives 0.
  auto number = [&](std::string_view name) -> int64_t {
    for (const TProfileFile::TFieldRecord& f : file.Fields) {
      if (!EqualsNoCase(f.Name, name)) continue;
      if (const int64_t* i = std::get_if<int64_t>(&f.Value)) return *i;
      if (const double* d = std::get_if<double>(&f.Value)) return ClampToInt(std::trunc(*d));
    }
    return 0;
  };
  AccountBound = true;
  OwnedItems.clear();
  for (const auto& [id, bought] : file.Bought)
    if (bought == 1) OwnedItems.push_back(id);
  XP = static_cast<int32_t>(std::clamp<int64_t>(number("XP"), 0, std::numeric_limits<int32_t>::max()));
  // Worked out from the XP; the rank stored in the copy is not used.
  Rank = CurrentRank();
  Items.clear();
  for (size_t i = 0; i < LOADOUT_SLOTS; ++i) {
    auto slot = std::make_shared<TEquippedItem>();
    if (i < file.Slots.size()) {
      ObjectRef item = ItemByID(file.Slots[i].Id);
      // Owns reads OwnedItems, so the purchases above must be in place before the slots are
      // filled.
      if (item && Owns(item)) {
        slot->Item = item;
        std::array<int32_t*, 12> tints = slot->Tints();
        for (size_t t = 0; t < 12; ++t) *tints[t] = file.Slots[i].Tints[t];
      }
    }
    Items.push_back(slot);
  }
  // Stat points within what the rank grants; a copy that spends more than
  // that is not believed at all.
  int32_t* stats[] = {&StatHealth, &StatSpeed, &StatDamage, &StatAmmoCapacity,
                      &StatRateOfFire, &StatReloadSpeed, &StatXP, &StatPrice};
  const char* names[] = {"StatHealth", "StatSpeed", "StatDamage", "StatAmmoCapacity",
                         "StatRateOfFire", "StatReloadSpeed", "StatXP", "StatPrice"};
  const RankStatisticRef row = LookupRankStatistics(Rank, 0, 1);
  const int64_t credits = row ? std::max(0, row->Credits) : 0;
  int64_t spent = 0;
  for (size_t i = 0; i < 8; ++i) {
    *stats[i] = static_cast<int32_t>(std::clamp<int64_t>(number(names[i]), 0, 255));
    spent += *stats[i];
  }
  // With 10 credits, points of 6 and 5 add up to 11, and all eight stats go back to 0 rather than
  // being cut to fit.
  if (spent > credits)
    for (int32_t* stat : stats) *stat = 0;
  SpentCredits = static_cast<int32_t>(std::clamp<int64_t>(number("SpentCredits"), 0, credits));
  return read ? 1 : 0;
}

// Writes the sections in exactly the order ParseProfileFile reads them, each with its count first.
// Wherever a length or count is cut to fit its one or two bytes, the loop or text uses the same
// cut value, since a mismatch would shift everything after it.
std::vector<uint8_t> TProfile::SaveBytes() {
  auto bank = std::make_shared<TBank>();
  TBankStream s(bank);
  s.WriteString("RFPRO_NEW");
  s.WriteByte(PROFILE_FORMAT_VERISON);

  s.WriteInt(static_cast<int32_t>(AchievementList().size() + OrphanAchievements.size()));
  for (const AchievementRef& a : AchievementList()) {
    WriteText32(s, a->TypeName);
    a->Save(s);
  }
  // Records of achievements that LoadBytes found no match for are written back unchanged, so
  // progress survives a run that does not have them.
  for (const TOrphanRecord& a : OrphanAchievements) {
    WriteText32(s, a.TypeName);
    s.WriteFloat(a.Progress);
    s.WriteByte(a.Completed);
  }

  const std::vector<const TField*>& fields = GetType().Fields();
  s.WriteInt(static_cast<int32_t>(fields.size()));
  for (const TField* f : fields) {
    WriteText32(s, f->Name());
    switch (f->Type()) {
      case FieldType::String: {
        WriteText32(s, "String");
        const std::string text = f->GetText(*this).substr(0, 65535);
        s.WriteShort(static_cast<int>(text.size()));
        s.WriteString(text);
        break;
      }
      // Smaller integers are widened and always written as four-byte "Int" values; the parser
      // still accepts the narrower types.
      case FieldType::Byte: case FieldType::Short: case FieldType::Int:
        WriteText32(s, "Int");
        s.WriteInt(static_cast<int32_t>(f->GetLong(*this)));
        break;
      default:
        WriteText32(s, f->MetaData("type"));
        break;
    }
  }

  s.WriteByte(static_cast<int>(Items.size()));
  // A null slot is written as an empty one, so that the number of records agrees with the count
  // before them.
  for (const EquippedItemRef& slot : Items) (slot ? *slot : TEquippedItem{}).Save(s);

  const std::vector<ObjectRef> items = HostItems();
  const size_t itemCount = std::min<size_t>(items.size(), 65535);
  s.WriteShort(static_cast<int>(itemCount));
  for (size_t i = 0; i < itemCount; ++i) {
    s.WriteShort(ItemUniqueID(items[i]));
    s.WriteByte(items[i] ? static_cast<int>(FieldLong(*items[i], "Bought")) : 0);
  }

  const size_t statCount = std::min<size_t>(StatisticList().size(), 65535);
  s.WriteShort(static_cast<int>(statCount));
  for (size_t i = 0; i < statCount; ++i) {
    const std::string name = StatisticList()[i]->Name.substr(0, 255);
    s.WriteByte(static_cast<int>(name.size()));
    s.WriteString(name);
    s.WriteFloat(StatisticList()[i]->Value);
  }

  // Must come before Keys_Key is read, so that the file gets the bindings in use now and not those
  // last stored in the settings.
  ProfileHost().SaveKeys();
  std::vector<std::string> keys;
  if (TGameINIFile* cfg = HostSettings()) keys = cfg->Keys_Key;
  const size_t keyCount = std::min<size_t>(keys.size(), 65535);
  s.WriteShort(static_cast<int>(keyCount));
  for (size_t i = 0; i < keyCount; ++i) {
    const std::string entry = keys[i].substr(0, 65535);
    s.WriteShort(static_cast<int>(entry.size()));
    s.WriteString(entry);
  }

  const std::vector<TutorialRef>& tutorials = TutorialList();
  s.WriteInt(static_cast<int32_t>(tutorials.size() + OrphanTutorials.size()));
  for (const TutorialRef& tutorial : tutorials) {
    WriteText32(s, tutorial->TypeName);
    tutorial->Save(s);
  }
  for (const TOrphanRecord& t : OrphanTutorials) {
    WriteText32(s, t.TypeName);
    s.WriteByte(t.Completed);
  }
  return bank->Data();
}

// Nothing is changed until the whole file has parsed, so a result of 0 leaves the profile as it
// was and puts the reason in error. After that, single records that do not fit are skipped or kept
// as orphans instead of failing the load.
int TProfile::LoadBytes(std::span<const uint8_t> bytes, std::string* error) {
  TProfileFile file;
  try {
    file = ParseProfileFile(bytes);
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return 0;
  }

  OrphanAchievements.clear();
  for (const TOrphanRecord& record : file.Achievements) {
    AchievementRef match;
    for (const AchievementRef& a : AchievementList())
      if (EqualsNoCase(a->TypeName, record.TypeName)) { match = a; break; }
    if (!match) {
      OrphanAchievements.push_back(record);
      continue;
    }
    auto bank = std::make_shared<TBank>();
    TBankStream s(bank);
    s.WriteFloat(record.Progress);
    s.WriteByte(record.Completed);
    s.Seek(0);
    match->Load(s);
  }

  for (const TProfileFile::TFieldRecord& record : file.Fields) {
    if (std::holds_alternative<std::monostate>(record.Value)) continue;
    const TField* f = GetType().FindField(record.Name);
    // The file's own idea of where it lives is not taken: that is ours to say.
    if (!f || f->Type() > FieldType::String || EqualsNoCase(f->Name(), "AutoSaveLocation")) continue;
    const bool textValue = std::holds_alternative<std::string>(record.Value);
    // Text is only put into text fields and numbers only into number fields; a field whose kind
    // has changed keeps its current value.
    if (textValue != (f->Type() == FieldType::String)) continue;
    if (const double* d = std::get_if<double>(&record.Value); d && f->IsInteger()) {
      // A float stored for a whole-number field: kept in range, NaN as 0.
      f->Set(*this, static_cast<int64_t>(ClampToInt(std::trunc(*d))));
      continue;
    }
    f->Set(*this, record.Value);
  }

  std::vector<EquippedItemRef> slots;
  for (const TSlotRecord& record : file.Slots) {
    auto slot = std::make_shared<TEquippedItem>();
    slot->Item = ItemByID(record.Id);
    std::array<int32_t*, 12> tints = slot->Tints();
    for (size_t i = 0; i < 12; ++i) *tints[i] = record.Tints[i];
    slots.push_back(slot);
  }
  // Gameplay reads every slot: always the full loadout, whatever the file held.
  slots.resize(LOADOUT_SLOTS);
  for (EquippedItemRef& slot : slots)
    if (!slot) slot = std::make_shared<TEquippedItem>();
  Items = std::move(slots);

  // Must run before the version 0 step below, which adds up the cost of bought items. Ids without
  // an item are passed over.
  for (const auto& [id, bought] : file.Bought)
    if (ObjectRef item = ItemByID(id)) SetFieldLong(*item, "Bought", bought);

  // Sets statistics by name; those the file does not mention keep their values.
  for (const auto& [name, value] : file.Stats) SetStat(name, value);

  if (file.Version >= 2) {
    TGameINIFile* cfg = HostSettings();
    // An empty list does not wipe the current bindings.
    if (cfg && !file.Keys.empty()) cfg->Keys_Key = file.Keys;
    ProfileHost().LoadKeys();
  }

  OrphanTutorials.clear();
  for (const auto& [type, completed] : file.Tutorials) {
    TutorialRef match;
    for (const TutorialRef& tutorial : TutorialList())
      if (EqualsNoCase(tutorial->TypeName, type)) { match = tutorial; break; }
    if (!match) {
      OrphanTutorials.push_back({type, 0, completed});
      continue;
    }
    // TTutorial::Load's effect from the parsed record: the byte, then the script learns it.
    match->Completed = completed;
    match->SetStatsToScript();
  }

  // Version 0 gets its coin totals from its purchases: items costing 300 and 200 give 500 picked
  // up and 500 spent, so the items are paid for and the balance is 0.
  if (file.Version == 0) {
    SpentCredits = 0;
    int64_t paid = 0;
    for (const ObjectRef& item : HostItems())
      if (item && FieldLong(*item, "Bought") == 1) paid += TextToInt(Trim(RecordText(*item, "Settings:Cost")));
    PickedUpCoins = ClampToInt(static_cast<double>(paid));
    SpentCoins = PickedUpCoins;
  }

  // Recomputed from the XP, replacing the rank field read above.
  Rank = CurrentRank();
  // Sent once everything is in place, because achievements and tutorials may look at the loaded
  // state and can complete right here.
  SendAchievementStat("OnInitialize", {});
  if (TGameINIFile* cfg = HostSettings()) cfg->Game_RunCount = RunCount;
  return 1;
}

int TProfile::Save(TStream& stream) {
  if (IsServerRole()) return 0;
  // The settings hold the current run count, so it is taken over before the bytes are built.
  if (TGameINIFile* cfg = HostSettings()) RunCount = cfg->Game_RunCount;
  const std::vector<uint8_t> bytes = SaveBytes();
  stream.WriteBytes(bytes.data(), static_cast<int64_t>(bytes.size()));
  return 0;
}

// The old file is copied to the backup before SaveBank replaces it. When writing fails, the player
// is told and the method returns before the crash save is changed. The result is 0 in every case,
// so it says nothing about success.
int TProfile::Save(const std::string& path) {
  if (IsServerRole()) return 0;
  if (TGameINIFile* cfg = HostSettings()) RunCount = cfg->Game_RunCount;
  // Only a readable profile becomes the backup: a damaged one would push
  // out the last good copy.
  if (!path.empty() && FileType(path) == 1 && FileSize(path) > 0 && FileHoldsProfile(path))
    CopyFile(path, path + ".backup");
  const std::vector<uint8_t> bytes = SaveBytes();
  try {
    SaveBank(TBank(bytes), path);
  } catch (const std::exception&) {
    HostShowError("Unable to save profile, could not access folder: " + path);
    return 0;
  }
  // A crash must not put older bytes over these.
  if (!AutoSaveLocation.empty() && path == AutoSaveLocation && LocalProfile().get() == this)
    SetCrashSave(CRASH_SAVE_PROFILE, ResolvePath(path),
                 std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), true);
  return 0;
}

int TProfile::PrepareCrashSave() {
  const std::string path = AutoSaveLocation.empty() ? std::string() : ResolvePath(AutoSaveLocation);
  if (path.empty() || IsServerRole() || CloudCopyUnknown) {
    // Bytes prepared earlier are withdrawn, or a crash could still write a profile that must not
    // be saved now.
    ClearCrashSave(CRASH_SAVE_PROFILE);
    return 0;
  }
  if (TGameINIFile* cfg = HostSettings()) RunCount = cfg->Game_RunCount;
  const std::vector<uint8_t> bytes = SaveBytes();
  SetCrashSave(CRASH_SAVE_PROFILE, path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
               true);
  return 1;
}

int TProfile::Load(TStream& stream) {
  BankRef bank;
  try {
    bank = ReadAll(stream);
  } catch (const std::exception& e) {
    Log(std::string("Unable to read profile: ") + e.what(), 1);
    return 0;
  }
  std::string error;
  if (!LoadBytes(bank->Bytes(), &error)) Log("Profile data is damaged (" + error + "), the profile is kept as it was.", 1);
  return 0;
}

int TProfile::Load(const std::string& path) {
  const std::string backup = path + ".backup";
  // An empty file with a backup beside it is replaced by the backup first, so loading goes on as
  // if nothing had happened.
  if (!path.empty() && FileType(path) == 1 && FileSize(path) == 0 && FileType(backup) == 1) {
    DeleteFile(path);
    CopyFile(backup, path);
  }
  BankRef bank;
  try {
    bank = LoadBank(path);
  } catch (const std::exception&) {
    HostShowError("Unable to save profile, could not access file: " + path);
    return 0;
  }
  std::string error;
  if (LoadBytes(bank->Bytes(), &error)) return 0;

  // A damaged file is kept aside for the player rather than written over.
  Log("Profile '" + path + "' is damaged (" + error + "), it is kept as '" + path + ".damaged'.", 1);
  if (!RenameFile(path, path + ".damaged")) {
    // Cannot set it aside: leave it for the player rather than write over it.
    HostShowError("Unable to save profile, could not access file: " + path);
    return 0;
  }
  if (FileType(backup) == 1) {
    try {
      BankRef saved = LoadBank(backup);
      // On success the backup's own bytes become the new file, not a newly built version of them.
      // An exception here leads to the plain save below.
      if (LoadBytes(saved->Bytes())) {
        Log("Profile restored from '" + backup + "'.", 2);
        SaveBank(*saved, path);
        return 0;
      }
    } catch (const std::exception&) {
    }
  }
  // Writes the profile as it stands now. The damaged file was moved away, so Save finds nothing to
  // back up and leaves the existing backup alone.
  Save(path);
  return 0;
}

// One byte of rank, one of slot count, 14 per slot and eight stat bytes: three slots make 52
// bytes. Values are clamped to a byte, and LoadState reads the stats in this same order.
int TProfile::SaveState(TStream& stream) {
  stream.WriteByte(std::clamp(Rank, 0, 255));
  stream.WriteByte(static_cast<int>(Items.size()));
  for (const EquippedItemRef& slot : Items) (slot ? *slot : TEquippedItem{}).Save(stream);
  for (int32_t stat : {StatHealth, StatSpeed, StatDamage, StatAmmoCapacity, StatRateOfFire, StatReloadSpeed, StatXP, StatPrice})
    stream.WriteByte(std::clamp(stat, 0, 255));
  return 0;
}

int TProfile::LoadState(TStream& stream) {
  // A peer's block: the rank stays inside the table, the loadout full.
  const int rank = stream.ReadByte();
  std::vector<EquippedItemRef> slots;
  // Every announced slot is read, even past the loadout size, because the stat bytes follow them;
  // the surplus is cut off afterwards.
  for (int n = stream.ReadByte(), i = 0; i < n; ++i) {
    auto slot = std::make_shared<TEquippedItem>();
    slot->Load(stream);
    slots.push_back(slot);
  }
  slots.resize(LOADOUT_SLOTS);
  for (EquippedItemRef& slot : slots)
    if (!slot) slot = std::make_shared<TEquippedItem>();
  int32_t stats[8];
  // Read even when the account's values win below, so that the stream ends up behind the block
  // either way.
  for (int32_t& stat : stats) stat = stream.ReadByte();
  if (AccountBound) {
    // The player's own word counts for the loadout only, and only for what
    // the account owns; rank and stat points stay the account copy's.
    for (EquippedItemRef& slot : slots)
      if (!Owns(slot->Item)) slot = std::make_shared<TEquippedItem>();
    Items = std::move(slots);
    return 0;
  }
  Rank = std::min(rank, static_cast<int>(MAX_RANK));
  Items = std::move(slots);
  StatHealth = stats[0];
  StatSpeed = stats[1];
  StatDamage = stats[2];
  StatAmmoCapacity = stats[3];
  StatRateOfFire = stats[4];
  StatReloadSpeed = stats[5];
  StatXP = stats[6];
  StatPrice = stats[7];
  return 0;
}

void AutoSaveLocalProfile() {
  if (LocalProfile()) LocalProfile()->AutoSave();
}

void PrepareLocalProfileCrashSave() {
  if (LocalProfile()) LocalProfile()->PrepareCrashSave();
  else ClearCrashSave(CRASH_SAVE_PROFILE);
}

void LoadLocalProfile(const std::string& path, bool client) {
  auto profile = NewObject<TProfile>();
  // Set before loading, so that code running during the load already finds this profile as the
  // local one.
  LocalProfile() = profile;
  if (client) {
    // With no file yet, the fresh profile is written out as the first one. When client is false
    // the file is neither read nor written.
    if (FileType(path) != 1) profile->Save(path);
    else profile->Load(path);
  }
  profile->AutoSaveLocation = path;
}

void ResetProfiles() {
  StatisticList().clear();
  LocalProfile().reset();
}

void SendLocalAchievementStat(std::string_view event, std::span<const TRuntimeValue> args) {
  if (!LocalProfile()) return;
  std::vector<TRuntimeValuePtr> values;
  values.reserve(args.size());
  // SendAchievementStat takes pointers to values, so each argument is cloned into one that lives
  // until the call is over.
  for (const TRuntimeValue& v : args) values.push_back(v.Clone());
  LocalProfile()->SendAchievementStat(std::string(event), values);
}

void IncLocalStat(const std::string& name, float amount) {
  if (LocalProfile()) LocalProfile()->IncStat(name, amount);
}
