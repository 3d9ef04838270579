#!/usr/bin/env python3
"""Writes the campaign's map sources content/Maps/NAME.txt (rfmap build
format, see tools/rfmap/Build.cpp) from the plans below.

Every campaign map is a block of three by three rooms on the Bunker tileset
with four layers: 0 the floor, 1 stains and puddles on it, 2 the walls (with
every collision) where the players, zombies and every object stand (fodder
and ground zombies rise on layer 2 only), 3 hanging clutter drawn over them.
Nothing is random: the same plans give the same bytes.

  makemaps.py [OUT_DIR]     (default: content/Maps beside this tool)
"""
import math
import os
import sys

T = 16                      # tile size in pixels
COLS = (0, 22, 44, 65)      # vertical walls (one cell thick)
ROWS = (0, 22, 44, 65)      # horizontal walls (two cells: top and face)
W, H = 66, 66
LAYER = 2                   # where everything stands

LEGEND = """\
. = 0
, = 1
: = 2
% = 3
g = 4
d = 5
m = 6
b = 7
# = 8 32 0
W = 9 32 0
C = 10 32 0
P = 11 32 0
O = 12 32 0
h = 13
[ = 16 22 0
_ = 17
] = 18 23 0
^ = 19 40 0
| = 20
v = 21 41 0
~ = -1 32 0
X = 24
B = 25
r = 26
s = 27
* = 28
o = 29
w = 30
@ = 31
+ = 42"""


def room_box(c, r):
    """Floor cells of room (c, r): x0, y0, x1, y1 inclusive."""
    return COLS[c] + 1, ROWS[r] + 2, COLS[c + 1] - 1, ROWS[r + 1] - 1


def room_centre(c, r):
    x0, y0, x1, y1 = room_box(c, r)
    return (x0 + x1 + 1) * T // 2, (y0 + y1 + 1) * T // 2


class Plan:
    def __init__(self, name, title, comment, settings, floors, links, roofs=False, wide=()):
        self.name, self.title, self.comment = name, title, comment
        self.settings = settings
        self.roofs = roofs
        self.ground = [["d"] * W for _ in range(H)]
        self.walls = [["#"] * W for _ in range(H)]
        self.stains = [[" "] * W for _ in range(H)]
        self.hanging = [[" "] * W for _ in range(H)]
        self.entities = []
        self.doorways = {}
        for r in range(3):
            for c in range(3):
                x0, y0, x1, y1 = room_box(c, r)
                f = floors[r][c]
                for y in range(y0, y1 + 1):
                    for x in range(x0, x1 + 1):
                        self.ground[y][x] = f
                        self.walls[y][x] = " "
        for a, b in links:
            self.link(a, b, (a, b) in wide)
        self.faces()

    def link(self, a, b, wide=False):
        """An open way between neighbouring rooms a and b, (c, r) each; a
        wide one is three cells across (no door fits it)."""
        (c0, r0), (c1, r1) = sorted([a, b])
        if r0 == r1:  # east-west: a gap in a vertical wall, posts above and below
            x = COLS[c1]
            _, y0, _, y1 = room_box(c0, r0)
            y = (y0 + y1) // 2
            half = 1 if wide else 0
            for yy in range(y - half - 1, y + half + 2):
                self.walls[yy][x] = "|"
                self.ground[yy][x] = "."
            self.walls[y - half - 1][x], self.walls[y + half + 1][x] = "^", "v"
            self.doorways[(a, b)] = self.doorways[(b, a)] = ("ew", x * T, y * T)
        else:  # north-south: a gap through the two-cell wall, a door fits its middle
            y = ROWS[r1]
            x0, _, x1, _ = room_box(c0, r0)
            x = (x0 + x1) // 2 - 1
            across = 3 if wide else 2
            for yy in (y, y + 1):
                row = "[" + "_" * across + "]"
                for i, ch in enumerate(row):
                    self.walls[yy][x - 1 + i] = ch
                    self.ground[yy][x - 1 + i] = "."
            self.doorways[(a, b)] = self.doorways[(b, a)] = ("ns wide" if wide else "ns", x * T, (y + 1) * T)

    def faces(self):
        for y in range(H - 1):
            for x in range(W):
                if self.walls[y][x] == "#" and self.walls[y + 1][x] == " ":
                    self.walls[y][x] = "W"
        if self.roofs:
            # Between the roofs and around them the street far below: no
            # floor, no wall, only the blocking that keeps everyone on the
            # roofs (the first room's west edge shows it from the start).
            for y in range(H):
                for x in range(W):
                    if self.walls[y][x] in "#W":
                        self.walls[y][x] = "~"
                        self.ground[y][x] = " "

    def scatter(self, grid, char, every, offset=0):
        """char on every `every`-th free floor cell, counted row by row."""
        n = offset
        for y in range(H):
            for x in range(W):
                if self.walls[y][x] == " " and self.ground[y][x] not in " ":
                    n += 1
                    if n % every == 0 and grid[y][x] == " ":
                        grid[y][x] = char

    def add(self, cls, name, x, y, **fields):
        if cls == "TTrigger":
            fields.setdefault("_direction", 8)  # fires whichever way the player faces
        self.entities.append((cls, name, int(x), int(y), fields))

    def arrow(self, name, x, y, target):
        """A floor arrow whose centre lies at (x, y), turned to point at the
        target point. The picture (16 x 16) points west and turns clockwise
        by its Angle about its top-left corner, which moves so that the
        centre stays put."""
        angle = round(math.degrees(math.atan2(target[1] - y, target[0] - x)) - 180.0, 1)
        if angle <= -180:
            angle += 360
        c, s = math.cos(math.radians(angle)), math.sin(math.radians(angle))
        self.add("TDecal", name, round(x - (8 * c - 8 * s)), round(y - (8 * s + 8 * c)),
                 Image="pak::Bin\\Graphics\\Decals\\arrow.png", Angle=angle)

    def door(self, a, b, name, **fields):
        kind, x, y = self.doorways[(a, b)]
        assert kind == "ns", "doors fit the north-south ways"
        self.add("TDoor", name, x, y, IsSolid=1, **fields)

    def write(self, path):
        out = []
        out.append("# %s: %s" % (self.title, self.comment))
        out.append("# Written by tools/content/makemaps.py (do not edit here); built into")
        out.append("# Bin\\Maps\\%s.map by the build (rfmap build)." % self.name)
        out.append("")
        out.append("[map]")
        out.append("Name = " + self.title)
        out.append("Author = Rotfall")
        out.append("Comments = " + self.comment)
        out.append("Tileset = pak::Bin\\Graphics\\Tilesets\\Bunker.ini")
        for k, v in self.settings:
            out.append("%s = %s" % (k, v))
        out.append("")
        out.append("[legend]")
        out.append(LEGEND)
        for title, grid in (("floor", self.ground), ("stains", self.stains), ("walls", self.walls),
                            ("hanging clutter", self.hanging)):
            out.append("")
            out.append("# Layer: " + title)
            out.append("[layer]")
            out.append("size = %d %d" % (W, H))
            out.append("grid = 0 0")
            for row in grid:
                out.append("".join(row).rstrip() or " ")
            out.append("end")
        for cls, name, x, y, fields in self.entities:
            out.append("")
            out.append("[entity %s]" % cls)
            out.append("Name = " + name)
            out.append("X = %d" % x)
            out.append("Y = %d" % y)
            out.append("LayerIndex = %d" % LAYER)
            for k, v in fields.items():
                out.append("%s = %s" % (k, v))
        with open(path, "w", newline="\n") as f:
            f.write("\n".join(out) + "\n")


def common(p, starts_room, exit_room, back_to="hub", exit_offset=(-8, 64), exit_reach=None):
    """Starts, markers, the exit, lamps: what every campaign map has."""
    sx, sy = room_centre(*starts_room)
    for i, (dx, dy) in enumerate(((-48, -32), (16, -32), (-48, 32), (16, 32))):
        p.add("TPlayerStart", "start %d" % (i + 1), sx + dx, sy + dy, _playerID=i, _mapStart=1, _direction=4)
    for r in range(3):
        for c in range(3):
            x, y = room_centre(c, r)
            p.add("TInsideMapMarker", "room %d %d" % (c, r), x + 40, y + 40)
            p.add("TLight", "lamp %d %d" % (c, r), x, y - 64, _outerRadius=220, _innerRadius=120)
    p.add("TOutsideMapMarker", "outside the walls", 0, 0)
    ex, ey = room_centre(*exit_room)
    reach = {"InteractRadius": exit_reach} if exit_reach else {}
    p.add("TMapExitTrigger", "exit", ex + exit_offset[0], ey + exit_offset[1], **reach)
    p.add("TMapChangeTrigger", "way back to the hub", sx - 96, sy + 96, _mapFile=back_to, _mapName="The Hub",
          InteractDescription="Go Back To The Hub")


def quiet_start(p, room, name="quiet start", to=None):
    """Nothing rises from the start room's floor (ground, ceiling or fodder
    zombies): a player waiting there for the team is not worn down alone.
    Any placed object blocks zombie spawns on the cells it covers unless its
    kind says otherwise; a no-weather zone (the room is under a roof) is
    the one that covers a room and does nothing else, as in the yard.
    With `to`, the zone runs on to that room of the same row, over the ways
    between them."""
    x0, y0, x1, y1 = room_box(*room)
    if to:
        x1 = room_box(*to)[2]
    w, h = (x1 - x0 + 1) * T, (y1 - y0 + 1) * T
    p.add("TNoWeatherZone", name, x0 * T, y0 * T, CollisionBoxWidth=w, CollisionBoxHeight=h,
          BoundingBoxWidth=w, BoundingBoxHeight=h)


def zone(p, name, room, dx=0, dy=0, interval=5000, chance=40):
    x, y = room_centre(*room)
    p.add("TZombieZone", name, x + dx - 24, y + dy - 24, CollisionBoxWidth=48, CollisionBoxHeight=48,
          _minimumDistance=96, _maximumDistance=640, _spawnInterval=interval, _spawnChance=chance)


SNAKE = [((0, 0), (1, 0)), ((1, 0), (2, 0)), ((2, 0), (2, 1)), ((2, 1), (1, 1)), ((1, 1), (0, 1)),
         ((0, 1), (0, 2)), ((0, 2), (1, 2)), ((1, 2), (2, 2))]


def freight_yard():
    p = Plan("yard", "The Freight Yard",
             "Hold the yard through the night: when the third wave comes the last train leaves.",
             [("NextMapPath", "pak::Bin\\Maps\\sewers.map"), ("ScriptPath", "pak::Bin\\Maps\\yard.mc"),
              ("GameModeName", "Wave"), ("NightTime", 1), ("SpawnZombies", 1), ("SpawnFodderZombies", 1),
              ("SpawnGroundZombies", 1), ("SpawnCeilingZombies", 0), ("ExploderZombiesEnabled", 0),
              ("TrailerZombiesEnabled", 0), ("ZombiesDropPickups", 1), ("StartScore", 1500)],
             [["m", "m", "g"], ["d", ".", "%"], ["m", "d", "m"]],
             SNAKE + [((1, 1), (1, 2)), ((1, 0), (1, 1))])
    p.scatter(p.stains, "o", 23)
    p.scatter(p.stains, "w", 31, 7)
    p.scatter(p.hanging, "w", 97, 11)
    # The last train stops at the warehouse's loading dock, by its east
    # wall: a team that held three waves boards it where it fought (the
    # sidings are where the next wave rises), from anywhere along it.
    common(p, (1, 1), (1, 1), exit_offset=(104, 56), exit_reach=72)
    cx, cy = room_centre(1, 1)
    p.add("TWeather", "rain", 16, 16, WeatherType=0)
    x0, y0, x1, y1 = room_box(1, 1)
    p.add("TNoWeatherZone", "warehouse roof", x0 * T, (y0 - 2) * T, CollisionBoxWidth=(x1 - x0 + 1) * T,
          CollisionBoxHeight=(y1 - y0 + 3) * T, BoundingBoxWidth=(x1 - x0 + 1) * T, BoundingBoxHeight=(y1 - y0 + 3) * T)
    p.add("TNoFodderZombieZone", "warehouse floor", x0 * T, y0 * T, CollisionBoxWidth=(x1 - x0 + 1) * T,
          CollisionBoxHeight=(y1 - y0 + 1) * T)
    # The sidings next to the warehouse: the dead reach its ways soon after
    # they rise, so a wave is fought rather than waited for.
    for room, dx, dy in (((1, 0), 0, -64), ((2, 1), 64, 0), ((1, 2), 0, 64), ((2, 0), -64, 64)):
        zone(p, "sidings %d %d" % room, room, dx, dy)
    # Ground zombies never break boards, nor the bought debris: they rise in
    # the east siding, whose way into the warehouse is open, or a wave
    # waits on the dead penned in behind them.
    x, y = room_centre(2, 1)
    for i, (dx, dy) in enumerate(((-96, -64), (-64, 48), (0, 112))):
        p.add("TGroundZombieSpawnPoint", "soft ground %d" % i, x + dx, y + dy)
    p.add("TSpawnChamber", "chamber", cx + 48, cy - 120, InteractPrice=1000)
    p.add("TAmmoCrate", "crate", cx - 120, cy - 120, _maxUseCount=6, InteractPrice=0)
    p.add("TSodaVendingMachine", "soda machine", cx + 112, cy - 136)
    # The sentries hold the north and the south boards, each fixed facing
    # out of the warehouse, with the team behind them: a sentry that turned
    # after the dead fired through the team holding beside it (its rounds
    # hit players).
    p.add("TTurret", "sentry north", cx - 16, cy - 104, _serverControlled=1, _direction=0, _stationary=1, _controller=4)
    p.add("TTurret", "sentry south", cx - 16, cy + 104, _serverControlled=1, _direction=3, _stationary=1, _controller=4)
    for (a, b), name in (((1, 1), (1, 2)), "south boards"), (((1, 0), (1, 1)), "north boards"):
        kind, x, y = p.doorways[(a, b)]
        p.add("TZombieBarricade", name, x, y + 8)
    kind, x, y = p.doorways[((1, 1), (0, 1))]
    p.add("THumanBarricade", "west debris", x + 24, y - 8, InteractPrice=500)
    p.add("TTrigger", "checkpoint", cx - 16, cy - 16, CollisionBoxWidth=32, CollisionBoxHeight=32, BoundingBoxWidth=32,
          BoundingBoxHeight=32, _effect=2, _checkpointSpawnName="chamber", _checkpointType=0, _remote=1,
          _triggerCountMax=1)
    p.add("TMoveZone", "conveyor", x0 * T + 32, y1 * T - 48, CollisionBoxWidth=160, CollisionBoxHeight=32,
          _xVelocity=0.75, _yVelocity=0)
    p.add("TShotgunPickup", "shotgun", cx - 40, cy + 24, _mounted=1, _instantRespawn=1)
    p.add("TUziPickup", "uzi", cx + 24, cy + 24, _mounted=1, _instantRespawn=1)
    p.add("TMedipackPickup", "medipack", cx - 8, cy + 56, _respawnInterval=45000)
    p.add("TSmallArmourPickup", "small armour", cx + 40, cy + 56, _respawnInterval=45000)
    p.add("TBGMSoundSource", "night music", cx, cy, _soundPath="pak::Bin\\Audio\\BGM\\fastbeat.it")
    p.add("TMarker", "train", *room_centre(2, 1), _direction=2)
    p.add("TNote", "designer note", cx, cy - 32, _text="Waves come from the sidings around the warehouse; it is dry and fodder-free.")
    return p


def sewers():
    p = Plan("sewers", "The Sewers",
             "Find the key to the sluice, the blue card of the pump room and wade out through the outfall.",
             [("NextMapPath", "pak::Bin\\Maps\\foundry.map"), ("ScriptPath", "pak::Bin\\Maps\\sewers.mc"),
              # The sewers lie still until the sluice key is lifted (the map
              # script wakes them).
              ("GameModeName", "Objective"), ("SpawnZombies", 0), ("SpawnFodderZombies", 0),
              ("SpawnGroundZombies", 1), ("SpawnCeilingZombies", 1), ("ExploderZombiesEnabled", 0),
              ("TrailerZombiesEnabled", 1), ("ZombiesDropPickups", 1), ("StartScore", 1000)],
             [["%", "g", "g"], ["b", "g", "%"], ["g", "g", "%"]],
             SNAKE, wide=[(a, b) for a, b in SNAKE if a[1] == b[1]])
    p.scatter(p.stains, "o", 5)
    p.scatter(p.stains, "*", 61, 3)
    p.scatter(p.hanging, "w", 89, 5)
    common(p, (0, 0), (2, 2))
    quiet_start(p, (0, 0))
    # The sluice: a lock opens the door between the first two rooms' neighbours.
    p.door((2, 0), (2, 1), "sluice gate", _locked=1)
    k = room_centre(1, 0)
    key = (k[0] + 64, k[1] - 48)
    p.add("TKeyPickup", "sluice key", *key)
    a = room_centre(2, 0)
    p.add("TLock", "sluice lock", a[0] - 96, a[1] + 96, Event="sluice gate")
    p.door((0, 1), (0, 2), "pump room door", _locked=1, _keyCodeColour=1)
    b = room_centre(1, 1)
    p.add("TKeycardPickup", "blue card", b[0], b[1] - 64, _colour=1)
    for room in ((1, 0), (2, 1), (1, 2)):
        x, y = room_centre(*room)
        p.add("TReflectionZone", "water %d %d" % room, x - 80, y - 64, CollisionBoxWidth=160, CollisionBoxHeight=128,
              BoundingBoxWidth=160, BoundingBoxHeight=128)
    x, y = room_centre(2, 1)
    p.add("TRippleShaderEntity", "ripples", x, y)
    p.add("TMoveZone", "current", x - 80, y + 80, CollisionBoxWidth=160, CollisionBoxHeight=48, _xVelocity=-0.5,
          _yVelocity=0.25)
    x, y = room_centre(1, 2)
    p.add("TDamageZone", "acid pool", x - 48, y - 48, CollisionBoxWidth=96, CollisionBoxHeight=64, _effect=2,
          _range=48, _lifetime=-1)
    x, y = room_centre(0, 1)
    p.add("TProjectileSpawner", "frost pipe", x - 120, y, _weaponName="Freeze Ray", _direction=2)
    p.add("TTrigger", "frost valve", x - 96, y + 64, CollisionBoxWidth=32, CollisionBoxHeight=32, BoundingBoxWidth=32,
          BoundingBoxHeight=32, _remote=1, _triggerCountMax=0, Event="frost pipe")
    p.add("TSpawnChamber", "chamber", x + 64, y - 120, InteractPrice=800)
    p.add("TTrigger", "checkpoint", x - 16, y - 16, CollisionBoxWidth=32, CollisionBoxHeight=32, BoundingBoxWidth=32,
          BoundingBoxHeight=32, _effect=2, _checkpointSpawnName="chamber", _checkpointType=1, _remote=1,
          _triggerCountMax=1)
    for room in ((1, 0), (2, 1), (1, 2)):
        # The first room's drain lies away from the way in from the start.
        zone(p, "drain %d %d" % room, room, 96 if room == (1, 0) else -96, 96)
    # The pump room's silt lies in its south-west corner, off the way from
    # its door to the outfall: the dead rise beside the team, not in its way.
    for room, dx, dy in (((2, 0), 64, -48), ((0, 2), -120, 64)):
        x, y = room_centre(*room)
        p.add("TGroundZombieSpawnPoint", "silt %d %d" % room, x + dx, y + dy)
    x, y = room_centre(2, 2)
    p.add("TTrigger", "outfall", x - 32, y - 32, CollisionBoxWidth=64, CollisionBoxHeight=64, BoundingBoxWidth=64,
          BoundingBoxHeight=64, _remote=1, _triggerCountMax=1, Event="script::OnOutfallReached")
    p.add("TDoubleBarrelShotgunPickup", "double barrel", k[0] - 48, k[1] + 48, _mounted=1, _instantRespawn=1)
    p.add("TFreezeAmmoPickup", "freeze rounds", k[0] - 16, k[1] + 48, _mounted=1)
    p.add("TPillPickup", "pill", b[0] + 48, b[1] + 48, _respawnInterval=60000)
    p.add("TDrinkPickup", "drink", b[0] + 80, b[1] + 48, _respawnInterval=60000)
    p.add("TSoundSource", "dripping pipe", b[0], b[1], _minimumDistance=48, _maximumDistance=240,
          _soundPath="pak::Bin\\Audio\\SFX\\Objects\\Weather\\Rain\\rain.wav")
    p.arrow("arrow to the key", k[0] - 112, k[1] + 8, (key[0] + 8, key[1] + 8))
    # A pool below the starts: the team sees itself in the water, and its
    # ripple spreads from there when the map begins.
    x0, y0, x1, y1 = room_box(0, 0)
    px, py, pw, ph = x0 + 5, y0 + 11, 10, 3
    for y in range(py, py + ph):
        for x in range(px, px + pw):
            p.stains[y][x] = "o"
    p.add("TReflectionZone", "pool", px * T, py * T, CollisionBoxWidth=pw * T, CollisionBoxHeight=ph * T,
          BoundingBoxWidth=pw * T, BoundingBoxHeight=ph * T)
    p.add("TRippleShaderEntity", "pool ripples", (px + pw // 2) * T, (py + 1) * T)
    return p


def foundry():
    p = Plan("foundry", "The Foundry",
             "Hold the furnace hall through three waves, then leave by the slag chute.",
             [("NextMapPath", "pak::Bin\\Maps\\rooftops.map"), ("ScriptPath", "pak::Bin\\Maps\\foundry.mc"),
              ("GameModeName", "Wave"), ("SpawnZombies", 1), ("SpawnFodderZombies", 1),
              ("SpawnGroundZombies", 0), ("SpawnCeilingZombies", 0), ("ExploderZombiesEnabled", 0),
              ("TrailerZombiesEnabled", 0), ("ZombiesDropPickups", 1), ("StartScore", 2500)],
             [[",", ":", ","], [":", "b", ":"], [",", ":", ","]],
             SNAKE + [((1, 0), (1, 1)), ((1, 1), (1, 2))])
    p.scatter(p.stains, "r", 37)
    p.scatter(p.stains, "*", 53, 9)
    p.scatter(p.hanging, "w", 101, 3)
    # The slag chute opens in the first room, where the team holds: the way
    # round the whole works under the next waves (and the pits, where they
    # rise) was more than a team that held three could walk. Its mouth is
    # wide and fills the room's north-east corner: a team in a fight leaves
    # from anywhere before it, and runs into the corner to reach it.
    common(p, (0, 0), (0, 0), exit_offset=(146, -132), exit_reach=72)
    cx, cy = room_centre(1, 1)
    p.add("THeatHazeShaderEntity", "furnace haze", cx, cy)
    p.add("TBloomShaderEntity", "furnace glow", cx, cy - 32)
    p.add("TDamageZone", "furnace mouth", cx - 32, cy - 32, CollisionBoxWidth=64, CollisionBoxHeight=64, _effect=1,
          _range=40, _lifetime=-1)
    x, y = room_centre(2, 1)
    p.add("TProjectileSpawner", "slag jet", x + 120, y, _weaponName="Flamethrower", _direction=6, _active=1)
    # The pits open in the room next to the first, where the team holds,
    # and they pour: a wave is a rush to hold, not a wait for stragglers (the
    # hall's pit sent its dead round the works or through the planks, long
    # after the rest).
    for room, dx, dy in (((1, 0), -56, -96), ((1, 0), -56, 112), ((1, 0), 96, -80)):
        zone(p, "pit %d %d %+d%+d" % (room + (dx, dy)), room, dx, dy, interval=1500, chance=8)
    s = room_centre(0, 0)
    # The shift's brazier by the first room's west wall: its fire, shimmer
    # and glow meet the team at the start, out of the ways east and south.
    p.add("TDamageZone", "brazier", s[0] - 136, s[1] - 24, _effect=1, _range=12, _lifetime=-1, _damage_per_second=4)
    p.add("THeatHazeShaderEntity", "brazier haze", s[0] - 136, s[1] - 40, Range=24)
    p.add("TSpawnChamber", "chamber", s[0] + 64, s[1] - 120, InteractPrice=1500)
    p.add("TAmmoCrate", "crate", s[0] - 128, s[1] - 112, _maxUseCount=8, InteractPrice=250)
    p.add("TSodaVendingMachine", "soda machine", s[0] - 64, s[1] - 136)
    p.add("TFoodVendingMachine", "food machine", s[0] - 24, s[1] - 136)
    p.add("TTrigger", "checkpoint", cx - 16, cy + 80, CollisionBoxWidth=32, CollisionBoxHeight=32,
          BoundingBoxWidth=32, BoundingBoxHeight=32, _effect=2, _checkpointSpawnName="chamber", _checkpointType=0,
          _remote=1, _triggerCountMax=1)
    kind, x, y = p.doorways[((1, 1), (1, 2))]
    p.add("THumanBarricade", "hall shutters", x, y + 8, InteractPrice=750)
    kind, x, y = p.doorways[((1, 0), (1, 1))]
    p.add("TZombieBarricade", "north planks", x, y + 8)
    p.add("TTurret", "sentry", cx + 96, cy + 64, _serverControlled=1, _direction=4, _controller=4)
    x, y = room_centre(1, 0)
    p.add("TChest", "tool chest", x - 64, y, _lootType="Standard")
    p.add("TChest", "foreman's chest", x + 32, y, _lootType="Special", _requireKey=1)
    p.add("TChestKeyPickup", "foreman's key", x - 16, y + 64)
    p.add("TDestroyable", "gas barrel", x + 96, y + 64, _damageType=1, _gibEffect=1)
    p.add("TDestroyable", "oil barrel", x - 112, y + 64, _damageType=2, _gibEffect=1, _moveable=0)
    for i, (cls, mod) in enumerate((("TFlamethrowerPickup", ""), ("TGrenadeLauncherPickup", ""),
                                    ("TStickyLauncherPickup", ""), ("TRPCPickup", ""))):
        p.add(cls, cls[1:-6].lower(), s[0] - 64 + i * 40, s[1] + 96, _mounted=1, _instantRespawn=1)
    p.add("TIncendiaryAmmoPickup", "fire rounds", s[0] + 96, s[1] + 96, _mounted=1)
    p.add("TExplosiveAmmoPickup", "blast rounds", s[0] + 128, s[1] + 96, _mounted=1)
    p.add("TMediumArmourPickup", "apron", s[0] + 96, s[1] + 40, _respawnInterval=45000)
    p.add("TBGMSoundSource", "furnace music", cx, cy, _soundPath="pak::Bin\\Audio\\BGM\\fastbeat.it")
    p.add("TSoundSource", "furnace roar", cx, cy, _minimumDistance=64, _maximumDistance=320,
          _soundPath="pak::Bin\\Audio\\SFX\\Objects\\Ambience\\generator.wav")
    return p


def rooftops():
    p = Plan("rooftops", "The Rooftops",
             "Cross the roofs in the rain, light the beacon and get the survivors to the helipad.",
             [("NextMapPath", "pak::Bin\\Maps\\lab.map"), ("ScriptPath", "pak::Bin\\Maps\\rooftops.mc"),
              ("GameModeName", "Objective"), ("NightTime", 1),
              ("BackgroundPath", "pak::Bin\\Graphics\\Backgrounds\\skyline.png"),
              ("BackgroundParallaxX", 0.25), ("BackgroundParallaxY", 0.25), ("BackgroundSpeedX", 0.05),
              ("SpawnZombies", 1), ("SpawnFodderZombies", 1), ("SpawnGroundZombies", 0),
              ("SpawnCeilingZombies", 0), ("ExploderZombiesEnabled", 0), ("TrailerZombiesEnabled", 0),
              ("ZombiesDropPickups", 1), ("StartScore", 1500)],
             [[".", ",", "h"], [":", ".", ","], ["h", ":", "."]],
             SNAKE, roofs=True, wide=SNAKE)
    p.scatter(p.stains, "o", 29)
    p.scatter(p.hanging, "w", 113, 2)
    common(p, (0, 0), (2, 2))
    # A light well through the first roof under an open grate, a lamp over
    # it: the street far below shows through it beside the starts.
    x0, y0, x1, y1 = room_box(0, 0)
    for y in range(y0 + 7, y0 + 10):
        for x in range(x0 + 3, x0 + 7):
            p.ground[y][x] = " "
            p.stains[y][x] = "+"
    p.add("TLight", "lamp over the well", (x0 + 5) * T, (y0 + 8) * T + 8, _outerRadius=96, _innerRadius=48)
    # Work lamps at each roof's corners and over every way between two
    # roofs: the night hides the street, not where one walks.
    for r in range(3):
        for c in range(3):
            x, y = room_centre(c, r)
            for qx, qy in ((-1, -1), (1, -1), (-1, 1), (1, 1)):
                p.add("TLight", "work lamp %d %d %d %d" % (c, r, qx + 1, qy + 1), x + qx * 96, y + qy * 88,
                      _outerRadius=160, _innerRadius=96)
    for a, b in SNAKE:
        if a < b:
            kind, x, y = p.doorways[(a, b)]
            p.add("TLight", "lamp over the way %d %d to %d %d" % (a + b), x + 8, y, _outerRadius=128,
                  _innerRadius=72)
    p.add("TWeather", "rain", 16, 16, WeatherType=0)
    x0, y0, x1, y1 = room_box(1, 1)
    p.add("TNoWeatherZone", "stairwell roof", x0 * T, y0 * T, CollisionBoxWidth=(x1 - x0 + 1) * T,
          CollisionBoxHeight=(y1 - y0 + 1) * T, BoundingBoxWidth=(x1 - x0 + 1) * T,
          BoundingBoxHeight=(y1 - y0 + 1) * T)
    p.add("TParallaxOverlay", "low cloud", 0, 0, CollisionBoxWidth=W * T, CollisionBoxHeight=H * T,
          BoundingBoxWidth=W * T, BoundingBoxHeight=H * T, Image="pak::Bin\\Graphics\\Backgrounds\\fog.png",
          _overlayScaleX=1.3, _overlayScaleY=1.3)
    x, y = room_centre(0, 1)
    for i in range(3):
        p.add("TSurvivor", "survivor %d" % (i + 1), x - 48 + i * 40, y - 32)
    hx, hy = room_centre(2, 2)
    p.add("TSurvivorSafeZone", "helipad", hx - 96, hy - 96, CollisionBoxWidth=192, CollisionBoxHeight=160)
    x, y = room_centre(2, 0)
    beacon = (x, y - 96)
    p.add("TSwitch", "beacon", *beacon, Event="script::OnBeaconLit", InteractPrice=0, InteractDelay=500,
          InteractDescription="Light The Beacon", _oneUseOnly=1)
    p.add("TTrigger", "helipad pad", hx - 32, hy - 32, CollisionBoxWidth=64, CollisionBoxHeight=64,
          BoundingBoxWidth=64, BoundingBoxHeight=64, _remote=1, _triggerCountMax=1, Event="script::OnHelipadReached")
    for i, room in enumerate(((1, 0), (2, 1), (1, 2), (0, 2))):
        x, y = room_centre(*room)
        p.add("TSingleZombieSpawnPoint", "hatch %d" % i, x + 96, y + 64)
    zone(p, "fire escape", (2, 1), 96, 96)
    zone(p, "lift shaft", (1, 2), -96, 96)
    x, y = room_centre(1, 1)
    p.add("TSpawnChamber", "chamber", x - 32, y - 136, InteractPrice=1000)
    p.add("TTrigger", "checkpoint", x - 16, y - 16, CollisionBoxWidth=32, CollisionBoxHeight=32, BoundingBoxWidth=32,
          BoundingBoxHeight=32, _effect=2, _checkpointSpawnName="chamber", _checkpointType=1, _remote=1,
          _triggerCountMax=1)
    p.add("TExploderZombie", "bloater", x + 64, y + 32)
    p.add("TMagnumPickup", "magnum", x - 64, y + 64, _mounted=1, _instantRespawn=1)
    p.add("TScatterGunPickup", "scatter gun", x - 24, y + 64, _mounted=1, _instantRespawn=1)
    p.add("TLargeArmourPickup", "vest", x + 16, y + 64, _respawnInterval=60000)
    p.add("TBagPickup", "bag", x + 56, y + 64)
    ax, ay = room_centre(1, 0)
    p.arrow("arrow to the beacon", ax + 8, ay + 8, (beacon[0] + 8, beacon[1] + 8))
    return p


def laboratory():
    # No exploders in the mix: in the wards' short rooms and narrow ways an
    # exploder is upon the team before it can be shot from a safe distance
    # (the rooftops' open roofs teach them).
    p = Plan("lab", "The Laboratory",
             "Take the cards from the wards, open the cold store and put down what the doctors made.",
             [("NextMapPath", "pak::Bin\\Maps\\hub.map"), ("ScriptPath", "pak::Bin\\Maps\\lab.mc"),
              ("GameModeName", "Objective"), ("SpawnZombies", 1), ("SpawnFodderZombies", 1),
              ("SpawnGroundZombies", 1), ("SpawnCeilingZombies", 1), ("ExploderZombiesEnabled", 0),
              ("TrailerZombiesEnabled", 1), ("ZombiesDropPickups", 1), ("StartScore", 2000)],
             [["%", "%", "."], ["%", "b", "."], ["%", "%", "b"]],
             SNAKE, wide=[(a, b) for a, b in SNAKE if a[1] == b[1]])
    p.scatter(p.stains, "*", 41)
    p.scatter(p.stains, "s", 67, 5)
    p.scatter(p.hanging, "w", 131, 8)
    common(p, (0, 0), (2, 2))
    # The start opens into the red card's hall and on to the east ward: the
    # dead rising there or in the ways between were in the start room at
    # once. Upstairs the team meets the dead of the east ward's zone, and the
    # floors below rise.
    quiet_start(p, (0, 0), to=(2, 0))
    p.door((2, 0), (2, 1), "red ward door", _locked=1, _keyCodeColour=0)
    p.door((0, 1), (0, 2), "green ward door", _locked=1, _keyCodeColour=2)
    x, y = room_centre(1, 0)
    p.add("TKeycardPickup", "red card", x, y - 64, _colour=0)
    x, y = room_centre(1, 1)
    p.add("TKeycardPickup", "green card", x, y - 64, _colour=2)
    p.add("TKeycardPickup", "yellow card", x + 64, y - 64, _colour=3)
    p.add("TTrailerZombie", "patient", x - 96, y + 48)
    p.add("TBloomShaderEntity", "operating lamps", x, y)
    x, y = room_centre(0, 2)
    # The stand of weapons lies well clear of the chest: "interact" held by
    # the chest bought one of them.
    p.add("TChest", "cold store", x, y - 48, _lootType="Standard")
    p.add("TTripminePickup", "tripmines", x - 64, y + 112, _mounted=1, _instantRespawn=1)
    p.add("TTurretPickup", "turret kit", x - 24, y + 112, _mounted=1, _instantRespawn=1)
    p.add("TFreezeRayPickup", "freeze ray", x + 16, y + 112, _mounted=1, _instantRespawn=1)
    p.add("TRocketLauncherPickup", "rocket launcher", x + 56, y + 112, _mounted=1, _instantRespawn=1)
    x, y = room_centre(1, 2)
    # The Butcher drops here from the ceiling when a player comes into its
    # ward (the map script): a boss placed from the start hunts the team
    # across the map and is gone once it has been seen and left off screen.
    p.add("TMarker", "the butcher", x + 64, y, _direction=4)
    x0, y0, x1, y1 = room_box(1, 2)
    p.add("TTrigger", "south ward", x0 * T, y0 * T, CollisionBoxWidth=(x1 - x0 + 1) * T,
          CollisionBoxHeight=(y1 - y0 + 1) * T, BoundingBoxWidth=(x1 - x0 + 1) * T,
          BoundingBoxHeight=(y1 - y0 + 1) * T, _remote=1, _triggerCountMax=1, Event="script::OnButcherWard")
    p.add("TNachosPickup", "nachos", x - 96, y - 96, _respawnInterval=45000)
    p.add("TPillContainerPickup", "pill jar", x - 64, y - 96, _respawnInterval=45000)
    x, y = room_centre(0, 0)
    p.add("TBaseballBatPickup", "bat", x + 80, y - 48, _mounted=1, _instantRespawn=1)
    for room in ((2, 0), (0, 1), (2, 1)):
        zone(p, "ward %d %d" % room, room, 96, 96)
    x, y = room_centre(2, 1)
    p.add("TSingleZombieSpawnPoint", "morgue drawer", x - 96, y - 96)
    p.add("TGroundZombieSpawnPoint", "broken floor", x + 64, y - 96)
    p.add("TSpawnChamber", "chamber", x - 32, y + 80, InteractPrice=1200)
    p.add("TTrigger", "checkpoint", x - 16, y - 16, CollisionBoxWidth=32, CollisionBoxHeight=32, BoundingBoxWidth=32,
          BoundingBoxHeight=32, _effect=2, _checkpointSpawnName="chamber", _checkpointType=1, _remote=1,
          _triggerCountMax=1)
    p.add("TTrigger", "ward notice", *room_centre(0, 1), CollisionBoxWidth=48, CollisionBoxHeight=48,
          BoundingBoxWidth=48, BoundingBoxHeight=48, _effect=1, _remote=0, _triggerCountMax=1,
          _messageText="The green ward is sealed. Its card is in the operating theatre.")
    p.add("TMarker", "theatre", *room_centre(1, 1), _direction=4)
    p.add("TBGMSoundSource", "ward music", *room_centre(1, 1), _soundPath="pak::Bin\\Audio\\BGM\\bommirific.it")
    return p


PLANS = [freight_yard, sewers, foundry, rooftops, laboratory]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "content", "Maps")
    os.makedirs(out, exist_ok=True)
    for make in PLANS:
        plan = make()
        plan.write(os.path.join(out, plan.name + ".txt"))


if __name__ == "__main__":
    main()
