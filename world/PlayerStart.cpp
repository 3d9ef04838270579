/*
 * Sets up, draws, stores and runs four kinds of placed objects: player starts, markers and two
 * sorts of menu trigger. The registrations expose their fields to the editor, and their pictures
 * are drawn there only. Each Save writes the kind's own fields and then the entity base record,
 * and Load has to read them back in that same order. The triggers do their work in Update: both
 * ask LocalAvatarInside for the player standing in them, then show a prompt and open a menu screen
 * through the state service.
 */
#include "world/PlayerStart.h"

#include <algorithm>

#include "core/Services.h"
#include "world/KindImage.h"
#include "world/MapRecord.h"
#include "world/WorldHost.h"

RF_REGISTER(TPlayerStart) {
  t.Field("EditorEnabled", &TPlayerStart::EditorEnabled);
  t.Field("EditorName", &TPlayerStart::EditorName);
  // OnSet holds the name under which the method is registered below, so the two strings must be
  // renamed together.
  t.Field("_playerID", &TPlayerStart::_playerID)
      .Meta("name", "Player+Index")
      .Meta("mode", "int")
      .Meta("OnSet", "OnSet_PlayerID");
  // The number stored is the item's position in the list: the default 3 is South. Reordering the
  // items would turn starts in maps already saved.
  t.Field("_direction", &TPlayerStart::_direction)
      .Meta("name", "Direction")
      .Meta("mode", "combo")
      .Meta("items", DIRECTION_ITEMS);
  t.Field("_mapStart", &TPlayerStart::_mapStart)
      .Meta("name", "Map+Start")
      .Meta("mode", "combo")
      .Meta("items", "False,True");
  t.Method("OnSet_PlayerID", &TPlayerStart::OnSet_PlayerID);
}

RF_REGISTER(TMarker) {
  t.Field("EditorEnabled", &TMarker::EditorEnabled);
  t.Field("EditorName", &TMarker::EditorName);
  t.Field("_direction", &TMarker::_direction)
      .Meta("name", "Direction")
      .Meta("mode", "combo")
      .Meta("items", DIRECTION_ITEMS);
}

RF_REGISTER(TMenuTrigger) {
  // The items must keep the order of MENUS, since the chosen position indexes that table: 0, the
  // join item, opens its first row.
  t.Field("_menu", &TMenuTrigger::_menu)
      .Meta("name", "Menu+Type")
      .Meta("mode", "combo")
      .Meta("items", "Join+Game,Host+Game,Player+Loadout,Player+Stats,Achievements");
}

RF_REGISTER(TStartGameTrigger) {
  t.Field("_mapFile", &TStartGameTrigger::_mapFile)
      .Meta("name", "Map+File")
      .Meta("mode", "file")
      .Meta("filter", "Map+Files:map;All+Files:*");
  t.Field("_minPlayers", &TStartGameTrigger::_minPlayers).Meta("name", "Min+Players").Meta("mode", "int");
  t.Field("_maxPlayers", &TStartGameTrigger::_maxPlayers).Meta("name", "Max+Players").Meta("mode", "int");
  t.Field("_description", &TStartGameTrigger::_description).Meta("name", "Description").Meta("mode", "string");
}

namespace {
// The kind's picture with a collision box of its size; anchored furniture.
void UseIcon(TEntity& e, TKindImage& icon) {
  e.Image = icon.Get();
  e.CollisionBoxWidth = ImageWidth(e.Image.get());
  e.CollisionBoxHeight = ImageHeight(e.Image.get());
  e.Anchored = 1;
}

// The qualified call skips the override. A plain e.Render() would come back to the caller's Render
// and recurse without end.
int RenderInEditor(TEntity& e) { return WorldIsEditor() ? e.TEntity::Render() : 0; }
}  // namespace

EntityRef LocalAvatarInside(TEntity& e) {
  if (WorldIsServer()) return nullptr;
  EntityRef avatar = WorldLocalAvatar();
  if (!avatar || !e.CollidesWith(*avatar)) return nullptr;
  return avatar;
}

namespace {
bool InteractDown(const TEntity& avatar) { return WorldHost().InteractDown(avatar); }
}  // namespace

// ---- TPlayerStart ----

TPlayerStart::TPlayerStart() {
  static TKindImage icon("pak::Bin\\Graphics\\Objects\\Player Start\\Default.ini");
  Image = icon.Get();
  BoundingBoxWidth = BoundingBoxHeight = CollisionBoxWidth = CollisionBoxHeight = BOX_SIZE;
  ZoneSeperator = 0;
  Anchored = 1;
}

int TPlayerStart::OnSet_PlayerID() {
  // With 4 frames, last is 3: player 6 shows frame 3 and player -2 shows frame 0. The outer max
  // also gives frame 0 when the count is 0 and last is -1.
  const int last = ImageFrameCount(Image.get()) - 1;
  Frame = std::max(0, std::min(_playerID, last));
  return 0;
}

int TPlayerStart::Render() { return RenderInEditor(*this); }

int TPlayerStart::Save(TStream& s) {
  s.WriteInt(_playerID);
  s.WriteByte(_direction);
  s.WriteByte(_mapStart);
  return TEntity::Save(s);
}

int TPlayerStart::Load(TStream& s) {
  _playerID = s.ReadInt();
  _direction = s.ReadByte();
  OnSet_PlayerID();
  _mapStart = s.ReadByte();
  TEntity::Load(s);
  // Set again after the base load, so the fixed size holds whatever the record brought.
  BoundingBoxWidth = BoundingBoxHeight = CollisionBoxWidth = CollisionBoxHeight = BOX_SIZE;

  // A joining client's view opens on its own start before its avatar exists.
  TWorldHost& host = WorldHost();
  const int client = WorldLocalClientID();
  // For client 2 the start with _playerID 2 and _mapStart 1 qualifies, and a view that already has
  // a target is left alone. shared_from_this below needs a shared owner, so this can't move into
  // the constructor.
  if (client >= 0 && client == _playerID && _mapStart == 1 && !host.CameraTarget()) {
    host.SetCameraTarget(nullptr, 0);
    host.SetCameraTarget(std::static_pointer_cast<TEntity>(shared_from_this()), 1);
  }
  return 0;
}

// ---- TMarker ----

TMarker::TMarker() {
  static TKindImage icon("pak::Bin\\Graphics\\Objects\\Marker\\Default.ini");
  UseIcon(*this, icon);
}

int TMarker::Render() { return RenderInEditor(*this); }

int TMarker::Save(TStream& s) {
  s.WriteByte(_direction);
  return TEntity::Save(s);
}

int TMarker::Load(TStream& s) {
  _direction = s.ReadByte();
  return TEntity::Load(s);
}

// ---- TMenuTrigger ----

TMenuTrigger::TMenuTrigger() {
  static TKindImage icon("pak::Bin\\Graphics\\Objects\\Trigger\\map_change.ini");
  UseIcon(*this, icon);
}

int TMenuTrigger::Render() { return RenderInEditor(*this); }

int TMenuTrigger::Update() {
  EntityRef avatar = LocalAvatarInside(*this);
  // The range test comes before the prompt and the lookup: with five rows, 0 to 4 pass, while -1
  // or 5 would read outside the table.
  if (!avatar || _menu < 0 || _menu >= static_cast<int>(MENUS.size())) return 0;
  const TMenuRow& row = MENUS[_menu];
  Services().States->SetInteractableText(row.Prompt);
  if (InteractDown(*avatar)) {
    TSubMenuRequest screen;
    screen.Screen = row.Screen;
    Services().States->ToggleSubMenu(screen, 0);
  }
  return 0;
}

int TMenuTrigger::Save(TStream& s) {
  s.WriteByte(_menu);
  return TEntity::Save(s);
}

int TMenuTrigger::Load(TStream& s) {
  _menu = s.ReadByte();
  return TEntity::Load(s);
}

// ---- TStartGameTrigger ----

TStartGameTrigger::TStartGameTrigger() {
  // Its own copy of the trigger picture.
  static TKindImage icon("pak::Bin\\Graphics\\Objects\\Trigger\\map_change.ini");
  UseIcon(*this, icon);
}

int TStartGameTrigger::Render() { return RenderInEditor(*this); }

int TStartGameTrigger::Update() {
  EntityRef avatar = LocalAvatarInside(*this);
  if (!avatar) return 0;
  Services().States->SetInteractableText(_description);
  if (InteractDown(*avatar)) {
    TSubMenuRequest screen;
    screen.Screen = "TQuickMatchMenuScreen";
    screen.Map = _mapFile;
    screen.MinPlayers = _minPlayers;
    screen.MaxPlayers = _maxPlayers;
    Services().States->ToggleSubMenu(screen, 0);
  }
  return 0;
}

int TStartGameTrigger::Save(TStream& s) {
  WriteMapText(s, _mapFile);
  // Both limits must fit in one byte. The two texts use different writers, so Load has to pair
  // each with its own reader.
  s.WriteByte(_minPlayers);
  s.WriteByte(_maxPlayers);
  WriteShortMapText(s, _description);
  return TEntity::Save(s);
}

int TStartGameTrigger::Load(TStream& s) {
  _mapFile = ReadMapText(s);
  _minPlayers = s.ReadByte();
  _maxPlayers = s.ReadByte();
  _description = ReadShortMapText(s);
  return TEntity::Load(s);
}
