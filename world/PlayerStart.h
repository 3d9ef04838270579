// Player starts, markers and the triggers of the menu map.
//
// Passive kinds a designer places in the editor; every machine loads its
// own copy from the map file and none is replicated or drawn in play.
//   TPlayerStart       where a player slot (client id modulo 4) spawns; a
//                      joining client's camera opens on its own Map Start
//                      start before its avatar exists.
//   TMarker            a named point with a direction that scripts find
//                      with TEntity::EntityByName.
//   TMenuTrigger       an area of the menu map offering one of five menu
//                      screens to the local player standing in it.
//   TStartGameTrigger  an area offering quick matchmaking for one map.
// The triggers reach the in-game state through Services().States
// (SetInteractableText, ToggleSubMenu) and the local avatar through
// WorldHost().
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "world/Entity.h"

// Facings of the editor's direction combo (its order, not clockwise).
inline constexpr const char* DIRECTION_ITEMS = "North,North East,North West,South,South Eash,South West,East,West";

class TPlayerStart : public TEntity {
  RF_CLASS(TPlayerStart, TEntity)
 public:
  static constexpr int BOX_SIZE = 64;

  TPlayerStart();
  int32_t EditorEnabled = 1;
  std::string EditorName = "Player Start";
  int32_t _playerID = 0;   // player slot that starts here
  int32_t _direction = 3;  // facing of a player spawned here (South)
  int32_t _mapStart = 0;   // 1: used when a player enters the map; 0: a destination by Name

  // The editor calls it after "Player+Index" changed: the icon shows the
  // player number, at most the picture's last frame.
  int OnSet_PlayerID();
  int Render() override;
  int Update() override { return 0; }
  int Save(TStream& stream) override;
  int Load(TStream& stream) override;
};

class TMarker : public TEntity {
  RF_CLASS(TMarker, TEntity)
 public:
  TMarker();
  int32_t EditorEnabled = 1;
  std::string EditorName = "Marker";
  int32_t _direction = 3;

  int Render() override;
  int Update() override { return 0; }
  int Save(TStream& stream) override;
  int Load(TStream& stream) override;
};

class TMenuTrigger : public TEntity {
  RF_CLASS(TMenuTrigger, TEntity)
 public:
  struct TMenuRow {
    const char* Prompt;
    const char* Screen;  // menu screen class opened
  };
  // Indexed by _menu.
  static constexpr std::array<TMenuRow, 5> MENUS{{
      {"Manually Join a game?", "TJoinMenuScreen"},
      {"Manually host a game?", "THostMenuScreen"},
      {"View Player Loadout?", "TLoadoutMenuScreen"},
      {"View Player Stats?", "TStatsMenuScreen"},
      {"View Achievements?", "TAchievementsMenuScreen"},
  }};

  TMenuTrigger();
  int32_t _menu = 0;

  int Render() override;
  // While the local avatar stands in the trigger: the prompt, and on
  // interact the row's menu screen. A _menu outside the table offers nothing.
  int Update() override;
  int Save(TStream& stream) override;
  int Load(TStream& stream) override;
};

class TStartGameTrigger : public TEntity {
  RF_CLASS(TStartGameTrigger, TEntity)
 public:
  TStartGameTrigger();
  std::string _mapFile;
  int32_t _minPlayers = 2;
  int32_t _maxPlayers = 4;
  std::string _description = "Quick Match?";  // at most 255 characters are stored

  int Render() override;
  // As TMenuTrigger, opening the quick-match screen for _mapFile.
  int Update() override;
  int Save(TStream& stream) override;
  int Load(TStream& stream) override;
};

// The local avatar when this process is a client and it stands in e's
// collision box; null otherwise.
EntityRef LocalAvatarInside(TEntity& e);
