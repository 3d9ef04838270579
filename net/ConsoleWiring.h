// The console's view of the network game: "status", "objects", the cheats
// chat line, the statistics overlay and the graphs read TNetwork, the client
// list and the entity list. The program installs one TNetConsoleHost at
// start-up (SetConsoleHost).
#pragma once

#include "core/Console.h"

class TNetConsoleHost : public TConsoleHost {
 public:
  // Only the server sends: a client's chat goes through the server, which
  // would take a line from nobody as forged.
  void BroadcastChat(const std::string& text) override;
  std::vector<TConsoleClient> Clients() override;
  // The entities that are networked and not disposed, in list order.
  std::vector<TConsoleNetObject> NetworkObjects() override;
  TNetStatistics NetStatistics() override;
};
