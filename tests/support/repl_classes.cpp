/*
 * Binds names to member pointers for a set of test classes and sets which client events the two
 * crate types take. The live types carry bare fields, while their snapshot types repeat many of
 * the same names and add metadata on bits, interpolation and remote-only use. The matching names
 * are what ties a snapshot field to its live one, so a rename has to be made in both tables.
 */
#include "net/ReplClasses.h"

#include "net/ClientEvents.h"

RF_REGISTER(TReplCrate) {
  t.Field("Health", &TReplCrate::Health);
  t.Field("Ammo", &TReplCrate::Ammo);
  t.Field("Mode", &TReplCrate::Mode);
  t.Field("Small", &TReplCrate::Small);
  t.Field("Lit", &TReplCrate::Lit);
  t.Field("Big", &TReplCrate::Big);
  t.Field("Ratio", &TReplCrate::Ratio);
  t.Field("Label", &TReplCrate::Label);
}

RF_REGISTER(TReplCrateSnapshot) {
  t.Field("X", &TReplCrateSnapshot::X).Meta("Bits", "32");
  t.Field("Y", &TReplCrateSnapshot::Y).Meta("Bits", "32");
  t.Field("Health", &TReplCrateSnapshot::Health).Meta("Bits", "32");
  t.Field("Ammo", &TReplCrateSnapshot::Ammo).Meta("Bits", "32");
  t.Field("Mode", &TReplCrateSnapshot::Mode).Meta("DoNotInterpolate", "1");
  t.Field("Small", &TReplCrateSnapshot::Small).Meta("Bits", "16");
  t.Field("Lit", &TReplCrateSnapshot::Lit).Meta("DoNotInterpolate", "1").Meta("Bits", "8");
  t.Field("Big", &TReplCrateSnapshot::Big);
  t.Field("Ratio", &TReplCrateSnapshot::Ratio);
  t.Field("Label", &TReplCrateSnapshot::Label);
  // TReplCrate registers no field of this name, so looking it up among the fields above finds no
  // partner.
  t.Field("NoNamesake", &TReplCrateSnapshot::NoNamesake);
}

RF_REGISTER(TReplCrateKind) {}

// What clients may raise on the test crates: 7 on their own, 6 on any, with
// its argument becoming the sender's id.
RF_CLIENT_EVENTS(TReplCrate) {
  r.AllowOnOwn(7);
  // The event is changed in place. Its new argument is a single byte, so only the low 8 bits of
  // the sender survive: 258 would arrive as 2.
  r.Allow(6, [](TReplCrate&, TWorldEvent& e, int sender) {
    ReplaceArguments(e, TBank(std::vector<uint8_t>{static_cast<uint8_t>(sender)}));
    return true;
  });
}

RF_CLIENT_EVENTS(TReplCrateKind) { r.Deny(7); }

RF_REGISTER(TReplAvatar) {
  t.Field("_direction", &TReplAvatar::_direction);
  t.Field("Health", &TReplAvatar::Health);
  t.Field("_lastMessageText", &TReplAvatar::_lastMessageText);
  t.Field("_lastMessageAction", &TReplAvatar::_lastMessageAction);
  t.Field("_lastMessageTimer", &TReplAvatar::_lastMessageTimer);
}

RF_REGISTER(TReplAvatarSnapshot) {
  // Health carries no RemoteOnly mark, unlike the position and direction.
  t.Field("X", &TReplAvatarSnapshot::X).Meta("RemoteOnly", "1");
  t.Field("Y", &TReplAvatarSnapshot::Y).Meta("RemoteOnly", "1");
  t.Field("_direction", &TReplAvatarSnapshot::_direction).Meta("RemoteOnly", "1").Meta("DoNotInterpolate", "1");
  t.Field("Health", &TReplAvatarSnapshot::Health);
}

RF_REGISTER(TReplPlain) {}
