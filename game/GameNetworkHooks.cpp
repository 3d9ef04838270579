/*
 * Connects the network service to the current game state and to player avatars. State calls look
 * the game state up afresh each time and fall back to a neutral answer when there is none; avatar
 * calls first cast the entity to TPlayer, so another kind of entity, or null, is tolerated.
 * CreatePlayer builds the avatar that the later input, state and death queries are asked about.
 */
#include "game/GameNetworkHooks.h"

#include "game/Player.h"
#include "net/NetworkClient.h"
#include "net/Packet.h"
#include "game/GameState.h"
#include "world/Camera.h"

namespace {
PlayerRef AsPlayer(const EntityRef& e) { return std::dynamic_pointer_cast<TPlayer>(e); }
}  // namespace

// ---- the in-game state ----

bool TGameNetworkHooks::LoadMap(const std::string& location) {
  TGameState* state = CurrentGameState();
  // Without a game state the answer is true, so the caller sees success although no map was
  // loaded.
  return !state || state->LoadMap(location, 0, 0, -1, "");
}

int TGameNetworkHooks::GetScore() {
  TGameState* state = CurrentGameState();
  return state ? state->_score : 0;
}

void TGameNetworkHooks::SetScore(int score) {
  if (TGameState* state = CurrentGameState()) state->_score = score;
}

void TGameNetworkHooks::ResetScoreAtStartOfMap() {
  if (TGameState* state = CurrentGameState()) state->_scoreAtStartOfMap = 0;
}

void TGameNetworkHooks::SaveGameState(TStream& stream) {
  if (TGameState* state = CurrentGameState()) state->SaveState(stream, 1, 1);
}

void TGameNetworkHooks::LoadGameState(TStream& stream) {
  if (TGameState* state = CurrentGameState()) state->LoadState(stream, 1);
}

std::vector<std::string> TGameNetworkHooks::GetDynamicPaths() { return DynamicPathList; }

void TGameNetworkHooks::SetDynamicPaths(const std::vector<std::string>& paths) {
  // The list is replaced before the cull runs, and it is replaced even when no game state exists.
  DynamicPathList = paths;
  if (TGameState* state = CurrentGameState()) state->CullDynamicPaths();
}

void TGameNetworkHooks::OnPlayerSpawned(TNetworkClient& client, TNetworkClient* spawner) {
  if (TGameState* state = CurrentGameState())
    state->OnPlayerSpawned(client.shared_from_this(), spawner ? spawner->shared_from_this() : nullptr);
}

TSpawnRules TGameNetworkHooks::SpawnRules() {
  TSpawnRules rules;
  if (TGameState* state = CurrentGameState()) {
    rules.AlwaysRespawn = state->_alwaysRespawn;
    rules.ManualSpawning = state->_manualSpawning;
    rules.UseRandomSpawning = state->_useRandomSpawning;
  }
  // Without a game state the caller gets the defaults of TSpawnRules.
  return rules;
}

// ---- the avatar ----

EntityRef TGameNetworkHooks::CreatePlayer(TNetworkClient& client, float x, float y, int layer, int direction) {
  auto player = NewObject<TPlayer>();
  player->X = x;
  player->Y = y;
  player->LayerIndex = layer;
  // Only 0 to 7 is taken: 7 is stored, while -1 or 8 leaves the direction the new player already
  // has.
  if (direction >= 0 && direction < 8) player->_direction = direction;
  player->_clientID = client._id;
  player->_client = client.shared_from_this();
  // Position, layer and owner are set first, so that Initialize and the announcement to the
  // clients both work on a complete player.
  player->Initialize();
  player->CreateOnClients(-1);
  return player;
}

bool TGameNetworkHooks::PlayerDead(const EntityRef& avatar) {
  PlayerRef p = AsPlayer(avatar);
  // Null, or an entity that is not a player, counts as dead, so callers need no check of their
  // own.
  return !p || p->_dead == 1 || p->Disposed == 1;
}

void TGameNetworkHooks::ReadPlayerInput(const EntityRef& avatar, TPacket& packet) {
  // For anything but a player the packet's stream stays unread.
  if (PlayerRef p = AsPlayer(avatar)) p->ReadInputPacket(*packet.Stream);
}

void TGameNetworkHooks::ReadPlayerState(const EntityRef& avatar, TPacket& packet) {
  if (PlayerRef p = AsPlayer(avatar)) p->ReadStatePacket(*packet.Stream);
}

int TGameNetworkHooks::PlayerClientID(const EntityRef& entity) {
  PlayerRef p = AsPlayer(entity);
  return p ? p->_clientID : -1;
}

void TGameNetworkHooks::LocalPlayerSpawned(const EntityRef& avatar) { SetCameraTarget(avatar, 1); }
