#!/usr/bin/env python3
"""Writes a C++ source that carries files inside the program.

    embed.py OUT.cpp NAME=FILE ...

Each FILE becomes a byte array registered under NAME for "incbin::" locations
when the program is loaded, before main runs.
"""
import sys


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: embed.py OUT.cpp NAME=FILE ...")
    out = ["// Made by tools/content/embed.py; do not edit.",
           "#include <cstdint>", "", '#include "platform/Stream.h"', "", "namespace {", ""]
    names = []
    for n, arg in enumerate(sys.argv[2:]):
        name, path = arg.split("=", 1)
        data = open(path, "rb").read()
        out.append("const uint8_t EMBEDDED_%d[] = {" % n)
        for i in range(0, len(data), 20):
            out.append("    " + ", ".join(str(b) for b in data[i:i + 20]) + ",")
        out.append("};")
        names.append((name, n))
    out.append("")
    out.append("struct TEmbeddedFiles {")
    out.append("  TEmbeddedFiles() {")
    for name, n in names:
        out.append('    RegisterIncbin("%s", EMBEDDED_%d);' % (name.replace("\\", "\\\\"), n))
    out += ["  }", "} registerEmbeddedFiles;", "", "}  // namespace", ""]
    with open(sys.argv[1], "w") as f:
        f.write("\n".join(out))


if __name__ == "__main__":
    main()
