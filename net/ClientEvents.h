// Which world events a client may raise: the server's authority over the
// actions its clients send.
//
// A world event from a client (packet 17) carries its sender into dispatch.
// The server applies and relays it only when the class of its entity, or the
// nearest base class that names the id, declares a rule for that id and the
// rule accepts it; everything else is dropped with a rate-limited log line.
// Events a class does not declare are the server's decision alone.
//
//   RF_CLIENT_EVENTS(TCoin) {
//     r.Allow(TCoin::WORLD_EVENT_ID_PICKUP, [](TCoin& coin, TWorldEvent& e, int sender) {
//       EntityRef avatar = ClientAvatar(coin._chasePlayer);
//       return avatar && WithinReach(*avatar, coin, 96);
//     });
//   }
//
// A rule reads the arguments through EventArguments (the handler still reads
// them from position 0), may rewrite them (ReplaceArguments: the relay to the
// other clients and the server's own handler see the rewritten copy), and
// runs at dispatch, so it sees the world as the handler will. Deny(id) takes
// back what a base class allowed.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/Object.h"
#include "platform/Stream.h"
#include "world/Entity.h"

class TNetworkEntity;
class TWorldEvent;

using ClientEventCheck = std::function<bool(TNetworkEntity& target, TWorldEvent& event, int senderID)>;

// Declares (check set) or refuses (check empty) event id from clients on
// entities of the class and the classes derived from it.
void DeclareClientEvent(const TTypeId& type, int id, ClientEventCheck check);
// True when a rule for the event's id is declared along the class chain of
// its entity and accepts it; a false answer gives the reason.
bool ClientEventAllowed(TWorldEvent& event, int senderID, std::string* reason);
// Logs a dropped client event: a few lines per sender and ten seconds, then
// one line counting the rest.
void LogDroppedClientEvent(int senderID, const std::string& what);
// Logs the line of a refused client action (a position, a hit) under its
// kind: a few lines per sender, kind and ten seconds, then one counting the rest.
void LogClientRefusal(int senderID, const std::string& kind, const std::string& line);
void ResetClientEventLog();

// ---- helpers for rules ----

// The living avatar of the client with that id; null when it has none.
EntityRef ClientAvatar(int clientID);
// True when the entity belongs to that client (its _clientID).
bool ClientOwns(const TNetworkEntity& entity, int clientID);
// True when the centres of both collision boxes are at most range apart.
bool WithinReach(const TEntity& a, const TEntity& b, float range);
// A reader over the event's arguments from their start.
std::unique_ptr<TStream> EventArguments(const TWorldEvent& event);
// Replaces the event's arguments (the handler and the relay see these).
void ReplaceArguments(TWorldEvent& event, const TBank& arguments);
// True for a finite value within [lo, hi].
bool InRange(float value, float lo, float hi);

template <class T>
class TClientEventDeclaration {
 public:
  template <class F>
  TClientEventDeclaration& Allow(int id, F check) {
    DeclareClientEvent(T::StaticType(), id, [check](TNetworkEntity& target, TWorldEvent& e, int sender) -> bool {
      return check(static_cast<T&>(target), e, sender);
    });
    return *this;
  }
  // The sender's own avatar (or entity) only, with no argument to check.
  TClientEventDeclaration& AllowOnOwn(int id);
  TClientEventDeclaration& Deny(int id) {
    DeclareClientEvent(T::StaticType(), id, nullptr);
    return *this;
  }
};

namespace detail {
template <class T>
bool DeclareClientEvents(void (*describe)(TClientEventDeclaration<T>&)) {
  TClientEventDeclaration<T> r;
  describe(r);
  return true;
}
}  // namespace detail

template <class T>
TClientEventDeclaration<T>& TClientEventDeclaration<T>::AllowOnOwn(int id) {
  return Allow(id, [](T& target, TWorldEvent&, int sender) { return ClientOwns(target, sender); });
}

// Declares in a class's .cpp the world events its clients may raise; the
// block that follows fills the declaration `r`.
#define RF_CLIENT_EVENTS(Class)                                                                              \
  static void RfClientEvents_##Class(::TClientEventDeclaration<Class>& r);                                  \
  [[maybe_unused]] static const bool RfClientEventsDeclared_##Class =                                        \
      ::detail::DeclareClientEvents<Class>(&RfClientEvents_##Class);                                         \
  static void RfClientEvents_##Class([[maybe_unused]] ::TClientEventDeclaration<Class>& r)

