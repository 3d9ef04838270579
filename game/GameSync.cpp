// The game-state block: score, mode, sync variables, checkpoint, map state
// and, in the full part, slots, inventory, objectives and clients.
#include <algorithm>

#include "core/Engine.h"
#include "core/Log.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "script/SyncState.h"
#include "game/GameState.h"
#include "game/SpawnChamber.h"
#include "game/GameStateHost.h"
#include "game/HUD.h"
#include "net/Profile.h"
#include "world/MapRecord.h"

namespace {

// Without a thread not even a marker is written, so the two ends stay aligned only if both have
// the script or both lack it.
void WriteSync(const TScriptThreadPtr& thread, TStream& stream) {
  if (!thread) return;
  std::vector<uint8_t> record;
  WriteSyncState(*thread, record);
  stream.WriteBytes(record.data(), static_cast<int64_t>(record.size()));
}

void ReadSync(const TScriptThreadPtr& thread, TStream& stream, std::string_view what) {
  if (!thread) return;
  const int64_t start = stream.Pos();
  // The record carries no length, so the reader gets all remaining bytes and reports how many it
  // used. With the position at 40 in a stream of 100, it is offered 60; if it takes 12, the stream
  // goes back to 52 for the next field.
  std::vector<uint8_t> rest(static_cast<size_t>(std::max<int64_t>(stream.Size() - start, 0)));
  stream.ReadBytes(rest.data(), static_cast<int64_t>(rest.size()));
  const size_t taken = ReadSyncState(*thread, rest);
  stream.Seek(start + static_cast<int64_t>(taken));
  if (taken == 0) throw TStreamReadException(std::string(what) + " sync variables do not match the script");
}

}  // namespace

void TGameState::SaveMapScriptState(TStream& stream) { WriteSync(_mapScriptThread, stream); }

void TGameState::LoadMapScriptState(TStream& stream) { ReadSync(_mapScriptThread, stream, "map script"); }

// LoadState reads these fields in the same order, without tags or lengths between them, so a
// change here needs its counterpart there.
void TGameState::SaveState(TStream& stream, int full, int force) {
  stream.WriteInt(_score);
  stream.WriteByte(GameEngine ? GameEngine->Config().Is_HUB : 0);
  if (!_gameMode) {
    stream.WriteByte(0);
  } else {
    // The leading byte is 0 for no mode, 1 for the mode already announced and 2 when its URL
    // follows. The last URL is remembered per state, not per receiver, so a receiver without a
    // mode needs force set to 1: it rejects a 1 by throwing.
    if (_gameMode->URL != _lastGameModeURL || force == 1) {
      stream.WriteByte(2);
      WriteShortMapText(stream, _gameMode->URL);
      _lastGameModeURL = _gameMode->URL;
    } else {
      stream.WriteByte(1);
    }
    _gameMode->SaveState(stream);
    SaveMapScriptState(stream);
  }
  stream.WriteInt(_checkpointSpawnChamber ? _checkpointSpawnChamber->UniqueID : -1);
  stream.WriteByte(_checkpointSpawnType);
  _map->SaveNetworkState(stream);
  stream.WriteByte(full == 1 ? 1 : 0);
  if (full != 1) return;
  stream.WriteByte(ProfileSlotEnabled[0]);
  stream.WriteByte(ProfileSlotEnabled[1]);

  // Counts are one byte: at most 255 entries travel.
  std::vector<TEntity*> inventory;
  // Null entries and the surplus are dropped before the count is written, so the count matches the
  // records that follow.
  for (const EntityRef& p : _inventory)
    if (p && inventory.size() < 255) inventory.push_back(p.get());
  stream.WriteByte(static_cast<int>(inventory.size()));
  for (TEntity* p : inventory) {
    stream.WriteInt(p->UniqueID);
    ObjectRef holder;
    // The holder is looked up by field name, so a pickup type without that field is sent with
    // holder -1, as is one nobody holds.
    if (const TField* f = p->GetType().FindField("_pickedUpByPlayer")) holder = f->GetObject(*p);
    auto* player = dynamic_cast<TEntity*>(holder.get());
    stream.WriteInt(player ? player->UniqueID : -1);
  }
  const size_t objectives = std::min<size_t>(ObjectiveList.size(), 255);
  stream.WriteByte(static_cast<int>(objectives));
  // 255 means no current objective. It cannot clash with a real index, since at most 255
  // objectives are sent and the last index is 254.
  int current = 255;
  for (size_t i = 0; i < objectives; ++i) {
    ObjectiveList[i]->Save(stream);
    if (ObjectiveList[i] == _currentObjective) current = static_cast<int>(i);
  }
  stream.WriteByte(current);
  auto& host = GameStateHost();
  std::vector<TGameStateHost::TClientView> clients = host.Clients();
  if (clients.size() > 255) clients.resize(255);
  stream.WriteByte(static_cast<int>(clients.size()));
  for (const auto& c : clients) {
    stream.WriteByte(c.Id);
    host.SaveClientState(c.Id, stream);
  }
}

void TGameState::LoadState(TStream& stream, int) {
  auto& host = GameStateHost();
  const int32_t score = stream.ReadInt();
  // The difference goes to the pending amount, not to the score itself. With a score of 100, 20
  // pending and 150 received, pending grows by 30 to 50, and the two again add up to the server's
  // value. A lower server score reduces pending the same way.
  if (score != _score + _scoreToAdd) _scoreToAdd += score - (_score + _scoreToAdd);
  _isHUBServer = stream.ReadByte();
  const int kind = stream.ReadByte();
  if (kind > 2) throw TStreamReadException("unknown game mode kind " + std::to_string(kind));
  if (kind == 2) {
    const std::string location = ReadShortMapText(stream);
    // The mode this client's own map load started keeps running when it is
    // the server's: a restart would lose what its map start began (a
    // briefing in a cut-scene that then never ends).
    if (!_gameMode || _gameMode->CompileFailed || !EqualsNoCase(_gameMode->URL, location)) ChangeGameMode(location);
    // The next tick takes the client back to the menu (Update).
    if (_gameMode && _gameMode->CompileFailed)
      throw TStreamReadException("the server's game mode '" + location + "' does not compile here");
  }
  if (kind == 1 || kind == 2) {
    if (!_gameMode) {
      // A server's block must not end the client: report and drop it.
      Log("Unable to load game mode sync information - Game mode was not loaded on client.", 1);
      throw TStreamReadException("game mode sync information without a game mode");
    }
    _gameMode->LoadState(stream);
    LoadMapScriptState(stream);
  }
  const int32_t chamberId = stream.ReadInt();
  EntityRef chamber = chamberId == -1 ? nullptr : TEntity::EntityByUID(chamberId);
  // An id that belongs to some other kind of entity here counts as no checkpoint.
  if (chamber && !dynamic_cast<const TSpawnChamber*>(chamber.get())) chamber.reset();
  // Blocks repeat the same chamber, so the sound and the timer start only when it differs from the
  // stored one; losing the checkpoint stays silent.
  if (chamber && chamber != _checkpointSpawnChamber) {
    PlayCheckpointSound();
    _checkpointTimer = MilliSecs();
  }
  _checkpointSpawnChamber = chamber;
  _checkpointSpawnType = stream.ReadByte();
  _map->LoadNetworkState(stream);
  const int full = stream.ReadByte();
  if (full == 1) {
    ProfileSlotEnabled[0] = stream.ReadByte();
    ProfileSlotEnabled[1] = stream.ReadByte();
    const int items = stream.ReadByte();
    std::vector<EntityRef> inventory;
    for (int i = 0; i < items; ++i) {
      const int32_t pickupId = stream.ReadInt();
      const int32_t playerId = stream.ReadInt();
      EntityRef pickup = TEntity::EntityByUID(pickupId);
      // Both ids are read before this skip, so an unknown pickup drops out without shifting the
      // entries after it.
      if (!pickup) continue;
      EntityRef player = playerId == -1 ? nullptr : TEntity::EntityByUID(playerId);
      if (const TField* f = pickup->GetType().FindField("_pickedUpByPlayer")) f->Set(*pickup, TValue(ObjectRef(player)));
      inventory.push_back(pickup);
    }
    // Swapped in only once the list is complete: a block that breaks off earlier leaves the old
    // inventory in place.
    _inventory = std::move(inventory);
    // The current index sent below counts from the start of the server's list, so old objectives
    // have to go before the received ones are read.
    ClearObjectives();
    const int objectives = stream.ReadByte();
    for (int i = 0; i < objectives; ++i) TObjective::Create()->Load(stream);
    const int current = stream.ReadByte();
    // The marker 255 fails this range check, as the list received has at most 255 entries, and so
    // gives null.
    _currentObjective = current < static_cast<int>(ObjectiveList.size()) ? ObjectiveList[static_cast<size_t>(current)] : nullptr;
    const int clients = stream.ReadByte();
    for (int i = 0; i < clients; ++i) {
      const int id = stream.ReadByte();
      // A refused record has not been consumed; skipping its short keeps the next client's id in
      // step.
      if (!host.LoadClientState(id, stream)) stream.ReadShort();
    }
  }
  // Reached only when nothing above threw, so a damaged first block leaves the client waiting. A
  // block without the full part counts as well.
  host.SetFirstStateArrived();
}
