// The rules of a match live in a game-mode script; TGameMode loads it with
// every map, feeds it the match's events and carries its sync variables.
// Objectives are declared by scripts and shown by the HUD.
//
//   auto mode = std::make_shared<TGameMode>();
//   mode->Load("wave");                        // the built-in wave script
//   mode->InvokeScriptEvent("OnZombieKilled", {TRuntimeValue(...)});
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Object.h"
#include "platform/Stream.h"
#include "script/VirtualMachine.h"
#include "world/Entity.h"

class TGameMode : public TObject {
  RF_CLASS(TGameMode, TObject)
 public:
  static constexpr const char* WAVE_SCRIPT = "pak::bin\\config\\game modes\\wave.mc";
  static constexpr const char* OBJECTIVE_SCRIPT = "pak::bin\\config\\game modes\\objective.mc";
  // True for a "pak::" location of a script (".mc") with a plain relative
  // name: the only kind a map or a server may name as the mode.
  static bool IsArchiveScript(std::string_view location);

  // "wave" and "objective" (any case) name the built-in scripts; anything
  // else is a script location.
  static std::string MapLocation(std::string_view location);

  // Compiles and starts the script, then raises "OnInit". A missing script
  // is logged and leaves a mode without events; one that does not compile
  // is logged and sets CompileFailed (a client then leaves the match).
  virtual void Load(std::string_view location);
  virtual void LoadScriptStats();
  // Drops only the thread: the process stays in the machine until the next
  // map load clears it.
  virtual void Dispose();
  // The script's sync variables (nothing without a script).
  virtual void SaveState(TStream& stream);
  // Throws TStreamReadException when the record is cut short or belongs to
  // another script, so a damaged block never half-applies.
  virtual void LoadState(TStream& stream);
  virtual void InvokeScriptEvent(std::string_view name, std::span<const TRuntimeValue> arguments);
  void InvokeScriptEvent(std::string_view name, std::span<const TScriptArg> arguments);
  void InvokeScriptEvent(std::string_view name, std::initializer_list<TRuntimeValue> arguments) {
    InvokeScriptEvent(name, std::span<const TRuntimeValue>(arguments.begin(), arguments.size()));
  }

  TCompiledScriptPtr Script() const { return _script; }
  TScriptProcessPtr ScriptProcess() const { return _scriptProcess; }
  TScriptThreadPtr ScriptThread() const { return _scriptThread; }

  std::string URL;
  std::string Description;
  // 1 when the script is there but could not be read or compiled (a missing
  // one is not a failure: the match runs without mode events).
  int32_t CompileFailed = 0;

 private:
  TCompiledScriptPtr _script;
  TScriptProcessPtr _scriptProcess;
  TScriptThreadPtr _scriptThread;
};

class TObjective;
using ObjectiveRef = std::shared_ptr<TObjective>;

class TObjective : public TObject {
  RF_CLASS(TObjective, TObject)
 public:
  // Numbers the objective and appends it to ObjectiveList.
  static ObjectiveRef Create();

  // The objective's record in the game-state block: id, description and
  // targets each in one byte, so at most 255 targets travel.
  virtual void Save(TStream& stream);
  // Appends the targets it can find; throws TStreamReadException when cut short.
  virtual void Load(TStream& stream);
  virtual void Dispose();

  int32_t ID = 0;
  std::string Description;
  std::vector<EntityRef> Targets;
  int32_t Changed = 1;
};

extern std::vector<ObjectiveRef> ObjectiveList;  // live objectives, creation order
extern int32_t NextObjectiveID;

// Empties ObjectiveList and numbers from 0 again (map disposal).
void ClearObjectives();
