#!/usr/bin/env python3
"""Seed corpora for the map and mod-archive fuzz targets, made from our own
content: the maps a build made (BUILD/content/Bin/Maps) and small mod
archives holding a map, a script and definitions of each kind.

    fuzz/seeds.py build build-fuzz/seeds
    build-fuzz/fuzz/mapfile_fuzz build-fuzz/seeds/mapfile -max_total_time=600
    build-fuzz/fuzz/modarchive_fuzz build-fuzz/seeds/modarchive -max_total_time=600
"""
import os
import shutil
import struct
import sys
import zlib

top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def text(s):
    b = s.encode("latin-1")
    return struct.pack("<H", len(b)) + b


def archive(entries, compressed):
    """An archive as core/Pak.h describes it: header, entry table, blobs."""
    blobs, table, offset = [], b"", 0
    for url, data in entries:
        blob = struct.pack("<I", len(data)) + zlib.compress(data, 9) if compressed else data
        u = url.encode("latin-1")
        table += struct.pack("<i", len(u)) + u + struct.pack("<ii", offset, len(blob))
        blobs.append(blob)
        offset += len(blob)
    head = b"PAK" + bytes([0, 1 if compressed else 0]) + struct.pack("<i", len(entries))
    head += text("Seed") + text("A seed mod") + text("1") + text("")
    return head + table + b"".join(blobs)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: seeds.py BUILD_DIR OUT_DIR")
    build, out = sys.argv[1], sys.argv[2]
    maps = os.path.join(build, "content", "Bin", "Maps")
    config = os.path.join(top, "content", "Bin", "Config")
    os.makedirs(os.path.join(out, "mapfile"), exist_ok=True)
    os.makedirs(os.path.join(out, "modarchive"), exist_ok=True)
    for name in sorted(os.listdir(maps)):
        if name.endswith(".map"):
            shutil.copy(os.path.join(maps, name), os.path.join(out, "mapfile", name))

    definitions = [
        ("Bin\\Config\\Items\\Beanie.ini", read(os.path.join(config, "Items", "Beanie.ini"))),
        ("Bin\\Config\\Weapons\\Pistol.ini", read(os.path.join(config, "Weapons", "Pistol.ini"))),
        ("Bin\\Config\\Weapon Modifiers\\Freeze.ini", read(os.path.join(config, "Weapon Modifiers", "Freeze.ini"))),
    ]
    script = ("Bin\\Maps\\vault.mc", read(os.path.join(top, "content", "Bin", "Maps", "vault.mc")))
    small = ("Bin\\Maps\\rain.map", read(os.path.join(maps, "rain.map")))
    kinds = {
        "definitions": definitions,
        "script": [script],
        "map": [small, script],
        "whole": definitions + [small, script],
    }
    for name, entries in kinds.items():
        for compressed in (0, 1):
            path = os.path.join(out, "modarchive", f"{name}-{'packed' if compressed else 'plain'}.rfmod")
            with open(path, "wb") as f:
                f.write(archive(entries, compressed))


if __name__ == "__main__":
    main()
