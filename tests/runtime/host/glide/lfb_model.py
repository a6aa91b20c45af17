# A model of the linear-frame-buffer merge: a fixed LFB picture (RGB565, with 0xF81F for pixels
# the game did not write) and, per LFB pixel, the 0x00RRGGBB colour that its block of the target
# image must hold afterwards (the old colour where the pixel was not written).
# Writes the LFB (307,200 little-endian 16-bit values) and the colours (307,200 32-bit values).
import struct
import sys

lfb_path, colours_path, background = sys.argv[1], sys.argv[2], int(sys.argv[3], 0)
UNWRITTEN = 0xF81F

lfb = []
state = 12345
for y in range(480):
    for x in range(640):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        if (x // 40 + y // 30) % 3 == 0 or state % 7 == 0:
            lfb.append(UNWRITTEN)
        else:
            lfb.append(state >> 8 & 0xFFFF)

colours = []
for pixel in lfb:
    if pixel == UNWRITTEN:
        colours.append(background)
        continue
    r = (pixel >> 11) * 255 // 31
    g = (pixel >> 5 & 63) * 255 // 63
    b = (pixel & 31) * 255 // 31
    colours.append(r << 16 | g << 8 | b)

with open(lfb_path, "wb") as out:
    out.write(struct.pack("<307200H", *lfb))
with open(colours_path, "wb") as out:
    out.write(struct.pack("<307200I", *colours))
