/*
 * Forwards what the match state asks to the network's statics, the server advertisement call, the
 * local statistics and the loading screen. The real host keeps no data, so an answer is whatever
 * those hold at the moment of the call. Callers go through GameStateHost(), which checks the
 * installed pointer each time, so a swap takes effect at the next call. A state block touches this
 * code twice: BroadcastState has the state write it, and that writing comes back here for the
 * client records.
 */
#include "game/GameStateHost.h"

#include "game/GameState.h"
#include "game/HUD.h"
#include "net/GameInfo.h"
#include "net/Network.h"
#include "net/NetworkClient.h"
#include "net/Packet.h"
#include "net/Profile.h"

namespace {
// Borrowed, so whoever installs a host keeps it alive until it is replaced or reset.
TGameStateHost* g_installed = nullptr;
}  // namespace

std::vector<TGameStateHost::TClientView> TRealGameStateHost::Clients() {
  std::vector<TClientView> views;
  for (const NetworkClientRef& c : TNetworkClient::Clients())
    views.push_back({c->_id, c->_player != nullptr, c->_hasSpawned != 0, c->_deadTimer});
  return views;
}

int TRealGameStateHost::ClientCount() { return static_cast<int>(TNetworkClient::Clients().size()); }

// The network reads its port from the settings itself.
int TRealGameStateHost::Listen(int) { return TNetwork::Listen(); }

bool TRealGameStateHost::FirstStateArrived() { return TNetwork::IsServer || TNetwork::StateReceived != 0; }

void TRealGameStateHost::SetFirstStateArrived() { TNetwork::StateReceived = 1; }

void TRealGameStateHost::BroadcastState(TGameState& state) {
  auto packet = TPacket::Create(PACKET_SYNC_STATE);
  // Full is 1 and force is 0: the inventory, objectives and clients go along, but the game mode's
  // URL only if it differs from the last one written.
  state.SaveState(*packet->Stream, 1, 0);
  packet->Broadcast(-1, nullptr);
}

void TRealGameStateHost::SaveClientState(int id, TStream& stream) {
  // The 0 is a short because LoadState skips exactly one short for an id it does not know.
  if (NetworkClientRef c = TNetworkClient::FindByID(id)) c->SaveState(stream);
  else stream.WriteShort(0);
}

bool TRealGameStateHost::LoadClientState(int id, TStream& stream) {
  NetworkClientRef c = TNetworkClient::FindByID(id);
  if (!c) return false;
  c->LoadState(stream);
  return true;
}

std::string TRealGameStateHost::CurrentMapName() { return TNetwork::CurrentMap; }

void TRealGameStateHost::ChangeMap(const std::string& map) { TNetwork::ChangeMap(map, "", "", "", "", nullptr); }

void TRealGameStateHost::RegisterServer(const TServerAdvert& a) {
  // The port the server really listens on ("Game:Port" 0 takes a free one).
  const int port =
      TNetwork::IsServer && TNetwork::GameInfo && TNetwork::GameInfo->Port > 0 ? TNetwork::GameInfo->Port : a.Port;
  TGameInfo::RegisterServer(a.Name, a.Map, a.Lobby, a.Clients, a.MaxPlayers, port, a.Password, a.DoNotAdvertise,
                            a.Dedicated);
}

void TRealGameStateHost::IncStat(const std::string& stat, float amount) { IncLocalStat(stat, amount); }

ObjectRef TRealGameStateHost::LocalClient() { return TNetwork::LocalClient; }

void TRealGameStateHost::RenderLoading(const std::string& text) { ::RenderLoading(text, 1, 0); }

void TRealGameStateHost::FinishRenderLoading() { ::FinishRenderLoading(); }

TGameStateHost& GameStateHost() {
  static TRealGameStateHost real;
  return g_installed ? *g_installed : real;
}

void SetGameStateHost(TGameStateHost* host) { g_installed = host; }

void ResetGameStateHost() { SetGameStateHost(nullptr); }
