// Event scripts: small scripts that keep their state in globals and define
// one function per game event they want (tutorials, achievements). Both
// load and start the same way.
#pragma once

#include <string>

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
