// The script machine against Lua 5.4 on the same workloads, each written
// the way the language is normally written. At exit it prints the time ratio
// ours / Lua per workload.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "platform/Clock.h"
#include "script/Compiler.h"
#include "script/Natives.h"
#include "script/ScriptIO.h"
#include "script/VirtualMachine.h"

namespace {

// Function names match those in kLua, so one Workload call can drive either side by name. Strings
// differs in method: here the text grows by joining, while the Lua one collects pieces in a table
// and joins them once at the end.
const char* kOurs = R"(
var Score = 0;
function IntLoop(n) { var s = 0; var i; for (i = 0; i < n; i++) { s = s + i % 7; } return s; }
function FloatLoop(n) { var x = 0.0; var i; for (i = 0; i < n; i++) { x = x * 0.5 + 1.25; } return x; }
function Fib(n) { if (n < 2) return n; return Fib(n - 1) + Fib(n - 2); }
function Strings(n) { var s = ""; var i; for (i = 0; i < n; i++) { s = s + (i * 0.5) + ","; } return s; }
function Lists(n) {
  var l = CreateList(); var i;
  for (i = 0; i < n; i++) { ListAddLast(l, i); }
  var s = 0;
  for (var v; eachin l) { s = s + v; }
  return s;
}
function Natives(n) { var i; for (i = 0; i < n; i++) { Nop(); } return 0; }
function Add3(a, b, c) { return a + b + c; }
function Spin(n) { var i; for (i = 0; i < n; i++) { } return i; }
)";

// Lua's numeric for includes its upper limit, so the loops stop at n - 1: n = 10000 gives 10000
// rounds, as i < n does above. Natives calls nop in lower case, the name TLua registers.
const char* kLua = R"(
Score = 0
function IntLoop(n) local s = 0 for i = 0, n - 1 do s = s + i % 7 end return s end
function FloatLoop(n) local x = 0.0 for i = 0, n - 1 do x = x * 0.5 + 1.25 end return x end
function Fib(n) if n < 2 then return n end return Fib(n - 1) + Fib(n - 2) end
function Strings(n) local t = {} for i = 0, n - 1 do t[#t + 1] = tostring(i * 0.5) end return table.concat(t, ",") end
function Lists(n)
  local l = {}
  for i = 0, n - 1 do l[#l + 1] = i end
  local s = 0
  for _, v in ipairs(l) do s = s + v end
  return s
end
function Natives(n) for i = 0, n - 1 do nop() end return 0 end
function Add3(a, b, c) return a + b + c end
function Spin(n) for i = 0, n - 1 do end return n end
)";

// ns per iteration of each benchmark, for the ratio table.
std::map<std::string, std::pair<double, double>>& Timings() {
  // In each pair, first holds our time and second holds Lua's. A new entry starts as two zeros,
  // and zero means that side has not run.
  static std::map<std::string, std::pair<double, double>> t;
  return t;
}

struct TRatioReport {
  TRatioReport() { Timings(); }  // built first, so it outlives the report
  ~TRatioReport() {
    // Nothing was timed, for example when the program only lists its benchmarks, so no table
    // header is printed.
    if (Timings().empty()) return;
    std::printf("\n%-14s %14s %14s %8s\n", "workload", "ours ns", "lua ns", "ratio");
    // A filter can run one side alone. Its partner is then still 0, and the row is skipped rather
    // than divided by zero. A row of 300 ns against 200 ns prints the ratio 1.50.
    for (auto& [name, t] : Timings())
      if (t.first > 0 && t.second > 0) std::printf("%-14s %14.1f %14.1f %8.2f\n", name.c_str(), t.first, t.second, t.first / t.second);
  }
} g_report;

// Times the loop of a benchmark and files it under the workload's name.
class TTimer {
 public:
  // Timing starts here, so a benchmark creates its timer before its state loop; the destructor
  // files the result when the function returns.
  TTimer(benchmark::State& state, std::string name, bool ours) : _state(state), _name(std::move(name)), _ours(ours) {
    _start = std::chrono::steady_clock::now();
  }
  ~TTimer() {
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - _start).count();
    // A run without iterations has no time per iteration, and the division below would be by zero.
    if (_state.iterations() == 0) return;
    // Google Benchmark may call a function several times while it settles the iteration count.
    // Each run overwrites the slot, so the last one is what the table shows.
    auto& slot = Timings()[_name];
    (_ours ? slot.first : slot.second) = ns / static_cast<double>(_state.iterations());
  }

 private:
  benchmark::State& _state;
  std::string _name;
  bool _ours;
  std::chrono::steady_clock::time_point _start;
};

// Every file reads empty, the header too.
class TEmptyFilesScriptHost : public TNoScriptHost {
 public:
  // An engaged optional around an empty vector. The path is ignored, so no disk access falls into
  // the timings.
  std::optional<std::vector<uint8_t>> ReadFile(std::string_view) override { return std::vector<uint8_t>{}; }
};

// Does no work, so the Natives workload measures the loop and the call itself.
int sf_Nop(TScriptThread&) { return 0; }

struct TOurs {
  TScriptProcessPtr Process;
  TScriptThreadPtr Thread;
  TOurs() {
    // Static because SetScriptHost is given its address, which has to stay valid after this
    // constructor returns.
    static TEmptyFilesScriptHost host;
    SetScriptHost(&host);
    // The function table is emptied and filled again before compiling, as kOurs calls Nop,
    // CreateList and ListAddLast.
    TVirtualMachine::ClearFunctions();
    RegisterCoreNatives();
    TVirtualMachine::RegisterFunction("Nop", sf_Nop);
    auto script = TCompiler::CompileString(kOurs);
    if (!script) std::fprintf(stderr, "%s\n", TCompiler::GetError().c_str());
    Process = TVirtualMachine::CreateProcess(script);
    Thread = Process->CreateThread();
  }
  // The parameter is passed before Invoke names the function. With 0 as second argument the result
  // is read straight after Invoke; BM_Ours_Slicing passes 1 and drives the call with Execute
  // instead.
  int64_t Call(const char* fn, int n) {
    Thread->PassParameterInteger(n);
    Thread->Invoke(fn, 0);
    return Thread->GetReturnValueInteger();
  }
};

// Built at first use and shared by all of our workloads, so the script is compiled once and its
// variables persist between benchmarks.
TOurs& Ours() {
  static TOurs o;
  return o;
}

int LuaNop(lua_State*) { return 0; }

struct TLua {
  lua_State* L;
  TLua() {
    L = luaL_newstate();
    // kLua needs the standard libraries for table.concat, tostring and ipairs.
    luaL_openlibs(L);
    lua_register(L, "nop", LuaNop);
    if (luaL_dostring(L, kLua) != LUA_OK) std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
  }
  ~TLua() { lua_close(L); }
  // lua_pcall takes the function and its argument off the stack and leaves one value, which the
  // pop removes, so repeated calls leave the stack level. FloatLoop settles near 2.5 and Strings
  // gives a text; neither converts to an integer, so r is 0 for them.
  int64_t Call(const char* fn, int n) {
    lua_getglobal(L, fn);
    lua_pushinteger(L, n);
    lua_pcall(L, 1, 1, 0);
    const int64_t r = lua_tointeger(L, -1);
    lua_pop(L, 1);
    return r;
  }
};

TLua& Lua() {
  static TLua l;
  return l;
}

template <bool OURS>
void Workload(benchmark::State& state, const char* name, const char* fn, int n) {
  TTimer timer(state, name, OURS);
  for (auto _ : state) {
    if constexpr (OURS) benchmark::DoNotOptimize(Ours().Call(fn, n));
    else benchmark::DoNotOptimize(Lua().Call(fn, n));
  }
}

// #Name is the table row both sides share, while Fn is the script function, so the row NativeCall
// runs Natives. The last BENCHMARK has no semicolon because each use supplies it.
#define WORKLOAD(Name, Fn, N)                                                                \
  void BM_Ours_##Name(benchmark::State& s) { Workload<true>(s, #Name, Fn, N); }              \
  void BM_Lua_##Name(benchmark::State& s) { Workload<false>(s, #Name, Fn, N); }              \
  BENCHMARK(BM_Ours_##Name);                                                                 \
  BENCHMARK(BM_Lua_##Name)

WORKLOAD(IntLoop, "IntLoop", 10000);
WORKLOAD(FloatLoop, "FloatLoop", 10000);
// Fib(20) makes 21891 calls per iteration, so call overhead dominates the arithmetic.
WORKLOAD(Fib, "Fib", 20);
WORKLOAD(Strings, "Strings", 1000);
WORKLOAD(Lists, "Lists", 1000);
WORKLOAD(NativeCall, "Natives", 10000);

// The host calls a script function with three arguments.
void BM_Ours_HostCall(benchmark::State& state) {
  TTimer timer(state, "HostCall", true);
  TScriptThread& t = *Ours().Thread;
  int i = 0;
  for (auto _ : state) {
    // The first argument changes every round, so the sum does too: 5, then 6, then 7.
    t.PassParameterInteger(i++);
    t.PassParameterInteger(2);
    t.PassParameterInteger(3);
    t.Invoke("Add3", 0);
    benchmark::DoNotOptimize(t.GetReturnValueInteger());
  }
}
void BM_Lua_HostCall(benchmark::State& state) {
  TTimer timer(state, "HostCall", false);
  lua_State* L = Lua().L;
  int i = 0;
  for (auto _ : state) {
    lua_getglobal(L, "Add3");
    lua_pushinteger(L, i++);
    lua_pushinteger(L, 2);
    lua_pushinteger(L, 3);
    lua_pcall(L, 3, 1, 0);
    benchmark::DoNotOptimize(lua_tointeger(L, -1));
    lua_pop(L, 1);
  }
}
BENCHMARK(BM_Ours_HostCall);
BENCHMARK(BM_Lua_HostCall);

// The host sets and reads a script variable by name.
void BM_Ours_Variables(benchmark::State& state) {
  TTimer timer(state, "Variables", true);
  TScriptThread& t = *Ours().Thread;
  int i = 0;
  for (auto _ : state) {
    t.SetVariableInteger("Score", i++);
    benchmark::DoNotOptimize(t.GetVariableInteger("Score"));
  }
}
void BM_Lua_Variables(benchmark::State& state) {
  TTimer timer(state, "Variables", false);
  lua_State* L = Lua().L;
  int i = 0;
  for (auto _ : state) {
    lua_pushinteger(L, i++);
    lua_setglobal(L, "Score");
    lua_getglobal(L, "Score");
    benchmark::DoNotOptimize(lua_tointeger(L, -1));
    lua_pop(L, 1);
  }
}
BENCHMARK(BM_Ours_Variables);
BENCHMARK(BM_Lua_Variables);

// A loop of 100000 rounds cut into slices: ours by the budget check every
// 1001 instructions (a clock that has always run out), Lua by a count hook
// every 1000 instructions that yields its coroutine.
class TExpiredClock final : public IClockSource {
 public:
  // Each reading is a full second after the last, so a budget of 1 ms has run out whenever the
  // clock is read again.
  double NowMillis() override { return _now += 1000.0; }
  void Sleep(double) override {}

 private:
  double _now = 0;
};

void BM_Ours_Slicing(benchmark::State& state) {
  TTimer timer(state, "Slicing", true);
  TOurs& o = Ours();
  TExpiredClock clock;
  // The clock is a local object, so the previous source must be put back before this function
  // returns. TTimer reads steady_clock and is not affected by the swap.
  IClockSource* previous = SetClockSource(&clock);
  int64_t slices = 0;
  for (auto _ : state) {
    o.Thread->PassParameterInteger(100000);
    o.Thread->Invoke("Spin", 1);
    // Each Execute runs one slice of the call. The depth reaches 0 when Spin has returned, so the
    // slice that finishes it is counted too.
    while (o.Thread->CallStackDepth() > 0) {
      o.Thread->Execute(1);
      ++slices;
    }
  }
  SetClockSource(previous);
  state.counters["slices"] = benchmark::Counter(static_cast<double>(slices), benchmark::Counter::kAvgIterations);
}

// A count hook may yield, but only with zero values.
void YieldHook(lua_State* L, lua_Debug*) { lua_yield(L, 0); }

void BM_Lua_Slicing(benchmark::State& state) {
  TTimer timer(state, "Slicing", false);
  lua_State* L = Lua().L;
  int64_t slices = 0;
  for (auto _ : state) {
    // lua_newthread leaves the coroutine on L's stack, which keeps it from being collected while
    // it runs. The pop after the loop lets it go.
    lua_State* co = lua_newthread(L);
    lua_sethook(co, YieldHook, LUA_MASKCOUNT, 1000);
    lua_getglobal(co, "Spin");
    lua_pushinteger(co, 100000);
    int nres = 0;
    int args = 1;
    // The first resume passes Spin its one argument; later ones continue after a hook's yield and
    // pass none. The resume that ends the function returns another status and is not counted.
    while (lua_resume(co, L, args, &nres) == LUA_YIELD) {
      args = 0;
      ++slices;
    }
    lua_pop(L, 1);
  }
  state.counters["slices"] = benchmark::Counter(static_cast<double>(slices), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Ours_Slicing);
BENCHMARK(BM_Lua_Slicing);

}  // namespace
