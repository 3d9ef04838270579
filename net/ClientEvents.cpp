/*
 * Decides by entity class and event id whether a client's world event may take effect, and limits
 * the logging of refusals. DeclareClientEvent fills the rule table; ClientEventAllowed searches it
 * from the entity's own class towards its bases and runs the nearest rule. The helpers further
 * down give rules facts about the sender, distances and arguments. Both loggers use the same time
 * window and counters, but keep separate tables.
 */
#include "net/ClientEvents.h"

#include <cmath>
#include <map>
#include <unordered_map>

#include "core/Log.h"
#include "net/NetHost.h"
#include "net/NetworkEntity.h"
#include "net/WorldSnapshot.h"
#include "platform/Clock.h"

namespace {

struct TRuleTable {
  // class -> event id -> rule (empty: refused on this class and below)
  std::unordered_map<const TTypeId*, std::unordered_map<int, ClientEventCheck>> rules;
};

// Built on first use, because RF_CLIENT_EVENTS declares rules while static objects of other source
// files are still being constructed.
TRuleTable& Rules() {
  static TRuleTable table;
  return table;
}

constexpr int DROP_LOG_WINDOW_MS = 10000;
constexpr int DROP_LOG_LINES = 5;

struct TDropLog {
  int windowStart = 0;
  int lines = 0;
  int silenced = 0;
};
std::unordered_map<int, TDropLog> dropLog;
std::map<std::pair<int, std::string>, TDropLog> refusalLog;

}  // namespace

// A later declaration for the same class and id replaces the earlier one. An empty check is stored
// as well, since that entry is what stops the search at this class.
void DeclareClientEvent(const TTypeId& type, int id, ClientEventCheck check) {
  Rules().rules[&type][id & 0xFF] = std::move(check);
}

bool ClientEventAllowed(TWorldEvent& event, int senderID, std::string* reason) {
  auto say = [&](const std::string& text) {
    if (reason) *reason = text;
    return false;
  };
  if (!event.Entity) return say("no entity");
  if (senderID < 0) return say("no sender");
  const TTypeId& type = event.Entity->GetType();
  for (const TTypeId* t = &type; t; t = t->Base()) {
    auto cls = Rules().rules.find(t);
    if (cls == Rules().rules.end()) continue;
    auto rule = cls->second.find(event.ID);
    if (rule == cls->second.end()) continue;
    // An empty rule ends the search, so a base class that allows the id is not asked.
    if (!rule->second) break;
    bool ok = false;
    try {
      ok = rule->second(*event.Entity, event, senderID);
    } catch (const TStreamReadException&) {
      return say("malformed arguments");
    }
    // The rule may have read from the event's stream, and the handler starts at position 0.
    if (event.Stream) event.Stream->Seek(0);
    return ok ? true : say("refused by the rules of " + type.Name());
  }
  return say("not a client's to raise on " + type.Name());
}

void LogDroppedClientEvent(int senderID, const std::string& what) {
  const int now = MilliSecs();
  TDropLog& d = dropLog[senderID];
  if (d.lines == 0 || now - d.windowStart >= DROP_LOG_WINDOW_MS) {
    if (d.silenced > 0)
      Log("Dropped " + std::to_string(d.silenced) + " more world events from client " + std::to_string(senderID) + ".",
          2);
    d = TDropLog{now, 0, 0};
  }
  if (d.lines < DROP_LOG_LINES) {
    ++d.lines;
    Log("Dropped world event from client " + std::to_string(senderID) + ": " + what, 2);
  } else {
    ++d.silenced;
  }
}

void LogClientRefusal(int senderID, const std::string& kind, const std::string& line) {
  const int now = MilliSecs();
  // Keyed by sender and kind, so a flood of one kind does not use up the lines of another.
  TDropLog& d = refusalLog[{senderID, kind}];
  if (d.lines == 0 || now - d.windowStart >= DROP_LOG_WINDOW_MS) {
    if (d.silenced > 0)
      Log("Refused " + std::to_string(d.silenced) + " more " + kind + " from client " + std::to_string(senderID) + ".",
          2);
    d = TDropLog{now, 0, 0};
  }
  if (d.lines < DROP_LOG_LINES) {
    ++d.lines;
    Log(line, 2);
  } else {
    ++d.silenced;
  }
}

void ResetClientEventLog() {
  dropLog.clear();
  refusalLog.clear();
}

// ---- helpers ----

EntityRef ClientAvatar(int clientID) {
  if (clientID < 0) return nullptr;
  for (const TNetPeer& peer : NetClients())
    if (peer.ID == clientID) return peer.Player && !peer.Player->Disposed ? peer.Player : nullptr;
  return nullptr;
}

bool ClientOwns(const TNetworkEntity& entity, int clientID) { return clientID >= 0 && entity._clientID == clientID; }

// A centre is position plus box offset plus half the size: X 10, offset 2 and width 20 give 22. A
// distance that is not finite fails, even against an infinite range.
bool WithinReach(const TEntity& a, const TEntity& b, float range) {
  const float ax = a.X + a.CollisionBoxX + a.CollisionBoxWidth / 2.0f, ay = a.Y + a.CollisionBoxY + a.CollisionBoxHeight / 2.0f;
  const float bx = b.X + b.CollisionBoxX + b.CollisionBoxWidth / 2.0f, by = b.Y + b.CollisionBoxY + b.CollisionBoxHeight / 2.0f;
  const float d = std::hypot(ax - bx, ay - by);
  return std::isfinite(d) && d <= range;
}

std::unique_ptr<TStream> EventArguments(const TWorldEvent& event) {
  return std::make_unique<TBankStream>(event.Bank ? event.Bank : std::make_shared<TBank>(), true, false);
}

// Bank and Stream change together, so that both show the same arguments; the copy keeps them
// independent of the caller's bank.
void ReplaceArguments(TWorldEvent& event, const TBank& arguments) {
  event.Bank = std::make_shared<TBank>(arguments);
  event.Stream = std::make_shared<TBankStream>(event.Bank);
}

bool InRange(float value, float lo, float hi) { return std::isfinite(value) && value >= lo && value <= hi; }
