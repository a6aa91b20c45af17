#!/usr/bin/python3
"""What the script runner's printing and pictures should give, computed independently.

Usage:
  script_oracle.py floats FILE        FILE holds one double a line as 16 hex digits of its bits;
                                      prints "plain .0f .1f .3f" for each
  script_oracle.py percentiles N...   prints the four percentile indices for each count N
  script_oracle.py rgb565 OUT         writes the R, G, B bytes of every RGB565 value in order"""
import math
import struct
import sys
from decimal import Decimal


def plain(x):
    if math.isnan(x):
        return "NaN"
    if math.isinf(x):
        return "inf" if x > 0 else "-inf"
    text = format(Decimal(repr(x)).normalize(), "f")
    if text == "-0":
        return "-0"
    return text


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


mode = sys.argv[1]
if mode == "floats":
    for line in open(sys.argv[2]):
        (x,) = struct.unpack(">d", bytes.fromhex(line.strip()))
        print(plain(x), format(x, ".0f"), format(x, ".1f"), format(x, ".3f"))
elif mode == "percentiles":
    for n in map(int, sys.argv[2:]):
        indices = [math.floor(f32(f32(n - 1) * f32(f))) for f in (0.5, 0.1, 0.9, 0.99)]
        print(n, *indices)
elif mode == "rgb565":
    out = bytearray()
    for v in range(65536):
        r, g, b = v >> 11, (v >> 5) & 63, v & 31
        out += bytes((r * 255 // 31, g * 255 // 63, b * 255 // 31))
    open(sys.argv[2], "wb").write(out)
