/*
 * Brings an event script from its location to a ready thread and copies its four globals out of
 * and back into that thread. StartEventScript goes compile, process, thread, and each step runs
 * only when the one before gave something. EventHandlerRunning searches the thread's whole call
 * stack, so a handler that waits on a nested call still counts as running.
 */
#include "core/EventScript.h"

#include <exception>

#include "core/Log.h"
#include "platform/Clock.h"
#include "script/Compiler.h"

TEventScript StartEventScript(const std::string& location, const std::string& kind) {
  TEventScript started;
  Log("Compiling " + kind + " script '" + location + "'.", 3);
  const int start = MilliSecs();
  // Tells the two failures apart: a script that threw while being read has its error logged in the
  // catch, and must not be logged again as one that did not compile.
  bool readable = true;
  try {
    started.Script = TCompiler::Compile(location);
  } catch (const std::exception& e) {
    started.Script = nullptr;
    readable = false;
    Log("Unable to read " + kind + " script '" + location + "': " + std::string(e.what()), 1);
  }
  if (readable && !started.Script)
    Log("Unable to compile " + kind + " script '" + location + "', the following errors occured;\n\n" +
            TCompiler::GetError(), 1);
  if (started.Script) {
    started.Process = TVirtualMachine::CreateProcess(started.Script);
    if (started.Process) started.Thread = started.Process->CreateThread();
  }
  Log("Finished compiling in " + std::to_string(MilliSecs() - start) + "ms.", 3);
  // The process is disposed here because the caller would otherwise get a process with no thread
  // to run it.
  if (!started.Thread && started.Process) {
    TVirtualMachine::DestroyProcess(started.Process);
    started.Process = nullptr;
  }
  return started;
}

void ReadEventScriptGlobals(TScriptThread& thread, std::string& name, std::string& description, int32_t& completed,
                            ImageRef& icon) {
  name = thread.GetVariableString("Name");
  description = thread.GetVariableString("Description");
  completed = thread.GetVariableInteger("Completed");
  icon = ObjectCast<TImage>(thread.GetVariableObject("Icon"));
}

void WriteEventScriptGlobals(TScriptThread& thread, const std::string& name, const std::string& description,
                             int32_t completed, const ImageRef& icon) {
  thread.SetVariableString("Name", name);
  thread.SetVariableString("Description", description);
  thread.SetVariableInteger("Completed", completed);
  thread.SetVariableObject("Icon", icon);
}

bool EventHandlerRunning(TScriptThread& thread, std::string_view event) {
  if (thread.CallStackDepth() == 0) return false;
  for (const TFunctionSymbol* f : thread.GetCallStack())
    if (f && EqualsNoCase(f->Identifier, event)) return true;
  return false;
}
