// Runs one workload of bench/vm_corpus on the script machine or on Lua 5.4,
// as a whole process, for bench/script_vm_corpus.sh to time:
//
//   script_corpus ours|lua FILE [TICKS]
//
// The script's global code runs, then its Main (when it has one). With
// TICKS the host then plays a game-mode host for that many ticks: every
// tick it delivers OnTick and, at fixed ticks, the events of a game
// (OnPlayerSpawn, OnZombieSpawned, OnZombieKilled, OnPlayerMoved) the way
// the game does (DeliverScriptEvent; lua_getglobal + lua_pcall), answers the
// game's natives from a small fixed model of a match, and runs timeouts when
// due. At the end it prints what the script emitted and the script's
// reports, which must read the same in both languages.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "script/Compiler.h"
#include "script/Natives.h"
#include "script/ScriptIO.h"
#include "script/ScriptList.h"
#include "script/VirtualMachine.h"

namespace {

// The match the host plays: a fixed script of events, the same for both.
struct TMatch {
  int Tick = 0;
  int Zombies = 0;   // walking
  int Score = 0;
  int Clients = 2;
  int Spawning = 1;
  int Fodder = 3;
  int Curve = 0;
  int HudTexts = 0;  // SetObjectiveHudText calls
  long HudLength = 0;
  long Flags = 0;
  // There is one slot: a second SetTimeout before the first is due replaces both its name and its
  // tick.
  std::string PendingTimeout;
  // -1 means that nothing is pending.
  int TimeoutTick = -1;
  bool Dead(int) const { return false; }
  // Due timeout's function name, or "".
  std::string Due() {
    // The comparison is >= because a timeout can be set for a tick whose check has already passed:
    // set with 0 ms during OnTick of tick 5, it is due at 5 and fires at 6.
    if (TimeoutTick >= 0 && Tick >= TimeoutTick) {
      // Disarmed before the function runs, so a timeout fires once and its function can set the
      // next one without having it wiped.
      TimeoutTick = -1;
      return PendingTimeout;
    }
    return "";
  }
  void SetTimeout(int ms, const std::string& fn) {
    PendingTimeout = fn;
    // One tick counts as 10 ms, rounded down: 1000 ms set at tick 40 falls due at tick 140, and 9
    // ms adds no tick at all.
    TimeoutTick = Tick + ms / 10;
  }
  std::string Report() const {
    return "score " + std::to_string(Score) + " curve " + std::to_string(Curve) + " hud " + std::to_string(HudTexts) + "/" +
           std::to_string(HudLength) + " flags " + std::to_string(Flags) + " zombies " + std::to_string(Zombies);
  }
} g_match;

// What happens at a tick: spawned zombies while the waves let them come, and kills.
bool SpawnsAt(int tick) { return g_match.Spawning && tick % 7 == 0; }
// Asked after the spawn of the same tick, so at tick 0 with spawning on, Zombies goes from 0 to 1
// and back to 0. The second condition keeps the count from falling below zero.
bool KillsAt(int tick) { return tick % 5 == 0 && g_match.Zombies > 0; }

// Output is gathered here and printed once at the end; errors go to stderr, so stdout holds only
// the text to be compared.
std::string g_emitted;

// ---- the script machine ----

class TDiskHost : public TNoScriptHost {
 public:
  std::optional<std::vector<uint8_t>> ReadFile(std::string_view location) override {
    // The compiler's header reads as empty, so a workload needs no file on disk besides itself.
    if (location == TCompiler::HEADER_LOCATION) return std::vector<uint8_t>{};
    std::ifstream in(std::string(location), std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool FileExists(std::string_view location) override { return static_cast<bool>(std::ifstream(std::string(location))); }
  bool DeveloperMode() override { return true; }
  void Log(const std::string& text, int) override { std::fprintf(stderr, "%s\n", text.c_str()); }
};

// GetDerivedEntities hands out these shared lists themselves, so a script that keeps one sees
// later spawns and kills in it.
TScriptListPtr g_zombieList = std::make_shared<TScriptList>();
TScriptListPtr g_zoneList = std::make_shared<TScriptList>();
// The Lua side uses just the address of this variable, as a light userdata, so in both languages
// every entity is the same single object.
ObjectRef g_thing = std::make_shared<TScriptList>();  // stands for a zombie, a client, a weapon

// A text argument's length read where it lies, as luaL_checklstring reads it.
size_t TextLength(TScriptThread& t, int i) {
  const TRuntimeValue& v = t.GetParameter(i);
  // A string value is measured directly; anything else goes through GetParameterString, so the
  // length is that of its text form.
  return v.DataType == TDataType::String ? v.StringValue.size() : t.GetParameterString(i).size();
}

int sf_Emit(TScriptThread& t) {
  g_emitted += t.GetParameter(0).ToString() + "\n";
  return 0;
}
int sf_Len(TScriptThread& t) {
  t.SetReturnValueInteger(static_cast<int32_t>(TextLength(t, 0)));
  return 0;
}
int sf_IsServer(TScriptThread& t) {
  t.SetReturnValueInteger(1);
  return 0;
}
int sf_GetDerivedEntities(TScriptThread& t) {
  const TRuntimeValue& kind = t.GetParameter(0);
  const bool zones = kind.DataType == TDataType::String ? kind.StringValue.str() == "TZombieZone" : t.GetParameterString(0) == "TZombieZone";
  t.SetReturnValueObject(zones ? g_zoneList : g_zombieList);
  return 0;
}
int sf_GetSpawnFodderZombies(TScriptThread& t) {
  t.SetReturnValueInteger(g_match.Fodder);
  return 0;
}
int sf_SetSpawnZombies(TScriptThread& t) {
  g_match.Spawning = t.GetParameterInteger(0);
  return 0;
}
int sf_SetSpawnFodderZombies(TScriptThread& t) {
  g_match.Fodder = t.GetParameterInteger(0);
  return 0;
}
int sf_Timeout(TScriptThread& t) {
  g_match.SetTimeout(t.GetParameterInteger(0), t.GetParameterString(1));
  return 0;
}
int sf_SetDifficultyCurve(TScriptThread& t) {
  g_match.Curve = t.GetParameterInteger(0);
  return 0;
}
int sf_FindEntityByType(TScriptThread& t) {
  t.SetReturnValueObject(g_thing);
  return 0;
}
int sf_SpawnZombieAtEntity(TScriptThread& t) {
  t.SetReturnValueObject(g_thing);
  return 0;
}
int sf_Nop1(TScriptThread&) { return 0; }
int sf_IsZombieBoss(TScriptThread& t) {
  // Spawns fall on multiples of 7, so a script asking during OnZombieSpawned gets 1 for every
  // fifth possible spawn: ticks 0, 35, 70.
  t.SetReturnValueInteger(g_match.Tick % 35 == 0 ? 1 : 0);
  return 0;
}
int sf_SetFlag(TScriptThread& t) {
  // Sums the length of the second argument, which lets the final report show whether both
  // languages passed the same texts.
  g_match.Flags += static_cast<long>(TextLength(t, 1));
  return 0;
}
int sf_GetClientCount(TScriptThread& t) {
  t.SetReturnValueInteger(g_match.Clients);
  return 0;
}
int sf_IsClientDead(TScriptThread& t) {
  t.SetReturnValueInteger(0);
  return 0;
}
int sf_GetClientByIndex(TScriptThread& t) {
  t.SetReturnValueObject(g_thing);
  return 0;
}
int sf_GetScore(TScriptThread& t) {
  t.SetReturnValueInteger(g_match.Score);
  return 0;
}
int sf_SetScore(TScriptThread& t) {
  g_match.Score = t.GetParameterInteger(0);
  return 0;
}
int sf_SetObjectiveHudText(TScriptThread& t) {
  g_match.HudTexts++;
  g_match.HudLength += static_cast<long>(TextLength(t, 0));
  return 0;
}

// Grows or shrinks the list at its end until it has g_match.Zombies entries. Since all entries
// refer to g_thing, it doesn't matter which one goes. Call it after changing the count and before
// delivering the event, or a handler that walks the list sees the old number.
void SyncZombies() {
  static const TRuntimeValuePtr zombie = TRuntimeValue::CreateObject(g_thing);
  auto& items = g_zombieList->Items;
  while (static_cast<int>(items.size()) < g_match.Zombies) items.emplace_back(*zombie);
  while (static_cast<int>(items.size()) > g_match.Zombies) items.pop_back();
}

// Compiles the file, runs Main to its end, then plays the ticks. The order of steps within a tick
// must match RunLua, because both change the same match state and their output is compared.
// Returns 1 when the script doesn't compile or the machine has counted an error, though in the
// second case the output is still printed.
int RunOurs(const char* file, int ticks) {
  static TDiskHost host;
  SetScriptHost(&host);
  RegisterCoreNatives();
  const std::pair<const char*, TNativeCallback> natives[] = {
      {"Emit", sf_Emit}, {"Len", sf_Len}, {"IsServer", sf_IsServer}, {"GetDerivedEntities", sf_GetDerivedEntities},
      {"GetSpawnFodderZombies", sf_GetSpawnFodderZombies}, {"SetSpawnZombies", sf_SetSpawnZombies},
      {"SetSpawnFodderZombies", sf_SetSpawnFodderZombies}, {"Timeout", sf_Timeout},
      {"SetDifficultyCurve", sf_SetDifficultyCurve}, {"FindEntityByType", sf_FindEntityByType},
      {"SpawnZombieAtEntity", sf_SpawnZombieAtEntity}, {"FlashBossName", sf_Nop1}, {"IsZombieBoss", sf_IsZombieBoss},
      {"SetFlag", sf_SetFlag}, {"GetClientCount", sf_GetClientCount}, {"IsClientDead", sf_IsClientDead},
      {"GetClientByIndex", sf_GetClientByIndex}, {"GetScore", sf_GetScore}, {"SetScore", sf_SetScore},
      {"RespawnClient", sf_Nop1}, {"SetObjectiveHudText", sf_SetObjectiveHudText}};
  for (auto& [name, fn] : natives) TVirtualMachine::RegisterFunction(name, fn);
  TVirtualMachine::SetErrorHandler([](TScriptThread&, const TScriptError& e) { std::fprintf(stderr, "%s\n", e.what()); });
  TCompiledScriptPtr script = TCompiler::Compile(file);
  if (!script) {
    std::fprintf(stderr, "%s\n", TCompiler::GetError().c_str());
    return 1;
  }
  auto process = TVirtualMachine::CreateProcess(script);
  auto thread = process->CreateThread();
  // Main may leave work on the thread, so the loop below keeps executing until none is left; the
  // ticks start only after that.
  if (script->FindFunction("Main")) thread->Invoke("Main", 1);
  while (thread->HasWork()) TVirtualMachine::Execute(1000);
  if (ticks > 0) {
    // Two zones, the same number as RunLua puts in its zone table.
    g_zoneList->Items.emplace_back(*TRuntimeValue::CreateObject(g_thing));
    g_zoneList->Items.emplace_back(*TRuntimeValue::CreateObject(g_thing));
    DeliverScriptEvent(*thread, "OnInit", {});
    // The arguments are made as the game state makes them (TScriptArgs).
    const ObjectRef& client = g_thing;
    const ObjectRef& weapon = g_thing;
    const ObjectRef& zombie = g_thing;
    // The match's own Tick is the loop variable because Due, SetTimeout and the boss native read
    // it while handlers run.
    for (g_match.Tick = 0; g_match.Tick < ticks; ++g_match.Tick) {
      const int tick = g_match.Tick;
      if (tick == 1) DeliverScriptEvent(*thread, "OnPlayerSpawn", TScriptArgs().Object(client).Object(weapon).Values());
      // Due returns a copy of the name, so the function may call Timeout and overwrite
      // PendingTimeout while it is being invoked.
      const std::string due = g_match.Due();
      if (!due.empty()) thread->Invoke(due, 0);
      if (SpawnsAt(tick)) {
        g_match.Zombies++;
        SyncZombies();
        DeliverScriptEvent(*thread, "OnZombieSpawned", TScriptArgs().Object(zombie).Values());
      }
      if (KillsAt(tick)) {
        g_match.Zombies--;
        SyncZombies();
        // Kills come at multiples of 5, so the last argument cycles: 2 at tick 5, 1 at tick 10, 0
        // at tick 15.
        DeliverScriptEvent(*thread, "OnZombieKilled", TScriptArgs().Object(weapon).Object(zombie).Int(tick % 3).Values());
      }
      // The value runs from 0 to 2 in quarter steps. Quarters and halves are exact in float and in
      // double, so both languages receive the same numbers.
      DeliverScriptEvent(*thread, "OnPlayerMoved", TScriptArgs().Object(client).Float((tick % 9) * 0.25f).Float(-0.5f).Values());
      DeliverScriptEvent(*thread, "OnTick", {});
    }
    if (script->FindFunction("Finish")) thread->Invoke("Finish", 0);
    g_emitted += g_match.Report() + "\n";
  }
  std::fputs(g_emitted.c_str(), stdout);
  return TVirtualMachine::ErrorCount() > 0 ? 1 : 0;
}

// ---- Lua 5.4 ----

int l_Emit(lua_State* L) {
  // In the other branch luaL_tolstring also pushes the text it makes; returning 0 results lets Lua
  // discard it.
  if (lua_isinteger(L, 1)) g_emitted += std::to_string(lua_tointeger(L, 1)) + "\n";
  else g_emitted += std::string(luaL_tolstring(L, 1, nullptr)) + "\n";
  return 0;
}
int l_Len(lua_State* L) {
  size_t n = 0;
  luaL_checklstring(L, 1, &n);
  lua_pushinteger(L, static_cast<lua_Integer>(n));
  return 1;
}
int l_True(lua_State* L) {
  lua_pushboolean(L, 1);
  return 1;
}
// Lua gets booleans where the script machine gets 1 or 0, because 0 counts as true in a Lua
// condition.
int l_False(lua_State* L) {
  lua_pushboolean(L, 0);
  return 1;
}
int l_Nop(lua_State*) { return 0; }
// Registry references to the two list tables. They keep the tables alive and reachable from C
// without a global name that a script could overwrite.
int g_zombieRef = LUA_NOREF, g_zoneRef = LUA_NOREF;
int l_GetDerivedEntities(lua_State* L) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, std::strcmp(luaL_checkstring(L, 1), "TZombieZone") == 0 ? g_zoneRef : g_zombieRef);
  return 1;
}
int l_CountList(lua_State* L) {
  lua_pushinteger(L, static_cast<lua_Integer>(lua_rawlen(L, 1)));
  return 1;
}
int l_ListAtIndex(lua_State* L) {
  // Scripts count from 0 and Lua tables from 1, so index 0 reads slot 1. An index past the end
  // gives nil.
  lua_rawgeti(L, 1, luaL_checkinteger(L, 2) + 1);
  return 1;
}
// Every object here stands for a zombie of the plain kind.
int l_IsType(lua_State* L) {
  lua_pushboolean(L, std::strcmp(luaL_checkstring(L, 2), "TZombie") == 0);
  return 1;
}
int l_GetSpawnFodderZombies(lua_State* L) {
  lua_pushinteger(L, g_match.Fodder);
  return 1;
}
int l_SetSpawnZombies(lua_State* L) {
  g_match.Spawning = static_cast<int>(luaL_checkinteger(L, 1));
  return 0;
}
int l_SetSpawnFodderZombies(lua_State* L) {
  g_match.Fodder = static_cast<int>(luaL_checkinteger(L, 1));
  return 0;
}
int l_Timeout(lua_State* L) {
  g_match.SetTimeout(static_cast<int>(luaL_checkinteger(L, 1)), luaL_checkstring(L, 2));
  return 0;
}
int l_SetDifficultyCurve(lua_State* L) {
  g_match.Curve = static_cast<int>(luaL_checkinteger(L, 1));
  return 0;
}
int l_Thing(lua_State* L) {
  // A light userdata is a bare pointer: it allocates nothing, and two of them with the same
  // address compare equal.
  lua_pushlightuserdata(L, &g_thing);
  return 1;
}
int l_IsZombieBoss(lua_State* L) {
  lua_pushboolean(L, g_match.Tick % 35 == 0);
  return 1;
}
int l_SetFlag(lua_State* L) {
  size_t n = 0;
  luaL_checklstring(L, 2, &n);
  g_match.Flags += static_cast<long>(n);
  return 0;
}
int l_GetClientCount(lua_State* L) {
  lua_pushinteger(L, g_match.Clients);
  return 1;
}
int l_GetScore(lua_State* L) {
  lua_pushinteger(L, g_match.Score);
  return 1;
}
int l_SetScore(lua_State* L) {
  g_match.Score = static_cast<int>(luaL_checkinteger(L, 1));
  return 0;
}
int l_SetObjectiveHudText(lua_State* L) {
  size_t n = 0;
  luaL_checklstring(L, 1, &n);
  g_match.HudTexts++;
  g_match.HudLength += static_cast<long>(n);
  return 0;
}

// The Lua counterpart of SyncZombies, with the same rule: after the count changes, before the
// event. It adds and clears slots only at the end, so the table has no holes and lua_rawlen gives
// its true length.
void SyncZombiesLua(lua_State* L) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, g_zombieRef);
  lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, -1));
  while (n < g_match.Zombies) {
    lua_pushlightuserdata(L, &g_thing);
    // With n at 2 this fills slot 3 and leaves n at 3; lua_rawseti pops the value, so the table is
    // on top again.
    lua_rawseti(L, -2, ++n);
  }
  while (n > g_match.Zombies) {
    lua_pushnil(L);
    // The opposite order: with n at 3, slot 3 becomes nil and then n drops to 2.
    lua_rawseti(L, -2, n--);
  }
  lua_pop(L, 1);
}

// Expects the function and its args already pushed, in that order. lua_pcall removes them either
// way and leaves one message on failure, which is popped here, so the stack ends up balanced. The
// name serves only the error text.
bool CallLua(lua_State* L, const char* name, int args) {
  if (lua_pcall(L, args, 0, 0) != LUA_OK) {
    std::fprintf(stderr, "%s: %s\n", name, lua_tostring(L, -1));
    lua_pop(L, 1);
    return false;
  }
  return true;
}

// The game's delivery: the handler by name, its arguments, a protected call.
bool DeliverLua(lua_State* L, const char* name, std::initializer_list<double> numbers = {}, int objects = 0) {
  // lua_getglobal pushes a value even when the name is undefined, so it must be popped before
  // leaving. A script without this handler is simply skipped.
  if (lua_getglobal(L, name) != LUA_TFUNCTION) {
    lua_pop(L, 1);
    return false;
  }
  // Objects go before numbers, so a handler called this way has to declare its parameters in that
  // order.
  for (int i = 0; i < objects; ++i) lua_pushlightuserdata(L, &g_thing);
  for (double d : numbers) lua_pushnumber(L, d);
  return CallLua(L, name, objects + static_cast<int>(numbers.size()));
}

// Follows the same sequence as RunOurs on a fresh Lua state. The natives, both list tables and Int
// have to exist before the file is loaded, since loading it also runs its global code.
int RunLua(const char* file, int ticks) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  // CountList, ListAtIndex and IsType are defined here over plain Lua tables and light userdata;
  // the table in RunOurs has no entries for them.
  const std::pair<const char*, lua_CFunction> natives[] = {
      {"Emit", l_Emit}, {"Len", l_Len}, {"IsServer", l_True}, {"GetDerivedEntities", l_GetDerivedEntities},
      {"CountList", l_CountList}, {"ListAtIndex", l_ListAtIndex}, {"IsType", l_IsType}, {"GetSpawnFodderZombies", l_GetSpawnFodderZombies},
      {"SetSpawnZombies", l_SetSpawnZombies}, {"SetSpawnFodderZombies", l_SetSpawnFodderZombies}, {"Timeout", l_Timeout},
      {"SetDifficultyCurve", l_SetDifficultyCurve}, {"FindEntityByType", l_Thing}, {"SpawnZombieAtEntity", l_Thing},
      {"FlashBossName", l_Nop}, {"IsZombieBoss", l_IsZombieBoss}, {"SetFlag", l_SetFlag},
      {"GetClientCount", l_GetClientCount}, {"IsClientDead", l_False}, {"GetClientByIndex", l_Thing},
      {"GetScore", l_GetScore}, {"SetScore", l_SetScore}, {"RespawnClient", l_Nop},
      {"SetObjectiveHudText", l_SetObjectiveHudText}};
  for (auto& [name, fn] : natives) lua_register(L, name, fn);
  lua_newtable(L);
  // luaL_ref pops the table and returns its key. The zombie table starts empty and is filled by
  // SyncZombiesLua.
  g_zombieRef = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_newtable(L);
  lua_pushlightuserdata(L, &g_thing);
  lua_rawseti(L, -2, 1);
  lua_pushlightuserdata(L, &g_thing);
  lua_rawseti(L, -2, 2);
  g_zoneRef = luaL_ref(L, LUA_REGISTRYINDEX);
  // The script machine's Int: truncation toward zero, of a number or a text.
  luaL_dostring(L,
                "function Int(x) x = tonumber(x) or 0 if x >= 0 then return math.floor(x) else return math.ceil(x) end end");
  if (luaL_dofile(L, file) != LUA_OK) {
    std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
    return 1;
  }
  bool ok = true;
  if (lua_getglobal(L, "Main") == LUA_TFUNCTION) ok = CallLua(L, "Main", 0);
  else lua_pop(L, 1);
  if (ticks > 0) {
    DeliverLua(L, "OnInit");
    for (g_match.Tick = 0; g_match.Tick < ticks; ++g_match.Tick) {
      const int tick = g_match.Tick;
      if (tick == 1) DeliverLua(L, "OnPlayerSpawn", {}, 2);
      const std::string due = g_match.Due();
      if (!due.empty()) DeliverLua(L, due.c_str());
      if (SpawnsAt(tick)) {
        g_match.Zombies++;
        SyncZombiesLua(L);
        DeliverLua(L, "OnZombieSpawned", {}, 1);
      }
      if (KillsAt(tick)) {
        g_match.Zombies--;
        SyncZombiesLua(L);
        lua_getglobal(L, "OnZombieKilled");
        if (lua_isfunction(L, -1)) {
          lua_pushlightuserdata(L, &g_thing);
          lua_pushlightuserdata(L, &g_thing);
          // Pushed as an integer. DeliverLua passes its numbers as floats, so 2 would arrive as
          // 2.0 and print that way.
          lua_pushinteger(L, tick % 3);
          CallLua(L, "OnZombieKilled", 3);
        } else {
          lua_pop(L, 1);
        }
      }
      lua_getglobal(L, "OnPlayerMoved");
      if (lua_isfunction(L, -1)) {
        lua_pushlightuserdata(L, &g_thing);
        lua_pushnumber(L, (tick % 9) * 0.25);
        lua_pushnumber(L, -0.5);
        CallLua(L, "OnPlayerMoved", 3);
      } else {
        lua_pop(L, 1);
      }
      DeliverLua(L, "OnTick");
    }
    DeliverLua(L, "Finish");
    g_emitted += g_match.Report() + "\n";
  }
  std::fputs(g_emitted.c_str(), stdout);
  lua_close(L);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || (std::strcmp(argv[1], "ours") != 0 && std::strcmp(argv[1], "lua") != 0)) {
    std::fprintf(stderr, "usage: script_corpus ours|lua FILE [TICKS]\n");
    return 2;
  }
  // atoi gives 0 for text that isn't a number, which, like leaving TICKS out, runs the script
  // without a match or a report.
  const int ticks = argc > 3 ? std::atoi(argv[3]) : 0;
  return std::strcmp(argv[1], "ours") == 0 ? RunOurs(argv[2], ticks) : RunLua(argv[2], ticks);
}
