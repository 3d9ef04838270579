#!/usr/bin/env python3
"""Draws the game's generated pictures and sounds into OUT (standard library only).

    makemedia.py OUT

Everything is computed from code with a fixed seed, so a build always makes
the same bytes. Colours come from the palette in content/README.md.
"""
import math
import os
import random
import struct
import sys
import wave
import zlib

# The palette (see content/README.md).
INK = (20, 16, 28)        # night
DUSK = (42, 36, 56)       # shadow
SLATE = (75, 63, 94)      # stone
BLOOD = (140, 28, 36)     # blood
RUST = (194, 69, 45)      # rust
BONE = (232, 216, 176)    # bone
ROT = (106, 168, 58)      # rot green
MOSS = (47, 82, 48)       # moss
CLEAR = (255, 0, 255, 0)  # the mask colour, fully transparent


class Picture:
    def __init__(self, w, h, fill=CLEAR):
        self.w, self.h = w, h
        fill = tuple(fill) + ((255,) if len(fill) == 3 else ())
        self.px = [list(fill) for _ in range(w * h)]

    def set(self, x, y, c, a=255):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y * self.w + x] = [c[0], c[1], c[2], c[3] if len(c) == 4 else a]

    def rect(self, x, y, w, h, c):
        for j in range(y, y + h):
            for i in range(x, x + w):
                self.set(i, j, c)

    def save(self, path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        raw = bytearray()
        for y in range(self.h):
            raw.append(0)
            for x in range(self.w):
                raw.extend(self.px[y * self.w + x])

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0)))
            f.write(chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
            f.write(chunk(b"IEND", b""))


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


# 5 x 7 capitals for the title.
LETTERS = {
    "R": ["1111.", "1...1", "1...1", "1111.", "1.1..", "1..1.", "1...1"],
    "O": [".111.", "1...1", "1...1", "1...1", "1...1", "1...1", ".111."],
    "T": ["11111", "..1..", "..1..", "..1..", "..1..", "..1..", "..1.."],
    "F": ["11111", "1....", "1....", "1111.", "1....", "1....", "1...."],
    "A": [".111.", "1...1", "1...1", "11111", "1...1", "1...1", "1...1"],
    "L": ["1....", "1....", "1....", "1....", "1....", "1....", "11111"],
}


def title(rng, scale=4):
    """The game's name in dripping blood capitals on a transparent ground."""
    word = "ROTFALL"
    w = len(word) * 6 * scale + 2 * scale
    h = 7 * scale + 24
    pic = Picture(w, h)
    mask = set()
    for n, ch in enumerate(word):
        for row, bits in enumerate(LETTERS[ch]):
            for col, bit in enumerate(bits):
                if bit == "1":
                    for j in range(scale):
                        for i in range(scale):
                            mask.add((scale + (n * 6 + col) * scale + i, 2 + row * scale + j))
    # Drips run down from the letters' lower edges.
    drips = []
    for (x, y) in sorted(mask):
        if (x, y + 1) not in mask and rng.random() < 0.06:
            drips.append((x, y + 1, rng.randint(3, 20)))
    for x, y, n in drips:
        for k in range(n):
            mask.add((x, y + k))
        mask.add((x - 1, y + n - 1)), mask.add((x + 1, y + n - 1)), mask.add((x, y + n))
    for (x, y) in mask:  # dark rim first, then the letters over it
        for dx, dy in ((1, 1), (1, 0), (0, 1), (-1, 0), (0, -1)):
            pic.set(x + dx, y + dy, INK)
    for (x, y) in mask:
        t = min(1.0, y / (7 * scale + 2))
        c = mix(RUST, BLOOD, t)
        if (x, y - 1) not in mask:
            c = mix(c, BONE, 0.35)
        pic.set(x, y, c)
    return pic


def splat(rng):
    """Four 16 x 16 frames of a blood splat growing, one pixel between frames."""
    pic = Picture(4 * 17, 17)
    for f in range(4):
        r = 2.5 + f * 1.8
        blobs = [(8 + rng.uniform(-r, r) * 0.6, 8 + rng.uniform(-r, r) * 0.6, rng.uniform(0.8, 2.2)) for _ in range(3 + f * 2)]
        for y in range(16):
            for x in range(16):
                d = math.hypot(x + 0.5 - 8, y + 0.5 - 8)
                inside = d < r or any(math.hypot(x + 0.5 - bx, y + 0.5 - by) < br for bx, by, br in blobs)
                if inside:
                    pic.set(f * 17 + x, y, BLOOD if d > r * 0.5 else mix(BLOOD, RUST, 0.4))
    return pic


def console_background(rng):
    """A dark stone texture that the console stretches over its panel."""
    pic = Picture(64, 64)
    for y in range(64):
        for x in range(64):
            t = 0.25 + 0.5 * (y / 63) + rng.uniform(-0.08, 0.08)
            pic.set(x, y, mix(INK, DUSK, max(0.0, min(1.0, t))))
    return pic


def updater_background(rng):
    """The updater's backdrop: night sky over a row of dead trees."""
    pic = Picture(320, 240)
    for y in range(240):
        for x in range(320):
            pic.set(x, y, mix(DUSK, INK, y / 239))
    for _ in range(60):
        pic.set(rng.randrange(320), rng.randrange(140), BONE)
    for y in range(24, 58):  # a moon, bitten by the dark
        for x in range(236, 270):
            if math.hypot(x - 252.5, y - 40.5) < 16 and math.hypot(x - 259.5, y - 35.5) >= 14:
                pic.set(x, y, BONE)
    ground = [200 + int(6 * math.sin(x / 23.0) + 3 * math.sin(x / 7.0)) for x in range(320)]
    for x in range(320):
        for y in range(ground[x], 240):
            pic.set(x, y, MOSS if y < ground[x] + 3 else INK)
    for _ in range(9):
        x0, h = rng.randrange(320), rng.randint(30, 70)
        for k in range(h):
            pic.set(x0, ground[x0] - k, INK)
            if k < h * 2 // 3:
                pic.set(x0 + 1, ground[x0] - k, INK)
            if k > h // 3 and rng.random() < 0.15:
                d = rng.choice((-1, 1))
                for m in range(rng.randint(3, 9)):
                    pic.set(x0 + d * m, ground[x0] - k - m // 2, INK)
    return pic


def border_box():
    """Nine 3 x 3 frames (one pixel between) of a rusty box for the score panel."""
    pic = Picture(12, 12)
    for fy in range(3):
        for fx in range(3):
            for y in range(3):
                for x in range(3):
                    edge = (fx == 0 and x == 0) or (fx == 2 and x == 2) or (fy == 0 and y == 0) or (fy == 2 and y == 2)
                    pic.set(fx * 4 + x, fy * 4 + y, RUST if edge else (INK[0], INK[1], INK[2], 200))
    return pic


def editor_icon(colour, symbol):
    """A 16 x 16 marker that the map editor shows for invisible objects."""
    pic = Picture(16, 16)
    for y in range(16):
        for x in range(16):
            if x in (0, 15) or y in (0, 15):
                pic.set(x, y, colour)
    for y, bits in enumerate(symbol):
        for x, bit in enumerate(bits):
            if bit == "1":
                pic.set(4 + x, 4 + y, BONE)
    return pic


def achievement_badge(unlocked):
    """A 32 x 32 achievement icon: a shut padlock on slate, or a bone star on rust."""
    pic = Picture(32, 32, INK)
    ground = RUST if unlocked else SLATE
    for y in range(1, 31):
        for x in range(1, 31):
            pic.set(x, y, ground if (x + y) % 7 else mix(ground, INK, 0.3))
    if unlocked:
        for y in range(32):
            for x in range(32):
                dx, dy = x + 0.5 - 16, y + 0.5 - 16
                r = math.hypot(dx, dy)
                a = math.atan2(dy, dx)
                if r < 6 + 5 * abs(math.cos(a * 2.5)):
                    pic.set(x, y, BONE)
    else:
        for y in range(9, 15):
            for x in range(11, 21):
                if x in (11, 12, 19, 20) or y in (9, 10):
                    pic.set(x, y, BONE)
        pic.rect(9, 15, 14, 10, BONE)
        pic.rect(15, 18, 2, 4, INK)
    return pic


def tutorial_icon():
    """The 32 x 32 hint icon of a tutorial box: a bone exclamation mark on a moss disc."""
    pic = Picture(32, 32)
    for y in range(32):
        for x in range(32):
            r = math.hypot(x + 0.5 - 16, y + 0.5 - 16)
            if r < 15:
                pic.set(x, y, MOSS if r < 13.5 else INK)
    pic.rect(14, 6, 4, 14, BONE)
    pic.rect(14, 23, 4, 4, BONE)
    return pic


def normal_ring():
    """A normal map of a ring (shockwave): the normal leans outward across the ring."""
    pic = Picture(64, 64)
    for y in range(64):
        for x in range(64):
            dx, dy = x + 0.5 - 32, y + 0.5 - 32
            d = math.hypot(dx, dy)
            k = (d - 24) / 6
            if abs(k) < 1 and d > 0:
                s = math.sin(k * math.pi) * (1 - abs(k))
                nx, ny = dx / d * s, dy / d * s
                pic.set(x, y, (int(128 + 127 * nx), int(128 + 127 * ny), 255), int(255 * (1 - abs(k))))
    return pic


def normal_shimmer(rng):
    """A soft blob of wavy normals for rising heat."""
    pic = Picture(32, 32)
    for y in range(32):
        for x in range(32):
            d = math.hypot(x + 0.5 - 16, y + 0.5 - 16) / 16
            if d < 1:
                nx = math.sin(y * 0.9 + rng.uniform(-0.3, 0.3)) * (1 - d)
                ny = math.cos(x * 0.7) * (1 - d) * 0.5
                pic.set(x, y, (int(128 + 127 * nx), int(128 + 127 * ny), 255), int(255 * (1 - d)))
    return pic


RATE = 22050


def save_wave(path, samples):
    """Samples in -1..1 as a 22050 Hz mono 16-bit wave file."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    data = [int(max(-1.0, min(1.0, v)) * 32767) for v in samples]
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(struct.pack("<%dh" % len(data), *data))


def heartbeat(path):
    """Two low thumps."""
    samples = []
    for i in range(int(RATE * 0.6)):
        t = i / RATE
        v = 0.0
        for start, amp in ((0.0, 1.0), (0.22, 0.7)):
            u = t - start
            if u >= 0:
                v += amp * math.sin(2 * math.pi * (55 - 20 * u) * u) * math.exp(-u * 18)
        samples.append(v * 0.8)
    save_wave(path, samples)


def blips(path, notes):
    """Short soft square-ish notes one after the other: (frequency, seconds) pairs."""
    samples = []
    for freq, length in notes:
        n = int(RATE * length)
        for i in range(n):
            t = i / RATE
            env = min(1.0, i / (RATE * 0.004)) * math.exp(-t * 14)
            phase = 2 * math.pi * freq * t
            # A sine with its third harmonic: a little bite, no harsh edges.
            samples.append(0.45 * env * (math.sin(phase) + 0.3 * math.sin(3 * phase)))
    save_wave(path, samples)


# 3 x 5 digits for numbered editor markers.
DIGITS = {
    "1": [".1.", "11.", ".1.", ".1.", "111"],
    "2": ["11.", "..1", ".1.", "1..", "111"],
    "3": ["11.", "..1", ".1.", "..1", "11."],
    "4": ["1.1", "1.1", "111", "..1", "..1"],
}


def player_starts():
    """Four 16 x 16 frames of the player-start marker, numbered 1 to 4."""
    pic = Picture(4 * 16, 16)
    for f, digit in enumerate("1234"):
        for y in range(16):
            for x in range(16):
                if x in (0, 15) or y in (0, 15):
                    pic.set(f * 16 + x, y, RUST)
        for y in range(3, 8):  # a head and shoulders over the number
            for x in range(3, 8):
                if math.hypot(x - 5, y - 4.5) < 2.2 or (y == 7 and 2 <= x <= 8):
                    pic.set(f * 16 + x, y, BONE)
        for y, bits in enumerate(DIGITS[digit]):
            for x, bit in enumerate(bits):
                if bit == "1":
                    pic.set(f * 16 + 10 + x, 8 + y, BONE)
    return pic


def rain_drop():
    """Four 16 x 16 frames: a falling streak, then a splash spreading out."""
    pic = Picture(4 * 16, 16)
    for k in range(8):  # the drop falls down and to the left, two down for one across
        pic.set(10 - k // 2, 4 + k, BONE, 60 + k * 24)
    for f, r in ((1, 1.5), (2, 3.5), (3, 5.5)):
        fade = (4 - f) * 70
        for y in range(16):
            for x in range(16):
                d = math.hypot((x + 0.5 - 8) / 1.0, (y + 0.5 - 10) * 2.0)
                if abs(d - r) < 0.8:
                    pic.set(f * 16 + x, y, BONE, fade)
        if f < 3:  # droplets thrown up
            pic.set(f * 16 + 8 - f * 2, 9 - f * 2, BONE, fade)
            pic.set(f * 16 + 8 + f * 2, 9 - f * 2, BONE, fade)
    return pic


def write_wav(path, samples, rate):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(struct.pack("<%dh" % len(samples), *[int(max(-1.0, min(1.0, v)) * 32767) for v in samples]))


def rain(path, rng):
    """Two seconds of steady rain that loops without a seam, 22050 Hz mono."""
    rate, n = 22050, 22050 * 2
    hiss, low, out = 0.0, 0.0, []
    for i in range(n):
        white = rng.uniform(-1, 1)
        hiss = 0.55 * hiss + 0.45 * white  # soft hiss
        low = 0.985 * low + 0.015 * white  # distant wash
        out.append(hiss * 0.35 + low * 2.0)
    for _ in range(160):  # drops ticking on things nearby
        at, amp = rng.randrange(n), rng.uniform(0.1, 0.35)
        for k in range(60):
            out[(at + k) % n] += amp * math.exp(-k / 8.0) * (1 if k % 2 else -1)
    fade = 2205  # the end fades into the start
    looped = out[fade:]
    for k in range(fade):
        t = k / fade
        looped[len(looped) - fade + k] = out[fade + len(looped) - fade + k] * (1 - t) + out[k] * t
    write_wav(path, [v * 0.6 for v in looped], rate)


def thunder(path, rng):
    """A crack and a long rolling rumble, 22050 Hz mono."""
    rate = 22050
    n = int(rate * 2.5)
    low = [0.0, 0.0]
    out = []
    for i in range(n):
        t = i / rate
        white = rng.uniform(-1, 1)
        low[0] = 0.97 * low[0] + 0.03 * white
        low[1] = 0.97 * low[1] + 0.03 * low[0]
        rumble = low[1] * 40 * (1 + 0.5 * math.sin(t * 7.0) * math.sin(t * 2.3)) * math.exp(-t * 1.3)
        crack = white * math.exp(-t * 25) * 0.9
        out.append(rumble + crack)
    peak = max(abs(v) for v in out) or 1.0
    write_wav(path, [v / peak * 0.9 for v in out], rate)


def hum(path, rng):
    """One second of a generator's hum (whole cycles, so it loops), 22050 Hz mono."""
    rate = 22050
    out, flutter = [], 0.0
    for i in range(rate):
        t = i / rate
        flutter = 0.995 * flutter + 0.005 * rng.uniform(-1, 1)
        v = 0.5 * math.sin(2 * math.pi * 50 * t) + 0.25 * math.sin(2 * math.pi * 100 * t + 0.7)
        v += 0.12 * math.sin(2 * math.pi * 150 * t + 1.9) * (1 + 0.3 * math.sin(2 * math.pi * 4 * t))
        out.append(v * 0.6 + flutter * 0.5)
    write_wav(path, out, rate)


def world_objects(put, out):
    """Editor markers of the placed map objects, the rain drop, rain and thunder."""
    rng = random.Random(1717)
    put("Bin/Graphics/Objects/Move Zone/Default.png",
        editor_icon(ROT, ["...11...", "..1111..", ".1.11.1.", "...11...", "...11...", ".1.11.1.", "..1111..", "...11..."]))
    put("Bin/Graphics/Objects/Decal/InsideMapMarker.png",
        editor_icon(ROT, ["........", "..1111..", ".111111.", ".111111.", ".111111.", ".111111.", "..1111..", "........"]))
    put("Bin/Graphics/Objects/Decal/OutsideMapMarker.png",
        editor_icon(BLOOD, ["1......1", ".1....1.", "..1..1..", "...11...", "...11...", "..1..1..", ".1....1.", "1......1"]))
    put("Bin/Graphics/Objects/Light/Default.png",
        editor_icon(RUST, ["..1111..", ".111111.", "11111111", "11111111", ".111111.", "..1111..", "..1..1..", "..1111.."]))
    put("Bin/Graphics/Objects/Player Start/Default.png", player_starts())
    put("Bin/Graphics/Objects/Marker/Default.png",
        editor_icon(SLATE, ["1111111.", "1111111.", "111111..", "1.......", "1.......", "1.......", "1.......", "1......."]))
    put("Bin/Graphics/Objects/Trigger/map_change.png",
        editor_icon(RUST, ["1111....", "1..1....", "1..1.1..", "1..1.11.", "1..11111", "1..1.11.", "1..1.1..", "1111...."]))
    put("Bin/Graphics/Objects/Sound Source/Default.png",
        editor_icon(SLATE, ["...1..1.", "..11...1", "1111.1.1", "1111.1.1", "1111.1.1", "1111.1.1", "..11...1", "...1..1."]))
    put("Bin/Graphics/Objects/Weather/default.png",
        editor_icon(SLATE, ["..111...", ".11111..", "11111111", "11111111", "........", ".1..1..1", "1..1..1.", "........"]))
    put("Bin/Graphics/Objects/Weather/nozone.png",
        editor_icon(SLATE, ["...11...", "..1111..", ".111111.", "11111111", ".1....1.", ".1....1.", ".1....1.", ".1....1."]))
    put("Bin/Graphics/Objects/Weather/Rain/rain.png", rain_drop())
    rain(os.path.join(out, "Bin", "Audio", "SFX", "Objects", "Weather", "Rain", "rain.wav"), rng)
    thunder(os.path.join(out, "Bin", "Audio", "SFX", "Objects", "Weather", "Rain", "thunder.wav"), rng)
    hum(os.path.join(out, "Bin", "Audio", "SFX", "Objects", "Ambience", "generator.wav"), rng)


def nine_slice(cell, edge, fill, rim=None):
    """A box cut into nine cell x cell frames, each followed by a one-pixel gap (corners, edges,
    middle) for border drawing: a one-pixel edge, an optional rim inside it,
    the fill in the middle."""
    size = 3 * (cell + 1)  # the loader counts a gap after every cell, the last one too
    pic = Picture(size, size)
    span = 3 * cell  # the box as it looks when drawn without gaps
    for fy in range(3):
        for fx in range(3):
            for y in range(cell):
                for x in range(cell):
                    bx, by = fx * cell + x, fy * cell + y
                    d = min(bx, by, span - 1 - bx, span - 1 - by)
                    c = edge if d == 0 else (rim if (rim is not None and d == 1) else fill)
                    pic.set(fx * (cell + 1) + x, fy * (cell + 1) + y, c)
    return pic


def frames(count, w, h, draw):
    """count frames of w x h, each followed by a one-pixel gap; draw(pic, frame, x0) paints one."""
    pic = Picture(count * (w + 1), h + 1)
    for f in range(count):
        draw(pic, f, f * (w + 1))
    return pic


def menu_cursor():
    """The menu's arrow: a bone wedge pointing right with an ink rim and a
    soft shadow; its tip is at the right edge, row 3 (the drawing handle)."""
    pic = Picture(12, 10)
    shape = set()
    for y in range(7):
        for x in range(1, 12 - int(round(abs(y - 3) * 8 / 3)) + 0):
            shape.add((x, y))
    for (x, y) in shape:
        pic.set(x, y + 2, INK, 90)
    for (x, y) in shape:
        pic.set(x, y, INK)
    for (x, y) in shape:
        if all((x + dx, y + dy) in shape for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1))):
            pic.set(x, y, BONE)
    return pic


def disc(pic, x0, y0, size, ring, dot):
    r = size / 2.0
    for y in range(size):
        for x in range(size):
            d = math.hypot(x + 0.5 - r, y + 0.5 - r)
            if d < r - 0.2:
                pic.set(x0 + x, y0 + y, ring if d > r - 1.6 else INK)
            if dot is not None and d < r - 3:
                pic.set(x0 + x, y0 + y, dot)


def menus(put, out):
    """The menu framework's pictures and sounds, and the dormant widget toolkit's frames."""
    m = "Bin/Graphics/Menus/Main/"
    put(m + "cursor.png", menu_cursor())
    put(m + "button.png", nine_slice(2, SLATE, DUSK))
    put(m + "button_active.png", nine_slice(2, RUST, BLOOD))
    put(m + "button_press.png", nine_slice(2, BONE, RUST))
    put(m + "box_active.png", nine_slice(8, RUST, INK, BLOOD))
    put(m + "box_inactive.png", nine_slice(8, SLATE, INK, DUSK))
    put(m + "input_inactive.png", nine_slice(2, SLATE, INK))
    put(m + "input_active.png", nine_slice(2, RUST, INK))
    put(m + "slider.png", nine_slice(2, INK, BONE))
    put(m + "progress_border.png", nine_slice(2, SLATE, INK))
    combo = Picture(14, 13)  # one 13 x 12 cell and its gap
    combo.rect(0, 0, 13, 12, SLATE)
    combo.rect(1, 1, 11, 10, INK)
    for k in range(4):
        combo.rect(3 + k, 4 + k, 7 - 2 * k, 1, BONE)
    put(m + "combo_box.png", combo)
    put(m + "radio_button.png", frames(2, 12, 12, lambda p, f, x0: disc(p, x0, 0, 12, SLATE if f == 0 else RUST, BONE if f else None)))

    def tick(p, f, x0):
        p.rect(x0, 0, 20, 20, SLATE)
        p.rect(x0 + 1, 1, 18, 18, INK)
        if f:
            for k in range(12):  # a tick mark
                y = 10 + k // 2 if k < 4 else 12 - (k - 4)
                p.rect(x0 + 4 + k, y, 2, 2, ROT)
    put(m + "tickbox.png", frames(2, 20, 20, tick))

    def plus(p, f, x0):
        p.rect(x0, 0, 11, 11, RUST if f else SLATE)
        p.rect(x0 + 1, 1, 9, 9, INK)
        p.rect(x0 + 5, 2, 1, 7, BONE)
        p.rect(x0 + 2, 5, 7, 1, BONE)
    put(m + "plus_button.png", frames(2, 11, 11, plus))

    def arrows(p, f, x0):
        colour = BONE if f else SLATE
        for y in range(13):
            reach = 6 - abs(y - 6)
            for x in range(reach):
                p.set(x0 + 8 - x, y, colour)
    put(m + "arrows.png", frames(2, 12, 13, arrows))

    s = os.path.join(out, "Bin", "Audio", "SFX", "Menus", "Main")
    blips(os.path.join(s, "back.wav"), [(523, 0.05), (392, 0.08)])
    blips(os.path.join(s, "select.wav"), [(659, 0.04), (988, 0.09)])
    blips(os.path.join(s, "click.wav"), [(1319, 0.025)])
    blips(os.path.join(s, "popup.wav"), [(440, 0.04), (587, 0.04), (880, 0.08)])
    blips(os.path.join(s, "close_popup.wav"), [(880, 0.04), (587, 0.04), (440, 0.08)])
    blips(os.path.join(s, "char.wav"), [(1760, 0.015)])
    blips(os.path.join(s, "paint.wav"), [(330, 0.05), (494, 0.05), (659, 0.1)])

    g = "Bin/Graphics/GUI/"
    pointer = Picture(11, 11)
    for k in range(11):
        if abs(k - 5) > 1:
            pointer.set(k, 5, BONE)
            pointer.set(5, k, BONE)
    pointer.set(5, 5, RUST)
    put(g + "cursor.png", pointer)
    put(g + "Window/Border.png", nine_slice(7, RUST, (DUSK[0], DUSK[1], DUSK[2], 240), BLOOD))
    close = Picture(11, 11)  # one 10 x 10 cell and its gap
    close.rect(0, 0, 10, 10, BLOOD)
    for k in range(6):
        close.set(2 + k, 2 + k, BONE)
        close.set(7 - k, 2 + k, BONE)
    put(g + "Window/Close.png", close)
    put(g + "Button/Border.png", nine_slice(4, SLATE, DUSK, mix(SLATE, BONE, 0.25)))
    put(g + "Button/Border_Pressed.png", nine_slice(4, RUST, INK, BLOOD))
    put(g + "Button/Check.png", frames(2, 10, 10, lambda p, f, x0: (p.rect(x0, 0, 10, 10, SLATE), p.rect(x0 + 1, 1, 8, 8, INK), p.rect(x0 + 3, 3, 4, 4, ROT) if f else None)))
    put(g + "Button/Radio.png", frames(2, 10, 10, lambda p, f, x0: disc(p, x0, 0, 10, SLATE, ROT if f else None)))
    put(g + "Panel/Border.png", nine_slice(4, SLATE, DUSK))
    put(g + "Scrollbar/Border.png", nine_slice(4, SLATE, INK))
    put(g + "Scrollbar/Bar_Border.png", nine_slice(4, RUST, BLOOD))
    put(g + "Scrollbar/Button_Background.png", nine_slice(4, SLATE, DUSK))
    put(g + "Scrollbar/Button_Background_Pressed.png", nine_slice(4, RUST, INK))

    def scroll_arrow(p, f, x0):
        for k in range(4):  # up, down, left, right wedges
            for j in range(-k, k + 1):
                px, py = (4 + j, 2 + k) if f == 0 else (4 + j, 5 - k) if f == 1 else (2 + k, 4 + j) if f == 2 else (5 - k, 4 + j)
                p.set(x0 + px, py, BONE)
    put(g + "Scrollbar/Button.png", frames(4, 8, 8, scroll_arrow))
    put(g + "Textbox/Border.png", nine_slice(4, SLATE, INK))
    put(g + "ListView/Border.png", nine_slice(4, SLATE, INK))
    put(g + "ListView/Header_Border.png", nine_slice(4, SLATE, DUSK))
    put(g + "ListView/Selection_Border.png", nine_slice(4, RUST, BLOOD))
    put(g + "Tabber/Border.png", nine_slice(4, SLATE, DUSK))
    put(g + "Tabber/tab_Border.png", nine_slice(4, RUST, DUSK))
    put(g + "ComboBox/Border.png", nine_slice(4, SLATE, INK))
    icon = Picture(9, 9)  # one 8 x 8 cell and its gap
    for k in range(4):
        icon.rect(k, 2 + k, 8 - 2 * k, 1, BONE)
    put(g + "ComboBox/Icon.png", icon)
    put(g + "Slider/Border.png", nine_slice(2, SLATE, INK))
    put(g + "Slider/Bar_Border.png", nine_slice(2, INK, RUST))


def night_sky(rng, w, h):
    """A night sky over a ruined skyline: the menus' and the intro's backdrop."""
    pic = Picture(w, h, INK)
    for y in range(h):
        c = mix(DUSK, INK, y / float(h))
        for x in range(w):
            pic.set(x, y, c)
    for _ in range(w * h // 400):
        pic.set(rng.randrange(w), rng.randrange(h * 2 // 3), mix(BONE, DUSK, rng.random() * 0.6))
    mx, my, mr = w * 3 // 4, h // 5, max(6, h // 12)
    for y in range(my - mr, my + mr + 1):
        for x in range(mx - mr, mx + mr + 1):
            d = math.hypot(x - mx, y - my)
            if d <= mr and math.hypot(x - mx - mr * 0.4, y - my + mr * 0.2) > mr * 0.85:
                pic.set(x, y, mix(BONE, BLOOD, 0.15 + 0.25 * d / mr))
    x = 0
    while x < w:  # broken buildings, with a few lit windows
        bw, bh = rng.randint(12, 36), rng.randint(h // 6, h // 2)
        for yy in range(h - bh, h):
            for xx in range(x, min(w, x + bw)):
                pic.set(xx, yy, INK)
        for yy in range(h - bh + 4, h - 4, 6):
            for xx in range(x + 3, min(w, x + bw) - 3, 5):
                if rng.random() < 0.07:
                    pic.rect(xx, yy, 2, 3, mix(RUST, BONE, rng.random() * 0.5))
        x += bw + rng.randint(0, 4)
    return pic


def paste(dst, src, x0, y0):
    for y in range(src.h):
        for x in range(src.w):
            px = src.px[y * src.w + x]
            if px[3]:
                dst.set(x0 + x, y0 + y, px)


def hand_slide(rng, w, h):
    """The second intro slide: a hand clawing out of the ground under the moon."""
    pic = night_sky(rng, w, h)
    ground = h * 3 // 4
    pic.rect(0, ground, w, h - ground, MOSS)
    for _ in range(w // 3):
        pic.set(rng.randrange(w), ground + rng.randrange(h - ground), mix(MOSS, INK, 0.5))
    cx = w // 2
    arm = [(cx - 3, ground - 30, 7, 30)]
    for (x, y, ww, hh) in arm:
        pic.rect(x, y, ww, hh, ROT)
    pic.rect(cx - 7, ground - 42, 15, 13, ROT)  # the palm
    for k, lift in enumerate((8, 12, 13, 11)):  # fingers
        pic.rect(cx - 7 + k * 4, ground - 42 - lift, 3, lift, ROT)
    pic.rect(cx - 11, ground - 38, 4, 3, ROT)  # thumb
    for y in range(ground - 56, ground):
        for x in range(cx - 12, cx + 12):
            px = pic.px[y * w + x] if 0 <= x < w else None
            if px and tuple(px[:3]) == ROT and rng.random() < 0.15:
                pic.set(x, y, mix(ROT, MOSS, 0.6))
    pic.rect(cx - 14, ground - 2, 28, 4, mix(MOSS, INK, 0.6))  # broken earth
    return pic


def menu_music(path, song=b"Rotfall menu", bass_notes=(57, 57, 60, 55, 57, 57, 53, 55),
               bell_notes=None, speed=6, tempo=110):
    """A short looping Impulse Tracker module: a slow minor bass line and a bell."""
    rate = 22050
    def sample(freq, length, decay, shape):
        data = bytearray()
        for i in range(length):
            t = i / float(rate)
            v = shape(2 * math.pi * freq * t) * math.exp(-t * decay)
            data += struct.pack("<h", int(max(-1, min(1, v)) * 12000))
        return bytes(data)
    bass = sample(110.0, rate, 2.5, lambda p: 0.7 * math.sin(p) + 0.3 * math.sin(2 * p))
    bell = sample(440.0, rate // 2, 6.0, lambda p: math.sin(p) * 0.6 + math.sin(2.76 * p) * 0.3)
    samples = [("Bass", bass), ("Bell", bell)]
    # One 64-row pattern: bass on channel 1 every 8 rows, bell on channel 2.
    # A-4 based, in IT note numbers
    if bell_notes is None:
        bell_notes = {4: 69, 20: 72, 36: 67, 52: 64}
    rows = bytearray()
    for r in range(64):
        if r % 8 == 0:
            rows += bytes([0x81, 0x01 | 0x02 | 0x04, bass_notes[r // 8], 1, 48])  # note, sample, volume
        if r in bell_notes:
            rows += bytes([0x82, 0x01 | 0x02 | 0x04, bell_notes[r], 2, 40])
        rows.append(0)
    pattern = struct.pack("<HH4x", len(rows), 64) + bytes(rows)
    orders = bytes([0, 0, 255])
    header_size = 0xC0
    offsets_size = 4 * (len(samples) + 1)
    sample_headers_at = header_size + len(orders) + offsets_size
    data_at = sample_headers_at + 80 * len(samples)
    pattern_at = data_at + sum(len(d) for _, d in samples)
    head = bytearray(b"IMPM")
    head += song.ljust(26, b"\0")
    head += struct.pack("<BB", 4, 16)  # row highlight
    head += struct.pack("<HHHH", len(orders), 0, len(samples), 1)
    head += struct.pack("<HH", 0x0214, 0x0214)  # made with / compatible with
    head += struct.pack("<HH", 0x0001 | 0x0008, 0)  # stereo, linear slides
    head += struct.pack("<BBBBBBH", 128, 48, speed, tempo, 128, 0, 0)  # volumes, speed, tempo, separation
    head += struct.pack("<II", 0, 0)  # message, reserved
    head += bytes([32] * 2 + [32] * 62)  # channel panning (centre)
    head += bytes([64] * 64)  # channel volume
    assert len(head) == header_size
    body = bytearray(head) + orders
    offset = data_at
    sample_offsets = []
    for i, (_, data) in enumerate(samples):
        sample_offsets.append(sample_headers_at + 80 * i)
    for so in sample_offsets:
        body += struct.pack("<I", so)
    body += struct.pack("<I", pattern_at)
    for name, data in samples:
        frames = len(data) // 2
        smp = bytearray(b"IMPS")
        smp += b"".ljust(12, b"\0")  # DOS file name
        smp += struct.pack("<BBBB", 0, 64, 0x01 | 0x02, 64)  # global volume, flags: sample, 16-bit; volume
        smp += name.encode().ljust(26, b"\0")
        smp += struct.pack("<BB", 0x01, 32)  # signed samples; default pan off
        smp += struct.pack("<IIII", frames, 0, frames, rate)  # length, loop, C5 speed
        smp += struct.pack("<II", 0, 0)  # sustain loop
        smp += struct.pack("<I", offset)
        smp += struct.pack("<BBBB", 0, 0, 0, 0)  # vibrato
        assert len(smp) == 80
        body += smp
        offset += len(data)
    for _, data in samples:
        body += data
    body += pattern
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(bytes(body))


def main_menu(put, out):
    """The title logo, the menus' backdrop, the intro slides and the menu music."""
    rng = random.Random(2718)
    put("Bin/Graphics/Menus/Main/Title.png", title(rng, 8))
    put("Bin/Graphics/Menus/Main/bg_1.png", night_sky(rng, 320, 240))
    first = night_sky(rng, 320, 240)
    logo = title(rng, 6)
    paste(first, logo, (320 - logo.w) // 2, 80)
    put("Bin/Graphics/Menus/Intro/0.png", first)
    put("Bin/Graphics/Menus/Intro/1.png", hand_slide(rng, 320, 240))
    menu_music(os.path.join(out, "Bin", "Audio", "BGM", "bommirific.it"))


# ---- zombies, survivors and their markers ----

DIRS = ["n", "ne", "nw", "s", "se", "sw", "e", "w"]
DIR_VECTORS = {"n": (0, -1), "ne": (1, -1), "nw": (-1, -1), "s": (0, 1), "se": (1, 1), "sw": (-1, 1),
               "e": (1, 0), "w": (-1, 0)}


def write_ini(out, rel, lines):
    path = os.path.join(out, *rel.split("/"))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("latin-1"))


def sheet_ini(out, rel_png, fw, fh, anims, comment):
    """The description of a frame sheet: (name, first, last, delay, mode) per animation."""
    rel_ini = rel_png[:-4] + ".ini"
    lines = ["; " + comment, "[Image]", "URL=pak::" + rel_png.replace("/", "\\"), "FrameWidth=%d" % fw,
             "FrameHeight=%d" % fh, "Flags=-1", "[Animations]"]
    lines += ["Animation=%s,%d,%d,%d,%d" % a for a in anims]
    write_ini(out, rel_ini, lines)


def figure(pic, ox, oy, w, h, skin, cloth, d, step, pose):
    """One walker seen from above and in front: legs, body, arms toward the facing, head."""
    dx, dy = DIR_VECTORS[d]
    cx = ox + w // 2
    head = max(3, w // 6)
    body_w = max(4, w // 3)
    body_h = h // 3
    top = oy + h // 6 + head
    if pose == "rise":
        top += step * (h // 8)
    if pose == "dead":
        pic.rect(ox + w // 6, oy + h - h // 4, w - w // 3, h // 6, cloth)
        pic.rect(ox + w // 6 + (dx + 1) * (w // 3), oy + h - h // 4 - 1, head * 2 - 1, h // 6 + 2, skin)
        return
    legs = h - (top - oy) - body_h - 1
    swing = (1 if step % 2 else -1) if pose == "walk" else 0
    pic.rect(cx - body_w // 2, top + body_h, 2, max(1, legs + swing), INK)
    pic.rect(cx + body_w // 2 - 2, top + body_h, 2, max(1, legs - swing), INK)
    pic.rect(cx - body_w // 2, top, body_w, body_h, cloth)
    reach = (w // 3 + (w // 6 if pose == "attack" and step % 2 else 0))
    for side in (-1, 1):
        ax = cx + side * (body_w // 2) + dx * 2
        for k in range(reach // 2):
            pic.rect(ax + dx * k - (1 if side < 0 else 0), top + 2 + dy * k // 2 + (0 if dy >= 0 else -k // 2), 2, 2,
                     skin)
    if pose != "nohead":
        for j in range(-head, head + 1):
            for i in range(-head, head + 1):
                if i * i + j * j <= head * head:
                    pic.set(cx + i + dx, top - head + j + dy, skin)
        pic.set(cx + dx * 2 - 1, top - head + dy * 2, BLOOD)
        pic.set(cx + dx * 2 + 1, top - head + dy * 2, BLOOD)
    else:
        pic.rect(cx - 2, top - 2, 4, 2, BLOOD)


def walker_sheet(out, rel_png, fw, fh, skin, cloth, comment, extra=()):
    """Every animation a zombie kind names, each with an "overlay_" twin in white for the tint."""
    kinds = [("walk_", "walk", 4, 150, 1), ("walk_nohead_", "nohead", 4, 150, 1), ("attack_", "attack", 2, 180, 2),
             ("hurt_", "hurt", 2, 90, 2), ("dead_", "dead", 1, 100, 2), ("dead_nohead_", "dead", 1, 100, 2),
             ("dead_burnt_", "dead", 1, 100, 2), ("walk_burnt_", "walk", 4, 150, 1)] + list(extra)
    plan = []
    for prefix, pose, count, delay, mode in kinds:
        for d in DIRS:
            plan.append((prefix + d, pose, d, count, delay, mode))
    plan.append(("rise_from_ground_start", "rise", "s", 4, 160, 2))
    plan.append(("rise_from_ground_end", "rise", "s", 2, 160, 2))
    frames = sum(p[3] for p in plan) * 2
    cols = 16
    rows = (frames + cols - 1) // cols
    pic = Picture(cols * fw, rows * fh)
    anims = []
    n = 0
    for overlay in (False, True):
        for name, pose, d, count, delay, mode in plan:
            first = n
            for k in range(count):
                ox, oy = (n % cols) * fw, (n // cols) * fh
                burnt = name.startswith("walk_burnt") or name.startswith("dead_burnt")
                c_skin = BONE if overlay else (INK if burnt else skin)
                c_cloth = BONE if overlay else (DUSK if burnt else cloth)
                step = (4 - k) if pose == "rise" and name.endswith("start") else k
                figure(pic, ox, oy, fw, fh, c_skin, c_cloth, d, step, pose)
                if overlay:
                    # Only the clothes take the tint: clear everything but a band over the body.
                    for j in range(fh):
                        for i in range(fw):
                            if not (fh // 3 <= j <= fh // 3 + fh // 4):
                                pic.set(ox + i, oy + j, CLEAR)
                n += 1
            anims.append((("overlay_" if overlay else "") + name, first, n - 1, delay, mode))
    pic.save(os.path.join(out, *rel_png.split("/")))
    sheet_ini(out, rel_png, fw, fh, anims, comment)


def gibs_sheet(out, rel_png, rng, skin):
    """Three gib animations of four tumbling frames: "head", "meat", "limbs"."""
    pic = Picture(12 * 8, 8)
    anims = []
    for a, name in enumerate(["head", "meat", "limbs"]):
        for k in range(4):
            ox = (a * 4 + k) * 8
            if name == "head":
                pic.rect(ox + 2, 2, 4, 4, skin)
                pic.set(ox + 3 + k % 2, 3, BLOOD)
            elif name == "meat":
                for _ in range(9):
                    pic.set(ox + rng.randint(1, 6), rng.randint(1, 6), BLOOD if rng.random() < 0.6 else RUST)
            else:
                for i in range(6):
                    x, y = (i, 3) if k % 2 == 0 else (3, i)
                    pic.set(ox + 1 + x, 1 + y, skin)
        anims.append((name, a * 4, a * 4 + 3, 80, 1))
    pic.save(os.path.join(out, *rel_png.split("/")))
    sheet_ini(out, rel_png, 8, 8, anims, "Gibs: a head, meat and limbs, each tumbling.")


def blob_sheet(out, rel_png, rng, size, count, colours, comment, anim="main"):
    """A spreading blob over count frames, played once as one animation."""
    pic = Picture(size * count, size)
    for k in range(count):
        r = 1 + (size // 2 - 1) * (k + 1) / count
        for _ in range(size * 3):
            a, d = rng.uniform(0, 2 * math.pi), rng.uniform(0, r)
            pic.set(k * size + int(size / 2 + math.cos(a) * d), int(size / 2 + math.sin(a) * d), rng.choice(colours))
    pic.save(os.path.join(out, *rel_png.split("/")))
    sheet_ini(out, rel_png, size, size, [(anim, 0, count - 1, 70, 2)], comment)


def marker_ini(out, rel_png, comment):
    sheet_ini(out, rel_png, 16, 16, [], comment)


def noise_burst(path, rng, seconds, low, high, decay):
    """Filtered noise with a pitch glide and an exponential fade."""
    n = int(RATE * seconds)
    samples, prev = [], 0.0
    for i in range(n):
        t = i / n
        f = low + (high - low) * t
        prev = prev * 0.7 + rng.uniform(-1, 1) * 0.3
        samples.append((prev * 0.6 + 0.4 * math.sin(2 * math.pi * f * i / RATE)) * math.exp(-decay * t))
    save_wave(path, samples)


def zombies(put, out):
    """Zombie kinds, survivors, gibs and blood, their markers and their sounds."""
    rng = random.Random(4242)
    obj = "Bin/Graphics/Objects/"
    walker_sheet(out, obj + "Enemies/Zombie/Zombie.png", 32, 32, ROT, MOSS, "The zombie: walks, attacks, dies.")
    walker_sheet(out, obj + "Enemies/Fodder/Zombie.png", 32, 32, MOSS, SLATE, "The fodder zombie.")
    walker_sheet(out, obj + "Enemies/Exploder/Zombie.png", 32, 32, ROT, RUST, "The exploder: charges and bursts.",
                 extra=[("charge_", "attack", 2, 90, 2)])
    walker_sheet(out, obj + "Enemies/Trailer/Zombie.png", 32, 32, (150, 190, 60), MOSS, "The trailer zombie.")
    walker_sheet(out, obj + "Enemies/Boss1/Zombie.png", 48, 48, ROT, BLOOD, "The first boss: big and slow.")
    walker_sheet(out, obj + "NPC/Survivor/Survivor.png", 32, 32, BONE, SLATE, "A survivor: walks and flinches.")
    for kind, skin in [("Zombie", ROT), ("Fodder", MOSS), ("Exploder", ROT), ("Trailer", (150, 190, 60)),
                       ("Boss1", ROT)]:
        gibs_sheet(out, obj + "Enemies/%s/Gibs.png" % kind, rng, skin)
    gibs_sheet(out, obj + "NPC/Survivor/gibs.png", rng, BONE)
    for base in (obj + "Enemies/Zombie/", obj + "NPC/Survivor/"):
        blob_sheet(out, base + ("Blood.png" if "Zombie" in base else "blood.png"), rng, 8, 4, [BLOOD, (110, 20, 28)],
                   "Blood drops.")
        blob_sheet(out, base + ("Splat.png" if "Zombie" in base else "splat.png"), rng, 12, 5, [BLOOD, RUST],
                   "A splatter that spreads and fades.")
    blob_sheet(out, obj + "NPC/Survivor/Puff.png", rng, 16, 6, [BONE, (200, 200, 200)], "A puff of dust.", "begin")
    blob_sheet(out, obj + "Weapons/Generic/smoke.png", rng, 12, 6, [SLATE, DUSK, (120, 110, 130)], "Smoke.")
    put(obj + "Zombie Zone/Default.png",
        editor_icon(ROT, ["1..11..1", ".1.11.1.", "..1111..", "11111111", "11111111", "..1111..", ".1.11.1.", "1..11..1"]))
    marker_ini(out, obj + "Zombie Zone/Default.png", "Editor marker: a zombie spawn zone.")
    put(obj + "Zombie Zone/single.png",
        editor_icon(ROT, ["...11...", "..1111..", "...11...", ".111111.", "...11...", "...11...", "..1..1..", ".1....1."]))
    marker_ini(out, obj + "Zombie Zone/single.png", "Editor marker: a single zombie spawn point.")
    put(obj + "Zombie Zone/NoFodderZombieZone.png",
        editor_icon(BLOOD, ["1......1", ".1.11.1.", "..1111..", "..1111..", "..1111..", "..1111..", ".1.11.1.", "1......1"]))
    marker_ini(out, obj + "Zombie Zone/NoFodderZombieZone.png", "Editor marker: no fodder zombies here.")
    put(obj + "NPC/Survivor/survivor_zone.png",
        editor_icon(BONE, ["...11...", "..1111..", ".111111.", "11111111", "..1111..", "..1..1..", "..1..1..", "........"]))
    marker_ini(out, obj + "NPC/Survivor/survivor_zone.png", "Editor marker: a survivor safe zone.")
    sfx = os.path.join(out, "Bin", "Audio", "SFX", "Objects")
    z = os.path.join(sfx, "Enemies", "Zombie")
    noise_burst(os.path.join(z, "snarl.wav"), rng, 0.6, 90, 60, 3)
    noise_burst(os.path.join(z, "attack.wav"), rng, 0.4, 140, 90, 4)
    noise_burst(os.path.join(z, "die.wav"), rng, 0.7, 120, 40, 3)
    noise_burst(os.path.join(z, "slash.wav"), rng, 0.15, 900, 300, 8)
    noise_burst(os.path.join(sfx, "Enemies", "fall.wav"), rng, 0.5, 600, 200, 1)
    noise_burst(os.path.join(sfx, "Enemies", "hit_ground.wav"), rng, 0.3, 70, 40, 6)
    noise_burst(os.path.join(sfx, "Enemies", "Exploder", "countdown.wav"), rng, 0.1, 1200, 1200, 2)
    noise_burst(os.path.join(sfx, "Enemies", "Exploder", "explode.wav"), rng, 1.0, 80, 30, 4)
    noise_burst(os.path.join(sfx, "NPC", "Survivor", "die.wav"), rng, 0.6, 300, 120, 3)


def door_frames(rng):
    """A sliding door of 32 x 32: six frames from shut to open, the leaves parting sideways."""
    def draw(pic, f, x0):
        gap = f * 3
        for y in range(32):
            for x in range(32):
                left, right = 16 - gap, 16 + gap
                if x < left or x >= right:
                    edge = x in (0, 31) or y in (0, 31) or x in (left - 1, right)
                    c = INK if edge else (SLATE if (y // 4) % 2 else DUSK)
                    if not edge and y in (14, 15, 16, 17):
                        c = RUST
                    if not edge and rng.random() < 0.04:
                        c = DUSK
                    pic.set(x0 + x, y, c)
    return frames(6, 32, 32, draw)


def lock_frames():
    """A padlock of 16 x 16: shut, half open, open."""
    def draw(pic, f, x0):
        lift = f * 2
        for y in range(16):
            for x in range(16):
                body = 3 <= x <= 12 and 7 <= y <= 14
                shackle = (y == 2 - lift + 0 or (3 - lift <= y <= 7 and x in (4, 11))) and 4 <= x <= 11
                if f > 0 and x == 11 and y >= 3 - lift:
                    shackle = shackle and y < 5 - lift
                if body:
                    edge = x in (3, 12) or y in (7, 14)
                    pic.set(x0 + x, y, INK if edge else RUST)
                elif shackle and y >= 0:
                    pic.set(x0 + x, y, BONE)
        pic.set(x0 + 7, 10, INK)
        pic.set(x0 + 8, 10, INK)
        pic.set(x0 + 7, 11, INK)
    return frames(3, 16, 16, draw)


def explosive_pack():
    """A charge of 10 x 8 strapped with tape and a red light."""
    pic = Picture(10, 8)
    pic.rect(0, 1, 10, 7, BLOOD)
    pic.rect(0, 3, 10, 2, BONE)
    pic.set(8, 0, RUST)
    pic.set(9, 0, RUST)
    return pic


def explosion_frames(rng):
    """A blast of 48 x 48 in six frames, growing and then thinning out."""
    def draw(pic, f, x0):
        radius = 6 + f * 4
        for y in range(48):
            for x in range(48):
                d = math.hypot(x - 23.5, y - 23.5)
                if d > radius or rng.random() < f * 0.12:
                    continue
                c = BONE if d < radius * 0.4 else (RUST if d < radius * 0.75 else BLOOD)
                if f >= 4:
                    c = DUSK if d > radius * 0.5 else SLATE
                pic.set(x0 + x, y, c)
    return frames(6, 48, 48, draw)


def slide(path, rng, rising):
    """A door's slide: a grinding hiss that rises or falls."""
    samples = []
    n = int(RATE * 0.45)
    for i in range(n):
        t = i / n
        f = 90 + (60 * t if rising else 60 * (1 - t))
        env = math.sin(math.pi * t)
        samples.append(0.35 * env * (math.sin(2 * math.pi * f * i / RATE) + 0.5 * (rng.random() * 2 - 1)))
    save_wave(path, samples)


def bang(path, rng):
    """A short explosion: noise under a falling thump."""
    samples = []
    for i in range(int(RATE * 0.9)):
        t = i / RATE
        v = (rng.random() * 2 - 1) * math.exp(-t * 5) + math.sin(2 * math.pi * (60 - 30 * t) * t) * math.exp(-t * 7)
        samples.append(0.6 * v)
    save_wave(path, samples)


def switch_frames():
    """A wall lever of 16 x 16 in three frames: down (off), level, up (on)."""
    def draw(pic, f, x0):
        pic.rect(x0 + 4, 4, 8, 10, SLATE)
        for x in range(4, 12):
            pic.set(x0 + x, 4, INK)
            pic.set(x0 + x, 13, INK)
        for i in range(5):
            y = 9 + (i if f == 0 else (0 if f == 1 else -i))
            pic.set(x0 + 8, y, BONE)
            pic.set(x0 + 8 + (i if f == 1 else 0), 9 if f == 1 else y, BONE)
        pic.set(x0 + 8, 9 + (4 if f == 0 else (0 if f == 1 else -4)), ROT if f == 2 else BLOOD)
    return frames(3, 16, 16, draw)


def map_objects(put, out):
    """Doors, door charges and their blast, locks and the map exit marker, with their sounds."""
    rng = random.Random(4242)
    sfx = os.path.join(out, "Bin", "Audio", "SFX", "Objects")
    put("Bin/Graphics/Objects/Doors/door_1.png", door_frames(rng))
    put("Bin/Graphics/Objects/Doors/explosive.png", explosive_pack())
    put("Bin/Graphics/Objects/Doors/explosion_large.png", explosion_frames(rng))
    put("Bin/Graphics/Objects/Locks/Default.png", lock_frames())
    put("Bin/Graphics/Objects/Trigger/map_exit.png",
        editor_icon(ROT, ["1111....", "1..1....", "1..1..1.", "1..1.111", "1..11111", "1..1.111", "1..1..1.", "1111...."]))
    put("Bin/Graphics/Objects/Trigger/default.png",
        editor_icon(RUST, ["11111111", "1......1", "1.1..1.1", "1......1", "1......1", "1.1111.1", "1......1", "11111111"]))
    slide(os.path.join(sfx, "Doors", "open.wav"), rng, True)
    blips(os.path.join(sfx, "Doors", "countdown.wav"), [(880, 0.1), (880, 0.1), (880, 0.1), (1320, 0.2)])
    blips(os.path.join(sfx, "Doors", "place.wav"), [(220, 0.05), (330, 0.08)])
    bang(os.path.join(sfx, "Doors", "explode.wav"), rng)
    blips(os.path.join(sfx, "Locks", "use.wav"), [(660, 0.05), (990, 0.1)])
    put("Bin/Graphics/Objects/Switchs/Default.png", switch_frames())
    blips(os.path.join(sfx, "Switchs", "use.wav"), [(523, 0.04), (392, 0.06)])
def menu_extras(put, out):
    """The credits' own music: the menu's instruments, quicker and brighter."""
    rng = random.Random(6021)
    bells = {}
    for row in range(2, 64, 4):
        bells[row] = rng.choice([64, 67, 69, 72, 76])
    menu_music(os.path.join(out, "Bin", "Audio", "BGM", "fastbeat.it"), song=b"Rotfall credits",
               bass_notes=(57, 60, 64, 62, 57, 60, 65, 64), bell_notes=bells, speed=4, tempo=140)
def server_browser(put):
    """The server browser's padlock for password-protected games."""
    rng = random.Random(6121)
    rows = ["..1111..",
            ".1....1.",
            ".1....1.",
            "11111111",
            "12222221",
            "12233221",
            "12223221",
            "12222221",
            "11111111"]
    pic = Picture(8, 9)
    for y, row in enumerate(rows):
        for x, ch in enumerate(row):
            if ch == "1":
                pic.set(x, y, INK)
            elif ch == "2":
                pic.set(x, y, mix(BONE, SLATE, rng.random() * 0.25))
            elif ch == "3":
                pic.set(x, y, RUST)
    put("Bin/Graphics/HUD/lock.png", pic)
# The worn items: (file name, drawing kind). Each sheet holds 16 frames of
# 64 x 64 (the avatar's frame): the plain part for the eight facings, then
# the tintable part for them, in the facing order n, ne, nw, s, se, sw, e, w.
ITEM_SHEETS = ("HardHat", "Beanie", "Bandana", "Goggles", "Medal", "Beret")
FACING_SHIFT = {"n": 0, "ne": 2, "nw": -2, "s": 0, "se": 2, "sw": -2, "e": 3, "w": -3}


def item_sheet(kind, rng):
    pic = Picture(16 * 64, 64)
    # Head-worn items are drawn for a head whose crown is at y 18 (the
    # avatar's head disc, centre y 25): their rows are offsets from y = h.
    h = 8
    for f, facing in enumerate(("n", "ne", "nw", "s", "se", "sw", "e", "w")):
        dx = FACING_SHIFT[facing]
        front = facing in ("s", "se", "sw")
        for part in (0, 1):  # 0 plain (drawn white), 1 tint (drawn in the player's colour)
            x0 = (f + part * 8) * 64 + 32 + dx
            grey = (230, 230, 230)
            if kind in ("HardHat", "Beanie", "Beret"):
                top = h + (6 if kind != "Beret" else 8)
                for y in range(top, h + 15):
                    half = min(8, 3 + (y - top))
                    for x in range(-half, half):
                        if part == 1:
                            pic.set(x0 + x, y, grey)
                        elif y == h + 14 or (kind == "HardHat" and y == h + 13):
                            pic.set(x0 + x, y, INK)
                if part == 0 and kind == "HardHat":
                    pic.rect(x0 - 10, h + 14, 20, 2, INK)
                if part == 0 and kind == "Beanie":
                    pic.rect(x0 - 1, top - 2, 3, 2, BONE)
            elif kind == "Bandana":
                for x in range(-8, 8):
                    pic.set(x0 + x, h + (11 if part == 1 else 12), grey if part == 1 else INK)
                    if part == 1:
                        pic.set(x0 + x, h + 10, grey)
                if part == 1 and not front:
                    pic.rect(x0 - 2, h + 12, 4, 4, grey)
            elif kind == "Goggles":
                if part == 0:
                    pic.rect(x0 - 8, h + 16, 16, 1, INK)
                if front or facing in ("e", "w"):
                    for c in ((-4,), (3,)) if front else ((-1,),):
                        if part == 1:
                            pic.rect(x0 + c[0] - 2, h + 14, 4, 4, grey)
                        else:
                            pic.set(x0 + c[0], h + 15, BONE)
            elif kind == "Medal":
                if part == 0:
                    pic.rect(x0 - 1, 30, 2, 5, BLOOD)
                else:
                    pic.rect(x0 - 2, 35, 4, 4, grey)
    return pic


def slot_icons():
    """The three loadout slots and the every-slot square, 20 x 20 frames."""
    colours = [(255, 64, 64), (64, 255, 64), (64, 64, 255), (255, 255, 255)]
    pic = Picture(4 * 20, 20)
    for f, c in enumerate(colours):
        for y in range(20):
            for x in range(20):
                edge = x in (0, 19) or y in (0, 19)
                pic.set(f * 20 + x, y, c if edge else DUSK, 255 if edge else 200)
    return pic


def items(put, out):
    """Worn items and the loadout slot squares."""
    rng = random.Random(4105)
    for name in ITEM_SHEETS:
        put("Bin/Graphics/Items/%s.png" % name, item_sheet(name, rng))
    put("Bin/Graphics/Items/slots.png", slot_icons())
# Facings in the game's order: n, ne, nw, s, se, sw, e, w (compass degrees).
FACINGS = [("n", 0), ("ne", 45), ("nw", 315), ("s", 180), ("se", 135), ("sw", 225), ("e", 90), ("w", 270)]


def sheet(frame_w, frame_h, count, draw):
    """count frames of frame_w x frame_h side by side, no gaps; draw(pic, index, x0) paints one."""
    pic = Picture(frame_w * count, frame_h)
    for i in range(count):
        draw(pic, i, i * frame_w)
    return pic


def image_ini(location, frame_w, frame_h, animations, comment):
    """An image description: the picture, its frame size and named animations
    (name, first, last, ms per frame, mode)."""
    lines = ["; " + comment, "[Image]", "URL=pak::" + location.replace("/", "\\"),
             "FrameWidth=%d" % frame_w, "FrameHeight=%d" % frame_h, "Flags=-1"]
    if animations:
        lines.append("[Animations]")
        lines += ["Animation=%s,%d,%d,%d,%d" % a for a in animations]
    return "\n".join(lines) + "\n"


def disc_at(pic, cx, cy, r, c):
    for y in range(int(cy - r) - 1, int(cy + r) + 2):
        for x in range(int(cx - r) - 1, int(cx + r) + 2):
            if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                pic.set(x, y, c)


def avatar_upper(pic, x0, shirt, deg, pose, step):
    """Torso and head of a 64 x 64 avatar frame facing deg; pose: idle,
    walk (arms swing) or fire (arm out with a muzzle glint)."""
    a = math.radians(deg)
    dx, dy = math.sin(a), -math.cos(a)
    bob = 1 if (pose == "walk" and step % 2) else 0
    pic.rect(x0 + 25, 31 + bob, 13, 14, INK)
    pic.rect(x0 + 26, 32 + bob, 11, 12, shirt)
    disc_at(pic, x0 + 31, 25 + bob, 6.5, INK)
    disc_at(pic, x0 + 31, 25 + bob, 5.5, BONE)
    # Eyes look the way the avatar faces.
    if dy < 0.5:
        pic.set(x0 + 31 + round(dx * 3), 25 + bob + round(dy * 3), INK)
    if pose != "idle":
        reach = 9 if pose == "fire" else 6 + (step % 2)
        for t in range(reach):
            pic.set(x0 + 31 + round(dx * (4 + t)), 38 + bob + round(dy * (4 + t)), INK)
        if pose == "fire" and step == 0:
            disc_at(pic, x0 + 31 + dx * 14, 38 + bob + dy * 14, 1.5, BONE)


def avatar_legs(pic, x0, deg, step):
    """Two legs under the torso; walking frames lift them in turn."""
    a = math.radians(deg)
    side = abs(math.sin(a)) > 0.5
    lift = [0, 2, 0, -2][step % 4]
    for i, off in enumerate((-3, 3)):
        swing = lift if i == 0 else -lift
        x = x0 + 31 + off - 1 + (swing if side else 0)
        top = 45 + (0 if side else max(0, swing))
        pic.rect(x, top, 3, 57 - top, INK)
        pic.rect(x, 56, 3, 1, SLATE)


def wav_tone(path, parts, rng):
    """Noise and falling tones: parts of (seconds, start Hz, end Hz, noise share)."""
    samples = []
    for length, f0, f1, noise in parts:
        n = int(RATE * length)
        phase = 0.0
        for i in range(n):
            t = i / n
            phase += 2 * math.pi * (f0 + (f1 - f0) * t) / RATE
            v = (1 - noise) * math.sin(phase) + noise * (rng.random() * 2 - 1)
            samples.append(v * (1 - t) * 0.7)
    save_wave(path, samples)


def player_avatars(put, out):
    """The four avatar body sets (head with weapon poses, legs, gibs), blood,
    splat, flashlight, spawn effect, smoke, the name bubble and the avatar sounds."""
    rng = random.Random(4242)
    files = {}
    base = "Bin/Graphics/Objects/Avatars/"
    shirts = [RUST, ROT, SLATE, BLOOD]
    poses = [("idle_", "idle", 1), ("pistol_walk_", "walk", 2), ("pistol_fire_", "fire", 2)]
    for n, shirt in enumerate(shirts, 1):
        body = base + "Body %d/" % n
        frames_up, anims = [], []
        for prefix, pose, count in poses:
            for name, deg in FACINGS:
                start = len(frames_up)
                frames_up += [(deg, pose, step) for step in range(count)]
                mode = 2 if pose == "fire" else 1
                anims.append((prefix + name, start, start + count - 1, 60 if pose == "fire" else 160, mode))
        put(body + "head.png", sheet(64, 64, len(frames_up),
                                     lambda pic, i, x0: avatar_upper(pic, x0, shirt, *frames_up[i])))
        files[body + "head.ini"] = image_ini(body + "head.png", 64, 64, anims, "Avatar %d: torso and head." % n)
        legs, leg_anims = [], []
        for name, deg in FACINGS:
            leg_anims.append(("walk_" + name, len(legs), len(legs) + 3, 120, 1))
            legs += [(deg, step) for step in range(4)]
        put(body + "legs.png", sheet(64, 64, len(legs), lambda pic, i, x0: avatar_legs(pic, x0, *legs[i])))
        files[body + "legs.ini"] = image_ini(body + "legs.png", 64, 64, leg_anims, "Avatar %d: legs." % n)

        def gib(pic, i, x0, shirt=shirt):
            kind = i // 3
            c = [BONE, BLOOD, shirt][kind]
            for _ in range(6 + i % 3):
                pic.set(x0 + rng.randint(1, 6), rng.randint(1, 6), c)
            pic.set(x0 + 3, 3, INK)
        put(body + "gibs.png", sheet(8, 8, 9, gib))
        files[body + "gibs.ini"] = image_ini(body + "gibs.png", 8, 8,
                                             [("head", 0, 2, 100, 1), ("meat", 3, 5, 100, 1), ("limbs", 6, 8, 100, 1)],
                                             "Avatar %d: pieces when it dies." % n)

    def drop(pic, i, x0):
        disc_at(pic, x0 + 3.5, 3.5, 1 + i * 0.6, BLOOD)
    put(base + "blood.png", sheet(8, 8, 4, drop))
    files[base + "blood.ini"] = image_ini(base + "blood.png", 8, 8, [], "Blood drops, centred.")

    def splash(pic, i, x0):
        for _ in range(10 + i * 6):
            r = rng.random() * (3 + i * 1.5)
            a = rng.random() * 2 * math.pi
            pic.set(x0 + 8 + round(math.cos(a) * r), 8 + round(math.sin(a) * r), BLOOD)
    put(base + "splat.png", sheet(16, 16, 4, splash))
    files[base + "splat.ini"] = image_ini(base + "splat.png", 16, 16, [("main", 0, 3, 70, 2)], "A hit's splat.")

    beam = Picture(48, 96)
    for y in range(96):
        half = 4 + (96 - y) * 0.2
        for x in range(48):
            if abs(x - 23.5) <= half:
                v = max(0.0, 1 - y / 96.0) * 0.2 + 0.1
                beam.set(x, y, BONE, int(255 * min(1.0, v * 2)))
    put(base + "flashlight.png", beam)
    files[base + "flashlight.ini"] = image_ini(base + "flashlight.png", 48, 96, [], "Night light ahead of the avatar.")

    for part, colour in (("spawn_bottom", ROT), ("spawn_top", BONE)):
        def ring(pic, i, x0, colour=colour, top=(part == "spawn_top")):
            r = 4 + i * 2.2
            for k in range(40):
                a = 2 * math.pi * k / 40
                y = 53 - (i * 5 if top else 0) + math.sin(a) * r * 0.4
                pic.set(x0 + 31 + round(math.cos(a) * r), round(y), colour)
        put(base + part + ".png", sheet(64, 64, 8, ring))
        files[base + part + ".ini"] = image_ini(base + part + ".png", 64, 64, [("begin", 0, 7, 70, 2)],
                                                "The spawn effect, %s half." % part.split("_")[1])

    def puff(pic, i, x0):
        disc_at(pic, x0 + 7.5, 7.5, 2 + i * 1.5, SLATE)
    put("Bin/Graphics/Objects/Weapons/Generic/smoke.png", sheet(16, 16, 4, puff))
    files["Bin/Graphics/Objects/Weapons/Generic/smoke.ini"] = image_ini(
        "Bin/Graphics/Objects/Weapons/Generic/smoke.png", 16, 16, [("main", 0, 3, 80, 2)], "Gun smoke, centred.")

    bubble = Picture(12, 12)
    for y in range(12):
        for x in range(12):
            d = min(x, y, 11 - x, 11 - y)
            bubble.set(x, y, INK if d == 0 else BONE)
    put("Bin/Graphics/HUD/Message Bubble/borders.png", bubble)
    arrow = Picture(7, 4)
    for y in range(4):
        for x in range(y, 7 - y):
            arrow.set(x, y, INK if x in (y, 6 - y) else BONE)
    put("Bin/Graphics/HUD/Message Bubble/arrow.png", arrow)

    for rel, text in files.items():
        path = os.path.join(out, *rel.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
    sfx = os.path.join(out, "Bin", "Audio", "SFX", "Objects", "Avatars")
    wav_tone(os.path.join(sfx, "die.wav"), [(0.15, 300, 120, 0.5), (0.35, 140, 50, 0.7)], rng)
    wav_tone(os.path.join(sfx, "spawn.wav"), [(0.12, 300, 600, 0.1), (0.25, 600, 1200, 0.05)], rng)
    for n, (f0, f1) in enumerate(((420, 260), (380, 220), (460, 300)), 1):
        wav_tone(os.path.join(sfx, "hurt_%d.wav" % n), [(0.18, f0, f1, 0.35)], rng)
def flame_frames(rng, hot, warm, cool):
    """Four 16 x 16 frames of a flickering blob, hot at its core, fading out."""
    def draw(pic, f, x0):
        r = 7 - f * 1.5
        for y in range(16):
            for x in range(16):
                d = math.hypot(x - 7.5, (y - 8.5) * 0.8) + rng.uniform(-1.0, 1.0)
                if d < r * 0.45:
                    pic.set(x0 + x, y, hot, 230 - f * 40)
                elif d < r * 0.8:
                    pic.set(x0 + x, y, warm, 200 - f * 40)
                elif d < r:
                    pic.set(x0 + x, y, cool, 140 - f * 30)
    return frames(4, 16, 16, draw)


def turret_sheet():
    """The turret in five colours (four players and the map's own) facing the
    eight directions: one row per colour, 48 x 48 frames, one pixel apart."""
    colours = [(200, 60, 60), (60, 110, 200), (70, 170, 70), (210, 180, 50), SLATE]
    angles = [0, 45, 315, 180, 135, 225, 90, 270]
    pic = Picture(8 * 49, 5 * 49)
    for row, colour in enumerate(colours):
        for col, a in enumerate(angles):
            x0, y0 = col * 49, row * 49
            # Base plate under the collision box (14, 24, 21 x 17).
            for y in range(25, 41):
                for x in range(15, 34):
                    pic.set(x0 + x, y0 + y, DUSK if (x + y) % 5 else INK)
            for y in range(14, 30):
                for x in range(16, 32):
                    if math.hypot(x - 23.5, y - 21.5) < 7.5:
                        pic.set(x0 + x, y0 + y, colour)
            # The barrel along the facing.
            dx, dy = math.sin(math.radians(a)), -math.cos(math.radians(a))
            for t in range(4, 16):
                for w in (-1, 0, 1):
                    pic.set(x0 + int(23.5 + dx * t - dy * w * 0.6), y0 + int(21.5 + dy * t + dx * w * 0.6), BONE)
    return pic


def ammo_bubble():
    """The speech bubble above a player's turret holding its ammunition bar."""
    pic = Picture(39, 13)
    for y in range(9):
        for x in range(39):
            edge = y in (0, 8) or x in (0, 38)
            pic.set(x, y, INK if edge else BONE)
    for y in range(9, 13):
        for x in range(17 - (12 - y), 17 + (12 - y) - 1):
            pic.set(x, y, INK if x in (17 - (12 - y), 17 + (12 - y) - 2) else BONE)
    return pic


def puff_frames(rng):
    """Five 24 x 24 frames of a grey puff opening and thinning out."""
    def draw(pic, f, x0):
        r = 4 + f * 2.5
        for y in range(24):
            for x in range(24):
                d = math.hypot(x - 11.5, y - 11.5) + rng.uniform(-1.2, 1.2)
                if d < r and d > r * (0.2 * f):
                    pic.set(x0 + x, y, SLATE if d < r * 0.7 else DUSK, 220 - f * 40)
    return frames(5, 24, 24, draw)


def dissolve(path, rng):
    """A short falling hiss for a turret going away."""
    rate = 22050
    n = int(rate * 0.35)
    samples = []
    for i in range(n):
        t = i / n
        tone = math.sin(2 * math.pi * (600 - 400 * t) * i / rate)
        samples.append((0.5 * tone + 0.5 * rng.uniform(-1, 1)) * (1 - t) * 0.5)
    write_wav(path, samples, rate)


def shots_media(put, out):
    """Damage-zone particles, the zone and spawner markers, the turret with its
    ammunition bubble, dissolve puff and sound."""
    rng = random.Random(6061)
    put("Bin/Graphics/Objects/Damage Zone/Default.png",
        editor_icon(RUST, ["...1....", "..11..1.", ".1111.1.", ".111111.", "11111111", "11.11.11", "1..11..1", ".111111."]))
    put("Bin/Graphics/Objects/Projectile Spawner/Default.png",
        editor_icon(SLATE, ["11111...", "1...1...", "1...1111", "1...1...", "1...1111", "1...1...", "11111...", "........"]))
    put("Bin/Graphics/Particles/Fire.png", flame_frames(rng, BONE, RUST, BLOOD))
    put("Bin/Graphics/Particles/Acid.png", flame_frames(rng, BONE, ROT, MOSS))
    put("Bin/Graphics/Objects/Turrets/turrets.png", turret_sheet())
    put("Bin/Graphics/Objects/Turrets/ammo_bubble.png", ammo_bubble())
    put("Bin/Graphics/Objects/Turrets/Puff.png", puff_frames(rng))
    dissolve(os.path.join(out, "Bin", "Audio", "SFX", "Objects", "Turrets", "dispose.wav"), rng)
def hud_media(put, out):
    """The in-game HUD's pictures and sounds: bars, icons, portraits, the
    message box, the chat frame, the loading pictures and the pause backdrop."""
    rng = random.Random(6106)
    h = "Bin/Graphics/HUD/"
    # Health bar: left cap, body, right cap (4 x 9 cells, one-pixel gaps).
    def bar(p, f, x0):
        for y in range(9):
            for x in range(4):
                edge = y in (0, 8) or (f == 0 and x == 0) or (f == 2 and x == 3)
                if edge:
                    p.set(x0 + x, y, INK)
                elif y in (1, 7) or (f == 0 and x == 1) or (f == 2 and x == 2):
                    p.set(x0 + x, y, SLATE)
                else:
                    p.set(x0 + x, y, DUSK)
    put(h + "health_bar.png", frames(3, 4, 9, bar))
    inf = Picture(9, 6)
    for k in range(24):
        a = k * 2 * math.pi / 24
        x = 4 + 3.4 * math.sin(a)
        y = 2.5 + 2.2 * math.sin(a) * math.cos(a) * 2
        inf.set(int(round(x)), int(round(y)), BONE)
    put(h + "infinite_symbol.png", inf)
    pip = Picture(7, 7)
    for y in range(7):
        for x in range(3 - y // 2, 4 + y // 2):
            pip.set(x, y, (255, 255, 255))
    put(h + "player_compass_pip.png", pip)
    colours = [(214, 65, 33), (51, 153, 236), (132, 223, 64), (255, 225, 53), BONE]
    def face(p, x0, size, colour, f):
        r = size / 2.0 - 1
        for y in range(size):
            for x in range(size):
                d = math.hypot(x + 0.5 - size / 2.0, y + 0.5 - size / 2.0)
                if d < r:
                    p.set(x0 + x, y, INK if d > r - 1.2 else mix(colour, INK, 0.15 * y / size))
        e = size // 3
        p.rect(x0 + e, size // 2 - 1, max(1, size // 10), max(1, size // 10), INK)
        p.rect(x0 + size - e - max(1, size // 10), size // 2 - 1, max(1, size // 10), max(1, size // 10), INK)
    put(h + "player_icons.png", frames(5, 25, 25, lambda p, f, x0: face(p, x0, 25 if f < 4 else 16, colours[f], f)))
    put(h + "player_icons_large.png", frames(5, 48, 48, lambda p, f, x0: face(p, x0, 48, colours[f], f)))
    def icons(p, f, x0):
        if f == 0:  # a cross
            p.rect(x0 + 3, 1, 3, 7, BLOOD)
            p.rect(x0 + 1, 3, 7, 3, BLOOD)
        else:  # a shield
            for y in range(8):
                w = 7 if y < 5 else 7 - 2 * (y - 4)
                p.rect(x0 + 1 + (7 - w) // 2, y, w, 1, SLATE)
    put(h + "hud_icons.png", frames(2, 9, 9, icons))
    dead = Picture(40, 9)
    for x in range(40):
        for y in range(9):
            if (x + y) % 5 == 0 or y in (0, 8):
                dead.set(x, y, BLOOD)
    put(h + "dead_text.png", dead)
    none = Picture(9, 9)
    for k in range(9):
        none.set(k, k, SLATE)
        none.set(8 - k, k, SLATE)
    put(h + "Weapon Icons/none.png", none)
    # The weapons' slot icons (9 x 9) and the casing the guns throw.
    for name, rows in (("pistol", ["........", ".111111.", ".111111.", ".11.....", ".11.....", "........"]),
                       ("shotgun", ["........", "11111111", "1111111.", "11......", "1.......", "........"]),
                       ("bat", [".....11.", "....111.", "...111..", "..111...", ".11.....", "1......."])):
        icon = Picture(9, 9)
        for y, row in enumerate(rows):
            for x, c in enumerate(row):
                if c == "1":
                    icon.set(x, y + 1, BONE)
        put(h + "Weapon Icons/" + name + ".png", icon)
    casing = Picture(2, 3)
    for y in range(3):
        casing.rect(0, y, 2, 1, RUST if y else BONE)
    put("Bin/Graphics/Objects/Weapons/Generic/casing.png", casing)
    # The guns' bullet: a short tracer turned to the shot, its nose (the
    # bottom rows) bone and its tail fading out in rust.
    bullet = Picture(2, 6)
    for y, (c, a) in enumerate(((RUST, 70), (RUST, 130), (RUST, 200), (BONE, 230), (BONE, 255), (BONE, 255))):
        for x in range(2):
            bullet.set(x, y, c, a)
    put("Bin/Graphics/Objects/Weapons/Generic/bullet.png", bullet)
    # The launchers' shells, drawn the same way: turned to the shot, nose at
    # the bottom rows; small, as the nose is where a shell hits.
    inks = {"f": (RUST, 110), "F": (RUST, 220), "s": (SLATE, 255), "b": (BONE, 255), "r": (BLOOD, 255),
            "m": (MOSS, 255), "g": (ROT, 255)}
    for name, rows in (("rocket", [".f.", ".F.", "sbs", "sbs", ".b.", ".b.", ".b.", ".r."]),
                       ("charge", ["ff", "FF", "bb", "bb", "rr"]),
                       ("grenade", [".m.", "mgm", "mbm", ".m."]),
                       ("sticky_bomb", [".g.", "grg", ".g."])):
        shell = Picture(len(rows[0]), len(rows))
        for y, row in enumerate(rows):
            for x, k in enumerate(row):
                if k in inks:
                    shell.set(x, y, *inks[k])
        put("Bin/Graphics/Objects/Weapons/Generic/" + name + ".png", shell)
    put(h + "score_bg.png", nine_slice(3, RUST, (INK[0], INK[1], INK[2], 200)))
    m = h + "Message Box/"
    bg = Picture(260, 54)
    for y in range(54):
        for x in range(260):
            d = min(x, y, 259 - x, 53 - y)
            bg.set(x, y, RUST if d == 0 else (BLOOD if d == 1 else (DUSK[0], DUSK[1], DUSK[2], 230)))
    put(m + "Background.png", bg)
    nxt = Picture(7, 5)
    for y in range(4):
        nxt.rect(y, y, 7 - 2 * y, 1, BONE)
    put(m + "Next_Pip.png", nxt)
    close = Picture(5, 5)
    for k in range(5):
        close.set(k, k, BONE)
        close.set(4 - k, k, BONE)
    put(m + "Close_Pip.png", close)
    def msg_icon(p, f, x0):
        face(p, x0, 48, [RUST, ROT, SLATE, BLOOD][f], f)
    put(m + "Icons.png", frames(4, 48, 48, msg_icon))
    c = h + "Chat/"
    put(c + "chat_border.png", nine_slice(3, SLATE, (INK[0], INK[1], INK[2], 170)))
    def scroll(p, f, x0):
        if f == 1:
            p.rect(x0, 0, 5, 5, RUST)
        else:
            for k in range(3):
                y = k if f == 0 else 4 - k
                p.rect(x0 + 2 - k, y + 1, 1 + 2 * k, 1, SLATE)
    put(c + "scroll_bar.png", frames(3, 5, 5, scroll))
    for n in range(1, 5):
        put("Bin/Graphics/Menus/Loading/loading_%d.png" % n, night_sky(rng, 320, 240))
    sub = Picture(320, 240)
    for y in range(240):
        for x in range(320):
            sub.set(x, y, mix(INK, DUSK, (y % 4) / 8.0), 200)
    put("Bin/Graphics/Menus/Sub/Background.png", sub)
    a = os.path.join(out, "Bin", "Audio", "SFX")
    blips(os.path.join(a, "HUD", "MessageBox", "open.wav"), [(523, 0.04), (784, 0.06)])
    blips(os.path.join(a, "HUD", "MessageBox", "close.wav"), [(784, 0.04), (523, 0.06)])
    blips(os.path.join(a, "HUD", "MessageBox", "next.wav"), [(659, 0.05)])
    blips(os.path.join(a, "HUD", "MessageBox", "char.wav"), [(1568, 0.012)])
    blips(os.path.join(a, "HUD", "checkpoint.wav"), [(523, 0.06), (659, 0.06), (784, 0.12)])
    blips(os.path.join(a, "HUD", "rankup.wav"), [(523, 0.08), (659, 0.08), (784, 0.08), (1047, 0.2)])
    blips(os.path.join(a, "HUD", "achievement.wav"), [(880, 0.08), (1109, 0.08), (1319, 0.2)])
    blips(os.path.join(a, "Menus", "Sub", "Enter.wav"), [(392, 0.05), (587, 0.08)])
    blips(os.path.join(a, "Menus", "Sub", "Exit.wav"), [(587, 0.05), (392, 0.08)])
    coin = "Bin/Graphics/Objects/Pickups/"
    def coin_frame(p, f, x0):
        col = [(255, 205, 60), (200, 200, 210), (194, 120, 60)][f // 4]
        w = [6, 4, 2, 4][f % 4]
        for y in range(7):
            for x in range(7):
                if abs(x - 3) * 6 / max(1, w) + abs(y - 3) * 0 <= 3.2 and abs(y - 3) <= 3 and (x - 3) ** 2 * (36.0 / max(1, w * w)) + (y - 3) ** 2 <= 10:
                    p.set(x0 + x, y, col if abs(x - 3) < w / 2.0 - 0.5 else mix(col, INK, 0.4))
    put(coin + "Coin.png", frames(12, 7, 7, coin_frame))
    blips(os.path.join(a, "Objects", "Pickups", "coin_bounce.wav"), [(2093, 0.02)])


# ---- pickups, chests, barricades, the chamber, the crate and props ----

def icon16(rows, colours):
    """A 16 x 16 picture from 16 text rows; each character names a colour
    of the dict (a space or "." is clear)."""
    pic = Picture(16, 16)
    for y, row in enumerate(rows):
        for x, ch in enumerate(row):
            if ch in colours:
                pic.set(x, y, colours[ch])
    return pic


def outlined(pic):
    """Adds a night outline around every opaque pixel of pic (a 1-pixel rim)."""
    out = Picture(pic.w, pic.h)
    for y in range(pic.h):
        for x in range(pic.w):
            if pic.px[y * pic.w + x][3] > 0:
                out.px[y * pic.w + x] = list(pic.px[y * pic.w + x])
                continue
            for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                i, j = x + dx, y + dy
                if 0 <= i < pic.w and 0 <= j < pic.h and pic.px[j * pic.w + i][3] > 0:
                    out.set(x, y, INK)
                    break
    return out


def pickup_box(body, mark, shape):
    """A 16 x 16 pickup: a body of one colour with a mark on it; shape picks
    the silhouette (can, box, bottle, pill, shield, bag)."""
    pic = Picture(16, 16)
    if shape == "can":
        pic.rect(5, 3, 6, 11, body)
        pic.rect(6, 2, 4, 1, BONE)
        pic.rect(6, 6, 4, 3, mark)
    elif shape == "box":
        pic.rect(2, 5, 12, 8, body)
        pic.rect(7, 6, 2, 6, mark)
        pic.rect(5, 8, 6, 2, mark)
    elif shape == "bottle":
        pic.rect(5, 5, 6, 9, body)
        pic.rect(6, 2, 4, 3, BONE)
        pic.rect(6, 8, 4, 3, mark)
    elif shape == "pill":
        for x in range(4, 12):
            for y in range(6, 10):
                if (x - 4) * (x - 11) + (y - 7.5) ** 2 * 2 <= 2:
                    pic.set(x, y, body if x < 8 else mark)
        pic.rect(5, 6, 6, 4, body)
        pic.rect(8, 6, 3, 4, mark)
    elif shape == "shield":
        for y in range(2, 14):
            half = 6 if y < 9 else 6 - (y - 8)
            for x in range(8 - half, 8 + half):
                pic.set(x, y, body)
        pic.rect(7, 4, 2, 7, mark)
    elif shape == "bag":
        pic.rect(3, 6, 10, 8, body)
        pic.rect(6, 3, 4, 1, mark)
        pic.rect(5, 4, 1, 2, mark)
        pic.rect(10, 4, 1, 2, mark)
        pic.rect(7, 9, 2, 2, mark)
    return outlined(pic)


def key_icon(colour):
    pic = Picture(16, 16)
    disc_at(pic, 5, 8, 3.2, colour)
    pic.set(5, 8, CLEAR)
    pic.rect(8, 7, 6, 2, colour)
    pic.rect(12, 9, 1, 2, colour)
    pic.rect(10, 9, 1, 2, colour)
    return outlined(pic)


def keycards():
    """Four 16 x 16 keycards: red, blue, green, yellow."""
    colours = [BLOOD, (60, 110, 200), ROT, (210, 180, 50)]
    def draw(pic, i, x0):
        card = Picture(16, 16)
        card.rect(2, 4, 12, 9, colours[i])
        card.rect(3, 5, 4, 3, BONE)
        card.rect(3, 10, 10, 1, INK)
        o = outlined(card)
        for y in range(16):
            for x in range(16):
                pic.px[y * pic.w + x0 + x] = list(o.px[y * 16 + x])
    return sheet(16, 16, 4, draw)


def gun_icon(length, bulk, colour, barrels=1, tube=False, stock=True):
    """A 24 x 12 weapon lying on the floor, pointing right."""
    pic = Picture(24, 12)
    top = 5 - bulk // 2
    for b in range(barrels):
        pic.rect(24 - length, top + b * 2, length - 2, 2 if tube else 1, colour if not tube else SLATE)
    if tube:
        pic.rect(24 - length, top - 1, length - 2, bulk + 1, colour)
    pic.rect(6, top, 8, bulk + 1, colour)
    pic.rect(8, top + bulk + 1, 2, 3, DUSK)
    if stock:
        pic.rect(1, top + 1, 6, bulk, RUST)
    return outlined(pic)


def bat_icon():
    pic = Picture(24, 12)
    for x in range(2, 22):
        w = 1 if x < 10 else 2 if x < 16 else 3
        pic.rect(x, 6 - w // 2, 1, w, (160, 110, 60))
    pic.rect(2, 5, 3, 2, INK)
    return outlined(pic)


def ammo_icon(colour):
    """A 16 x 16 box of rounds with tips of the modifier's colour."""
    pic = Picture(16, 16)
    pic.rect(2, 8, 12, 6, DUSK)
    for i in range(4):
        pic.rect(3 + i * 3, 3, 2, 5, (200, 170, 90))
        pic.rect(3 + i * 3, 2, 2, 2, colour)
    pic.rect(4, 10, 8, 2, colour)
    return outlined(pic)


def chest_sheet(body, band):
    """A 32 x 24 chest: frame 0 shut, frames 1 to 3 the lid opening."""
    def draw(pic, f, x0):
        pic.rect(x0 + 2, 10, 28, 13, body)
        pic.rect(x0 + 2, 15, 28, 2, band)
        lift = f * 3
        pic.rect(x0 + 2, 4 - lift + 3, 28, 6, mix(body, BONE, 0.2))
        pic.rect(x0 + 14, 12, 4, 4, BONE)
        if f:
            pic.rect(x0 + 4, 10, 24, 2, (230, 190, 60))
        for x in range(28):
            pic.set(x0 + 2 + x, 22, INK)
    return sheet(32, 24, 4, draw)


def barricade_sheet(stages, human):
    """A 32 x 32 barricade: zombie boards losing a plank per stage, or a
    heap of human debris (one frame)."""
    def draw(pic, f, x0):
        if human:
            rng = random.Random(77)
            for i in range(90):
                x, y = rng.randint(2, 29), rng.randint(14, 30)
                c = rng.choice([SLATE, DUSK, RUST, BONE])
                pic.rect(x0 + x, y, rng.randint(1, 4), rng.randint(1, 3), c)
            return
        planks = max(0, 4 - f)
        pic.rect(x0 + 3, 8, 3, 24, (110, 80, 50))
        pic.rect(x0 + 26, 8, 3, 24, (110, 80, 50))
        for p in range(planks):
            y = 10 + p * 5
            pic.rect(x0 + 1, y, 30, 3, (170, 120, 70))
            pic.set(x0 + 4, y + 1, INK)
            pic.set(x0 + 27, y + 1, INK)
    return sheet(32, 32, stages, draw)


def chamber_parts():
    """The spawn chamber: a 64 x 40 bottom (the floor plate) and a 64 x 40
    top (the hood drawn over the player inside)."""
    bottom, top = Picture(64, 40), Picture(64, 40)
    bottom.rect(2, 26, 60, 12, SLATE)
    bottom.rect(6, 28, 52, 8, DUSK)
    for x in range(8, 56, 6):
        bottom.rect(x, 31, 3, 2, ROT)
    top.rect(2, 2, 60, 6, SLATE)
    top.rect(2, 8, 4, 18, SLATE)
    top.rect(58, 8, 4, 18, SLATE)
    top.rect(10, 4, 44, 2, ROT)
    return bottom, top


def crate_sheet():
    """The ammunition crate, 24 x 20: frame 0 idle, 1 to 4 ever emptier, 5 empty."""
    def draw(pic, f, x0):
        pic.rect(x0 + 1, 6, 22, 13, MOSS)
        pic.rect(x0 + 1, 6, 22, 2, BONE if f == 0 else DUSK)
        for i in range(max(0, 5 - f)):
            pic.rect(x0 + 3 + i * 4, 3 + (1 if f else 0), 2, 4, (200, 170, 90))
        pic.rect(x0 + 9, 11, 6, 3, BONE)
    return sheet(24, 20, 6, draw)


def prop_media(put, out, rng):
    base = "Bin/Graphics/Objects/Destroyable/"
    barrel = Picture(16, 24)
    barrel.rect(2, 4, 12, 19, RUST)
    barrel.rect(2, 8, 12, 2, BLOOD)
    barrel.rect(2, 16, 12, 2, BLOOD)
    barrel.rect(4, 3, 8, 1, BONE)
    put(base + "Default.png", outlined(barrel))
    sheet_ini(out, base + "Default.png", 16, 24, [], "A barrel: weapons damage it, players carry it.")
    def gib(pic, f, x0):
        c = [SLATE, (130, 130, 150), (229, 170, 122), (160, 118, 86)][f]
        pic.rect(x0 + 2, 2, 4, 3, c)
    put(base + "gibs.png", sheet(8, 8, 4, gib))
    sheet_ini(out, base + "gibs.png", 8, 8, [("metal", 0, 1, 80, 2), ("wood", 2, 3, 80, 2)], "Metal and wood splinters.")
    blob_sheet(out, base + "smoke.png", rng, 12, 4, [SLATE, DUSK, (120, 110, 130)], "Smoke of a destroyed prop.")
    put(base + "explosion.png", explosion_frames(rng))
    lines = ["; A prop's blast, six frames.", "[Image]", "URL=pak::Bin\\Graphics\\Objects\\Destroyable\\explosion.png",
             "FrameWidth=48", "FrameHeight=48", "FrameHSpace=1", "FrameVSpace=1", "Flags=-1", "[Animations]", "Animation=explode,0,5,60,2"]
    write_ini(out, base + "explosion.ini", lines)
    rem = Picture(12, 12)
    for y in range(12):
        for x in range(12):
            if math.hypot(x - 5.5, y - 5.5) < 5 + rng.uniform(-1, 1):
                rem.set(x, y, INK, 160)
    put(base + "explosion_remains.png", rem)
    write_ini(out, base + "explosion_remains.ini", ["; A scorch mark.", "[Image]",
              "URL=pak::Bin\\Graphics\\Objects\\Destroyable\\explosion_remains.png", "FrameWidth=12", "FrameHeight=12",
              "Flags=-1"])
    sfx = os.path.join(out, "Bin", "Audio", "SFX", "Objects", "Destroyable")
    bang(os.path.join(sfx, "explode.wav"), rng)
    noise_burst(os.path.join(sfx, "poof.wav"), rng, 0.3, 200, 2000, 10)
    slide(os.path.join(sfx, "move_start.wav"), rng, True)
    slide(os.path.join(sfx, "move_end.wav"), rng, False)


def actor_objects(put, out):
    """Every pickup's picture and sound, the chests, barricades, the spawn
    chamber, the ammunition crate and the destroyable props."""
    rng = random.Random(2626)
    pk = "Bin/Graphics/Objects/Pickups/"
    sfx = os.path.join(out, "Bin", "Audio", "SFX", "Objects")
    ICE = (120, 190, 230)
    icons = {
        "Drink": pickup_box(BLOOD, BONE, "can"),
        "Nachos": pickup_box((210, 180, 50), RUST, "box"),
        "Medipack": pickup_box(BONE, BLOOD, "box"),
        "PillContainer": pickup_box(BONE, ROT, "bottle"),
        "Pill": pickup_box(BONE, BLOOD, "pill"),
        "armour_small": pickup_box(SLATE, BONE, "shield"),
        "armour_medium": pickup_box((60, 110, 200), BONE, "shield"),
        "armour_large": pickup_box(RUST, BONE, "shield"),
        "Key": key_icon((210, 180, 50)),
        "Chest_Key": key_icon(RUST),
        "bag": pickup_box((110, 80, 50), BONE, "bag"),
        "ExplosiveAmmo": ammo_icon(RUST),
        "IncendiaryAmmo": ammo_icon((230, 140, 40)),
        "FreezeAmmo": ammo_icon(ICE),
    }
    for name, pic in icons.items():
        put(pk + name + ".png", pic)
        sheet_ini(out, pk + name + ".png", 16, 16, [], "Pickup: " + name + ".")
    put(pk + "cardkeys.png", keycards())
    sheet_ini(out, pk + "cardkeys.png", 16, 16, [], "Keycards, one frame per colour: red, blue, green, yellow.")
    guns = {
        "Shotgun": gun_icon(14, 2, SLATE),
        "DoubleBarrelShotgun": gun_icon(14, 3, SLATE, barrels=2),
        "Scatter_Gun": gun_icon(12, 4, RUST),
        "Baseball_Bat": bat_icon(),
        "uzi": gun_icon(8, 3, DUSK, stock=False),
        "magnum": gun_icon(10, 2, BONE, stock=False),
        "grenade_launcher": gun_icon(12, 4, MOSS, tube=True),
        "sticky_launcher": gun_icon(12, 4, ROT, tube=True),
        "rocket_launcher": gun_icon(18, 4, MOSS, tube=True, stock=False),
        "rpc": gun_icon(18, 5, BLOOD, tube=True, stock=False),
        "Flamethrower": gun_icon(14, 4, RUST, tube=True),
        "Freeze_Ray": gun_icon(14, 4, ICE, tube=True),
        "Tripmine": gun_icon(6, 4, BLOOD, stock=False),
        "Turret": gun_icon(10, 5, SLATE, stock=False),
    }
    for name, pic in guns.items():
        put(pk + name + ".png", pic)
        sheet_ini(out, pk + name + ".png", 24, 12, [], "Weapon pickup: " + name + ".")
    a = os.path.join(sfx, "Pickups")
    blips(os.path.join(a, "swallow.wav"), [(330, 0.06), (262, 0.1)])
    noise_burst(os.path.join(a, "eat.wav"), rng, 0.25, 300, 3000, 12)
    blips(os.path.join(a, "key_pickup.wav"), [(1320, 0.05), (1760, 0.1)])
    blips(os.path.join(a, "keycard_pickup.wav"), [(988, 0.05), (1976, 0.08)])
    noise_burst(os.path.join(a, "bag_pickup.wav"), rng, 0.2, 100, 1500, 15)
    for i, name in enumerate(["shotgun", "doublebarrelshotgun", "scattergun", "melee", "uzi", "magnum",
                              "grenade_launcher", "sticky_launcher", "rocket_launcher", "rpc", "Flamethrower",
                              "FreezeRay", "Tripmine", "Turret", "ExplosiveAmmo", "IncendiaryAmmo", "FreezeAmmo"]):
        blips(os.path.join(a, name + "_pickup.wav"), [(196 + 20 * i, 0.04), (294 + 25 * i, 0.08)])
    blips(os.path.join(a, "ammobox_open.wav"), [(262, 0.04), (392, 0.04), (523, 0.06)])
    # Chests.
    ch = "Bin/Graphics/Objects/Chests/"
    for name, body, band in (("standard", (110, 80, 50), SLATE), ("special", BLOOD, (210, 180, 50))):
        put(ch + name + ".png", chest_sheet(body, band))
        sheet_ini(out, ch + name + ".png", 32, 24, [("open", 0, 3, 90, 2)], "A loot chest: shut, then the lid opens.")
    slide(os.path.join(sfx, "Chests", "open.wav"), rng, True)
    blips(os.path.join(sfx, "Chests", "open_2.wav"), [(523, 0.06), (659, 0.06), (784, 0.06), (1047, 0.15)])
    # Barricades.
    bh, bz = "Bin/Graphics/Objects/Barricades/Human/", "Bin/Graphics/Objects/Barricades/Zombie/"
    put(bh + "Barricade_1.png", barricade_sheet(1, True))
    sheet_ini(out, bh + "Barricade_1.png", 32, 32, [], "Debris the players pay to clear.")
    put(bh + "Puff.png", puff_frames(rng))
    lines = ["; The dust when debris is cleared.", "[Image]", "URL=pak::Bin\\Graphics\\Objects\\Barricades\\Human\\Puff.png",
             "FrameWidth=24", "FrameHeight=24", "FrameHSpace=1", "FrameVSpace=1", "Flags=-1", "[Animations]", "Animation=begin,0,4,70,2"]
    write_ini(out, bh + "Puff.ini", lines)
    put(bz + "Barricade_1.png", barricade_sheet(5, False))
    sheet_ini(out, bz + "Barricade_1.png", 32, 32, [], "Boards across an opening: one frame per damage stage, whole first.")
    noise_burst(os.path.join(sfx, "Barricades", "Human", "buy.wav"), rng, 0.4, 80, 1200, 6)
    blips(os.path.join(sfx, "Barricades", "Zombie", "build.wav"), [(150, 0.05), (150, 0.05)])
    # Spawn chamber and crate.
    bottom, top = chamber_parts()
    put("Bin/Graphics/Objects/Spawn Chamber/Bottom.png", bottom)
    sheet_ini(out, "Bin/Graphics/Objects/Spawn Chamber/Bottom.png", 64, 40, [], "The spawn chamber's floor plate.")
    put("Bin/Graphics/Objects/Spawn Chamber/Top.png", top)
    sheet_ini(out, "Bin/Graphics/Objects/Spawn Chamber/Top.png", 64, 40, [], "The spawn chamber's hood.")
    blips(os.path.join(sfx, "Spawn Chamber", "buy.wav"), [(392, 0.08), (523, 0.08), (784, 0.2)])
    put("Bin/Graphics/Objects/Ammo Crate/default.png", crate_sheet())
    sheet_ini(out, "Bin/Graphics/Objects/Ammo Crate/default.png", 24, 20,
              [("idle", 0, 0, 100, 0), ("open1", 1, 1, 300, 2), ("open2", 2, 2, 300, 2), ("open3", 3, 3, 300, 2),
               ("open4", 4, 4, 300, 2)], "The ammunition crate: idle, ever emptier openings, then empty.")
    prop_media(put, out, rng)


# ---- vending machines and their panels ----

# 3 x 5 glyphs of the food keypad's labels.
KEY_GLYPHS = {
    "A": [".1.", "1.1", "111", "1.1", "1.1"], "B": ["11.", "1.1", "11.", "1.1", "11."],
    "C": [".11", "1..", "1..", "1..", ".11"], "1": [".1.", "11.", ".1.", ".1.", "111"],
    "2": ["11.", "..1", ".1.", "1..", "111"], "3": ["11.", "..1", ".1.", "..1", "11."],
    "4": ["1.1", "1.1", "111", "..1", "..1"], "5": ["111", "1..", "11.", "..1", "11."],
    "<": ["..1", ".1.", "1..", ".1.", "..1"], ">": ["1..", ".1.", "..1", ".1.", "1.."],
}
# The food keypad: label, x, y, width, height (panel pixels).
FOOD_KEYS = [("A", 236, 141, 14, 15), ("B", 250, 141, 14, 15), ("C", 264, 141, 15, 15),
             ("1", 236, 155, 14, 15), ("2", 250, 155, 14, 15), ("3", 264, 155, 15, 15),
             ("4", 236, 169, 14, 15), ("5", 250, 169, 14, 15), ("<", 264, 169, 15, 15),
             (">", 236, 183, 43, 15)]
SODA_ROWS = [10, 66, 122, 178]
SODA_PIPS = [52, 108, 164, 220]
FOOD_ROWS = [9, 72, 138]
# The snacks' colours by buff: regen, ammo kinds, damage, ammo, max health, strength, full regen, speed, invulnerable.
SNACK_KINDS = [(ROT, "bag"), (ROT, "bar"), (RUST, "box"), ((240, 120, 40), "box"), ((120, 190, 230), "box"),
               (SLATE, "bag"), ((210, 180, 50), "box"), (BLOOD, "bar"), (BLOOD, "bag"), ((150, 110, 60), "bar"),
               (BONE, "can"), (SLATE, "bar"), ((90, 200, 240), "can"), ((90, 200, 240), "bag"), ((250, 230, 120), "can")]


def glyph(pic, x0, y0, rows, c, scale=1):
    for j, row in enumerate(rows):
        for i, ch in enumerate(row):
            if ch == "1":
                pic.rect(x0 + i * scale, y0 + j * scale, scale, scale, c)


def bevel(pic, x, y, w, h, face, light, dark):
    pic.rect(x, y, w, h, face)
    pic.rect(x, y, w, 1, light)
    pic.rect(x, y, 1, h, light)
    pic.rect(x, y + h - 1, w, 1, dark)
    pic.rect(x + w - 1, y, 1, h, dark)


def snack(pic, x0, y0, colour, shape, rng):
    """One snack of 30 x 30: a can, a bag, a bar or a box, outlined in night."""
    body = Picture(30, 30)
    if shape == "can":
        body.rect(10, 5, 10, 21, colour)
        body.rect(10, 4, 10, 1, BONE)
        body.rect(10, 12, 10, 4, BONE)
    elif shape == "bag":
        for y in range(4, 27):
            half = 8 + (2 if 8 < y < 22 else 0)
            body.rect(15 - half, y, half * 2, 1, colour)
        body.rect(7, 4, 16, 2, BONE)
        body.rect(11, 13, 8, 6, BONE)
    elif shape == "bar":
        body.rect(4, 10, 22, 10, colour)
        body.rect(4, 10, 3, 10, BONE)
        body.rect(23, 10, 3, 10, BONE)
    else:
        body.rect(7, 6, 16, 19, colour)
        body.rect(9, 9, 12, 5, BONE)
    for k in range(3):  # a few crumbs of shading so no two look flat
        body.set(9 + rng.randrange(12), 16 + rng.randrange(6), DUSK)
    paste(pic, outlined(body), x0, y0)


def food_items(rng):
    """The fifteen snacks, 30 x 30 frames with a 1-pixel gap; frame i is row i of the food table."""
    def draw(pic, f, x0):
        colour, shape = SNACK_KINDS[f]
        snack(pic, x0, 0, colour, shape, rng)
    return frames(15, 30, 30, draw)


def soda_machine():
    """The soda machine in the world: 32 x 48, a red cabinet with a lit sign and four buttons."""
    pic = Picture(32, 48)
    bevel(pic, 1, 1, 30, 46, BLOOD, RUST, INK)
    pic.rect(4, 4, 16, 30, RUST)
    for y in range(6, 32, 4):
        pic.rect(6, y, 12, 2, BONE)
    for i in range(4):
        bevel(pic, 22, 5 + i * 7, 6, 5, DUSK, SLATE, INK)
        pic.set(24, 7 + i * 7, ROT)
    pic.rect(5, 38, 22, 6, INK)
    pic.rect(6, 39, 20, 1, SLATE)
    return pic


def food_machine(rng):
    """The food machine in the world: 32 x 48, a grey cabinet with a window of snacks and a keypad."""
    pic = Picture(32, 48)
    bevel(pic, 1, 1, 30, 46, SLATE, (110, 96, 130), INK)
    pic.rect(3, 3, 19, 32, INK)
    shades = [ROT, RUST, BONE, BLOOD, (120, 190, 230)]
    for row in range(3):
        for col in range(3):
            pic.rect(5 + col * 6, 6 + row * 10, 4, 6, shades[rng.randrange(len(shades))])
        pic.rect(4, 13 + row * 10, 17, 1, SLATE)
    pic.rect(24, 6, 5, 4, (40, 70, 30))
    for j in range(3):
        for i in range(2):
            pic.set(25 + i * 2, 13 + j * 2, BONE)
    pic.rect(4, 38, 17, 6, INK)
    return pic


def soda_background():
    """The soda panel, 320 x 240: the cabinet's front with four buttons in a column
    (x 162, rows 10, 66, 122, 178) and a green pip under each (x 155)."""
    pic = Picture(320, 240, BLOOD)
    pic.rect(0, 0, 320, 3, RUST)
    pic.rect(0, 237, 320, 3, INK)
    # The sign: a tall lit panel with a can and stripes.
    bevel(pic, 12, 10, 128, 218, RUST, BONE, INK)
    for y in range(20, 220, 12):
        pic.rect(20, y, 112, 5, (214, 96, 64))
    pic.rect(52, 60, 48, 110, BONE)
    pic.rect(52, 60, 48, 6, SLATE)
    pic.rect(52, 164, 48, 6, SLATE)
    pic.rect(58, 96, 36, 30, BLOOD)
    pic.rect(72, 100, 8, 22, BONE)
    pic.rect(65, 107, 22, 8, BONE)
    for i, y in enumerate(SODA_ROWS):
        button(pic, 162, y, i, False)
        pic.rect(155, SODA_PIPS[i], 4, 4, ROT)
    return pic


def button(pic, x, y, index, pressed):
    """A soda button of 121 x 50: a can and one to four health crosses."""
    face = (170, 60, 48) if pressed else RUST
    bevel(pic, x, y, 121, 50, face, INK if pressed else BONE, BONE if pressed else INK)
    d = 1 if pressed else 0
    pic.rect(x + 10 + d, y + 10 + d, 16, 30, BLOOD)
    pic.rect(x + 10 + d, y + 18 + d, 16, 8, BONE)
    for k in range(index + 1):
        cx, cy = x + 40 + k * 18 + d, y + 17 + d
        pic.rect(cx + 5, cy, 5, 15, BONE)
        pic.rect(cx, cy + 5, 15, 5, BONE)


def soda_pressed():
    """The four soda buttons pressed, 121 x 50 frames with a 1-pixel gap."""
    pic = Picture(4 * 122, 51)
    for i in range(4):
        button(pic, i * 122, 0, i, True)
    return pic


def soda_cursor():
    """A hand pointing left, 36 x 24; the fingertip is the picture's left edge."""
    pic = Picture(36, 24)
    body = Picture(36, 24)
    body.rect(1, 9, 16, 5, BONE)       # the finger
    body.rect(14, 6, 14, 14, BONE)     # the fist
    body.rect(28, 5, 8, 16, RUST)      # the sleeve
    for y in (10, 13, 16):
        body.rect(18, y, 8, 1, (200, 180, 150))
    paste(pic, outlined(body), 0, 0)
    return pic


def off_pip():
    """The unavailable mark over a soda button's pip, 4 x 4."""
    pic = Picture(4, 4, BLOOD)
    pic.rect(1, 1, 2, 2, (240, 60, 60))
    return pic


def food_background():
    """The food panel, 320 x 240: the cabinet's inside (three shelves behind the
    glass), the display and the keypad on the right."""
    pic = Picture(320, 240, SLATE)
    pic.rect(20, 4, 190, 200, INK)
    for y in FOOD_ROWS:
        pic.rect(22, y + 32, 186, 3, DUSK)
        for col in range(5):
            pic.rect(32 + col * 33 + 4, y + 35, 22, 2, (90, 90, 100))
    # The display, the code window and the keypad.
    bevel(pic, 222, 12, 74, 88, DUSK, INK, (110, 96, 130))
    pic.rect(225, 15, 68, 82, (16, 30, 14))
    bevel(pic, 234, 108, 47, 15, DUSK, INK, (110, 96, 130))
    pic.rect(236, 110, 43, 11, (16, 30, 14))
    for label, x, y, w, h in FOOD_KEYS:
        key(pic, label, x, y, w, h, False)
    # The coin slot and the delivery flap.
    pic.rect(290, 141, 3, 20, INK)
    return pic


def key(pic, label, x, y, w, h, lit):
    bevel(pic, x, y, w, h, (200, 190, 160) if lit else DUSK, BONE, INK)
    rows = KEY_GLYPHS[label]
    glyph(pic, x + (w - 3) // 2, y + (h - 5) // 2, rows, INK if lit else BONE)


def food_highlight():
    """The keypad with every key lit, 43 x 57 (the keys' offsets from key A)."""
    pic = Picture(43, 57)
    for label, x, y, w, h in FOOD_KEYS:
        key(pic, label, x - 236, y - 141, w, h, True)
    return pic


def food_foreground():
    """The glass over the shelves and the cabinet's lower front, 320 x 240; the
    dropping snack falls behind the flap at the bottom."""
    pic = Picture(320, 240)
    for y in range(4, 204):
        for x in range(20, 210):
            glare = (x + y) % 53 < 3
            pic.set(x, y, BONE if glare else (150, 190, 210), 90 if glare else 26)
    pic.rect(0, 0, 320, 4, SLATE)
    pic.rect(0, 0, 20, 240, SLATE)
    pic.rect(210, 0, 6, 240, SLATE)
    pic.rect(0, 204, 216, 36, SLATE)
    pic.rect(30, 212, 170, 20, INK)
    pic.rect(30, 212, 170, 2, DUSK)
    pic.rect(20, 203, 190, 1, (110, 96, 130))
    return pic


def food_cursor():
    """A player's hand and forearm reaching up-left, 35 x 99 frames with a
    1-pixel gap, one frame per player colour; the fingertip is at (0, 13)."""
    sleeves = [(230, 60, 60), (60, 120, 230), (80, 200, 80), (230, 200, 60)]

    def draw(pic, f, x0):
        body = Picture(35, 99)
        body.rect(1, 12, 10, 4, BONE)          # the pointing finger
        body.rect(8, 10, 12, 14, BONE)         # the hand
        for y in range(24, 99):                 # the forearm, sloping right
            dx = (y - 24) // 6
            body.rect(10 + dx, y, 12, 1, sleeves[f] if y > 34 else BONE)
        paste(pic, outlined(body), x0, 0)
    return frames(4, 35, 99, draw)


def vending(put, out):
    """Both vending machines, their panels and sounds, and the snacks (also the buffs' icons)."""
    rng = random.Random(4126)
    objects = "Bin/Graphics/Objects/Vending Machines/"
    put(objects + "Soda/machine.png", soda_machine())
    sheet_ini(out, objects + "Soda/machine.png", 32, 48, [], "The soda vending machine.")
    put(objects + "Food/machine.png", food_machine(rng))
    sheet_ini(out, objects + "Food/machine.png", 32, 48, [], "The food vending machine.")
    soda = "Bin/Graphics/HUD/UI/SodaVendingMachine/"
    put(soda + "background.png", soda_background())
    put(soda + "pressed_buttons.png", soda_pressed())
    put(soda + "off_pip.png", off_pip())
    put(soda + "cursor.png", soda_cursor())
    food = "Bin/Graphics/HUD/UI/FoodVendingMachine/"
    put(food + "background.png", food_background())
    put(food + "foreground.png", food_foreground())
    put(food + "items.png", food_items(rng))
    put(food + "cursor.png", food_cursor())
    put(food + "highlight_buttons.png", food_highlight())
    sfx = os.path.join(out, "Bin", "Audio", "SFX")
    blips(os.path.join(sfx, "Objects", "Vending Machines", "Soda", "buy.wav"), [(392, 0.05), (523, 0.08)])
    blips(os.path.join(sfx, "Objects", "Vending Machines", "Food", "buy.wav"), [(349, 0.05), (466, 0.08)])
    for panel in ("SodaVendingMachine", "FoodVendingMachine"):
        where = os.path.join(sfx, "HUD", "UI", panel)
        blips(os.path.join(where, "success.wav"), [(988, 0.05)])
        blips(os.path.join(where, "error.wav"), [(196, 0.08), (185, 0.12)])
        noise_burst(os.path.join(where, "vend.wav"), rng, 0.35, 120, 60, 4)
    where = os.path.join(sfx, "HUD", "UI", "FoodVendingMachine")
    slide(os.path.join(where, "fall.wav"), rng, False)
    bang(os.path.join(where, "hit.wav"), rng)


def campaign_media(put):
    """The campaign maps' pictures: the rooftops' skyline far below and its
    low cloud, a floor arrow for the ways a new player is shown, and the
    trophy the hub's shelf shows for a finished achievement."""
    rng = random.Random(4545)
    put("Bin/Graphics/Backgrounds/skyline.png", night_sky(rng, 320, 240))
    fog = Picture(128, 128)
    for _ in range(14):
        cx, cy, r = rng.randrange(128), rng.randrange(128), rng.randint(10, 26)
        for y in range(cy - r, cy + r + 1):
            for x in range(cx - r, cx + r + 1):
                d = math.hypot(x - cx, y - cy) / r
                if d < 1:
                    px, py = x % 128, y % 128
                    a = int(70 * (1 - d))
                    old = fog.px[py * 128 + px][3]
                    if a > old:
                        fog.set(px, py, mix(BONE, SLATE, 0.6), a)
    put("Bin/Graphics/Backgrounds/fog.png", fog)
    arrow = Picture(16, 16)
    for y in range(16):
        for x in range(16):
            # A chevron pointing west, rust with a night outline.
            if abs(y - 7.5) + (15 - x) * 0.0 <= 7 and 4 <= x - abs(y - 7.5) <= 9:
                arrow.set(x, y, RUST)
    put("Bin/Graphics/Decals/arrow.png", outlined(arrow))
    trophy = Picture(16, 16)
    trophy.rect(4, 2, 8, 6, RUST)
    trophy.rect(5, 3, 2, 3, BONE)
    trophy.rect(2, 3, 2, 3, RUST)
    trophy.rect(12, 3, 2, 3, RUST)
    trophy.rect(7, 8, 2, 3, RUST)
    trophy.rect(5, 11, 6, 2, SLATE)
    trophy.rect(4, 13, 8, 1, SLATE)
    put("Bin/Graphics/Decals/trophy.png", outlined(trophy))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: makemedia.py OUT")
    out = sys.argv[1]
    rng = random.Random(1313)

    def put(rel, pic):
        pic.save(os.path.join(out, *rel.split("/")))

    put("IncBin/Menu/title.png", title(rng))
    put("IncBin/Menu/splat.png", splat(rng))
    put("IncBin/Updater/Background.png", updater_background(rng))
    put("Bin/Graphics/Console/background.png", console_background(rng))
    put("Bin/Graphics/HUD/score_bg_full.png", border_box())
    put("Bin/Graphics/Objects/Shaders/Default.png",
        editor_icon(ROT, ["11111111", "1......1", "1.1111.1", "1.1..1.1", "1.1..1.1", "1.1111.1", "1......1", "11111111"]))
    put("Bin/Graphics/Objects/Reflection Zone/Default.png",
        editor_icon(SLATE, ["........", "..1..1..", ".1.11.1.", "1......1", "........", ".1.11.1.", "..1..1..", "........"]))
    put("Bin/Graphics/Objects/Decal/Default.png",
        editor_icon(RUST, ["...11...", ".1.11.1.", "..1111..", "11111111", "11111111", "..1111..", ".1.11.1.", "...11..."]))
    put("Bin/Graphics/Normal Maps/shockwave.png", normal_ring())
    put("Bin/Graphics/Normal Maps/heatshimmer.png", normal_shimmer(rng))
    heartbeat(os.path.join(out, "Bin", "Audio", "SFX", "Objects", "Avatars", "heartbeat.wav"))
    # Score notices: a rising pair of notes for a gain, a falling pair for a loss.
    blips(os.path.join(out, "Bin", "Audio", "SFX", "HUD", "score_increase.wav"), [(784, 0.06), (1175, 0.12)])
    blips(os.path.join(out, "Bin", "Audio", "SFX", "HUD", "score_decrease.wav"), [(440, 0.08), (294, 0.16)])
    put("Bin/Graphics/Achievements/Locked.png", achievement_badge(False))
    put("Bin/Graphics/Achievements/Unlocked.png", achievement_badge(True))
    # Tutorial boxes: the default hint icon and a soft two-note chime when one appears.
    put("Bin/Graphics/Tutorials/default.png", tutorial_icon())
    blips(os.path.join(out, "Bin", "Audio", "SFX", "HUD", "tutorial.wav"), [(659, 0.07), (988, 0.14)])
    world_objects(put, out)
    menus(put, out)
    main_menu(put, out)
    zombies(put, out)
    map_objects(put, out)
    menu_extras(put, out)
    server_browser(put)
    items(put, out)
    player_avatars(put, out)
    shots_media(put, out)
    hud_media(put, out)
    actor_objects(put, out)
    vending(put, out)
    campaign_media(put)


if __name__ == "__main__":
    main()
