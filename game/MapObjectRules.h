// Shared rules of the map objects that the server alone decides (pickups,
// barricades, chests, the chamber, the crate, props, triggers, turrets).
#pragma once

#include <cmath>
#include <map>
#include <string>

#include "core/Image.h"
#include "core/Sound.h"
#include "net/NetHost.h"
#include "net/WorldSnapshot.h"

// On the server, an event that a client sent for something only the server
// decides is not applied: the server raises every such event itself.
inline bool ServerIgnores(const TWorldEvent& event) { return NetIsServer() && event.IsLocal == 0; }

// A damage amount from the network: finite and not negative (NaN would make
// a target unkillable, a negative amount would heal it).
inline float SafeDamage(float damage) { return std::isfinite(damage) && damage > 0 ? damage : 0.0f; }

// A weapon in an event: its definition's id and its modifier's id (255
// none); the receiver rebuilds its own copy. Null for an unknown id.
void WriteEventWeapon(TStream& stream, const std::shared_ptr<class TWeapon>& weapon);
std::shared_ptr<class TWeapon> ReadEventWeapon(TStream& stream);

// A client's event ends with the owner byte: it is read from arguments and
// must be the last and name the sender or nobody; the relayed event then
// names the sender (the credit for a hit is the sender's). False otherwise.
bool OwnerIsSender(TWorldEvent& event, TStream& arguments, int sender);

// A picture or sound of a map object class, loaded once per location and
// shared by every instance; sounds only where there is audio (clients).
const ImageRef& ObjectImage(const std::string& location);
const SoundRef& ObjectSound(const std::string& location);
void ResetObjectMedia();

// A location from a map record is taken only when it is an archive location
// ("pak::...") or a relative name without "..", a drive or a root.
bool SafeMediaLocation(const std::string& location);
