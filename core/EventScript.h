// Event scripts: small scripts that keep their state in globals and define
// one function per game event they want (tutorials, achievements). Both
// load and start the same way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/Image.h"
#include "script/CompiledScript.h"
#include "script/VirtualMachine.h"

struct TEventScript {
  TCompiledScriptPtr Script;
  TScriptProcessPtr Process;
  TScriptThreadPtr Thread;  // null: the script is not ready
};

// Compiles the script at location and starts its process with one thread;
// kind names it in the log ("tutorial"). A script that cannot be read or
// does not compile is logged as an error; a process that starts no thread
// is disposed, so either Thread is set or no process is left running.
TEventScript StartEventScript(const std::string& location, const std::string& kind);

// The globals every event script declares: "Name", "Description",
// "Completed" and "Icon".
void ReadEventScriptGlobals(TScriptThread& thread, std::string& name, std::string& description, int32_t& completed,
                            ImageRef& icon);
void WriteEventScriptGlobals(TScriptThread& thread, const std::string& name, const std::string& description,
                             int32_t completed, const ImageRef& icon);

// True while the thread runs the handler of that event (names compare
// without case): a handler that raises its own event, directly or through
// others, is not entered again; the event is dropped, as game modes do.
bool EventHandlerRunning(TScriptThread& thread, std::string_view event);
