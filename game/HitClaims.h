// The server's check of the hits a client reports for its own shots.
//
// The shooter's machine decides the hits of its weapons and reports them
// (zombie damage, fire and ice, prop damage). The server takes such a
// report only when the weapon is one the sender's avatar holds (or held a
// moment ago, with ammunition) with the modifier the server gave it, the
// amount is no more than one hit of that weapon can do as the server builds
// it (its modifier, the player's rank), the weapon's fire rate leaves room for it,
// the target lies within the weapon's reach of the avatar where the server
// has it, and no wall stands between them; with an allowance for the time
// the report took. Everything else is refused and logged.
#pragma once

#include <string>

class TEntity;
class TPlayer;
class TWeapon;

// Server: notes the weapons the avatar holds now (called every tick).
void NoteHeldWeapons(const TPlayer& player);
// Server: notes a blast the client's weapon set off (a prop it destroyed
// exploding): within reach of (x, y) the client reports hits of up to
// damage with that weapon for a moment.
void NoteBlast(int clientID, float damage, float x, float y, float reach);
// Server: true when the client's reported hit of weapon on target, of
// damage, may be true; false with the reason otherwise (and the hit is
// counted against the weapon's rate only when taken).
bool AcceptHitClaim(int sender, const TWeapon& weapon, const TEntity& target, std::string* why, float damage = 0);
// The most one hit of weapon does, its damage factor (the shooter's rank)
// applied.
float MostShotDamage(const TWeapon& weapon, float factor);
// Server: true when the client really has the weapon as a damage source:
// its avatar holds it or held it with ammunition a few seconds ago (a
// grenade or rocket still flying, a barrel it set off), or a turret or mine
// of its own fires it. A kill is credited to no one else.
bool OwnsDamageSource(int client, const TWeapon& weapon);
// Server: true when a client's press of a slot that fires one at a time
// (grenades, turrets, mines) may come now: its machine keeps interval ms
// between two presses, and a second and a half of them may arrive bunched
// behind a late packet. False with the reason otherwise.
bool AcceptSlotFire(int sender, float interval, std::string* why);
// The kind of a refusal for the rate-limited log: its reason without numbers.
std::string RefusalKind(const std::string& why);
// Forgets every client's record.
void ResetHitClaims();
