/*
 * Moves an account record to and from its byte form and holds the process-wide reference to the
 * local account. Save and Load walk the same fields in the same order with no tags between them,
 * so a change to one needs the same change in the other.
 */
#include "net/GameProfile.h"

#include "net/Packet.h"
#include "platform/Text.h"

RF_REGISTER(TGameProfile) {
  t.Field("Profile_ID", &TGameProfile::Profile_ID);
  t.Field("Hardware_ID", &TGameProfile::Hardware_ID);
  t.Field("Last_Active_IP", &TGameProfile::Last_Active_IP);
  t.Field("Last_Active_Time", &TGameProfile::Last_Active_Time);
  t.Field("Last_Active_Platform", &TGameProfile::Last_Active_Platform);
  t.Field("Last_Active_Nat", &TGameProfile::Last_Active_Nat);
  t.Field("Is_Banned", &TGameProfile::Is_Banned);
  t.Field("Username", &TGameProfile::Username);
  t.Field("Register_Time", &TGameProfile::Register_Time);
  t.Field("User_Groups", &TGameProfile::User_Groups);
}

void TGameProfile::Save(TStream& stream) const {
  stream.WriteInt(Profile_ID);
  WritePacketText(stream, Hardware_ID, 1);
  WritePacketText(stream, Last_Active_IP, 1);
  stream.WriteInt(Last_Active_Time);
  WritePacketText(stream, Last_Active_Platform, 1);
  stream.WriteByte(Last_Active_Nat);
  stream.WriteByte(Is_Banned);
  WritePacketText(stream, Username, 1);
  stream.WriteInt(Register_Time);
  // The count travels in one byte: a list of 300 groups is written as 255 and the rest are
  // dropped. Uncapped, the count and the texts after it would disagree.
  size_t n = std::min<size_t>(User_Groups.size(), 255);
  stream.WriteByte(static_cast<int>(n));
  for (size_t i = 0; i < n; ++i) WritePacketText(stream, User_Groups[i], 1);
}

void TGameProfile::Load(TStream& stream) {
  Profile_ID = stream.ReadInt();
  Hardware_ID = ReadPacketText(stream, 1);
  Last_Active_IP = ReadPacketText(stream, 1);
  Last_Active_Time = stream.ReadInt();
  Last_Active_Platform = ReadPacketText(stream, 1);
  Last_Active_Nat = stream.ReadByte();
  Is_Banned = stream.ReadByte();
  Username = ReadPacketText(stream, 1);
  Register_Time = stream.ReadInt();
  int n = stream.ReadByte();
  // Cleared first so that loading into a used record replaces its groups instead of adding to
  // them.
  User_Groups.clear();
  for (int i = 0; i < n; ++i) User_Groups.push_back(ReadPacketText(stream, 1));
}

int TGameProfile::InUsergroup(std::string_view name) const {
  for (const std::string& g : User_Groups)
    if (EqualsNoCase(g, name)) return 1;
  return 0;
}

// Returned by reference, so callers both read and assign the shared record through it.
GameProfileRef& LocalGameProfile() {
  static GameProfileRef account;
  return account;
}
