/*
 * Keeps the script machine's shared state and runs its processes and threads in time slices. A
 * process decodes its script, builds the global slots and runs the global code once; afterwards
 * Execute hands a budget down from the machine to processes and their threads, where due timeouts
 * fire before the thread's own code continues. Errors raised in a slice travel as exceptions up to
 * the process, which unwinds the failed call and reports it. Hosts push arguments before invoking
 * a function, and read or set globals by name.
 */
#include "script/VirtualMachine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>
#include <type_traits>

#include "platform/Clock.h"
#include "platform/Text.h"
#include "script/Interpreter.h"
#include "script/ScriptIO.h"

RF_REGISTER(TScriptThread) {}
RF_REGISTER(TScriptProcess) {}

// ---------------------------------------------------------------------------
// Machine state

namespace {

// The natives list owns the functions and byName holds plain pointers into it, so an entry must
// leave the map no later than its function leaves the list.
struct TMachineState {
  std::vector<TScriptProcessPtr> processes;
  std::vector<TNativeFunctionPtr> natives;
  std::unordered_map<std::string, TNativeFunction*> byName;  // lower-case name
  TScriptErrorHandler errorHandler;
  int errorCount = 0;
  void (*beginTiming)(const char*) = nullptr;
  void (*finishTiming)() = nullptr;
};

// Built on the first call, so code that runs during static initialization can already register
// natives.
TMachineState& Machine() {
  static TMachineState state;
  return state;
}

// Closes the timing section on every way out of a slice.
struct TTimingScope {
  TTimingScope() {
    if (Machine().beginTiming) Machine().beginTiming("Script VM");
  }
  ~TTimingScope() {
    if (Machine().finishTiming) Machine().finishTiming();
  }
};

// One shared slot, wiped at each request. Whatever a caller writes through the reference lasts
// until the next request, so it must not be kept.
TRuntimeValue& NullValue() {
  static TRuntimeValue v;
  v.Clear();
  return v;
}

}  // namespace

int TVirtualMachine::SyncCallTimeout = TVirtualMachine::UNBUDGETED_RUN_MS;
double (*TVirtualMachine::ProcessorClock)() = &ThreadCpuMillisecs;

// Error throws, so a return from here means the text fits; a length equal to the limit is still
// accepted.
void TVirtualMachine::CheckTextLength(TScriptThread& thread, size_t n) {
  if (n > MAX_TEXT_LENGTH) thread.Error("Text of " + std::to_string(n) + " characters exceeds the limit of " + std::to_string(MAX_TEXT_LENGTH) + ".");
}

std::string TVirtualMachine::ResourceMessage(const std::exception& e) {
  if (auto* m = dynamic_cast<const TScriptMemoryError*>(&e))
    return "Script memory of " + std::to_string(m->Wanted) + " bytes exceeds the limit of " + std::to_string(m->Limit) + " bytes.";
  if (dynamic_cast<const std::length_error*>(&e)) return std::string("Out of memory (") + e.what() + ").";
  return "Out of memory.";
}

// Splits a budget evenly, with -1 passed on as "no budget". A share is cut to whole milliseconds
// but not below 1: 10 ms over 4 gives 2, and 5 ms over 20 gives 1, so many small shares can add up
// to more than ms.
int ShareBudget(int ms, size_t n) {
  if (ms == -1) return -1;
  if (n == 0) return ms;
  double share = static_cast<double>(ms) / static_cast<double>(n);
  if (share < 1.0) share = 1.0;
  return static_cast<int>(share);
}

void TVirtualMachine::RegisterFunction(std::string_view name, TNativeCallback callback) {
  auto& m = Machine();
  auto fn = std::make_shared<TNativeFunction>();
  fn->Callback = callback;
  fn->Name = std::string(name);
  m.natives.push_back(fn);
  // A second registration of a name takes over the lookup, while the earlier function stays in the
  // list and pointers to it remain good.
  m.byName[ToLower(name)] = fn.get();
  ++TVirtualMachine::_generation;
}

void TVirtualMachine::UnregisterFunction(std::string_view name) {
  auto& m = Machine();
  const std::string key = ToLower(name);
  // The map entry goes first, before the function it points to is freed. The list may hold several
  // functions of this name, and the next step removes them together.
  m.byName.erase(key);
  std::erase_if(m.natives, [&](const TNativeFunctionPtr& f) { return ToLower(f->Name) == key; });
  ++TVirtualMachine::_generation;
}

TNativeFunction* TVirtualMachine::FindFunction(std::string_view name) {
  auto& m = Machine();
  auto it = m.byName.find(ToLower(name));
  return it == m.byName.end() ? nullptr : it->second;
}

const std::vector<TNativeFunctionPtr>& TVirtualMachine::Functions() { return Machine().natives; }

void TVirtualMachine::ClearFunctions() {
  auto& m = Machine();
  m.byName.clear();
  m.natives.clear();
  ++TVirtualMachine::_generation;
}

TScriptProcessPtr TVirtualMachine::CreateProcess(TCompiledScriptPtr script) {
  if (!script) return nullptr;
  auto p = TScriptProcess::Create(std::move(script));
  // Create has already run the script's global code by now, so a machine-wide Execute made from
  // that code does not reach this process.
  Machine().processes.push_back(p);
  return p;
}

// Drops the machine's own reference; the process lives on while a host or a running Execute still
// holds it.
void TVirtualMachine::DestroyProcess(const TScriptProcessPtr& process) {
  std::erase(Machine().processes, process);
}

std::vector<TScriptProcessPtr>& TVirtualMachine::Processes() { return Machine().processes; }

void TVirtualMachine::Execute(int ms) {
  // A copy: natives may create or destroy processes while they run.
  const std::vector<TScriptProcessPtr> list = Machine().processes;
  const int share = ShareBudget(ms, list.size());
  // A process destroyed during this pass is kept alive by the copy and still gets its turn; one
  // created meanwhile waits for the next call.
  for (auto& p : list) p->Execute(share);
}

void TVirtualMachine::SetErrorHandler(TScriptErrorHandler handler) { Machine().errorHandler = std::move(handler); }
int TVirtualMachine::ErrorCount() { return Machine().errorCount; }
void TVirtualMachine::ResetErrorCount() { Machine().errorCount = 0; }

void TVirtualMachine::SetTimingHooks(void (*begin)(const char*), void (*finish)()) {
  Machine().beginTiming = begin;
  Machine().finishTiming = finish;
}

// ---------------------------------------------------------------------------
// Value stack

std::unique_ptr<TScriptStack> TScriptStack::Create(int size) {
  auto s = std::make_unique<TScriptStack>();
  s->Resize(size);
  return s;
}

void TScriptStack::Resize(int n) {
  // The stack does not shrink: a request that already fits, or a negative one, changes nothing.
  if (static_cast<size_t>(std::max(n, 0)) <= Stack._size) return;
  // Doubling: a deep recursion copies each slot a bounded number of times.
  const size_t cap = static_cast<size_t>(TVirtualMachine::MAX_STACK_SLOTS) + 64;
  // Doubling stops at the cap, yet a larger request is met in full. With 256 slots in hand and 257
  // asked for, the array grows to 512, provided the cap is no lower.
  const size_t want = std::max(static_cast<size_t>(n), std::min(2 * Stack._size, cap));
  auto grown = std::make_unique<TRuntimeValue[]>(want);
  for (size_t i = 0; i < Stack._size; ++i) grown[i].CopyFrom(Stack._data[i]);
  // A running native may still read its arguments in the old array.
  if (_pins > 0 && Stack._data) _retired.push_back(std::move(Stack._data));
  Stack._data = std::move(grown);
  Stack._size = want;
}

void TScriptStack::Grow(size_t atLeast) { Resize(static_cast<int>(atLeast)); }

void TScriptStack::Push(const TRuntimeValue& value) {
  if (static_cast<size_t>(TopIndex) >= Stack._size) {
    // The value may be a slot of the array about to move.
    TRuntimeValue copy;
    copy.CopyFrom(value);
    Grow(static_cast<size_t>(TopIndex) + 1);
    Stack._data[static_cast<size_t>(TopIndex++)].CopyFrom(copy);
    return;
  }
  Stack._data[static_cast<size_t>(TopIndex++)].CopyFrom(value);
}

// The slot is not cleared, so the caller can read the value through the pointer until a later push
// overwrites it or growth moves the array. An empty stack gives null.
TRuntimeValue* TScriptStack::Pop() {
  if (TopIndex <= 0) return nullptr;
  return &Stack._data[static_cast<size_t>(--TopIndex)];
}

TRuntimeValue* TScriptStack::Peek() { return TopIndex > 0 ? &Stack._data[static_cast<size_t>(TopIndex - 1)] : nullptr; }

// Takes n slots and puts the frame base just above them, so they are reached by negative indexes.
// From TopIndex 10 with n = 3 the base becomes 13, and slots 10 to 12 answer to -3 to -1. The
// extra 32 slots spare the next pushes a growth.
void TScriptStack::PushFrame(int n) {
  TopIndex += n;
  if (static_cast<size_t>(TopIndex) >= Stack._size) Resize(TopIndex + 32);
  FrameIndex = TopIndex;
}

// Lowers the top, at most to 0, and leaves FrameIndex alone; putting back the caller's frame is a
// separate step.
void TScriptStack::PopFrame(int n) { TopIndex = std::max(0, TopIndex - n); }

// ---------------------------------------------------------------------------
// Processes

TScriptProcess::TScriptProcess() : _memory(new TScriptMemory(TVirtualMachine::MAX_SCRIPT_MEMORY)) {}
// Values of the script still alive elsewhere hold the account until they go.
TScriptProcess::~TScriptProcess() { _memory->Drop(); }

TScriptProcessPtr TScriptProcess::Create(TCompiledScriptPtr script) {
  auto p = std::make_shared<TScriptProcess>();
  p->CompiledScript = std::move(script);
  p->Initialize();
  return p;
}

// The order matters: the thread made at the end copies the pointer to the decoded script, and the
// global code it runs needs its slots in place.
void TScriptProcess::Initialize() {
  _decoded = TDecodedScript::Decode(*CompiledScript);
  _globalHeap.clear();
  _globalHeap.reserve(static_cast<size_t>(_decoded->GlobalSize));
  for (int32_t i = 0; i < _decoded->GlobalSize; ++i) _globalHeap.push_back(TRuntimeValue::New());
  // A script without instructions still gets its global slots, but has no code to run.
  if (CompiledScript->Instructions().empty()) return;
  // The global code runs once, on a thread of its own that goes away after.
  auto thread = TScriptThread::Create(this);
  thread->Invoke("$_GLOBAL", 0);
}

void TScriptProcess::Execute(int ms) {
  // The copy lets a running script or native add and destroy threads without upsetting the loop,
  // and keeps a destroyed thread alive until its turn is over.
  const std::vector<TScriptThreadPtr> list = ThreadList;
  const int share = ShareBudget(ms, list.size());
  for (auto& t : list) {
    try {
      // Memory ran out inside this script (a timeout it ran, too): its
      // error, not the program's end.
      t->WithinResources([&] { t->Execute(share); });
    } catch (const TScriptError& e) {
      // Unwinding comes before the report, so the error handler finds the failed call already off
      // the stack. The catch sits inside the loop, so the remaining threads still get their share.
      t->Unwind();
      t->Report(e);
    }
  }
}

TScriptThreadPtr TScriptProcess::CreateThread() {
  auto t = TScriptThread::Create(this);
  // Being listed is what gives a thread its slices from Execute; the thread that runs the global
  // code is made without this step.
  ThreadList.push_back(t);
  return t;
}

void TScriptProcess::DestroyThread(const TScriptThreadPtr& thread) { std::erase(ThreadList, thread); }

// ---------------------------------------------------------------------------
// Threads

TScriptThread::TScriptThread() = default;
TScriptThread::~TScriptThread() = default;

TScriptThreadPtr TScriptThread::Create(TScriptProcess* process) {
  auto t = std::make_shared<TScriptThread>();
  t->Process = process;
  // This is a plain pointer into the process's decoded script, so the thread must not run after
  // the process has gone.
  t->_code = process->_decoded.get();
  t->Initialize();
  return t;
}

void TScriptThread::Initialize() {
  _stack = TScriptStack::Create(256);
  for (size_t i = 0; i < _registers.size(); ++i) {
    _registers[i] = TRuntimeValue::New();
    // Plain pointers to the same register values. They stay right only while the registers are
    // written in place, so a register's value may be replaced but not its object.
    _registerObjects[i] = _registers[i].get();
  }
  _instructionsExecutedTimer = MilliSecs();
}

// Runs one slice: ends a pause that is over, fires due timeouts, then continues the script until
// it stops or the deadline passes. A negative ms means the script should finish within this call,
// and then going over the limit is an error instead of a yield.
int TScriptThread::Execute(int ms) {
  TTimingScope timing;
  const int now = MilliSecs();
  if (_isPaused) {
    // Nothing happens during a pause, timeouts included; those that came due meanwhile fire in the
    // first slice after it.
    if (!TimeReached(now, _pauseTimer)) return 0;
    _isPaused = 0;
  }
  // Set before the timeouts fire, so the time they take counts against this slice.
  TDeadline deadline = DeadlineIn(now, ms < 0 ? TVirtualMachine::UNBUDGETED_RUN_MS : ms);
  FireTimeouts(now);
  if (_callStackDepth == 0) return 0;
  _sliceCounter = 0;
  int done = Run(deadline);
  // A run meant to finish at once that is still busy would take the same
  // time again every tick: it is ended instead, once its own processor
  // time is spent too.
  while (ms < 0 && done == 0 && _callStackDepth > 0 && !_isPaused && _isRunning) {
    const int later = MilliSecs();
    // Run came back before the clock reached the deadline, so something other than time stopped it
    // and it is not started again here.
    if (!TimeReached(later, deadline.Clock)) break;
    if (DeadlineReached(deadline, later))
      Error("Script did not finish within " + std::to_string(TVirtualMachine::UNBUDGETED_RUN_MS) + " ms and was stopped.");
    // The clock has passed but the thread's processor time has not been used up, so other work on
    // the machine took the difference. The run gets a later clock deadline with the same processor
    // limit.
    deadline = StillAhead(deadline, later);
    _sliceCounter = 0;
    done = Run(deadline);
  }
  return done;
}

// A deadline has two parts, one on the game clock and one on the thread's processor clock, both ms
// from this moment.
TScriptThread::TDeadline TScriptThread::DeadlineIn(int now, int ms) { return {now + ms, TVirtualMachine::ProcessorClock() + ms}; }

// Both parts must have passed. The cheap comparison comes first, so the processor clock is read
// only once the game clock is past.
bool TScriptThread::DeadlineReached(const TDeadline& d, int now) {
  return TimeReached(now, d.Clock) && TVirtualMachine::ProcessorClock() >= d.Cpu;
}

TScriptThread::TDeadline TScriptThread::StillAhead(const TDeadline& d, int now) {
  // Rounded up and held between 1 and 1000000, so the new deadline lies ahead and the conversion
  // to int stays in range. With 40.2 ms of processor time left, the clock part becomes now + 41.
  const double left = std::ceil(d.Cpu - TVirtualMachine::ProcessorClock());
  return {now + (left < 1.0 ? 1 : left > 1e6 ? 1000000 : static_cast<int>(left)), d.Cpu};
}

bool TScriptThread::TimeIsUp(int now) {
  // A Timeout of 0 or more is a budget whose clock has not started. The first check starts it and
  // sets -1, so later checks only compare: 100 first seen at 5000 gives a deadline of 5100.
  // DeadlineOut, when set, receives a copy.
  if (_runTime.Timeout >= 0) {
    _runTime.Deadline = DeadlineIn(now, _runTime.Timeout);
    _runTime.Timeout = -1;
    if (_runTime.DeadlineOut) *_runTime.DeadlineOut = _runTime.Deadline;
  }
  return TimeReached(now, _runTime.Deadline.Clock);
}

bool TScriptThread::TimeRanOut() {
  _work = 0;
  // The step after a native reads the clock as well: it yields there.
  _sliceCounter = 1000;
  if (!_runTime.Active) return false;
  const int now = MilliSecs();
  const double cpu = TVirtualMachine::ProcessorClock();
  // The first check inside a native notes the processor time, and the native gets its own grace
  // from there. A native entered late in the budget is thus not stopped for time the script spent
  // before it.
  if (_callingFunction && !_nativeSince) _nativeSince = cpu;
  // The grace is the script's own time: on a busy machine the game clock
  // passes it while others have the processor.
  return TimeIsUp(now) && TimeReached(now, _runTime.Deadline.Clock + NATIVE_GRACE_MS) &&
         cpu >= _runTime.Deadline.Cpu + NATIVE_GRACE_MS && (!_nativeSince || cpu >= *_nativeSince + NATIVE_GRACE_MS);
}

// Both paths throw, so the second message is reached only when no native is being called.
void TScriptThread::OverBudget() {
  if (_callingFunction)
    Error("Host function \"" + _callingFunction->Identifier + "\" ran past the script's time budget and was stopped.");
  Error("Script ran past its time budget and was stopped.");
}

// Only notes when to wake; the waiting is done by Execute, which returns at once until then. A
// second call replaces the first wake time.
void TScriptThread::Pause(int ms) {
  _pauseTimer = MilliSecs() + ms;
  _isPaused = 1;
}

// The name is kept as text and resolved when the timeout fires, not when it is set.
void TScriptThread::Timeout(int ms, std::string name) { _timeouts.push_back({MilliSecs() + ms, std::move(name)}); }

void TScriptThread::FireTimeouts(int now) {
  if (_timeouts.empty()) return;
  // Due entries leave the list before the first one runs, because a called function may set new
  // timeouts and change _timeouts. Those wait for the next slice, even with a delay of 0.
  std::vector<TScriptTimeout> due;
  std::erase_if(_timeouts, [&](const TScriptTimeout& t) {
    if (!TimeReached(now, t.Timer)) return false;
    due.push_back(t);
    return true;
  });
  for (auto& t : due) {
    // A timeout takes no arguments, whatever the host has passed so far.
    const int pending = _passedParameterCount;
    _passedParameterCount = 0;
    Invoke(t.FunctionName, 1);
    _passedParameterCount = pending;
  }
}

TRuntimeValue* TScriptThread::ResolveStackIndex(int index) {
  // Indexes from 0 up are global slots, negative ones count down from the frame base: with a base
  // of 20, -3 is slot 17. Anything below the stack or at or above its top gives null.
  if (index >= 0) return Process->GlobalSlot(index);
  const int at = _stack->FrameIndex + index;
  if (at < 0 || at >= _stack->TopIndex) return nullptr;
  return &_stack->Stack[static_cast<size_t>(at)];
}

double TScriptThread::GetIPS() const {
  const int elapsed = MilliSecs() - _instructionsExecutedTimer;
  // Without this a call in the same millisecond would divide by zero. Otherwise 50000 instructions
  // over 200 ms give 250000 per second.
  if (elapsed <= 0) return 0.0;
  return static_cast<double>(_instructionsExecuted) * 1000.0 / elapsed;
}

void TScriptThread::ErrorAt(int ip, const std::string& message) {
  std::string file;
  int line = 0, offset = 0;
  const auto& ins = Process->CompiledScript->Instructions();
  // An index outside the script still raises the error, with an empty file name and zeros for line
  // and offset.
  if (ip >= 0 && static_cast<size_t>(ip) < ins.size()) {
    file = ins[static_cast<size_t>(ip)]->File;
    line = ins[static_cast<size_t>(ip)]->Line;
    offset = ins[static_cast<size_t>(ip)]->Offset;
  }
  const std::string text = "\t(File:'" + file + "' Line:" + std::to_string(line) + " Offset:" + std::to_string(offset) + ") " + message;
  throw TScriptError(text, message, file, line, offset);
}

// _errorIp, when set, names the instruction to blame; otherwise the current instruction pointer
// does. This throws, so callers need no return after it.
void TScriptThread::Error(const std::string& message) { ErrorAt(_errorIp >= 0 ? _errorIp : _instructionPointer, message); }

void TScriptThread::ResourceError(const std::exception& e) { Error(TVirtualMachine::ResourceMessage(e)); }

void TScriptThread::CallFunction(TFunctionSymbol* fn) { CallFunctionAt(fn, nullptr); }

void TScriptThread::RestoreSaved() {
  if (_saved.empty()) return;
  std::unique_ptr<TSavedState> s = std::move(_saved.back());
  _saved.pop_back();
  // Values are copied into the existing registers, not swapped for new ones, because
  // _registerObjects points at those objects.
  for (size_t i = 0; i < _registers.size(); ++i) _registers[i]->CopyFrom(s->Registers[i]);
  _callingFunction = s->CallingFunction;
  _passedParameterCount = s->PassedParameterCount;
}

// Read from the frame markers, innermost first: each marker names its
// function and the frame below it.
bool TScriptThread::OnCallStack(std::string_view name) const {
  const TScriptStack& st = *_stack;
  int32_t frame = st.FrameIndex;
  for (int32_t k = 0; k < _callStackDepth; ++k) {
    // A frame base outside the stack ends the walk, as does a slot that is no function's marker;
    // the name then counts as not found.
    if (frame < 1 || static_cast<size_t>(frame) > st.Stack.size()) break;
    const TRuntimeValue& marker = st.Stack[static_cast<size_t>(frame - 1)];
    if ((marker.DataType != TDataType::CallFrame && marker.DataType != TDataType::HostCallFrame) || !marker.Symbol ||
        !marker.Symbol->IsFunction())
      break;
    if (EqualsNoCase(marker.Symbol->Identifier, name)) return true;
    // In a marker, InstructionIndex holds the base of the frame below and not a position in the
    // code.
    frame = marker.InstructionIndex;
  }
  return false;
}

std::vector<TFunctionSymbol*> TScriptThread::GetCallStack() const {
  std::vector<TFunctionSymbol*> calls;
  const TScriptStack& st = *_stack;
  int32_t frame = st.FrameIndex;
  for (int32_t k = 0; k < _callStackDepth; ++k) {
    if (frame < 1 || static_cast<size_t>(frame) > st.Stack.size()) break;
    const TRuntimeValue& marker = st.Stack[static_cast<size_t>(frame - 1)];
    if ((marker.DataType != TDataType::CallFrame && marker.DataType != TDataType::HostCallFrame) || !marker.Symbol ||
        !marker.Symbol->IsFunction())
      break;
    calls.push_back(static_cast<TFunctionSymbol*>(marker.Symbol));
    frame = marker.InstructionIndex;
  }
  // The walk collects the innermost call first; reversed, the list starts with the outermost.
  std::reverse(calls.begin(), calls.end());
  return calls;
}

// A depth of -1 stops after the nearest frame marked FRAME_ENTRY, so calls below that entry
// survive the error. A depth of 0 or more removes frames until that many are left.
void TScriptThread::Unwind() { UnwindTo(-1); }

void TScriptThread::UnwindTo(int depth) {
  TScriptStack& st = *_stack;
  try {
    while (_callStackDepth > 0 && (depth < 0 || _callStackDepth > depth)) {
      if (st.FrameIndex < 1 || st.FrameIndex > static_cast<int32_t>(st.Stack.size())) throw std::out_of_range("frame");
      // Drops whatever was pushed above the frame, so its marker is the top slot when the frame is
      // taken off.
      st.TopIndex = st.FrameIndex;
      TRuntimeValue& marker = st.Stack[static_cast<size_t>(st.FrameIndex - 1)];
      const int32_t flags = PopFrameFor(marker, true);
      // Frames with this flag have an entry in _saved. Taking the entries off together with the
      // frames, innermost first, keeps the two matched.
      if (flags & FRAME_SAVED) RestoreSaved();
      if (depth < 0 && (flags & FRAME_ENTRY)) break;
    }
  } catch (const std::exception&) {
    // The frames cannot be told apart any more: the thread starts over idle.
    st.TopIndex = st.FrameIndex = 0;
    _callStackDepth = 0;
    _saved.clear();
    _isPaused = 0;
  }
  _callingFunction = nullptr;
  _errorIp = -1;
  if (_callStackDepth == 0) {
    _saved.clear();
    // Timeouts still waiting keep the thread marked as running although it has no frames.
    if (_timeouts.empty()) _isRunning = 0;
  }
}

void TScriptThread::Report(const TScriptError& e) {
  _lastError = e.what();
  auto& m = Machine();
  // Counted before the handler runs, so a handler that reads ErrorCount sees this error included.
  // Without a handler the text goes to the log.
  ++m.errorCount;
  if (m.errorHandler) m.errorHandler(*this, e);
  else ScriptLog(e.what(), 1);
}

// ---------------------------------------------------------------------------
// Host interface

TFunctionSymbol* TScriptThread::LookUpInvokable(std::string_view name, TInvoked& slot) {
  auto it = _code->Functions.find(name);
  slot.Name.assign(name);
  // A miss is stored too, as a null function with Used set, so the slot can tell a known miss from
  // a name not yet looked up.
  slot.Fn = it == _code->Functions.end() ? nullptr : it->second;
  slot.Used = true;
  return slot.Fn;
}

TVariableSymbol* TScriptThread::FindGlobal(std::string_view name) const {
  // Hosts read and set the same variable again and again: the last name is looked up once.
  if (_global && SameName(name, _globalName)) return _global;
  auto it = _code->Globals.find(name);
  // Misses are not remembered and leave the last found variable in place.
  if (it == _code->Globals.end()) return nullptr;
  _globalName.assign(name);
  _global = it->second;
  return _global;
}

void TScriptThread::PassParameterString(std::string text) {
  TRuntimeValue* v = _stack->PushEmpty(TDataType::String);
  v->StringValue = std::move(text);
  ++_passedParameterCount;
}

// Each passed value goes on the stack and raises the count, and the two must move together: the
// count is how the next call knows its arguments.
void TScriptThread::PassParameter(const TRuntimeValue& value) {
  _stack->Push(value);
  ++_passedParameterCount;
}

void TScriptThread::PassArguments(std::span<const TScriptArg> arguments) {
  // One growth check and the stack read once: the object counts would
  // otherwise make every argument read the stack again.
  TScriptStack& st = *_stack;
  const size_t top = static_cast<size_t>(st.TopIndex), n = arguments.size();
  // Room is made before the pointer into the array is taken, since growth moves the array.
  st.Reserve(top + n);
  TRuntimeValue* v = st.Stack.data() + top;
  for (const TScriptArg& a : arguments) {
    // Slots above the top still hold what earlier values left there, so old text is released here
    // and an old object in the number cases below.
    if (v->StringValue.Holds()) v->StringValue.clear();
    switch (a.DataType) {
      case TDataType::Int:
        v->DataType = TDataType::Int;
        v->IntegerValue = a.IntegerValue;
        if (v->ObjectValue) v->ObjectValue.reset();
        break;
      case TDataType::Float:
        v->DataType = TDataType::Float;
        v->FloatValue = a.FloatValue;
        if (v->ObjectValue) v->ObjectValue.reset();
        break;
      case TDataType::Object:
        v->DataType = TDataType::Object;
        v->ObjectValue = a.ObjectValue;
        break;
      // Types other than numbers and objects arrive as null, text included.
      default: v->CopyFrom(NullValue());
    }
    ++v;
  }
  // The top is raised once, after the slots are filled.
  st.TopIndex = static_cast<int32_t>(top + n);
  _passedParameterCount += static_cast<int>(n);
}

// Finds globals only. An unknown name gives null, which the getters below turn into empty text, 0
// or a null object, while the setters do nothing.
TRuntimeValue* TScriptThread::GetVariable(std::string_view name) {
  TVariableSymbol* v = FindGlobal(name);
  return v ? Process->GlobalSlot(v->StackIndex) : nullptr;
}

std::string TScriptThread::GetVariableString(std::string_view name) {
  TRuntimeValue* v = GetVariable(name);
  return v ? v->ToString() : std::string();
}

double TScriptThread::GetVariableFloat(std::string_view name) {
  TRuntimeValue* v = GetVariable(name);
  return v ? v->ToFloat() : 0.0;
}

int32_t TScriptThread::GetVariableInteger(std::string_view name) {
  TRuntimeValue* v = GetVariable(name);
  return v ? v->ToInt() : 0;
}

ObjectRef TScriptThread::GetVariableObject(std::string_view name) {
  TRuntimeValue* v = GetVariable(name);
  return v ? v->ToObject() : nullptr;
}

void TScriptThread::SetVariableString(std::string_view name, std::string text) {
  if (TRuntimeValue* v = GetVariable(name)) {
    v->DataType = TDataType::String;
    v->StringValue = std::move(text);
    v->ObjectValue.reset();  // a value of another type no longer holds what it held
  }
}

// The setters change the type and the matching field, then drop the text or object of the previous
// value so it is not held any longer.
void TScriptThread::SetVariableFloat(std::string_view name, float value) {
  if (TRuntimeValue* v = GetVariable(name)) {
    v->DataType = TDataType::Float;
    v->FloatValue = value;
    v->StringValue.clear();
    v->ObjectValue.reset();
  }
}

void TScriptThread::SetVariableInteger(std::string_view name, int32_t value) {
  if (TRuntimeValue* v = GetVariable(name)) {
    v->DataType = TDataType::Int;
    v->IntegerValue = value;
    v->StringValue.clear();
    v->ObjectValue.reset();
  }
}

void TScriptThread::SetVariableObject(std::string_view name, ObjectRef value) {
  if (TRuntimeValue* v = GetVariable(name)) {
    v->DataType = TDataType::Object;
    v->ObjectValue = std::move(value);
    v->StringValue.clear();
  }
}

void TScriptThread::SetVariable(std::string_view name, const TRuntimeValue& value) {
  if (TRuntimeValue* v = GetVariable(name)) v->CopyFrom(value);
}

// ---------------------------------------------------------------------------
// Inside a native

void TScriptThread::ThrowParameterCountError(int n) {
  Error("Function was called with incorrect number of parameters. Function takes " + std::to_string(n) +
        " parameters, it recieved " + std::to_string(GetParameterCount()) + ".");
}

TRuntimeValue& TScriptThread::NullParameter() { return NullValue(); }

std::string TScriptThread::GetParameterString(int i) {
  const TRuntimeValue& v = GetParameter(i);
  switch (v.DataType) {
    case TDataType::Float:
    case TDataType::Int: return v.ToString();
    case TDataType::String:
      // The copy costs its length.
      Work(v.StringValue.size());
      return v.ToString();
    // Objects and nulls read as empty text instead of raising an error; the number getters below
    // answer 0 in the same way.
    default: return std::string();
  }
}

double TScriptThread::ParameterFloatOther(const TRuntimeValue& v) {
  switch (v.DataType) {
    case TDataType::Float:
    case TDataType::Int:
    case TDataType::String: return v.ToFloat();
    default: return 0.0;
  }
}

int32_t TScriptThread::ParameterIntegerOther(const TRuntimeValue& v) {
  switch (v.DataType) {
    case TDataType::Float:
    case TDataType::Int:
    case TDataType::String: return v.ToInt();
    default: return 0;
  }
}

ObjectRef TScriptThread::GetParameterObject(int i) {
  const TRuntimeValue& v = GetParameter(i);
  return v.DataType == TDataType::Object ? v.ObjectValue : nullptr;
}

void TScriptThread::ThrowNullParameterError(int i) {
  Error("Function was called with a null parameter (index " + std::to_string(i) + ").");
}

void TScriptThread::SetReturnValueString(std::string text) {
  // Checked before the register is touched, so text over the limit throws and leaves the previous
  // return value as it was.
  TVirtualMachine::CheckTextLength(*this, text.size());
  Work(text.size());
  TRuntimeValue& r = *_registers[REGISTER_RETURN];
  r.Clear();
  r.DataType = TDataType::String;
  r.StringValue = std::move(text);
}

void TScriptThread::SetReturnValueObject(ObjectRef value) {
  TRuntimeValue& r = *_registerObjects[REGISTER_RETURN];
  if (r.StringValue.Holds()) r.StringValue.clear();
  r.DataType = TDataType::Object;
  // The same object again (a host's list asked for every round) takes no count.
  if (r.ObjectValue != value) r.ObjectValue = std::move(value);
}

void TScriptThread::SetReturnValue(const TRuntimeValue& value) { _registers[REGISTER_RETURN]->CopyFrom(value); }

namespace {

// A value of the machine's or a host's record: numbers and objects are set
// in place, as the machine sets them.
void PassArgument(TScriptThread& thread, const TRuntimeValue& a) {
  switch (a.DataType) {
    case TDataType::Int: thread.PassParameterInteger(a.IntegerValue); break;
    case TDataType::Float: thread.PassParameterFloat(a.FloatValue); break;
    case TDataType::Object: thread.PassParameterObject(a.ObjectValue); break;
    // Text and the remaining types are copied whole through PassParameter.
    default: thread.PassParameter(a);
  }
}

template <class A>
void Deliver(TScriptThread& thread, std::string_view name, std::span<const A> arguments) {
  // Events never queue: a handler still running (usually waiting) loses
  // another of its own name. Any other runs at once, on top of whatever
  // the thread is doing: a wait (Sleep) goes on after it as it was.
  if (thread.CallStackDepth() > 0 && thread.OnCallStack(name)) return;
  // Most events have no handler in a given script: nothing to pass.
  TFunctionSymbol* fn = thread.FindHandler(name);
  // Nothing may be pushed before the handler is known: with no call to take them, the arguments
  // would stay on the stack and count towards the next one.
  if (!fn) return;
  // Compact arguments go over in one batch; full runtime values are pushed one by one, since they
  // may hold text.
  if constexpr (std::is_same_v<A, TScriptArg>) thread.PassArguments(arguments);
  else
    for (const A& a : arguments) PassArgument(thread, a);
  thread.Invoke(fn, name, 0);
}

}  // namespace

// The form for events with text arguments, as PassArgument keeps text whole.
void DeliverScriptEvent(TScriptThread& thread, std::string_view name, std::span<const TRuntimeValue> arguments) {
  Deliver(thread, name, arguments);
}

// The form for numbers and objects; PassArguments turns other types into null.
void DeliverScriptEvent(TScriptThread& thread, std::string_view name, std::span<const TScriptArg> arguments) {
  Deliver(thread, name, arguments);
}
