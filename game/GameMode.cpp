/*
 * Turns a script from an archive into the running game mode and keeps the list of objectives. Load
 * checks the location, compiles it and creates the one thread that later receives events, supplies
 * the description and holds the variables that SaveState and LoadState carry. Without a thread
 * these calls do nothing, so a failed script leaves a match without a mode. Objectives live in a
 * global list and store their targets as entity ID and name.
 */
#include "game/GameMode.h"

#include <algorithm>

#include "core/Log.h"
#include "script/ScriptIO.h"
#include "platform/Clock.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "script/Compiler.h"
#include "script/SyncState.h"
#include "script/Symbol.h"
#include "world/MapRecord.h"

RF_REGISTER(TGameMode) {
  t.Field("URL", &TGameMode::URL);
  t.Field("Description", &TGameMode::Description);
}

RF_REGISTER(TObjective) {
  t.Field("ID", &TObjective::ID);
  t.Field("Description", &TObjective::Description);
  t.Field("Changed", &TObjective::Changed);
}

std::vector<ObjectiveRef> ObjectiveList;
int32_t NextObjectiveID = 0;

// Needs the "pak::" prefix, an entry name that IsSafeEntryName accepts and the "mc" extension.
// "pak::Modes\Siege.mc" has the right form, while "C:\Siege.mc" fails at the prefix.
bool TGameMode::IsArchiveScript(std::string_view location) {
  if (location.size() < 5 || !EqualsNoCase(location.substr(0, 5), "pak::")) return false;
  const std::string_view rest = location.substr(5);
  return IsSafeEntryName(rest) && EqualsNoCase(ExtractExt(rest), "mc");
}

// Two short names, in any letter case, stand for the built-in scripts; other text is returned
// unchanged.
std::string TGameMode::MapLocation(std::string_view location) {
  const std::string lower = ToLower(location);
  if (lower == "wave") return WAVE_SCRIPT;
  if (lower == "objective") return OBJECTIVE_SCRIPT;
  return std::string(location);
}

void TGameMode::Load(std::string_view location) {
  URL = MapLocation(location);
  Log("Compiling game map script '" + URL + "'.", 3);
  // This test comes before the existence check, so a refused path is not even looked up on the
  // disk. An empty URL passes it and is left to that check.
  if (!URL.empty() && !IsArchiveScript(URL)) {
    // The location comes from a map or a server: only a script of the
    // game's or a mod's archive may become the mode, never a file of the disk.
    Log("Refused game mode script '" + URL + "': not a script (\".mc\") of the game's or a mod's archive (\"pak::\").", 1);
    CompileFailed = 1;
  } else if (!ScriptFileExists(URL)) {
    Log("Unable to compile game mode script '" + URL + "', file dosen't exist.", 1);
  } else {
    const int start = MilliSecs();
    bool unreadable = false;
    try {
      _script = TCompiler::Compile(URL);
    } catch (const TStreamReadException& e) {
      // Gone or unreadable since the check: like a missing script, not a fatal one.
      unreadable = true;
      Log("Unable to compile game mode script '" + URL + "', " + e.what(), 1);
    }
    // The location comes from the map or the server: a script that does not
    // compile leaves the match without one and never ends the program.
    if (!_script && !unreadable) {
      Log("Unable to compile game mode script '" + URL + "', the following errors occured;\n\n" + TCompiler::GetError(), 1);
    }
    if (_script) {
      _scriptProcess = TVirtualMachine::CreateProcess(_script);
      if (_scriptProcess) _scriptThread = _scriptProcess->CreateThread();
    }
    // Judged by the thread, so a process or thread that could not be created counts as a failure
    // just like a compile error.
    CompileFailed = _scriptThread ? 0 : 1;
    Log("Finished compiling in " + std::to_string(MilliSecs() - start) + "ms.", 3);
  }
  // OnInit runs before the description is read, so the script can still set it there.
  InvokeScriptEvent("OnInit", {});
  LoadScriptStats();
}

void TGameMode::LoadScriptStats() {
  if (_scriptThread) Description = _scriptThread->GetVariableString("Description");
}

// Dropping the thread turns later events, saves and loads into no-ops.
void TGameMode::Dispose() { _scriptThread.reset(); }

void TGameMode::SaveState(TStream& stream) {
  if (!_scriptThread) return;
  std::vector<uint8_t> record;
  WriteSyncState(*_scriptThread, record);
  stream.WriteBytes(record.data(), static_cast<int64_t>(record.size()));
}

// The record has no length in front, so the whole rest is read and the stream is then set just
// past what was used. Starting at 100 with 24 bytes taken, it ends at 124. Taking nothing means
// the variables do not fit, which throws.
void TGameMode::LoadState(TStream& stream) {
  if (!_scriptThread) return;
  const int64_t start = stream.Pos();
  const int64_t left = stream.Size() - start;
  std::vector<uint8_t> rest(static_cast<size_t>(std::max<int64_t>(left, 0)));
  stream.ReadBytes(rest.data(), static_cast<int64_t>(rest.size()));
  const size_t taken = ReadSyncState(*_scriptThread, rest);
  stream.Seek(start + static_cast<int64_t>(taken));
  if (taken == 0) throw TStreamReadException("game mode sync variables do not match the script '" + URL + "'");
}

void TGameMode::InvokeScriptEvent(std::string_view name, std::span<const TRuntimeValue> arguments) {
  if (_scriptThread) DeliverScriptEvent(*_scriptThread, name, arguments);
}

void TGameMode::InvokeScriptEvent(std::string_view name, std::span<const TScriptArg> arguments) {
  if (_scriptThread) DeliverScriptEvent(*_scriptThread, name, arguments);
}

// IDs count up and are not reused after Dispose; ClearObjectives starts them at 0 again.
ObjectiveRef TObjective::Create() {
  auto o = std::make_shared<TObjective>();
  o->ID = NextObjectiveID++;
  ObjectiveList.push_back(o);
  return o;
}

void TObjective::Save(TStream& stream) {
  stream.WriteByte(ID);
  WriteShortMapText(stream, Description);
  // The count is one byte and must match the records that follow.
  std::vector<TEntity*> targets;
  for (const EntityRef& e : Targets)
    if (e && targets.size() < 255) targets.push_back(e.get());
  stream.WriteByte(static_cast<int>(targets.size()));
  for (TEntity* e : targets) {
    stream.WriteInt(e->UniqueID);
    WriteShortMapText(stream, e->Name);
  }
}

// ID and name are both read for every target, even if one is unused, to keep the stream in step. A
// positive ID decides alone; the name serves when there is none. Targets not found are dropped.
void TObjective::Load(TStream& stream) {
  ID = stream.ReadByte();
  Description = ReadShortMapText(stream);
  const int count = stream.ReadByte();
  for (int i = 0; i < count; ++i) {
    const int32_t uid = stream.ReadInt();
    const std::string name = ReadShortMapText(stream);
    EntityRef target;
    if (uid > 0) target = TEntity::EntityByUID(uid);
    else if (!name.empty()) target = TEntity::EntityByName(name);
    if (target) Targets.push_back(target);
  }
}

// Removes the objective from the list; other holders of a reference keep it alive.
void TObjective::Dispose() {
  std::erase_if(ObjectiveList, [this](const ObjectiveRef& o) { return o.get() == this; });
}

void ClearObjectives() {
  ObjectiveList.clear();
  NextObjectiveID = 0;
}
