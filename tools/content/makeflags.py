#!/usr/bin/env python3
"""Country flags for the server browser and the player list: 12 x 8 pixel
art drawn here from simple geometric descriptions (stripes, crosses, discs,
cantons), one picture per GeoIP country code, "Bin/Graphics/GeoIP/Flags/CODE.png".
A country without a description gets no picture (the browser then draws none).

Usage: makeflags.py OUT
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from makemedia import Picture  # noqa: E402

W, H = 12, 8

# Flag colours, kept few and plain.
RED = (206, 32, 41)
DARKRED = (150, 24, 40)
WHITE = (244, 244, 240)
BLUE = (0, 56, 168)
NAVY = (0, 36, 100)
SKY = (92, 164, 222)
GREEN = (0, 132, 72)
DARKGREEN = (0, 96, 57)
YELLOW = (252, 209, 22)
ORANGE = (255, 136, 32)
BLACK = (16, 16, 16)
MAROON = (128, 20, 48)


def stripes(colours, vertical=False, weights=None):
    weights = weights or [1] * len(colours)
    total = sum(weights)
    pic = Picture(W, H)
    size = W if vertical else H
    edges, run = [], 0
    for w in weights:
        run += w
        edges.append(round(run * size / total))
    for n in range(size):
        band = next(i for i, e in enumerate(edges) if n < e)
        for m in range(H if vertical else W):
            pic.set(n if vertical else m, m if vertical else n, colours[band])
    return pic


def nordic(ground, cross, inner=None):
    pic = stripes([ground])
    pic.rect(3, 0, 2 if not inner else 3, H, cross)
    pic.rect(0, 3, W, 2 if not inner else 3, cross)
    if inner:
        pic.rect(4, 0, 1, H, inner)
        pic.rect(0, 4, W, 1, inner)
    return pic


def disc(pic, cx, cy, r, colour):
    for y in range(H):
        for x in range(W):
            if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                pic.set(x, y, colour)
    return pic


def hoist_triangle(pic, colour, depth):
    for y in range(H):
        reach = round(depth * (1 - abs(y + 0.5 - H / 2) / (H / 2)))
        pic.rect(0, y, reach, 1, colour)
    return pic


def canton(pic, colour, w, h):
    pic.rect(0, 0, w, h, colour)
    return pic


def star(pic, x, y, colour):
    for dx, dy in ((0, 0), (-1, 0), (1, 0), (0, -1), (0, 1)):
        pic.set(x + dx, y + dy, colour)
    return pic


def union_canton(pic):
    """A small blue canton with a red-on-white cross (the Commonwealth flags)."""
    pic.rect(0, 0, 6, 4, NAVY)
    pic.rect(0, 1, 6, 2, WHITE)
    pic.rect(2, 0, 2, 4, WHITE)
    pic.rect(0, 2, 6, 1, RED)
    pic.rect(2, 0, 1, 4, RED)
    for i in range(4):
        pic.set(i + (0 if i < 2 else 2), i, WHITE)
    return pic


def us():
    pic = stripes([RED, WHITE] * 4)
    pic.rect(0, 0, 5, 4, NAVY)
    for x, y in ((1, 1), (3, 1), (2, 2), (1, 3), (3, 3)):
        pic.set(x, y, WHITE)
    return pic


def gb():
    pic = stripes([NAVY])
    for i in range(W):
        y = round(i * (H - 1) / (W - 1))
        pic.set(i, y, WHITE)
        pic.set(i, H - 1 - y, WHITE)
    pic.rect(0, 3, W, 2, WHITE)
    pic.rect(5, 0, 2, H, WHITE)
    pic.rect(0, 3, W, 2, RED)
    pic.rect(5, 0, 2, H, RED)
    return pic


def cross_flag(ground, cross):
    pic = stripes([ground])
    pic.rect(5, 1, 2, 6, cross)
    pic.rect(3, 3, 6, 2, cross)
    return pic


def ca():
    pic = stripes([RED, WHITE, RED], vertical=True, weights=[1, 2, 1])
    pic.rect(5, 2, 2, 4, RED)
    pic.rect(4, 3, 4, 2, RED)
    return pic


def il():
    pic = stripes([WHITE, BLUE, WHITE, WHITE, WHITE, WHITE, BLUE, WHITE])
    for x, y in ((5, 2), (6, 2), (4, 3), (7, 3), (4, 4), (7, 4), (5, 5), (6, 5)):
        pic.set(x, y, BLUE)
    return pic


def br():
    pic = stripes([GREEN])
    for y in range(1, H - 1):
        reach = 5 - abs(y - 3.5) * 1.4
        pic.rect(round(6 - reach), y, round(2 * reach), 1, YELLOW)
    return disc(pic, 6, 4, 1.6, NAVY)


def kr():
    pic = stripes([WHITE])
    disc(pic, 6, 4, 2.2, RED)
    pic.rect(4, 4, 4, 2, BLUE)
    for x, y in ((1, 1), (10, 1), (1, 6), (10, 6)):
        pic.set(x, y, BLACK)
    return pic


def cn():
    pic = stripes([RED])
    star(pic, 2, 2, YELLOW)
    for x, y in ((4, 1), (5, 2), (5, 3), (4, 4)):
        pic.set(x, y, YELLOW)
    return pic


def tr():
    pic = stripes([RED])
    disc(pic, 4.5, 4, 2.5, WHITE)
    disc(pic, 5.3, 4, 2.0, RED)
    return star(pic, 8, 4, WHITE)


def au_nz(stars, colour):
    pic = stripes([NAVY])
    union_canton(pic)
    for x, y in stars:
        pic.set(x, y, colour)
    return pic


AU_STARS = ((3, 6), (9, 2), (8, 5), (10, 4), (9, 6))
NZ_STARS = ((9, 2), (8, 4), (10, 4), (9, 6))


def ch():
    return cross_flag(RED, WHITE)


def jp():
    return disc(stripes([WHITE]), 6, 4, 2.4, RED)


def bd():
    return disc(stripes([DARKGREEN]), 5.3, 4, 2.4, RED)


def gr():
    pic = stripes([BLUE, WHITE] * 4 + [BLUE], weights=[1] * 9)
    pic.rect(0, 0, 5, 5, BLUE)
    pic.rect(2, 0, 1, 5, WHITE)
    pic.rect(0, 2, 5, 1, WHITE)
    return pic


def za():
    pic = stripes([RED, WHITE, GREEN, WHITE, BLUE], weights=[3, 1, 2, 1, 3])
    for y in range(H):
        reach = round(6 * (1 - abs(y + 0.5 - H / 2) / (H / 2)))
        pic.rect(0, y, reach + 1, 1, GREEN)
    return hoist_triangle(pic, BLACK, 3)


def cl():
    pic = stripes([WHITE, RED])
    pic.rect(0, 0, 4, 4, BLUE)
    return star(pic, 2, 2, WHITE)


def cu_pr(ground_stripe, triangle):
    pic = stripes([ground_stripe, WHITE, ground_stripe, WHITE, ground_stripe])
    hoist_triangle(pic, triangle, 5)
    return star(pic, 2, 4, WHITE)


def ph():
    pic = stripes([BLUE, RED])
    hoist_triangle(pic, WHITE, 5)
    return star(pic, 2, 4, YELLOW)


def cz():
    pic = stripes([WHITE, RED])
    return hoist_triangle(pic, BLUE, 6)


def pk():
    pic = stripes([WHITE, DARKGREEN, DARKGREEN, DARKGREEN], vertical=True)
    disc(pic, 7, 4, 2.3, WHITE)
    return disc(pic, 7.8, 3.6, 2.0, DARKGREEN)


def vn():
    return star(stripes([RED]), 6, 4, YELLOW)


def ar():
    return disc(stripes([SKY, WHITE, SKY]), 6, 4, 1.2, YELLOW)


def pt():
    pic = stripes([GREEN, RED, RED], vertical=True, weights=[2, 1, 2])
    return disc(pic, 4.8, 4, 1.7, YELLOW)


def india():
    return disc(stripes([ORANGE, WHITE, GREEN]), 6, 4, 1.1, NAVY)


def mx_like(left, middle, right, emblem):
    return disc(stripes([left, middle, right], vertical=True), 6, 4, 1.1, emblem)


def sa():
    pic = stripes([DARKGREEN])
    pic.rect(2, 3, 8, 1, WHITE)
    pic.rect(3, 5, 6, 1, WHITE)
    return pic


def qa():
    pic = stripes([MAROON])
    pic.rect(0, 0, 4, H, WHITE)
    for y in range(0, H, 2):
        pic.set(4, y, WHITE)
    return pic


H3 = lambda a, b, c: (lambda: stripes([a, b, c]))  # noqa: E731
V3 = lambda a, b, c: (lambda: stripes([a, b, c], vertical=True))  # noqa: E731

DESIGNS = {
    # Three bands, across.
    "DE": H3(BLACK, RED, YELLOW), "NL": H3(RED, WHITE, BLUE), "RU": H3(WHITE, BLUE, RED),
    "AT": H3(RED, WHITE, RED), "HU": H3(RED, WHITE, GREEN), "BG": H3(WHITE, GREEN, RED),
    "LU": H3(RED, WHITE, SKY), "EE": H3(BLUE, BLACK, WHITE), "LT": H3(YELLOW, GREEN, RED),
    "LV": lambda: stripes([MAROON, WHITE, MAROON], weights=[2, 1, 2]),
    "YE": H3(RED, WHITE, BLACK), "EG": H3(RED, WHITE, BLACK), "SY": H3(RED, WHITE, BLACK),
    "IQ": H3(RED, WHITE, BLACK), "AM": H3(RED, BLUE, ORANGE), "GA": H3(GREEN, YELLOW, BLUE),
    "SL": H3(GREEN, WHITE, BLUE), "CO": lambda: stripes([YELLOW, BLUE, RED], weights=[2, 1, 1]),
    "ES": lambda: stripes([RED, YELLOW, RED], weights=[1, 2, 1]), "TH": lambda: stripes(
        [RED, WHITE, NAVY, WHITE, RED], weights=[1, 1, 2, 1, 1]),
    "IR": H3(GREEN, WHITE, RED), "HR": H3(RED, WHITE, BLUE), "SI": H3(WHITE, BLUE, RED),
    "RS": H3(RED, BLUE, WHITE), "SK": H3(WHITE, BLUE, RED), "BO": H3(RED, YELLOW, GREEN),
    "GH": lambda: star(stripes([RED, YELLOW, GREEN]), 6, 4, BLACK), "ET": H3(GREEN, YELLOW, RED),
    "AR": ar, "IN": india, "IL": il, "EC": lambda: stripes([YELLOW, BLUE, RED], weights=[2, 1, 1]),
    "VE": H3(YELLOW, BLUE, RED), "KE": lambda: stripes([BLACK, WHITE, RED, WHITE, GREEN], weights=[3, 1, 3, 1, 3]),
    # Two bands.
    "PL": lambda: stripes([WHITE, RED]), "UA": lambda: stripes([BLUE, YELLOW]),
    "ID": lambda: stripes([RED, WHITE]), "MC": lambda: stripes([RED, WHITE]),
    "CL": cl, "CZ": cz, "PH": ph, "HT": lambda: stripes([BLUE, RED]),
    "SG": lambda: stripes([RED, WHITE]), "BY": lambda: stripes([RED, GREEN], weights=[2, 1]),
    # Three bands, upright.
    "FR": V3(BLUE, WHITE, RED), "IT": V3(GREEN, WHITE, RED), "IE": V3(GREEN, WHITE, ORANGE),
    "BE": V3(BLACK, YELLOW, RED), "RO": V3(BLUE, YELLOW, RED), "TD": V3(BLUE, YELLOW, RED),
    "ML": V3(GREEN, YELLOW, RED), "GN": V3(RED, YELLOW, GREEN), "CI": V3(ORANGE, WHITE, GREEN),
    "NG": V3(GREEN, WHITE, GREEN), "PE": V3(RED, WHITE, RED), "MX": lambda: mx_like(GREEN, WHITE, RED, MAROON),
    "SN": lambda: star(stripes([GREEN, YELLOW, RED], vertical=True), 6, 4, GREEN),
    "CM": lambda: star(stripes([GREEN, RED, YELLOW], vertical=True), 6, 4, YELLOW),
    "PT": pt, "PK": pk, "CA": ca, "MT": lambda: stripes([WHITE, RED], vertical=True),
    # Crosses.
    "DK": lambda: nordic(RED, WHITE), "SE": lambda: nordic(BLUE, YELLOW), "FI": lambda: nordic(WHITE, BLUE),
    "NO": lambda: nordic(RED, WHITE, NAVY), "IS": lambda: nordic(BLUE, WHITE, RED),
    "FO": lambda: nordic(WHITE, BLUE, RED), "CH": ch, "GB": gb, "GR": gr,
    "GE": lambda: cross_flag(WHITE, RED),
    # Discs, stars, emblems.
    "JP": jp, "BD": bd, "PW": lambda: disc(stripes([SKY]), 5, 4, 2.2, YELLOW), "KR": kr,
    "CN": cn, "VN": vn, "TR": tr, "TN": lambda: disc(disc(stripes([RED]), 6, 4, 2.6, WHITE), 6, 4, 1.2, RED),
    "SO": lambda: star(stripes([SKY]), 6, 4, WHITE), "BR": br,
    "LY": lambda: stripes([RED, BLACK, BLACK, GREEN], weights=[1, 2, 2, 1]),
    "SA": sa, "QA": qa, "AE": lambda: canton(stripes([GREEN, WHITE, BLACK]), RED, 3, H),
    "KW": lambda: hoist_triangle(stripes([GREEN, WHITE, RED]), BLACK, 4),
    "JO": lambda: star(hoist_triangle(stripes([BLACK, WHITE, GREEN]), RED, 5), 1, 4, WHITE),
    "PS": lambda: hoist_triangle(stripes([BLACK, WHITE, GREEN]), RED, 5),
    "SD": lambda: hoist_triangle(stripes([RED, WHITE, BLACK]), GREEN, 5),
    "CU": lambda: cu_pr(BLUE, RED), "PR": lambda: cu_pr(RED, SKY), "ZA": za,
    "US": us, "UM": us, "AU": lambda: au_nz(AU_STARS, WHITE), "NZ": lambda: au_nz(NZ_STARS, RED),
    "MY": lambda: canton(stripes([RED, WHITE] * 4), NAVY, 6, 5),
    "LR": lambda: star(canton(stripes([RED, WHITE] * 4), NAVY, 4, 4), 2, 2, WHITE),
    "TW": lambda: disc(canton(stripes([RED]), NAVY, 6, 4), 3, 2, 1.0, WHITE),
    "EU": lambda: disc(disc(stripes([NAVY]), 6, 4, 3.0, YELLOW), 6, 4, 2.0, NAVY),
}


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: makeflags.py OUT")
    out = sys.argv[1]
    for code, design in sorted(DESIGNS.items()):
        pic = design()
        assert (pic.w, pic.h) == (W, H), code
        pic.save(os.path.join(out, "Bin", "Graphics", "GeoIP", "Flags", code + ".png"))


if __name__ == "__main__":
    main()
