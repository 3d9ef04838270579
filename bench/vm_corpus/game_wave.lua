-- content/Bin/Config/Game Modes/wave.mc written in Lua, line for line (its natives as the benchmark host gives them).
Description = "Hold out against wave after wave of the dead."

local PHASE_WAITING = 0
local PHASE_FIGHTING = 1
local PHASE_CLEARED = 2
local PHASE_OVER = 3
local PHASE_STARTING = 4

local FIRST_WAVE_DELAY = 3000
local BREATHER = 6000
local BOSS_EVERY = 5

Wave = 0
Phase = 0
Left = 0
BossDown = ""

Quota = 0
Spawned = 0
HasZones = 0
MapFodder = 0

ShownWave = -1
ShownPhase = -1
ShownLeft = -1
ShownBossDown = ""

function OnInit()
  if not IsServer() then return end
  if CountList(GetDerivedEntities("TZombieZone")) >= 2 then HasZones = 1 end
  if CountWaveZombies() > 0 then HasZones = 0 end
  if HasZones == 0 then return end
  MapFodder = GetSpawnFodderZombies()
  SetSpawnZombies(0)
  SetSpawnFodderZombies(0)
end

function OnPlayerSpawn(client, reviver)
  if not IsServer() or HasZones == 0 or Wave > 0 or Phase ~= PHASE_WAITING then return end
  Phase = PHASE_STARTING
  Timeout(FIRST_WAVE_DELAY, "NextWave")
end

function NextWave()
  if Phase == PHASE_OVER then return end
  StartWave(Wave + 1)
end

function StartWave(number)
  if number > 1 then RespawnTheFallen() end
  Wave = number
  Phase = PHASE_FIGHTING
  Quota = 4 + number * 4
  Spawned = 0
  Left = Quota
  SetDifficultyCurve(1 + Int((number - 1) // 2))
  SetSpawnZombies(1)
  SetSpawnFodderZombies(MapFodder)
  if number % BOSS_EVERY == 0 then Timeout(2000, "SpawnBoss") end
end

function SpawnBoss()
  local zone = FindEntityByType("TZombieZone")
  if zone == nil then return end
  local boss = SpawnZombieAtEntity("TBossType1Zombie", zone)
  if boss ~= nil then FlashBossName("The Butcher") end
end

function OnZombieSpawned(zombie)
  if not IsServer() or Phase ~= PHASE_FIGHTING then return end
  if Spawned < Quota then Spawned = Spawned + 1 end
  if Spawned >= Quota then
    SetSpawnZombies(0)
    SetSpawnFodderZombies(0)
  end
end

function OnZombieKilled(weapon, zombie, kind)
  if not IsServer() or zombie == nil then return end
  if not IsZombieBoss(zombie) then return end
  BossDown = tostring(Wave)
  SetFlag("wave.bossdown", BossDown, 0)
end

function OnTick()
  if IsServer() and HasZones == 0 then return end
  if IsServer() and Phase == PHASE_FIGHTING then
    Left = Quota - Spawned + CountWaveZombies()
    if Left < 0 then Left = 0 end
    if AllDead() then GameOver()
    elseif Spawned >= Quota and Left == 0 then WaveCleared() end
  end
  if Wave ~= ShownWave or Phase ~= ShownPhase or Left ~= ShownLeft or BossDown ~= ShownBossDown then
    if IsServer() then
      SetFlag("wave.number", tostring(Wave), 0)
      SetFlag("wave.phase", tostring(Phase), 0)
      SetFlag("wave.left", tostring(Left), 0)
    end
    ShowWave()
  end
end

function CountWaveZombies()
  local zombies = GetDerivedEntities("TZombie")
  local count = 0
  for i = 0, CountList(zombies) - 1 do
    if not IsType(ListAtIndex(zombies, i), "TFodderZombie") then count = count + 1 end
  end
  return count
end

function AllDead()
  local count = GetClientCount()
  if count == 0 then return false end
  for i = 0, count - 1 do
    if not IsClientDead(GetClientByIndex(i)) then return false end
  end
  return true
end

function WaveCleared()
  Phase = PHASE_CLEARED
  Left = 0
  SetScore(GetScore() + Wave * 100)
  RespawnTheFallen()
  Timeout(BREATHER, "NextWave")
end

function RespawnTheFallen()
  for i = 0, GetClientCount() - 1 do
    local client = GetClientByIndex(i)
    if IsClientDead(client) then RespawnClient(client) end
  end
end

function GameOver()
  Phase = PHASE_OVER
  SetSpawnZombies(0)
  SetSpawnFodderZombies(0)
end

function ShowWave()
  ShownWave = Wave
  ShownPhase = Phase
  ShownLeft = Left
  ShownBossDown = BossDown
  if Phase == PHASE_FIGHTING then
    if Wave % BOSS_EVERY == 0 and Int(BossDown) == Wave then SetObjectiveHudText("Wave " .. Wave .. " - the Butcher is dead! (" .. Left .. " left)", 1.0)
    elseif Wave % BOSS_EVERY == 0 then SetObjectiveHudText("Wave " .. Wave .. " - the boss is coming! (" .. Left .. " left)", 1.0)
    else SetObjectiveHudText("Wave " .. Wave .. " (" .. Left .. " left)", 1.0) end
  elseif Phase == PHASE_CLEARED then
    SetObjectiveHudText("Wave " .. Wave .. " cleared! Get ready ...", 1.0)
  elseif Phase == PHASE_STARTING then
    SetObjectiveHudText("Get ready: the dead are coming ...", 1.0)
  elseif Phase == PHASE_OVER then
    SetObjectiveHudText("Game over: the dead got you on wave " .. Wave .. ".", 1.0)
  elseif ShownBossDown ~= "" then
    SetObjectiveHudText("The boss is dead!", 1.0)
  else
    SetObjectiveHudText("", 0.0)
  end
end
