// Scripts run on the game's machine for the natives' tests.
#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "script/CompiledScript.h"
#include "game/GameState.h"

// Makes the script the state's map script and runs its Main; what it printed.
std::string RunAsMapScript(TGameState& state, const TCompiledScriptPtr& script);
// Runs each body as the Main of a script of its own: each raises exactly one
// error (the machine's error handler adds them to errors) holding its text.
void ExpectOneErrorEach(std::span<const std::pair<const char*, const char*>> cases, std::vector<std::string>& errors);
