// A script machine for tests: in-memory files, a fake game clock, the core
// natives and captured script errors; every process is dropped afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Clock.h"
#include "script/Natives.h"
#include "script/ScriptTestHost.h"
#include "script/VirtualMachine.h"

// A clock that moves on by a fixed step every time it is read. The steps
// are the script's own work: the processor time its budget counts moves
// with them (a machine that takes that long, not a busy one).
class TSteppingClock final : public IClockSource {
 public:
  explicit TSteppingClock(double step) : _step(step) {
    _previous = SetClockSource(this);
    _outer = _active;
    _active = this;
    _previousProcessor = TVirtualMachine::ProcessorClock;
    TVirtualMachine::ProcessorClock = [] { return _active->_now; };
  }
  ~TSteppingClock() override {
    TVirtualMachine::ProcessorClock = _previousProcessor;
    _active = _outer;
    SetClockSource(_previous);
  }
  double NowMillis() override {
    const double now = _now;
    _now += _step;
    return now;
  }
  void Sleep(double ms) override { _now += ms; }

 private:
  static inline TSteppingClock* _active = nullptr;
  double _now = 1000.0, _step;
  IClockSource* _previous;
  TSteppingClock* _outer;
  double (*_previousProcessor)();
};

class VmTest : public ::testing::Test {
 protected:
  TMemoryScriptHost _host;
  TFakeClock _clock{1000.0};
  std::vector<std::string> _errors;

  void SetUp() override {
    TVirtualMachine::ClearFunctions();
    TVirtualMachine::Processes().clear();
    TVirtualMachine::ResetErrorCount();
    RegisterCoreNatives();
    TVirtualMachine::SetErrorHandler([this](TScriptThread&, const TScriptError& e) { _errors.push_back(e.what()); });
  }
  void TearDown() override {
    TVirtualMachine::Processes().clear();
    TVirtualMachine::SetErrorHandler(nullptr);
    TVirtualMachine::ClearFunctions();
  }

  TCompiledScriptPtr Compile(std::string_view text) {
    auto script = TCompiler::CompileString(text);
    EXPECT_TRUE(script) << text << "\n" << TCompiler::GetError();
    return script;
  }
  // Process and one thread of a script.
  struct TRun {
    TScriptProcessPtr Process;
    TScriptThreadPtr Thread;
  };
  TRun Start(std::string_view text) {
    auto script = Compile(text);
    if (!script) return {};
    auto p = TVirtualMachine::CreateProcess(script);
    return {p, p->CreateThread()};
  }
  // The header puts script line 1 at this line number.
  static constexpr int LINE_BASE = 2;
};

// The value as "type:text" (f float, i int, s string, o object, n null).
inline std::string Show(const TRuntimeValue& v) {
  switch (v.DataType) {
    case TDataType::Float: return "f:" + v.ToString();
    case TDataType::Int: return "i:" + v.ToString();
    case TDataType::String: return "s:" + v.ToString();
    case TDataType::Object: return std::string("o:") + (v.ObjectValue ? "obj" : "null");
    case TDataType::Null: return "n:";
    default: return "?:" + std::to_string(static_cast<int>(v.DataType));
  }
}
