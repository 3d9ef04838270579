// A map restart asked for by a script: the script that asks is still
// running on the machine a reload would clear, so the state's next tick
// restarts the map instead (TGameState::RestartMap).
#pragma once

class TGameState;

void RequestMapRestart(const TGameState& game);
// 1 while a restart of this state's map waits for its tick.
int MapRestartRequested(const TGameState& game);
// Takes the request: 1 when there was one for this state.
int TakeMapRestartRequest(const TGameState& game);
