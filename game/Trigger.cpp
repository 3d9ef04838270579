/*
 * Watches an area and runs its effect when the players in it meet the conditions. Update decides
 * who fires, InvokeTrigger picks the machine, and Trigger does the work; with PROCESS_BOTH the way
 * from the second to the third leads through a world event and RecieveWorldEvent. _triggerCount,
 * raised in Trigger, feeds back into Armed and ends a limited trigger. Teleporting takes two
 * stages: Trigger starts the camera fade, and a later Update moves the avatar once the screen is
 * black.
 */
#include "game/Trigger.h"

#include <algorithm>

#include "game/MapObjectRules.h"
#include "game/Player.h"
#include "game/SpawnChamber.h"
#include "core/Engine.h"
#include "core/Log.h"
#include "core/Utils.h"
#include "net/NetworkClient.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "game/GameState.h"
#include "game/MessageBox.h"
#include "world/Camera.h"
#include "world/EntityList.h"
#include "world/MapRecord.h"
#include "world/PlayerStart.h"
#include "world/WorldHost.h"

// The count goes over as it is; blending two snapshots would give counts that never existed.
RF_REGISTER(TTriggerSnapshot) { t.Field("_triggerCount", &TTriggerSnapshot::_triggerCount).Meta("DoNotInterpolate", "1"); }

RF_REGISTER(TTrigger) {
  t.Field("_cause", &TTrigger::_cause).Meta("name", "Cause").Meta("mode", "combo").Meta("items", "Touch,Input");
  t.Field("_effect", &TTrigger::_effect)
      .Meta("name", "Effect")
      .Meta("mode", "combo")
      .Meta("items", "Nothing,Show+Message,Checkpoint,Teleport");
  t.Field("_checkpointSpawnName", &TTrigger::_checkpointSpawnName)
      .Meta("name", "Checkpoint+Spawn+Chamber")
      .Meta("mode", "string");
  t.Field("_checkpointType", &TTrigger::_checkpointType)
      .Meta("name", "Checkpoint+Type")
      .Meta("mode", "combo")
      .Meta("items", "When+One+Dead,When+All+Dead");
  t.Field("_triggerCountMax", &TTrigger::_triggerCountMax).Meta("name", "Maximum+Triggers").Meta("mode", "int");
  t.Field("_triggerCount", &TTrigger::_triggerCount);
  t.Field("_onlyPlayerIndex", &TTrigger::_onlyPlayerIndex).Meta("name", "Only+Player+Index").Meta("mode", "int");
  t.Field("_requireAllPlayers", &TTrigger::_requireAllPlayers)
      .Meta("name", "Require+All+Players")
      .Meta("mode", "combo")
      .Meta("items", "False,True");
  t.Field("_remote", &TTrigger::_remote).Meta("name", "Process+On").Meta("mode", "combo").Meta("items", "Client,Server,Both");
  t.Field("_conditionalFlagName", &TTrigger::_conditionalFlagName).Meta("name", "Conditional+Flag").Meta("mode", "string");
  t.Field("_setFlagName", &TTrigger::_setFlagName).Meta("name", "Flag+Name").Meta("mode", "string");
  t.Field("_setFlagValue", &TTrigger::_setFlagValue).Meta("name", "Flag+Value").Meta("mode", "string");
  t.Field("_teleportPlayerStart", &TTrigger::_teleportPlayerStart)
      .Meta("name", "Teleport+Player+Start")
      .Meta("mode", "string");
  t.Field("_messageText", &TTrigger::_messageText).Meta("name", "Message+Text").Meta("mode", "string");
  t.Field("_messageIcon", &TTrigger::_messageIcon).Meta("name", "Message+Icon+Index").Meta("mode", "int");
  // The item order is the stored number: North is 0, West is 7, and Any is the 8 that Update tests
  // for. The first eight are compared directly with the player's _direction.
  t.Field("_direction", &TTrigger::_direction)
      .Meta("name", "Trigger+Direction")
      .Meta("mode", "combo")
      .Meta("items", "North,North East,North West,South,South Eash,South West,East,West,Any");
  t.Field("_triggerSound", &TTrigger::_triggerSound)
      .Meta("name", "Trigger+Sound")
      .Meta("mode", "sound")
      .Meta("url", "_triggerSoundURL")
      .Meta("filter", "Audio+Files:wav,ogg;All+Files:*");
  t.Field("_triggerSoundURL", &TTrigger::_triggerSoundURL);
  t.Field("_interactText", &TTrigger::_interactText).Meta("name", "Interact+Text").Meta("mode", "string");
  t.Field("_teleportWaitingForFade", &TTrigger::_teleportWaitingForFade);
}

namespace {
const char* kTriggerImage = "pak::Bin\\Graphics\\Objects\\Trigger\\default.ini";
constexpr int TELEPORT_FADE_MS = 250;

bool Overlap(const TEntity& a, const TEntity& b) {
  // Positions are cut to whole pixels before the box offset is added, so an X of 10.9 with an
  // offset of 14 gives a left edge of 24.
  return RectsOverlap(int(a.X) + a.CollisionBoxX, int(a.Y) + a.CollisionBoxY, a.CollisionBoxWidth, a.CollisionBoxHeight,
                      int(b.X) + b.CollisionBoxX, int(b.Y) + b.CollisionBoxY, b.CollisionBoxWidth,
                      b.CollisionBoxHeight) != 0;
}
}  // namespace

TTrigger::TTrigger() {
  EditorEnabled = 1;
  EditorName = "Trigger";
  Image = ObjectImage(kTriggerImage);
  ForceRender = 1;
  ZoneSeperator = 0;
  CollisionBoxWidth = FrameWidth();
  CollisionBoxHeight = FrameHeight();
}

bool TTrigger::Armed() const {
  // A maximum of 0 means no limit. With a maximum of 3 the trigger is armed at counts 0, 1 and 2,
  // and no longer at 3.
  if (_triggerCountMax != 0 && _triggerCount >= _triggerCountMax) return false;
  // Only the exact text "1" meets the condition; a named flag with no engine to ask counts as not
  // met.
  if (!_conditionalFlagName.empty() && (!GameEngine || GameEngine->GetFlag(_conditionalFlagName) != "1")) return false;
  return true;
}

int TTrigger::Update() {
  const bool server = NetIsServer();
  const bool side = _remote == PROCESS_CLIENT ? !server : _remote == PROCESS_SERVER ? server : true;
  if (side && Armed()) {
    int total = 0, triggering = 0;
    bool local = false;
    const int localID = NetLocalClientID();
    const EntityRef localAvatar = WorldLocalAvatar();
    for (const auto& client : TNetworkClient::Clients()) {
      auto player = std::dynamic_pointer_cast<TPlayer>(client ? client->_player : nullptr);
      if (!player || player->Disposed) continue;
      // Counted before the facing and index filters, so with _requireAllPlayers a filtered-out
      // player still holds the trigger back: one firing out of two is not enough.
      ++total;
      if (_direction != 8 && player->_direction != _direction) continue;
      if (_onlyPlayerIndex != 255 && _onlyPlayerIndex != client->_id) continue;
      const bool over = Overlap(*player, *this);
      bool fires = false;
      // The list remembers who was inside at the last look, which turns "is touching" into "has
      // just entered".
      auto inList = std::find(_collisionPlayerList.begin(), _collisionPlayerList.end(), EntityRef(player));
      if (_cause == CAUSE_TOUCH) {
        if (over) {
          // Standing inside for ten updates fires once, on the first; leaving erases the entry, so
          // coming back fires again.
          if (inList == _collisionPlayerList.end()) {
            fires = true;
            _collisionPlayerList.push_back(player);
          }
        } else if (inList != _collisionPlayerList.end()) {
          _collisionPlayerList.erase(inList);
        }
      } else if (over) {
        // The key is ignored while the player types or reads a message, when the press is meant
        // for something else. The hint text is shown only for the player of this machine.
        fires = player->_interactDown && !player->_typingMessage && !player->_readingMessageBox;
        if (!_interactText.empty() && client->_id == localID) SetInteractableText(_interactText);
      }
      // On a client somebody else's touch counts only while the local avatar is inside too. The
      // local player's own entry was added just above, so it passes this test.
      if (fires && !server && _cause == CAUSE_TOUCH) {
        const bool localInside = localAvatar && std::find(_collisionPlayerList.begin(), _collisionPlayerList.end(),
                                                          localAvatar) != _collisionPlayerList.end();
        if (!localInside) fires = false;
      }
      if (fires) {
        ++triggering;
        if (client->_id == localID) local = true;
      }
    }
    // The check on total matters for _requireAllPlayers: with nobody on the map, 0 == 0 would
    // otherwise fire.
    const bool fire = total > 0 && (_requireAllPlayers == 1 ? triggering == total : triggering > 0);
    // A trigger processed on the client also needs the local player among those who fired, so that
    // one player's entry does not run the effect on another's screen.
    if (fire && (_remote != PROCESS_CLIENT || local)) InvokeTrigger();
  }
  // The loop above skips disposed players and so never erases them; without this sweep the list
  // would go on holding them.
  std::erase_if(_collisionPlayerList, [](const EntityRef& e) { return !e || e->Disposed; });
  // The move waits until the camera has finished the fade to black (the
  // frame that chained the fade back in), however long the frames took.
  const TCameraState& camera = Camera();
  // The difference rejects a fade that was chained before this teleport began: for a start at
  // 1000, a FadeStartTime of 900 gives -100 and the wait goes on, while 1250 gives 250 and the
  // move happens.
  if (_teleportWaitingForFade && camera.FadeChained == 1 && camera.FadeStartTime - _teleportFadeStart >= 0) {
    auto local = std::dynamic_pointer_cast<TPlayer>(WorldLocalAvatar());
    EntityList.ForEach([&](const EntityRef& e) {
      auto* start = dynamic_cast<TPlayerStart*>(e.get());
      // The walk does not stop at a match: when several starts share the name, the last one
      // visited sets the place, and the event is raised for each.
      if (!start || !local || !EqualsNoCase(start->Name, _teleportPlayerStart)) return;
      local->X = start->X;
      local->Y = start->Y;
      local->LayerIndex = start->LayerIndex;
      local->_direction = start->_direction;
      SetCameraTarget(local, 1);
      if (!Event.empty())
        if (TGameState* game = CurrentGameState()) game->TriggerEvent(Event, std::static_pointer_cast<TEntity>(shared_from_this()));
    });
    // Cleared even when no start had the name or there is no local avatar, so the move is tried
    // once per teleport.
    _teleportWaitingForFade = 0;
  }
  return TNetworkEntity::Update();
}

// Sends the firing to the side named by _remote. A client with PROCESS_BOTH does nothing here and
// fires when the server's event reaches it. The result is 1 even when nothing ran.
int TTrigger::InvokeTrigger() {
  const bool server = NetIsServer();
  if (_remote == PROCESS_CLIENT) {
    if (!server) Trigger();
  } else if (_remote == PROCESS_SERVER) {
    if (server) Trigger();
  } else if (server) {
    // Everybody fires it: the event goes to every client (the server applies
    // it too when it is dispatched).
    auto e = TWorldEvent::Create(WORLD_EVENT_ID_TRIGGER, std::static_pointer_cast<TNetworkEntity>(shared_from_this()));
    e->ProcessAndSend();
  }
  return 1;
}

// The event is applied only under PROCESS_BOTH, because the other two modes call Trigger directly.
// The base class gets to see every event, applied or not.
int TTrigger::RecieveWorldEvent(const std::shared_ptr<TWorldEvent>& event) {
  // Only the server fires a trigger for everybody; a client's event is not applied.
  if (event && event->ID == WORLD_EVENT_ID_TRIGGER && !ServerIgnores(*event) && _remote == PROCESS_BOTH) Trigger();
  return TNetworkEntity::RecieveWorldEvent(event);
}

int TTrigger::Trigger() {
  // The flag is set before the effect, so whatever the event below sets off already finds the new
  // value.
  if (!_setFlagName.empty() && GameEngine) GameEngine->SetFlag(_setFlagName, _setFlagValue);
  // A firing is counted before its effect is tried, so one whose effect does not come about, such
  // as a message while another box is open, still uses up a turn.
  ++_triggerCount;
  const bool server = NetIsServer();
  if (server) Log("Trigger " + std::to_string(UniqueID) + " fired.", 3);
  if (!server && _triggerSound) PlaySound(_triggerSound, 128, 400);
  TGameState* game = CurrentGameState();
  const EntityRef self = std::static_pointer_cast<TEntity>(shared_from_this());
  switch (_effect) {
    case EFFECT_NOTHING:
      if (game && !Event.empty()) game->TriggerEvent(Event, self);
      break;
    case EFFECT_SHOWMESSAGE:
      // Only one message box is shown at a time; when one is already open, both the message and
      // the event are skipped.
      if (!server && game && game->_messageBoxState == 0) {
        // Icon 255 stands for the local client's own icon.
        OpenMessageBox(*game, _messageText, _messageIcon == 255 ? MessageBoxClientIcon(NetLocalClientID()) : _messageIcon, nullptr, -1);
        if (!Event.empty()) game->TriggerEvent(Event, self);
      }
      break;
    case EFFECT_CHECKPOINT:
      if (server && game) {
        // A name that finds nothing leaves the earlier checkpoint in place. A name that finds
        // something other than a spawn chamber clears it, and the type and the event follow all
        // the same.
        if (EntityRef target = TEntity::EntityByName(_checkpointSpawnName)) {
          game->_checkpointSpawnChamber =
              dynamic_cast<TSpawnChamber*>(target.get()) ? target : nullptr;
          game->_checkpointSpawnType = _checkpointType;
          if (!Event.empty()) game->TriggerEvent(Event, self);
        }
      }
      break;
    case EFFECT_TELEPORT:
      // This only starts the fade to black and back; the move and the event wait for Update.
      // Moving the avatar here would show the jump.
      if (!server && WorldLocalAvatar()) {
        FadeCamera(0.0f, 1.0f, TELEPORT_FADE_MS, 1.0f, 0.0f, TELEPORT_FADE_MS);
        _teleportWaitingForFade = 1;
        _teleportFadeStart = MilliSecs();
      }
      break;
    default:
      break;
  }
  return 1;
}

int TTrigger::Render() { return WorldIsEditor() ? TNetworkEntity::Render() : 0; }

// Load reads these values in the same order and widths, so the two must change together. Fields
// written as a byte can hold 0 to 255, which is why 255 can serve as "any player" in
// _onlyPlayerIndex.
int TTrigger::Save(TStream& stream) {
  stream.WriteByte(_cause);
  stream.WriteByte(_effect);
  stream.WriteInt(_triggerCountMax);
  stream.WriteByte(_onlyPlayerIndex);
  stream.WriteByte(_requireAllPlayers);
  stream.WriteByte(_remote);
  WriteMapText(stream, _conditionalFlagName);
  WriteMapText(stream, _setFlagName);
  WriteMapText(stream, _setFlagValue);
  WriteMapText(stream, _messageText);
  stream.WriteByte(_direction);
  WriteMapText(stream, _interactText);
  WriteMapText(stream, _triggerSoundURL);
  WriteMapText(stream, _checkpointSpawnName);
  stream.WriteByte(_checkpointType);
  WriteMapText(stream, _teleportPlayerStart);
  return TNetworkEntity::Save(stream);
}

int TTrigger::Load(TStream& stream) {
  _cause = stream.ReadByte();
  _effect = stream.ReadByte();
  _triggerCountMax = stream.ReadInt();
  _onlyPlayerIndex = stream.ReadByte();
  _requireAllPlayers = stream.ReadByte();
  _remote = stream.ReadByte();
  _conditionalFlagName = ReadMapText(stream);
  _setFlagName = ReadMapText(stream);
  _setFlagValue = ReadMapText(stream);
  _messageText = ReadMapText(stream);
  _direction = stream.ReadByte();
  _interactText = ReadMapText(stream);
  _triggerSoundURL = ReadMapText(stream);
  _checkpointSpawnName = ReadMapText(stream);
  _checkpointType = stream.ReadByte();
  _teleportPlayerStart = ReadMapText(stream);
  // The icon is not part of the record, so a loaded trigger starts with the local client's icon.
  _messageIcon = 255;
  const int r = TNetworkEntity::Load(stream);
  _triggerSound = nullptr;
  // The sound stays null on a server and for an empty or refused location, and Trigger checks for
  // that before playing.
  if (!_triggerSoundURL.empty() && SafeMediaLocation(_triggerSoundURL) && !NetIsServer())
    _triggerSound = LoadSound(_triggerSoundURL, 0);
  // Copied after the base Load, so the area tested by Overlap is the bounding box as it stands
  // then and no longer the image-sized box from the constructor.
  CollisionBoxX = BoundingBoxX;
  CollisionBoxY = BoundingBoxY;
  CollisionBoxWidth = BoundingBoxWidth;
  CollisionBoxHeight = BoundingBoxHeight;
  return r;
}
