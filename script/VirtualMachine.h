// The script machine: processes, threads, the value stack, natives and the
// host interface through which the game drives scripts.
//
// A process (TScriptProcess) is one running compiled script with its global
// variables; a thread (TScriptThread) is one execution context of a process
// with six registers, a value stack and a call stack. Threads are cooperative
// and time-sliced: once per update tick the engine calls
// TVirtualMachine::Execute(ms), which shares the budget among processes (at
// least 1 ms each) and their threads. Every instruction is a counted step
// (calls, returns, pauses and yields too); the game clock (MilliSecs) is
// read after every 1001 steps, so a slice overruns by at most 1001 steps.
// Calls, returns, pauses and yields are scheduling points: there the thread
// stops at once when it was paused or stopped or has no frame left.
//
// Hosts keep one compiled script, one process and one thread each:
//
//   auto script = TCompiler::Compile(location);      // null: TCompiler::GetError()
//   auto process = TVirtualMachine::CreateProcess(script);  // runs the global code
//   auto thread = process->CreateThread();
//   thread->PassParameterInteger(3);
//   thread->Invoke("OnZombieKilled", 0);              // 1 when the function was entered
//
// Script errors are caught at the machine's boundaries (the scheduler and
// Invoke): the error is reported through the error handler (by default the
// script log at level 1) in the form
//   TAB "(File:'f' Line:n Offset:n) " message
// and the thread is unwound to the frame that the host or a timeout entered
// (so an interrupted function goes on), or left idle.
//
// One thread only, like the rest of the program; nothing here is shared
// between OS threads.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Object.h"
#include "platform/Text.h"
#include "script/CompiledScript.h"
#include "script/RuntimeValue.h"

class TScriptThread;
class TScriptProcess;
struct TScriptArg;
using TScriptThreadPtr = std::shared_ptr<TScriptThread>;
using TScriptProcessPtr = std::shared_ptr<TScriptProcess>;

// A script error: what TScriptThread::Error raises. Its text is the full
// form with the tab and the position; Message is the bare message.
class TScriptError : public std::runtime_error {
 public:
  TScriptError(const std::string& text, std::string message, std::string file, int line, int offset)
      : std::runtime_error(text), Message(std::move(message)), File(std::move(file)), Line(line), Offset(offset) {}
  std::string Message;
  std::string File;
  int Line;
  int Offset;
};

// Host function called from scripts; its result is ignored (natives set
// register 4 through the SetReturnValue functions).
using TNativeCallback = int (*)(TScriptThread& thread);

class TNativeFunction {
 public:
  TNativeCallback Callback = nullptr;
  std::string Name;
};
using TNativeFunctionPtr = std::shared_ptr<TNativeFunction>;

// A delayed call of a script function without arguments.
struct TScriptTimeout {
  int Timer = 0;  // game-clock time (ms) when due
  std::string FunctionName;
};

// The value stack: the slots are values in one array, which doubles when
// it grows (the array moves; a slot is found again by its index). Values are
// copied into slots, never stored by reference. While a native runs (Pin),
// an array the stack grew out of stays as it was until the last native
// returns, so the arguments a native holds stay readable.
class TScriptStack {
 public:
  // The slot array, read as a vector of values.
  class TSlots {
   public:
    TRuntimeValue* data() { return _data.get(); }
    const TRuntimeValue* data() const { return _data.get(); }
    size_t size() const { return _size; }
    TRuntimeValue& operator[](size_t i) { return _data[i]; }
    const TRuntimeValue& operator[](size_t i) const { return _data[i]; }

   private:
    friend class TScriptStack;
    std::unique_ptr<TRuntimeValue[]> _data;
    size_t _size = 0;
  };
  TSlots Stack;
  int32_t TopIndex = 0;    // slots in use; the top value is Stack[TopIndex - 1]
  int32_t FrameIndex = 0;  // base for negative indexes

  static std::unique_ptr<TScriptStack> Create(int size);
  // At least n slots: keeps existing ones (copied to a new array at least
  // twice as large) and fills new ones with fresh values.
  void Resize(int n);
  // Copies the value into the next slot (doubling the array when full).
  void Push(const TRuntimeValue& value);
  // Clears the next slot, sets its type and returns it (inline: every
  // argument the host passes).
  TRuntimeValue* PushEmpty(TDataType type) {
    if (static_cast<size_t>(TopIndex) >= Stack._size) Grow(static_cast<size_t>(TopIndex) + 1);
    TRuntimeValue* v = &Stack._data[static_cast<size_t>(TopIndex++)];
    v->Clear();
    v->DataType = type;
    return v;
  }
  // The top slot; TopIndex drops by one and the value stays in the array.
  TRuntimeValue* Pop();
  TRuntimeValue* Peek();
  // TopIndex += n, then FrameIndex = TopIndex; grows to TopIndex + 32 when needed.
  void PushFrame(int n);
  void PopFrame(int n);
  // The next slot as it is (not cleared), TopIndex raised; for the interpreter.
  TRuntimeValue& PushSlot() {
    if (static_cast<size_t>(TopIndex) >= Stack._size) Grow(static_cast<size_t>(TopIndex) + 1);
    return Stack._data[static_cast<size_t>(TopIndex++)];
  }
  // At least n slots, grown as pushes grow it (the slot array may move).
  void Reserve(size_t n) {
    if (n > Stack._size) Grow(n);
  }
  // Negative i is relative to FrameIndex. No range check: callers check.
  TRuntimeValue* ResolveIndex(int i) { return &Stack._data[static_cast<size_t>(i < 0 ? FrameIndex + i : i)]; }
  // Around a native's run: the arrays the stack grows out of meanwhile are
  // let go of when the outermost native returns.
  void Pin() { ++_pins; }
  void Unpin() {
    if (--_pins == 0 && !_retired.empty()) _retired.clear();
  }

 private:
  void Grow(size_t atLeast);
  int32_t _pins = 0;
  std::vector<std::unique_ptr<TRuntimeValue[]>> _retired;
};

// What a process has derived from its compiled script for running it: the
// decoded instruction array and the name lookups of the host interface.
struct TDecodedScript;
struct TCode;

class TScriptThread : public TObject {
  RF_CLASS(TScriptThread, TObject)
 public:
  TScriptThread();
  ~TScriptThread() override;

  static TScriptThreadPtr Create(TScriptProcess* process);
  void Initialize();

  TScriptProcess* Process = nullptr;  // owning process; outlives its threads' use

  // Runs the thread for up to ms milliseconds. -1 asks for the run to end
  // within UNBUDGETED_RUN_MS: a function still running then is ended with a
  // script error, so it is not run again every tick.
  // Returns 1 when the outermost frame of a synchronous host call has just
  // returned, else 0. Script errors come out as TScriptError; the scheduler
  // and Invoke catch them.
  int Execute(int ms);
  // Enters a script function or calls a native (see the scheduler).
  void CallFunction(TFunctionSymbol* symbol);

  void Pause(int ms);
  void Resume() { _isPaused = 0; }
  void Stop() { _isRunning = 0; }
  void Start() { _isRunning = 1; }
  int IsPaused() const { return _isPaused; }
  int IsRunning() const { return _isRunning; }
  // True when a function is active, a pause runs or a timeout is pending.
  bool HasWork() const { return _callStackDepth > 0 || _isPaused || !_timeouts.empty(); }
  // The function symbols of the active frames, outermost first.
  std::vector<TFunctionSymbol*> GetCallStack() const;
  // True when a function of that name (without regard to case) is active.
  bool OnCallStack(std::string_view name) const;
  // The function of that name the host can invoke (as Invoke finds it), or null.
  TFunctionSymbol* FindHandler(std::string_view name) { return FindInvokable(name); }
  int CallStackDepth() const { return _callStackDepth; }
  // Appends a timeout due at now + ms.
  void Timeout(int ms, std::string name);
  const std::vector<TScriptTimeout>& Timeouts() const { return _timeouts; }
  // >= 0: global heap slot; < 0: slot of the current frame. Null when the
  // index lies outside both.
  TRuntimeValue* ResolveStackIndex(int index);
  // Raises a script error at the current instruction.
  [[noreturn]] void Error(const std::string& message);
  // Instructions executed per second since creation.
  double GetIPS() const;
  int64_t InstructionsExecuted() const { return _instructionsExecuted; }
  int InstructionPointer() const { return _instructionPointer; }
  TScriptStack& Stack() { return *_stack; }
  TRuntimeValue& Register(int i) { return *_registers[static_cast<size_t>(i)]; }

  // --- Host interface: invoking ---
  void PassParameterString(std::string text);
  // A number is set as the machine sets one: its type and value, and the
  // slot lets go of any text or object it held.
  void PassParameterFloat(double value) {
    TRuntimeValue& v = PassedSlot();
    v.DataType = TDataType::Float;
    v.FloatValue = value;
  }
  void PassParameterInteger(int32_t value) {
    TRuntimeValue& v = PassedSlot();
    v.DataType = TDataType::Int;
    v.IntegerValue = value;
  }
  void PassParameterObject(ObjectRef value) {
    TRuntimeValue& v = PassedSlot();
    v.DataType = TDataType::Object;
    v.ObjectValue = std::move(value);
  }
  void PassParameter(const TRuntimeValue& value);
  // An event's arguments, as PassParameterInteger, ...Float and ...Object
  // pass them one by one (another record passes null).
  void PassArguments(std::span<const TScriptArg> arguments);
  // Calls the script function of that name (without regard to case; only
  // functions the script declares). 1 when it was entered: with async 0 it
  // has run to its return (or paused itself); with async 1 it runs in later
  // slices. 0 when there is no such function, the argument count differs
  // (logged as a warning), or a script error ended the call (reported and
  // unwound). A synchronous call that neither returns nor pauses within
  // SyncCallTimeout ms is ended with a script error.
  int Invoke(std::string_view name, int async) { return Invoke(FindInvokable(name), name, async); }
  // The same with the function already found by FindHandler (name: as the host spelled it).
  int Invoke(TFunctionSymbol* fn, std::string_view name, int async);
  // Register 4: the result of the last function that returned or native
  // that set it (after a synchronous Invoke: that function's result).
  TRuntimeValue& GetReturnValue() { return _hostReturnValid ? _hostReturn : *_registers[REGISTER_RETURN]; }
  std::string GetReturnValueString() { return GetReturnValue().ToString(); }
  double GetReturnValueFloat() { return GetReturnValue().ToFloat(); }
  int32_t GetReturnValueInteger() { return GetReturnValue().ToInt(); }
  ObjectRef GetReturnValueObject() { return GetReturnValue().ToObject(); }
  // The last script error this thread reported ("" when none).
  const std::string& LastError() const { return _lastError; }

  // --- Host interface: variables (globals and statics only) ---
  TRuntimeValue* GetVariable(std::string_view name);
  std::string GetVariableString(std::string_view name);
  double GetVariableFloat(std::string_view name);
  int32_t GetVariableInteger(std::string_view name);
  ObjectRef GetVariableObject(std::string_view name);
  void SetVariableString(std::string_view name, std::string text);
  void SetVariableFloat(std::string_view name, float value);
  void SetVariableInteger(std::string_view name, int32_t value);
  void SetVariableObject(std::string_view name, ObjectRef value);
  void SetVariable(std::string_view name, const TRuntimeValue& value);

  // --- Inside a native (arguments stay readable after the native has
  // invoked this thread) ---
  void CheckParameterCount(int n) {
    if (GetParameterCount() != n) ThrowParameterCountError(n);
  }
  int GetParameterCount() const { return _callingFunction ? _callingFunction->ParameterCount : 0; }
  TRuntimeValue& GetParameter(int i) {
    if (i < 0 || i >= GetParameterCount() || _parameterBase < 0) return NullParameter();
    return _stack->Stack[static_cast<size_t>(_parameterBase + i)];
  }
  std::string GetParameterString(int i);
  // Numbers inline: most natives take and give them.
  double GetParameterFloat(int i) {
    const TRuntimeValue& v = GetParameter(i);
    return v.DataType == TDataType::Float ? v.FloatValue : ParameterFloatOther(v);
  }
  int32_t GetParameterInteger(int i) {
    const TRuntimeValue& v = GetParameter(i);
    return v.DataType == TDataType::Int ? v.IntegerValue : ParameterIntegerOther(v);
  }
  ObjectRef GetParameterObject(int i);
  [[noreturn]] void ThrowNullParameterError(int i);
  void SetReturnValueString(std::string text);
  // A number is set as the machine sets one (see PassedSlot).
  void SetReturnValueFloat(double value) {
    TRuntimeValue& r = NumberReturn();
    r.DataType = TDataType::Float;
    r.FloatValue = value;
  }
  void SetReturnValueInteger(int32_t value) {
    TRuntimeValue& r = NumberReturn();
    r.DataType = TDataType::Int;
    r.IntegerValue = value;
  }
  void SetReturnValueObject(ObjectRef value);
  void SetReturnValue(const TRuntimeValue& value);
  // Counts work a native does for the script whose size the script chose
  // (bytes copied, read or written; items looked at). Every
  // WORK_PER_CLOCK_READ units the clock is read and the step after the
  // native checks the budget too, so a run of such natives yields on time.
  // A native cannot be resumed: it may work on past its run's time until
  // NATIVE_GRACE_MS after its first clock read (and after the run's
  // deadline), on the game clock and in the thread's processor time both,
  // then it ends the run with a script error. Natives that loop
  // count chunk by chunk.
  void Work(size_t units) {
    if (CountWork(units)) OverBudget();
  }
  // The same without the error: true when the run is out of time.
  bool CountWork(size_t units) {
    _work += units;
    return _work >= WORK_PER_CLOCK_READ && TimeRanOut();
  }
  [[noreturn]] void OverBudget();
  static constexpr size_t WORK_PER_CLOCK_READ = size_t(1) << 20;
  static constexpr int NATIVE_GRACE_MS = 20;

 private:
  friend class TScriptProcess;
  friend class TVirtualMachine;
  friend struct TInterpreter;

  // Registers and call state kept across a frame that interrupts a running
  // function (timeouts, host calls), restored when that frame returns.
  struct TSavedState {
    std::array<TRuntimeValue, 6> Registers;
    TFunctionSymbol* CallingFunction;
    int PassedParameterCount;
  };

  // Frame-marker flags (kept in the marker's IntegerValue).
  static constexpr int32_t FRAME_ENTRY = 1;   // entered by the host or a timeout
  static constexpr int32_t FRAME_SAVED = 2;   // has a TSavedState to restore

  // A run's deadline on the game clock, which ends its slice, and on the
  // thread's processor time (TVirtualMachine::ProcessorClock), which must
  // have passed as well before a script is stopped for its time: on a busy
  // machine the game clock runs on while other programs have the processor,
  // and the same script must get the same verdict there as on an idle one.
  struct TDeadline {
    int Clock = 0;
    double Cpu = 0.0;
  };
  // ms from the game-clock reading now, on both clocks.
  static TDeadline DeadlineIn(int now, int ms);
  // True when both clocks have reached it.
  static bool DeadlineReached(const TDeadline& d, int now);
  // The same deadline's processor time with its game-clock time moved on
  // to now plus the processor time it has left (at least 1 ms): a run that
  // ended on the game clock alone goes on.
  static TDeadline StillAhead(const TDeadline& d, int now);
  // Runs until the deadline's game-clock time; the scheduler's loop. With a
  // timeout >= 0 the deadline is that many ms after the first clock read of
  // the run (so a short call reads no clock at all), stored in *deadlineOut.
  int Run(TDeadline deadline, int timeout = -1, std::optional<TDeadline>* deadlineOut = nullptr);
  // The time of the run in progress: its deadline, or a timeout from the
  // first clock read (then DeadlineOut learns the deadline). Nested runs
  // keep the outer one's and put it back.
  struct TRunTime {
    TDeadline Deadline;
    int Timeout = -1;
    std::optional<TDeadline>* DeadlineOut = nullptr;
    bool Active = false;
  };
  // True when now has reached the run's game-clock deadline (fixing it
  // first if it waited for a clock read): the slice ends there.
  bool TimeIsUp(int now);
  [[gnu::cold]] bool TimeRanOut();
  // Enters the function as an entry frame of the host or a timeout.
  void EnterEntryFrame(TFunctionSymbol* fn, bool hostFrame);
  // Pops one frame; returns its marker's flags. Throws when the stack is corrupt.
  int32_t PopFrameFor(TRuntimeValue& marker, bool clearSlots);
  void RestoreSaved();
  void CallFunctionAt(TFunctionSymbol* symbol, const TCode* site);
  // A declared function's frame, without the native call's set-up.
  void EnterDeclaredFrame(TFunctionSymbol* fn);
  // A resource that ran out (memory, the script's memory limit, a size
  // past what the library can hold) as this thread's script error.
  [[noreturn]] void ResourceError(const std::exception& e);
  // Runs `f`; memory or a size that ran out in it becomes ResourceError.
  template <class F>
  decltype(auto) WithinResources(F&& f) {
    try {
      return f();
    } catch (const std::bad_alloc& e) {
      ResourceError(e);
    } catch (const std::length_error& e) {
      ResourceError(e);
    }
  }
  void UnwindTo(int depth);
  void FireTimeouts(int now);
  // After an error: drops frames down to and including the innermost entry
  // frame (restoring what it saved), or to idle.
  void Unwind();
  // Reports the error (handler or log) and remembers it.
  void Report(const TScriptError& e);
  // Register 4 without text or object, for a number.
  TRuntimeValue& NumberReturn() {
    TRuntimeValue& r = *_registerObjects[REGISTER_RETURN];
    if (r.StringValue.Holds()) r.StringValue.clear();
    if (r.ObjectValue) r.ObjectValue.reset();
    return r;
  }
  // The next stack slot for an argument of the host, without text or object.
  TRuntimeValue& PassedSlot() {
    TRuntimeValue& v = _stack->PushSlot();
    v.StringValue.clear();
    if (v.ObjectValue) v.ObjectValue.reset();
    ++_passedParameterCount;
    return v;
  }
  struct TInvoked;
  static double ParameterFloatOther(const TRuntimeValue& v);
  static int32_t ParameterIntegerOther(const TRuntimeValue& v);
  // In line: every event a host delivers asks it.
  TFunctionSymbol* FindInvokable(std::string_view name) {
    // Hosts call the same events again and again: each name is looked up once.
    TInvoked& slot = _invoked[InvokedSlot(name)];
    if (slot.Used && SameName(name, slot.Name)) return slot.Fn;
    return LookUpInvokable(name, slot);
  }
  [[gnu::noinline]] TFunctionSymbol* LookUpInvokable(std::string_view name, TInvoked& slot);
  // Where a name's last lookup is kept: a few of its bytes and its length
  // (the game's thirty event names take 25 slots of 32).
  static size_t InvokedSlot(std::string_view name) {
    const size_t n = name.size();
    if (n == 0) return 0;
    const auto byte = [&](size_t i) { return static_cast<size_t>(static_cast<uint8_t>(name[i])); };
    return (n * 5 + byte(n - 1) * 11 + byte(n / 2) * 4 + byte(n > 2 ? 2 : 0) * 11) % INVOKED_SLOTS;
  }
  // The names hosts pass are short: compared in line, eight bytes at a
  // time (the last eight overlapping), not by a library call.
  static bool SameName(std::string_view a, const std::string& b) {
    size_t n = a.size();
    if (n != b.size()) return false;
    const char *p = a.data(), *q = b.data();
    const auto load8 = [](const char* at) {
      uint64_t x;
      std::memcpy(&x, at, 8);
      return x;
    };
    const auto load4 = [](const char* at) {
      uint32_t x;
      std::memcpy(&x, at, 4);
      return x;
    };
    if (n >= 8) {
      for (; n > 8; n -= 8, p += 8, q += 8)
        if (load8(p) != load8(q)) return false;
      return load8(p + n - 8) == load8(q + n - 8);
    }
    if (n >= 4) return load4(p) == load4(q) && load4(p + n - 4) == load4(q + n - 4);
    for (; n > 0; --n)
      if (*p++ != *q++) return false;
    return true;
  }
  TVariableSymbol* FindGlobal(std::string_view name) const;
  [[noreturn]] void ErrorAt(int ip, const std::string& message);
  [[noreturn]] void ThrowParameterCountError(int n);
  static TRuntimeValue& NullParameter();

  // An append run (`s = s + x`) that took the variable's text to append in
  // place: the variable, the register the text is in, its length before
  // the run, and where the run lies, so a failed append gives it back.
  struct TAppendUndo {
    TRuntimeValue* Slot = nullptr;
    const TRuntimeValue* Text = nullptr;
    size_t Length = 0;
    int32_t From = 0, To = 0, Frame = 0;
  };
  void NoteAppend(const TRuntimeValue& text, int32_t from, int32_t to) {
    _appendUndo.Text = &text;
    _appendUndo.Length = text.StringValue.size();
    _appendUndo.From = from;
    _appendUndo.To = to;
    _appendUndo.Frame = _stack->FrameIndex;
  }

  const TDecodedScript* _code = nullptr;
  int32_t _instructionPointer = 0;
  TAppendUndo _appendUndo;
  std::unique_ptr<TScriptStack> _stack;
  int32_t _isPaused = 0;
  int32_t _pauseTimer = 0;
  int32_t _isRunning = 1;
  std::array<TRuntimeValuePtr, 6> _registers;
  std::array<TRuntimeValue*, 6> _registerObjects{};  // the same objects, for the loop
  int32_t _callStackDepth = 0;
  int32_t _passedParameterCount = 0;
  TFunctionSymbol* _callingFunction = nullptr;
  int64_t _instructionsExecuted = 0;
  int32_t _instructionsExecutedTimer = 0;
  std::vector<TScriptTimeout> _timeouts;
  std::vector<std::unique_ptr<TSavedState>> _saved;
  int32_t _errorIp = -1;  // the CALL of the native being run, for error positions
  int32_t _parameterBase = -1;  // stack slot of the running native's first argument
  int32_t _sliceCounter = 0;
  TRunTime _runTime;
  size_t _work = 0;  // units since the last clock read
  // The processor time at the first clock read of the native being run, if any.
  std::optional<double> _nativeSince;
  int32_t _hostDepth = 0;  // nested synchronous calls on this thread
  bool _hostReturnValid = false;
  TRuntimeValue _hostReturn;
  std::string _lastError;
  // Names Invoke looked up, as the host spelled them, and what each found
  // (null: the script has no such function), in a slot chosen by the name
  // (InvokedSlot). Hosts deliver a handful of events again and again.
  struct TInvoked {
    std::string Name;
    TFunctionSymbol* Fn = nullptr;
    bool Used = false;
  };
  static constexpr size_t INVOKED_SLOTS = 32;
  std::array<TInvoked, INVOKED_SLOTS> _invoked;
  // The last global FindGlobal found, by the name as the host spelled it.
  mutable std::string _globalName;
  mutable TVariableSymbol* _global = nullptr;
};

class TScriptProcess : public TObject {
  RF_CLASS(TScriptProcess, TObject)
 public:
  TScriptProcess();
  ~TScriptProcess() override;

  std::vector<TScriptThreadPtr> ThreadList;
  TCompiledScriptPtr CompiledScript;

  // Sets the script and runs its global code (Initialize).
  static TScriptProcessPtr Create(TCompiledScriptPtr script);
  void Initialize();
  // Shares ms among the threads (at least 1 each; -1 no limit).
  void Execute(int ms);
  TScriptThreadPtr CreateThread();
  void DestroyThread(const TScriptThreadPtr& thread);
  TRuntimeValue* GlobalSlot(int index) {
    return index >= 0 && static_cast<size_t>(index) < _globalHeap.size() ? _globalHeap[static_cast<size_t>(index)].get() : nullptr;
  }
  size_t GlobalCount() const { return _globalHeap.size(); }
  // What this script's values take, against its limit (MAX_SCRIPT_MEMORY).
  TScriptMemory& Memory() { return *_memory; }

 private:
  friend class TScriptThread;
  friend struct TInterpreter;
  TScriptMemory* _memory;  // held; texts and lists charged to it hold it too
  std::vector<TRuntimeValuePtr> _globalHeap;
  std::shared_ptr<const TDecodedScript> _decoded;
};

// Called when a script error is caught at the machine's boundary: the
// thread it happened on and the error's full text.
using TScriptErrorHandler = std::function<void(TScriptThread& thread, const TScriptError& error)>;

// One argument of an event as a host makes it: a number or an object, no
// more (a value of the machine's own is five times the size and is made
// and unmade field by field).
struct TScriptArg {
  TDataType DataType = TDataType::Null;
  int32_t IntegerValue = 0;
  double FloatValue = 0.0;
  ObjectRef ObjectValue;
};

// The arguments of one event, each made in place where it will be read:
// nothing is allocated and no record is made for an argument the event
// does not have. At most MAX of them (a host's events have fixed counts:
// more is a logic error of the host).
class TScriptArgs {
 public:
  static constexpr size_t MAX = 6;
  // Not defaulted: `TScriptArgs()` would zero the whole room first.
  TScriptArgs() {}
  TScriptArgs(const TScriptArgs&) = delete;
  TScriptArgs& operator=(const TScriptArgs&) = delete;
  ~TScriptArgs() {
    for (size_t i = 0; i < _count; ++i) Records()[i].~TScriptArg();
  }
  TScriptArgs& Object(ObjectRef o) {
    Next(TDataType::Object).ObjectValue = std::move(o);
    return *this;
  }
  TScriptArgs& Int(int32_t value) {
    Next(TDataType::Int).IntegerValue = value;
    return *this;
  }
  TScriptArgs& Float(double value) {
    Next(TDataType::Float).FloatValue = value;
    return *this;
  }
  std::span<const TScriptArg> Values() const { return {Records(), _count}; }

 private:
  TScriptArg* Records() { return std::launder(reinterpret_cast<TScriptArg*>(_storage)); }
  const TScriptArg* Records() const { return std::launder(reinterpret_cast<const TScriptArg*>(_storage)); }
  TScriptArg& Next(TDataType type) {
    if (_count == MAX) throw std::logic_error("an event with more than " + std::to_string(MAX) + " arguments");
    TScriptArg* v = new (_storage + _count * sizeof(TScriptArg)) TScriptArg();
    v->DataType = type;
    ++_count;
    return *v;
  }
  alignas(TScriptArg) unsigned char _storage[MAX * sizeof(TScriptArg)];
  size_t _count = 0;
};

// Delivers a script event to one thread: lost while a handler of that name
// is on the call stack; it runs on top of a thread that waits. The
// arguments are read where they lie: a host passes an array of its own, a
// vector or a braced list of values, or the records of TScriptArgs, and
// nothing is allocated for them.
void DeliverScriptEvent(TScriptThread& thread, std::string_view name, std::span<const TRuntimeValue> arguments);
void DeliverScriptEvent(TScriptThread& thread, std::string_view name, std::span<const TScriptArg> arguments);
inline void DeliverScriptEvent(TScriptThread& thread, std::string_view name, std::initializer_list<TRuntimeValue> arguments) {
  DeliverScriptEvent(thread, name, std::span<const TRuntimeValue>(arguments.begin(), arguments.size()));
}

class TVirtualMachine {
 public:
  // Limits that raise script errors instead of exhausting memory.
  static constexpr int MAX_CALL_DEPTH = 20000;
  static constexpr int MAX_STACK_SLOTS = 1 << 19;
  // Longest text a script may make (also the longest file it may read
  // whole): one step making it touches that much fresh memory, which a
  // slow machine takes tens of ms to hand out.
  static constexpr size_t MAX_TEXT_LENGTH = size_t(4) << 20;
  // Memory the texts and lists one script holds may take together.
  static constexpr size_t MAX_SCRIPT_MEMORY = size_t(64) << 20;
  // Synchronous calls into scripts nested inside each other (an event
  // handler raising an event, on any thread): each one is a C++ frame.
  static constexpr int MAX_HOST_NESTING = 64;
  // Ms a run without a budget (-1) may take: about a frame (game clock and
  // processor time both).
  static constexpr int UNBUDGETED_RUN_MS = 50;
  // Ms after which a synchronous Invoke that neither returns nor pauses is
  // ended with a script error (a frame's worth), on the game clock and in
  // the thread's processor time both.
  static int SyncCallTimeout;
  // The thread's processor time in ms, which a script's time budget counts
  // (by default ThreadCpuMillisecs). A test that drives the game clock by
  // hand as the script's own work may set one that follows it.
  static double (*ProcessorClock)();
  // False: processes created from now on run the plain instructions, without
  // superinstructions, traces or in-place appends (tests compare the two).
  static inline bool Optimise = true;
  // Raises the text-length error on the thread when n exceeds MAX_TEXT_LENGTH.
  static void CheckTextLength(TScriptThread& thread, size_t n);
  // The script error's message for a resource that ran out.
  static std::string ResourceMessage(const std::exception& e);

  static void RegisterFunction(std::string_view name, TNativeCallback callback);
  static void UnregisterFunction(std::string_view name);
  static TNativeFunction* FindFunction(std::string_view name);
  static const std::vector<TNativeFunctionPtr>& Functions();
  // Drops every registration (tests).
  static void ClearFunctions();

  static TScriptProcessPtr CreateProcess(TCompiledScriptPtr script);
  static void DestroyProcess(const TScriptProcessPtr& process);
  static std::vector<TScriptProcessPtr>& Processes();
  // Runs every process for a share of the budget (at least 1 ms; -1 no limit).
  static void Execute(int ms);

  // Replaces the error report (null: the script log at level 1).
  static void SetErrorHandler(TScriptErrorHandler handler);
  // Script errors reported since start (or the last ResetErrorCount).
  static int ErrorCount();
  static void ResetErrorCount();
  // Opens and closes the per-slice timing section "Script VM" (the engine's
  // console installs these; null: none).
  static void SetTimingHooks(void (*begin)(const char* section), void (*finish)());

  // Bumped by every (un)registration so call sites re-resolve their natives.
  static uint32_t RegistryGeneration() { return _generation; }

 private:
  static inline uint32_t _generation = 1;
};

// True when the game-clock time now has reached t (the clock may wrap).
inline bool TimeReached(int now, int t) { return static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(t)) >= 0; }

// The share of a budget of ms for n takers: ms / n, at least 1; -1 stays -1.
int ShareBudget(int ms, size_t n);
