// Tutorials: hint boxes, each one a small script that keeps its texts and
// state in globals and handles the gameplay events it wants:
//
//   var Name = "Moving"; var Description = "Walk with [key:up] [key:left] ...";
//   var Completed = 0; var Icon = null; var Interval = 8000;
//   function OnPlayerSpawn(client, reviver) { Completed = 1; }
//
// The engine loads every "pak::Bin\Config\Tutorials\*.mc" while the game data
// loads; the local profile passes each script event to every unfinished
// tutorial (TProfile::SendAchievementStat) and shows it through the engine's
// queue (TGameEngine::ShowTutorial) when its Completed changes; the profile
// file keeps Completed, so a tutorial is shown once per profile. A script may
// also show itself with the native ShowTutorial (RunningTutorial()).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/Image.h"
#include "core/Sound.h"
#include "platform/Stream.h"
#include "script/CompiledScript.h"
#include "core/EventScript.h"
#include "script/RuntimeValue.h"
#include "script/VirtualMachine.h"

class TTutorial : public TObject {
  RF_CLASS(TTutorial, TObject)
 public:
  // Joins TutorialList.
  void Constructed() override;

  int32_t AutoSave = 0;
  std::string TypeName;  // the script location; the key in the profile file
  std::string Name;
  std::string Description;
  int32_t Completed = 0;
  int32_t Interval = 10000;  // ms on screen before the fade-out
  ImageRef Icon;             // null: the default picture
  std::string OldDescription;

  // Completed as one byte.
  virtual int Save(TStream& stream);
  // Reads that byte, then hands the values to the script.
  virtual int Load(TStream& stream);
  // The box at (10, 10) in window pixels at that opacity.
  virtual int Render(float alpha);
  // Where Render puts the box in a window of that width (window pixels).
  struct TBox {
    int X = 10, Y = 10, Width = 0, Height = 0;
  };
  TBox Box(int windowWidth);
  // Runs the script's process (timeouts and waits) as the running tutorial.
  virtual int Update();
  // Compiles the script at location and starts it. A script that cannot be
  // read or does not compile is logged and the tutorial leaves
  // TutorialList (the game goes on without it). 1 when ready.
  virtual int Create(const std::string& location);
  virtual int GetStatsFromScript();
  virtual int SetStatsToScript();
  // Runs the script's function named event with the arguments in order (an
  // absent one as null). An event the script does not define is remembered
  // and never tried again; a call that fails (wrong argument count, script
  // error) is not remembered. Nothing once completed.
  virtual int RecieveTutorialStat(const std::string& event, std::span<const TRuntimeValuePtr> args);

  const TScriptThreadPtr& Thread() const { return _event.Thread; }
  const std::string& WrappedText() const { return _wrappedText; }

 private:
  friend void ResetTutorials();
  std::string _wrappedText;
  int _wrappedWidth = 0;
  TEventScript _event;
  std::vector<std::string> _nonExistantEvents;
};
using TutorialRef = std::shared_ptr<TTutorial>;

// Every tutorial in load order.
std::vector<TutorialRef>& TutorialList();
// The tutorial whose script runs now (Update, an event), for the native
// ShowTutorial; null between them.
TutorialRef RunningTutorial();
// Creates a tutorial from a script location (the loading step); null when
// it could not be made.
TutorialRef LoadTutorialScript(const std::string& location);
// The chime the engine plays when a tutorial appears; null on a machine
// without audio or without the file.
SoundRef TutorialSound();
// Disposes every tutorial and its script process (tests).
void ResetTutorials();
