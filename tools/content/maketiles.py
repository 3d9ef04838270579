#!/usr/bin/env python3
"""Draws the map tilesets into OUT (standard library only).

    maketiles.py OUT

A tileset is one sheet of 16 x 16 frames, eight to a row, no gaps; its
description names the frame size. The frame layout of each sheet is listed
in content/README.md, where map sources (content/Maps/*.txt) look it up.
Drawn from code with a fixed seed: every build makes the same bytes.
"""
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from makemedia import BLOOD, BONE, CLEAR, DUSK, INK, MOSS, RUST, ROT, SLATE, Picture, mix  # noqa: E402

T = 16        # frame size in pixels
COLUMNS = 8   # frames per row


class Sheet:
    """A sheet of T x T frames, drawn one frame at a time."""

    def __init__(self, rows):
        self.pic = Picture(COLUMNS * T, rows * T)

    def frame(self, n):
        ox, oy = (n % COLUMNS) * T, (n // COLUMNS) * T
        pic = self.pic

        class Frame:
            def set(self, x, y, c, a=255):
                if 0 <= x < T and 0 <= y < T:
                    pic.set(ox + x, oy + y, c, a)

            def rect(self, x, y, w, h, c):
                for j in range(y, y + h):
                    for i in range(x, x + w):
                        self.set(i, j, c)

        return Frame()


def speckle(f, rng, base, dark, light, amount=0.18):
    """A surface of base colour with a few darker and lighter pixels."""
    for y in range(T):
        for x in range(T):
            r = rng.random()
            f.set(x, y, dark if r < amount / 2 else light if r < amount else base)


def concrete(f, rng, variant):
    base = mix(SLATE, DUSK, 0.45)
    speckle(f, rng, base, mix(base, INK, 0.35), mix(base, SLATE, 0.6))
    # Slab seams on the right and bottom edge, so that slabs line up.
    for i in range(T):
        f.set(T - 1, i, mix(base, INK, 0.5))
        f.set(i, T - 1, mix(base, INK, 0.5))
    if variant == 1:  # a crack
        x, y = rng.randint(3, 6), 2
        while y < T - 2:
            f.set(x, y, INK)
            y += 1
            x += rng.choice((-1, 0, 1))
    elif variant == 2:  # a dark stain
        cx, cy = rng.randint(5, 10), rng.randint(5, 10)
        for y in range(T):
            for x in range(T):
                if (x - cx) ** 2 + (y - cy) ** 2 < 12 + rng.randint(0, 8):
                    f.set(x, y, mix(base, INK, 0.3))


def checker_floor(f, rng):
    for y in range(T):
        for x in range(T):
            c = mix(BONE, SLATE, 0.55) if ((x // 8) + (y // 8)) % 2 == 0 else mix(SLATE, DUSK, 0.3)
            f.set(x, y, mix(c, INK, 0.15) if rng.random() < 0.08 else c)


def grate(f):
    for y in range(T):
        for x in range(T):
            bar = x % 4 == 0 or y == 0 or y == T - 1
            f.set(x, y, mix(SLATE, BONE, 0.2) if bar else INK)


def open_grate(f):
    """The grate's bars alone: what lies below shows between them."""
    for y in range(T):
        for x in range(T):
            if x % 4 == 0 or y == 0 or y == T - 1:
                f.set(x, y, mix(SLATE, BONE, 0.2))


def ground(f, rng, grassy):
    base = MOSS if grassy else mix(MOSS, DUSK, 0.5)
    speckle(f, rng, base, mix(base, INK, 0.4), mix(base, ROT, 0.5), 0.3 if grassy else 0.2)


def blood_floor(f, rng):
    concrete(f, rng, 0)
    for _ in range(24):
        x, y = int(rng.gauss(8, 3)), int(rng.gauss(8, 3))
        f.set(x, y, BLOOD)


def wall_top(f, rng):
    """The top of a wall, seen from above: dark fill with a lit rim."""
    speckle(f, rng, INK, DUSK, mix(INK, SLATE, 0.4), 0.1)
    for i in range(T):
        f.set(i, 0, mix(SLATE, BONE, 0.2))
        f.set(0, i, SLATE)


def wall_front(f, rng, feature):
    """The face of a wall: rows of bricks."""
    for y in range(T):
        for x in range(T):
            row = y // 4
            mortar = y % 4 == 3 or (x + (4 if row % 2 else 0)) % 8 == 7
            c = DUSK if mortar else mix(SLATE, RUST, 0.15 + 0.1 * rng.random())
            f.set(x, y, c)
    if feature == "pipe":
        for y in range(T):
            f.set(11, y, RUST)
            f.set(12, y, mix(RUST, BLOOD, 0.5))
        f.rect(10, 6, 4, 2, mix(RUST, INK, 0.4))
    elif feature == "window":
        f.rect(4, 3, 8, 7, INK)
        for x in range(4, 12):
            f.set(x, 3, SLATE)
        f.set(6, 5, mix(BONE, INK, 0.6))
    elif feature == "cracked":
        x = 8
        for y in range(2, 14):
            f.set(x, y, INK)
            x += rng.choice((-1, 0, 1))


def door_post(f, rng, side, vertical):
    """Half of a door frame: a rusty steel post set into the wall."""
    speckle(f, rng, mix(SLATE, DUSK, 0.45), DUSK, SLATE, 0.1)
    for a in range(T):
        for b in range(5):
            x, y = (b if side == 0 else T - 1 - b), a
            if vertical:
                x, y = a, (b if side == 0 else T - 1 - b)
            f.set(x, y, RUST if b in (0, 4) else mix(RUST, INK, 0.45))


def doorway(f, rng, vertical):
    """The floor between the posts, with a steel threshold rail."""
    concrete(f, rng, 0)
    for i in range(T):
        for k in (7, 8):
            f.set(k, i, mix(SLATE, BONE, 0.3)) if vertical else f.set(i, k, mix(SLATE, BONE, 0.3))


def hazard(f):
    for y in range(T):
        for x in range(T):
            f.set(x, y, RUST if ((x + y) // 4) % 2 == 0 else INK)


def crate(f):
    f.rect(1, 1, 14, 14, mix(RUST, DUSK, 0.55))
    for i in range(1, 15):
        for c in ((i, 1), (i, 14), (1, i), (14, i), (i, i), (i, 15 - i)):
            f.set(c[0], c[1], mix(RUST, BONE, 0.2))


def barrel(f):
    for y in range(T):
        for x in range(T):
            d = (x - 7.5) ** 2 + (y - 7.5) ** 2
            if d < 44:
                f.set(x, y, BLOOD if d > 30 else mix(BLOOD, RUST, 0.4) if d > 12 else mix(BLOOD, INK, 0.4))
    f.set(6, 6, BONE)


def rubble(f, rng):
    for _ in range(9):
        x, y, s = rng.randint(1, 12), rng.randint(1, 12), rng.randint(1, 3)
        f.rect(x, y, s, s, mix(SLATE, BONE, rng.random() * 0.3))
        f.set(x + s, y + s, INK)


def bones(f):
    for i in range(3, 13):
        f.set(i, 8, BONE)
    for x, y in ((2, 7), (2, 9), (13, 7), (13, 9), (7, 4), (8, 4), (7, 5), (8, 5), (7, 6), (8, 6)):
        f.set(x, y, BONE)


def splatter(f, rng):
    for _ in range(40):
        x, y = int(rng.gauss(8, 2.5)), int(rng.gauss(8, 2.5))
        f.set(x, y, BLOOD if rng.random() < 0.7 else mix(BLOOD, INK, 0.5))


def puddle(f):
    for y in range(T):
        for x in range(T):
            d = ((x - 7.5) / 7) ** 2 + ((y - 8) / 4.5) ** 2
            if d < 1:
                f.set(x, y, (INK[0], INK[1], INK[2], 200))
    for x in range(5, 9):
        f.set(x, 6, DUSK)


def weeds(f, rng):
    for _ in range(6):
        x, y = rng.randint(2, 13), rng.randint(9, 14)
        for k in range(rng.randint(2, 6)):
            f.set(x + (k % 2 if rng.random() < 0.4 else 0), y - k, ROT if k % 2 else MOSS)


def manhole(f):
    for y in range(T):
        for x in range(T):
            d = (x - 7.5) ** 2 + (y - 7.5) ** 2
            if d < 30:
                f.set(x, y, SLATE if d > 16 else mix(BONE, INK, 0.5))


def solid(f, test):
    """A collision mask: opaque where the tile blocks."""
    for y in range(T):
        for x in range(T):
            if test(x, y):
                f.set(x, y, ROT)


def bunker(rng):
    """The first tileset: a concrete outpost (floors, walls, door frames, clutter, collision masks)."""
    sheet = Sheet(6)
    # Row 0: floors.
    for n, draw in enumerate((
            lambda f: concrete(f, rng, 0), lambda f: concrete(f, rng, 1), lambda f: concrete(f, rng, 2),
            lambda f: checker_floor(f, rng), grate, lambda f: ground(f, rng, False),
            lambda f: ground(f, rng, True), lambda f: blood_floor(f, rng))):
        draw(sheet.frame(n))
    # Row 1: walls.
    wall_top(sheet.frame(8), rng)
    for n, feature in ((9, None), (10, "cracked"), (11, "pipe"), (12, "window")):
        wall_front(sheet.frame(n), rng, feature)
    hazard(sheet.frame(13))
    # Frames 14 and 15: wall ends, the wall top with a lit edge on one side.
    for n, edge in ((14, 0), (15, T - 1)):
        f = sheet.frame(n)
        wall_top(f, rng)
        for i in range(T):
            f.set(edge, i, RUST)
    # Row 2: door frames, across (posts left and right) and along (posts above and below).
    door_post(sheet.frame(16), rng, 0, False)
    doorway(sheet.frame(17), rng, False)
    door_post(sheet.frame(18), rng, 1, False)
    door_post(sheet.frame(19), rng, 0, True)
    doorway(sheet.frame(20), rng, True)
    door_post(sheet.frame(21), rng, 1, True)
    # Frames 22, 23: the collision masks of the left and right posts.
    solid(sheet.frame(22), lambda x, y: x < 5)
    solid(sheet.frame(23), lambda x, y: x >= T - 5)
    # Row 3: decoration, drawn over a floor on a second layer.
    crate(sheet.frame(24))
    barrel(sheet.frame(25))
    rubble(sheet.frame(26), rng)
    bones(sheet.frame(27))
    splatter(sheet.frame(28), rng)
    puddle(sheet.frame(29))
    weeds(sheet.frame(30), rng)
    manhole(sheet.frame(31))
    # Row 4: collision masks.
    solid(sheet.frame(32), lambda x, y: True)
    solid(sheet.frame(33), lambda x, y: x < T // 2)
    solid(sheet.frame(34), lambda x, y: x >= T // 2)
    solid(sheet.frame(35), lambda x, y: y < T // 2)
    solid(sheet.frame(36), lambda x, y: y >= T // 2)
    solid(sheet.frame(37), lambda x, y: x + y < T)
    solid(sheet.frame(38), lambda x, y: x >= y)
    solid(sheet.frame(39), lambda x, y: 2 <= x < T - 2 and 2 <= y < T - 2)
    # Row 5: the collision masks of the top and bottom posts, an open grate
    # (decoration over no floor); 43 to 47 free.
    solid(sheet.frame(40), lambda x, y: y < 5)
    solid(sheet.frame(41), lambda x, y: y >= T - 5)
    open_grate(sheet.frame(42))
    return sheet.pic


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: maketiles.py OUT")
    out = sys.argv[1]
    rng = random.Random(1717)
    bunker(rng).save(os.path.join(out, "Bin", "Graphics", "Tilesets", "Bunker.png"))


if __name__ == "__main__":
    main()
