// TTrigger: the map designer's area trigger. Players entering it (Touch) or
// pressing interact inside it (Input) fire it, optionally only for one
// facing, one player, all players together, while a flag is "1", and a
// limited number of times. Firing sets a flag, plays a sound and raises its
// event, shows a message, makes a spawn chamber the checkpoint or teleports
// the local player. It runs on the client, the server, or the server with
// the result sent to every client.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Sound.h"
#include "net/NetworkEntity.h"

class TTriggerSnapshot : public TNetworkEntitySnapshot {
  RF_CLASS(TTriggerSnapshot, TNetworkEntitySnapshot)
 public:
  int32_t _triggerCount = 0;
};

class TTrigger : public TNetworkEntity {
  RF_CLASS(TTrigger, TNetworkEntity)
 public:
  static constexpr int WORLD_EVENT_ID_TRIGGER = 10;
  static constexpr int CAUSE_TOUCH = 0, CAUSE_INPUT = 1;
  static constexpr int EFFECT_NOTHING = 0, EFFECT_SHOWMESSAGE = 1, EFFECT_CHECKPOINT = 2, EFFECT_TELEPORT = 3;
  static constexpr int PROCESS_CLIENT = 0, PROCESS_SERVER = 1, PROCESS_BOTH = 2;

  TTrigger();

  int32_t _cause = 0;
  int32_t _effect = 0;
  std::string _checkpointSpawnName;
  int32_t _checkpointType = 0;
  int32_t _triggerCountMax = 0;
  int32_t _triggerCount = 0;
  int32_t _onlyPlayerIndex = 255;
  int32_t _requireAllPlayers = 0;
  int32_t _remote = 0;
  std::string _conditionalFlagName, _setFlagName, _setFlagValue, _teleportPlayerStart, _messageText;
  int32_t _messageIcon = 255;
  int32_t _direction = 0;  // 8 any
  SoundRef _triggerSound;
  std::string _triggerSoundURL;
  std::string _interactText = "Trigger Event";
  std::vector<EntityRef> _collisionPlayerList;
  int32_t _teleportWaitingForFade = 0;
  int32_t _teleportFadeStart = 0;

  int Update() override;
  int Render() override;
  int RecieveWorldEvent(const std::shared_ptr<TWorldEvent>& event) override;
  int Save(TStream& stream) override;
  int Load(TStream& stream) override;
  int InvokeTrigger();
  int Trigger();
  // The trigger is armed: count left and the condition flag met.
  bool Armed() const;
};
