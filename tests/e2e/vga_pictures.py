#!/usr/bin/env python3
"""Draws the expected picture of one DOS test-release scenario step from the same drawing, with
the VGA's scaling and palette formulas, and writes it and the composed picture as PNG files.

usage: vga_pictures.py FOLDER NAME  (reads FOLDER/NAME.rgb565, writes NAME.png and
NAME-expected.png there)"""
import struct
import sys

from PIL import Image


def rgb565(entry):
    red, green, blue = entry
    return (red >> 1) << 11 | green << 5 | blue >> 1


def compose(indices, width, height, dac):
    """The 640 x 480 RGB565 picture of width x height palette indices."""
    palette = [rgb565(entry) for entry in dac]
    out = []
    for j in range(480):
        p = ((512 * j + 256) * height) // 960
        q = max(p - 128, 0)
        r0 = min(q >> 8, height - 1)
        r1 = min((q >> 8) + 1, height - 1)
        f = q & 0xFF
        for i in range(640):
            x = (i * width) // 640
            a = palette[indices[r0 * width + x]]
            b = palette[indices[r1 * width + x]]
            if f == 0 or a == b:
                out.append(a)
                continue
            pixel = 0
            for shift, mask in ((11, 0x1F), (5, 0x3F), (0, 0x1F)):
                ca, cb = (a >> shift) & mask, (b >> shift) & mask
                pixel |= ((ca * (256 - f) + cb * f + 128) >> 8) << shift
            out.append(pixel)
    return out


def mode_13h(name):
    if name in ("mode13h-ports", "mode13h-blocks"):
        dac = [(i % 64, (i * 3) % 64, 63 - i % 64) for i in range(256)]
    else:
        dac = [((i * 5) % 64, i % 64, (i * 7) % 64) for i in range(256)]
    if name == "mode13h-blocks":
        indices = [x // 20 + 16 * (y // 25) for y in range(200) for x in range(320)]
    else:
        indices = [(x + 2 * y) & 0xFF for y in range(200) for x in range(320)]
    return compose(indices, 320, 200, dac)


def mode_x(name):
    planes = [bytearray(0x10000) for _ in range(4)]
    for plane in range(4):
        for offset in range(80 * 240):
            planes[plane][offset] = (offset * 3 + plane * 50) & 0xFF
    latches = [0, 0, 0, 0]
    for offset in range(800):
        latches = [planes[p][offset] for p in range(4)]
        for p in range(4):
            planes[p][0x4000 + offset] = latches[p]
    for offset in range(800, 16000):
        value = (offset ^ 0x55) & 0xFF
        for p in (0, 2):
            planes[p][0x4000 + offset] = (value & 0xF0) | (latches[p] & 0x0F)
    start, height = {"modex-200": (0, 200), "modex-flip": (0x4000, 200),
                     "modex-240": (0, 240)}[name]
    indices = [planes[x & 3][(x // 4 + start + y * 80) & 0xFFFF]
               for y in range(height) for x in range(320)]
    dac = [(i // 4, i // 4, i // 4) for i in range(256)]
    return compose(indices, 320, height, dac)


def vesa(name):
    dac = [(i % 64, (i * 2) % 64, (i * 3) % 64) for i in range(256)]
    frame = bytearray(640 * 960)
    for y in range(960):
        for x in range(640):
            frame[y * 640 + x] = (x ^ y if y < 480 else x + y) & 0xFF
    start = 0
    if name == "vesa-start":
        start = 640 * 480
    elif name == "vesa-banks":
        for linear in range(0, 3 * 0x10000, 2):
            frame[linear] = ((linear >> 16) * 7 + (linear & 0xFFFF)) & 0xFF
    elif name == "vesa-after-13h":
        for y in range(480):
            for x in range(640):
                frame[y * 640 + x] = (x * y) & 0xFF
    return compose(frame[start:start + 640 * 480], 640, 480, dac)


def write_png(pixels, path):
    rgb = bytearray()
    for pixel in pixels:
        red, green, blue = pixel >> 11, (pixel >> 5) & 0x3F, pixel & 0x1F
        rgb += bytes((red << 3 | red >> 2, green << 2 | green >> 4, blue << 3 | blue >> 2))
    Image.frombytes("RGB", (640, 480), bytes(rgb)).save(path)


def main():
    folder, name = sys.argv[1], sys.argv[2]
    with open(f"{folder}/{name}.rgb565", "rb") as raw:
        data = raw.read()
    composed = list(struct.unpack(f"<{len(data) // 2}H", data))
    if len(composed) != 640 * 480:
        sys.exit(f"{name}: {len(composed)} pixels")
    family = mode_13h if name.startswith("mode13h") else mode_x if name.startswith("modex") else vesa
    write_png(composed, f"{folder}/{name}.png")
    write_png(family(name), f"{folder}/{name}-expected.png")


if __name__ == "__main__":
    main()
