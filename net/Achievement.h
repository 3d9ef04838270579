// Achievements: each one is a small script that declares its name,
// description, progress and reward as global variables and defines one
// function per game event it cares about:
//
//   var Name = "Undertaker"; var Description = "Put down 100 zombies.";
//   var Type = 1; var Progress = 0; var ProgressMax = 100; var Completed = 0;
//   var Icon = null; var XPBonus = 500; var ShowStatus = 1;
//   function OnZombieKilled(weapon, zombie) { Progress++; if (Progress >= ProgressMax) Completed = 1; }
//
// The engine loads every "pak::Bin\Config\Achievements\*.mc" on a client
// (TNetGameDataService::LoadAchievement); the local profile passes each
// script event to every unfinished achievement (TProfile::SendAchievementStat)
// and stores Progress and Completed in the profile file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/BitmapFont.h"
#include "core/Image.h"
#include "platform/Stream.h"
#include "script/CompiledScript.h"
#include "core/EventScript.h"
#include "script/RuntimeValue.h"
#include "script/VirtualMachine.h"

class TAchievement : public TObject {
  RF_CLASS(TAchievement, TObject)
 public:
  static constexpr int ACHIEVEMENT_TYPE_INSTANT = 0;
  static constexpr int ACHIEVEMENT_TYPE_PROGRESS = 1;

  // Joins AchievementList.
  void Constructed() override;

  int32_t AutoSave = 0;
  std::string TypeName;  // the script location; the key in the profile file
  std::string Name;
  std::string Description;
  int32_t AchievementType = 0;
  float Progress = 0;       // never above TotalProgress after a read
  float TotalProgress = 0;
  int32_t Completed = 0;    // 1 unlocked
  ImageRef Icon;
  int32_t XPBonus = 0;
  int32_t ShowStatus = 0;   // 1: progress changes show in the game

  static int GetLockedCount();
  static int GetUnlockedCount();

  // float32 Progress, uint8 Completed.
  virtual int Save(TStream& stream);
  // Reads the same, then hands the values to the script.
  virtual int Load(TStream& stream);
  // Compiles the script at url and starts it. A script that does not
  // compile, or whose process cannot start, is logged as an error and the
  // achievement leaves AchievementList (the game goes on without it).
  // 1 when the achievement is ready.
  virtual int Create(const std::string& url);
  virtual int GetStatsFromScript();
  virtual int SetStatsToScript();
  // Runs the script's function named event with the non-null args; an event
  // the script cannot take is remembered and never passed again.
  virtual int RecieveAchievementStat(const std::string& event, std::span<const TRuntimeValuePtr> args);
  // One list entry in virtual screen units (needs the menu font through
  // AchievementMenuFont; draws nothing without one).
  virtual int Render(int x, int y, int width, int height, int selected);

  const TScriptThreadPtr& Thread() const { return _event.Thread; }

 private:
  friend void ResetAchievements();
  TEventScript _event;
  std::vector<std::string> _nonExistantEvents;
};
using AchievementRef = std::shared_ptr<TAchievement>;

// The menu framework's font (MenuFont of the menus) that Render draws
// with; null draws no texts. The front end sets it at start: the one
// upward join still in this form (a getter, no behaviour).
std::function<FontRef()>& AchievementMenuFont();

// Every achievement in load order.
std::vector<AchievementRef>& AchievementList();
// Creates an achievement from a script location (the loading step); null
// when it could not be made.
AchievementRef LoadAchievementScript(const std::string& url);
// Disposes every achievement and its script process (tests).
void ResetAchievements();
