// A player's public account record as the master server reports it; the
// engine keeps the logged-in player's, and every network client carries one
// inside its client record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Object.h"
#include "platform/Stream.h"

class TGameProfile : public TObject {
  RF_CLASS(TGameProfile, TObject)
 public:
  int32_t Profile_ID = 0;
  std::string Hardware_ID;
  std::string Last_Active_IP;
  int32_t Last_Active_Time = 0;
  std::string Last_Active_Platform;
  int32_t Last_Active_Nat = 0;
  int32_t Is_Banned = 0;
  std::string Username;
  int32_t Register_Time = 0;
  std::vector<std::string> User_Groups;
  // Server side, with a join the master server confirmed: the account's
  // progress copy (its cloud "profile.save"); null when it holds none. Not
  // part of the record.
  BankRef Progress;

  // The byte record: Int id, the texts as a 1-byte count and the bytes (cut
  // at 255), NAT and ban flag as bytes, Int registration time, a 1-byte
  // group count (at most 255) and the groups. Load throws
  // TStreamReadException when the record ends early.
  void Save(TStream& stream) const;
  void Load(TStream& stream);
  // 1 when one of the groups equals name without regard to case.
  int InUsergroup(std::string_view name) const;
};
using GameProfileRef = std::shared_ptr<TGameProfile>;

// The logged-in player's account record (the engine's GameProfile): set by
// the account hand-over after a log-in, null before one.
GameProfileRef& LocalGameProfile();
