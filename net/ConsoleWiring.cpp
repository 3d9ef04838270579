/*
 * Answers the console's questions about the network game by copying current values out of
 * TNetwork, the client list, the entity list and the socket counters. The lists and the statistics
 * are snapshots that do not follow later changes.
 */
#include "net/ConsoleWiring.h"

#include "net/Network.h"
#include "net/NetworkClient.h"
#include "net/NetworkEntity.h"
#include "net/PacketStream.h"
#include "world/EntityList.h"

void TNetConsoleHost::BroadcastChat(const std::string& text) {
  // Addressee -1 is everyone and speaker -1 is the server; action 0 shows it as a spoken line.
  if (TNetwork::IsServer) TNetwork::SendChat(text, -1, -1, 0);
}

std::vector<TConsoleClient> TNetConsoleHost::Clients() {
  std::vector<TConsoleClient> out;
  for (const NetworkClientRef& c : TNetworkClient::Clients()) out.push_back({c->_id, c->Name(), c->_ping});
  return out;
}

std::vector<TConsoleNetObject> TNetConsoleHost::NetworkObjects() {
  std::vector<TConsoleNetObject> out;
  EntityList.ForEachRaw([&](const TEntity& e) {
    // The type check must come before the cast below, which does no checking of its own.
    if (e.Disposed || !e.IsA<TNetworkEntity>()) return;
    out.push_back({e.UniqueID, static_cast<const TNetworkEntity&>(e)._clientID, e.GetType().Name()});
  });
  return out;
}

TNetStatistics TNetConsoleHost::NetStatistics() {
  TNetStatistics s;
  s.ServerClock = TNetwork::GetServerTime();
  s.BytesSent = TAuxSocketStream::SentBytes;
  s.BytesReceived = TAuxSocketStream::RecievedBytes;
  s.SendRate = TAuxSocketStream::SendRate;
  s.ReceiveRate = TAuxSocketStream::RecvRate;
  s.Ping = TNetwork::Ping;
  s.PacketsSent = TAuxSocketStream::SentPackets;
  s.PacketsReceived = TAuxSocketStream::RecievedPackets;
  return s;
}
