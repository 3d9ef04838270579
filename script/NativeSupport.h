// Small helpers shared by the native families outside the core.
#pragma once

#include <memory>

#include "script/VirtualMachine.h"

// True when this process runs as the game server ("Game:IsServer" of the
// engine's settings): no dialogs, no input, no sound there.
bool ScriptOnServer();

// The argument at index i as an object of class T; the null-parameter error
// when it is null or of another class.
template <class T>
std::shared_ptr<T> ObjectArg(TScriptThread& t, int i) {
  auto o = ObjectCast<T>(t.GetParameterObject(i));
  if (!o) t.ThrowNullParameterError(i);
  return o;
}

// The location of the script the thread runs: where it was compiled from,
// or the file name its code carries ("" when unknown).
std::string ScriptLocationOf(TScriptThread& t);
