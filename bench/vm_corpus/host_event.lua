Moved = 0.0
Ticks = 0
Spawned = 0
Killed = 0
function OnPlayerMoved(client, dx, dy)
  if client == nil then return end
  Moved = Moved + dx - dy
end
function OnZombieSpawned(zombie) Spawned = Spawned + 1 end
function OnZombieKilled(weapon, zombie, kind) Killed = Killed + kind + 1 end
function OnTick() Ticks = Ticks + 1 end
function Finish() Emit(Ticks + Spawned + Killed + Int(Moved)) end
