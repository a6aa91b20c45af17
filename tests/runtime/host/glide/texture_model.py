# A model of Glide's texture rules, written from the format and size tables: the memory size of
# every chain and the 32-bit texel of every 8- and 16-bit value in every format code 0..15.
# Writes "size small large aspect format bytes" lines and, into a second file, per format code
# the little-endian 32-bit texels of all its values through a fixed palette.
import struct
import sys

sizes_path, texels_path = sys.argv[1], sys.argv[2]


def palette():
    # The same walk the test uses: entry i = (i * 0x9E3779B1) >> 8, top byte cleared.
    return [((i * 0x9E3779B1) & 0xFFFFFFFF) >> 8 & 0xFFFFFF for i in range(256)]


def side_pair(lod, aspect):
    side = max(256 >> min(lod, 8), 1)
    if aspect > 3:
        shift = aspect - 3
        return (1 if shift >= 32 else max(side >> shift, 1)), side
    shift = 3 - aspect
    return side, (1 if shift >= 32 else max(side >> shift, 1))


def memory(small, large, aspect, fmt):
    if small < large:
        return 0
    per = 2 if fmt >= 8 else 1
    total = 0
    for lod in range(min(large, 8), min(small, 8) + 1):
        w, h = side_pair(lod, aspect)
        total += w * h * per
    return (total + 7) // 8 * 8 & 0xFFFFFFFF


def bits(value, high, low):
    return value >> low & ((1 << (high - low + 1)) - 1)


def widen(n, width):
    return {2: n * 85, 3: n * 255 // 7, 4: n * 17, 5: n * 255 // 31, 6: n * 255 // 63, 8: n}[width]


def argb(a, r, g, b):
    return a << 24 | r << 16 | g << 8 | b


def texel(fmt, v, pal):
    if fmt == 0:
        return argb(255, widen(bits(v, 7, 5), 3), widen(bits(v, 4, 2), 3), widen(bits(v, 1, 0), 2))
    if fmt == 2:
        return argb(v, 0, 0, 0)
    if fmt == 3:
        return argb(255, v, v, v)
    if fmt == 4:
        i = widen(bits(v, 3, 0), 4)
        return argb(widen(bits(v, 7, 4), 4), i, i, i)
    if fmt == 5:
        return 0xFF000000 | pal[v]
    if fmt == 8:
        return argb(bits(v, 15, 8), widen(bits(v, 7, 5), 3), widen(bits(v, 4, 2), 3),
                    widen(bits(v, 1, 0), 2))
    if fmt == 10:
        return argb(255, widen(bits(v, 15, 11), 5), widen(bits(v, 10, 5), 6), widen(bits(v, 4, 0), 5))
    if fmt == 11:
        return argb(255 if v & 0x8000 else 0, widen(bits(v, 14, 10), 5), widen(bits(v, 9, 5), 5),
                    widen(bits(v, 4, 0), 5))
    if fmt == 12:
        return argb(widen(bits(v, 15, 12), 4), widen(bits(v, 11, 8), 4), widen(bits(v, 7, 4), 4),
                    widen(bits(v, 3, 0), 4))
    if fmt == 13:
        return argb(bits(v, 15, 8), bits(v, 7, 0), bits(v, 7, 0), bits(v, 7, 0))
    if fmt == 14:
        return bits(v, 15, 8) << 24 | pal[bits(v, 7, 0)]
    return 0xFFFF00FF


lods = list(range(0, 10)) + [0xFFFFFFFF]
aspects = list(range(0, 7)) + [35, 0xFFFFFFFF]
with open(sizes_path, "w") as out:
    for small in lods:
        for large in lods:
            for aspect in aspects:
                for fmt in range(16):
                    out.write("%d %d %d %d %d\n" % (small, large, aspect, fmt,
                                                    memory(small, large, aspect, fmt)))

pal = palette()
with open(texels_path, "wb") as out:
    for fmt in range(16):
        count = 65536 if fmt >= 8 else 256
        out.write(struct.pack("<%dI" % count, *[texel(fmt, v, pal) for v in range(count)]))
