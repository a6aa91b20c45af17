#!/usr/bin/env python3
"""A model of the processor's Glide drawing, written from the rules and not from the C++ code:
triangle coverage in 64-bit floats, attributes and the pixel pipeline in 32-bit floats.

Reads a scene on standard input and writes the picture to the file named by the first argument:
width x height little-endian 32-bit pixels 0x00RRGGBB, then as many 32-bit float depths.

Scene lines (floats in hexadecimal float form, integers in decimal or 0x hex):
  image WIDTH HEIGHT SCALE COLOR DEPTH   the image and what every pixel holds first
  texture S_EXTENT T_EXTENT              starts a texture; levels follow, largest first
  level WIDTH HEIGHT TEXEL...            one mip level, 0xAARRGGBB texels, rows top first
  command TEXTURE KEY=VALUE...           a render state; TEXTURE is an index or -1
  triangle COMMAND (X Y R G B A OOW SOW TOW) x 3
"""

import ctypes
import math
import struct
import sys
from fractions import Fraction

INT32_MIN = -(2**31)
INT32_MAX = 2**31 - 1


def f32(x):
    return ctypes.c_float(x).value


def div(a, b):
    """IEEE division, which Python refuses for a zero divisor."""
    if b != 0:
        return a / b
    if a != a or a == 0:
        return math.nan
    return math.copysign(math.inf, a) * math.copysign(1.0, b)


def fdiv(a, b):
    return f32(div(a, b))


def saturate(x, low, high):
    """A float as an integer, truncated toward zero; NaN gives 0, out of range the nearest end."""
    if x != x:
        return 0
    if x <= low:
        return low
    if x >= high:
        return high
    return int(x)


def clamp(x, low, high):
    if x < low:
        return low
    if x > high:
        return high
    return x


def channels(argb):
    return [float((argb >> 16) & 255), float((argb >> 8) & 255), float(argb & 255),
            float((argb >> 24) & 255)]


# ---- Pixel pipeline


def combine(unit, local, other, local_alpha, other_alpha, texture_alpha):
    function, factor, invert = unit["function"], unit["factor"], unit["invert"]
    scale = {
        0: 0.0,
        1: local,
        2: other_alpha,
        3: local_alpha,
        4: texture_alpha,
        9: f32(255.0 - local),
        10: f32(255.0 - other_alpha),
        11: f32(255.0 - local_alpha),
        12: f32(255.0 - texture_alpha),
    }.get(factor, 255.0)
    scale = fdiv(scale, 255.0)
    if function == 0:
        value = 0.0
    elif function == 1:
        value = local
    elif function == 2:
        value = local_alpha
    elif function == 3:
        value = f32(other * scale)
    elif function == 4:
        value = f32(f32(other * scale) + local)
    elif function == 5:
        value = f32(f32(other * scale) + local_alpha)
    elif function == 6:
        value = f32(f32(other - local) * scale)
    elif function == 7:
        value = f32(f32(f32(other - local) * scale) + local)
    elif function == 8:
        value = f32(f32(f32(other - local) * scale) + local_alpha)
    elif function == 9:
        value = f32(-local * scale)
    elif function == 16:
        value = f32(f32(-local * scale) + local)
    elif function == 17:
        value = f32(f32(-local * scale) + local_alpha)
    else:
        value = local
    value = clamp(value, 0.0, 255.0)
    return f32(255.0 - value) if invert else value


def compare(code, a, b):
    return {
        0: False,
        1: a < b,
        2: a == b,
        3: a <= b,
        4: a > b,
        5: a != b,
        6: a >= b,
    }.get(code, True)


def fog_depth(k):
    return fdiv(2.0 ** (k // 4 + 3), float(8 - k % 4))


def table_fog(table, w):
    w = 1.0 if w < 1.0 else w
    if w != w:
        index = 0
    elif math.isinf(w):
        index = 62
    else:
        # p = floor(log2 w) from the exponent: log2 may round up just below a power of two.
        mantissa, exponent = math.frexp(w)
        p = exponent - 1
        m = mantissa * 2.0
        step = int(m >= f32(8.0 / 7.0)) + int(m >= f32(8.0 / 6.0)) + int(m >= f32(8.0 / 5.0))
        index = clamp(4 * p + step, 0, 62)
    near, far = fog_depth(index), fog_depth(index + 1)
    t = clamp(fdiv(f32(w - near), f32(far - near)), 0.0, 1.0)
    low, high = float(table[index]), float(table[index + 1])
    return f32(low + f32(f32(high - low) * t))


def blend_factor(code, source, alpha, s, d):
    if code == 0 or code == 7:
        return 0.0
    if code == 1:
        return alpha
    if code == 2:
        return fdiv(d, 255.0) if source else fdiv(s, 255.0)
    if code == 5:
        return f32(1.0 - alpha)
    if code == 6:
        return f32(1.0 - fdiv(d, 255.0)) if source else f32(1.0 - fdiv(s, 255.0))
    if code == 15:
        return 1.0 if source else fdiv(s, 255.0)
    return 1.0


def byte(c):
    if not c > 0.0:
        return 0
    if c >= 255.0:
        return 255
    return int(c)


def shade(state, iterated, texel_argb, w, stored):
    """The colour a pixel leaves, or None when it is dropped (the depth test comes before)."""
    texel = channels(texel_argb)
    key = state["chroma_key"]
    if state["chroma_enabled"] and all(
            round(texel[i]) == ((key >> shift) & 255) for i, shift in enumerate((16, 8, 0))):
        return None
    constant = channels(state["constant_color"])
    unit = state["alpha_combine"]
    local_a = constant[3] if unit["local"] == 1 else iterated[3]
    other_a = {1: texel[3], 2: constant[3]}.get(unit["other"], iterated[3])
    alpha = combine(unit, local_a, other_a, local_a, other_a, texel[3])
    if not compare(state["alpha_test"], alpha, state["alpha_reference"]):
        return None
    unit = state["color_combine"]
    local = constant if unit["local"] == 1 else iterated
    other = {1: texel, 2: constant}.get(unit["other"], iterated)
    color = [combine(unit, local[i], other[i], local[3], other[3], texel[3]) for i in range(3)]
    mode = state["fog_mode"] & 3
    fog = table_fog(state["fog_table"], w) if mode == 2 else (iterated[3] if mode == 1 else 0.0)
    f = fdiv(fog, 255.0)
    if f > 0.0:
        fog_color = channels(state["fog_color"])
        color = [f32(c + f32(f32(fog_color[i] - c) * f)) for i, c in enumerate(color)]
    if (state["blend_source"], state["blend_destination"]) != (4, 0):
        a = fdiv(alpha, 255.0)
        d = channels(stored)
        out = []
        for i in range(3):
            sf = blend_factor(state["blend_source"], True, a, color[i], d[i])
            df = blend_factor(state["blend_destination"], False, a, color[i], d[i])
            out.append(clamp(f32(f32(d[i] * df) + f32(color[i] * sf)), 0.0, 255.0))
        color = out
    return byte(color[0]) << 16 | byte(color[1]) << 8 | byte(color[2])


# ---- Texture sampling


def wrap(coordinate, size, clamped):
    if clamped:
        return clamp(coordinate, 0, size - 1)
    return coordinate & (size - 1)


def mix(p, q, k):
    result = 0
    for shift in (0, 8, 16, 24):
        a, b = (p >> shift) & 255, (q >> shift) & 255
        result |= ((a * (256 - k) + b * k) // 256) << shift
    return result


def sample(level, u, v, bilinear, clamp_s, clamp_t):
    width, height, texels = level

    def at(x, y):
        return texels[wrap(y, height, clamp_t) * width + wrap(x, width, clamp_s)]

    if not bilinear:
        iu = saturate(f32(u * 256.0), INT32_MIN, INT32_MAX) >> 8
        iv = saturate(f32(v * 256.0), INT32_MIN, INT32_MAX) >> 8
        return at(iu, iv)
    fu = saturate(f32(f32(u - 0.5) * 256.0), INT32_MIN, INT32_MAX)
    fv = saturate(f32(f32(v - 0.5) * 256.0), INT32_MIN, INT32_MAX)
    x0, y0, bx, by = fu >> 8, fv >> 8, fu & 255, fv & 255
    top = mix(at(x0, y0), at(x0 + 1, y0), bx)
    bottom = mix(at(x0, y0 + 1), at(x0 + 1, y0 + 1), bx)
    return mix(top, bottom, by)


# ---- Triangles


def draw(image, depth, width, height, scale, state, texture, vertices):
    X = [float(v["x"]) * scale for v in vertices]
    Y = [float(v["y"]) * scale for v in vertices]
    A = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0])
    if A == 0 or math.isinf(A) or A != A:
        return
    if (state["cull_mode"] == 1 and A < 0) or (state["cull_mode"] == 2 and A > 0):
        return
    clip = state["clip"]
    left = max(saturate(math.floor(min(X)), INT32_MIN, INT32_MAX), clip[0] * scale, 0)
    top = max(saturate(math.floor(min(Y)), INT32_MIN, INT32_MAX), clip[1] * scale, 0)
    right = min(saturate(math.ceil(max(X)), INT32_MIN, INT32_MAX), clip[2] * scale, width)
    bottom = min(saturate(math.ceil(max(Y)), INT32_MIN, INT32_MAX), clip[3] * scale, height)
    if left >= right or top >= bottom:
        return

    level = None
    if texture is not None and texture["levels"]:
        s = [fdiv(v["sow"], v["oow"]) for v in vertices]
        t = [fdiv(v["tow"], v["oow"]) for v in vertices]
        area = f32(f32(f32(s[1] - s[0]) * f32(t[2] - t[0])) - f32(f32(t[1] - t[0]) * f32(s[2] - s[0])))
        ratio = abs(area) * texture["s_extent"] * texture["t_extent"] / abs(A)
        if ratio != ratio or ratio < 1.0:
            ratio = 1.0
        last = len(texture["levels"]) - 1
        chosen = last if math.isinf(ratio) else min(math.floor(0.5 * math.log2(ratio)), last)
        w0, h0, _ = texture["levels"][0]
        level = texture["levels"][chosen]
        longest = fdiv(float(max(w0, h0)), 256.0)
        su = fdiv(f32(longest * level[0]), float(w0))
        sv = fdiv(f32(longest * level[1]), float(h0))

    decal = (level is not None and (state["blend_source"], state["blend_destination"]) == (4, 0)
             and state["color_combine"]["function"] == 3 and state["color_combine"]["factor"] == 8
             and state["color_combine"]["other"] == 1 and not state["color_combine"]["invert"]
             and state["alpha_test"] == 7 and not state["chroma_enabled"]
             and state["fog_mode"] & 3 == 0)

    # Vertex k's weight is E_k / A, E_k the edge function of the edge from vertex k + 1 to k + 2.
    # Coverage (all weights at least 0) is decided exactly, in rationals; the weights that the
    # attributes start from are 64-bit floats.
    edges = [((k + 1) % 3, (k + 2) % 3) for k in range(3)]
    steps = [-(Y[b] - Y[a]) for a, b in edges]
    steps32 = [f32(s / A) for s in steps]
    exact = [(Fraction(X[a]), Fraction(Y[a]), Fraction(X[b]), Fraction(Y[b])) for a, b in edges]
    sign = 1 if A > 0 else -1
    px = left + 0.5
    for y in range(top, bottom):
        py = y + 0.5
        begin, end = 0, right - left
        for xa, ya, xb, yb in exact:
            # sign * E at pixel i of the row is value + i * slope.
            value = sign * ((xb - xa) * (Fraction(py) - ya) - (yb - ya) * (Fraction(px) - xa))
            slope = sign * -(yb - ya)
            if slope > 0:
                begin = max(begin, math.ceil(-value / slope))
            elif slope < 0:
                end = min(end, math.floor(value / -slope) + 1)
            elif value < 0:
                end = begin
        if begin >= end:
            continue
        values = [(X[b] - X[a]) * (py - Y[a]) - (Y[b] - Y[a]) * (px - X[a]) for a, b in edges]
        weights = [f32(max((v + begin * s) / A, 0.0)) for v, s in zip(values, steps)]

        def attribute(name):
            a = [float(vertex[name]) for vertex in vertices]
            start = f32(f32(f32(weights[0] * a[0]) + f32(weights[1] * a[1])) + f32(weights[2] * a[2]))
            step = f32(f32(f32(steps32[0] * a[0]) + f32(steps32[1] * a[1])) + f32(steps32[2] * a[2]))
            return start, step

        attributes = {name: attribute(name) for name in ("r", "g", "b", "a", "oow", "sow", "tow")}
        for i in range(end - begin):
            x = left + begin + i
            at = {name: f32(start + f32(float(i) * step)) for name, (start, step) in attributes.items()}
            w = fdiv(1.0, at["oow"])
            where = y * width + x
            if state["depth_mode"] != 0 and not compare(state["depth_function"], w, depth[where]):
                continue
            texel = 0xFFFFFFFF
            if level is not None:
                u = f32(f32(at["sow"] * w) * su)
                v = f32(f32(at["tow"] * w) * sv)
                texel = sample(level, u, v, state["bilinear"], state["clamp_s"], state["clamp_t"])
            if decal:
                color = texel & 0xFFFFFF
            else:
                color = shade(state, [at["r"], at["g"], at["b"], at["a"]], texel, w, image[where])
                if color is None:
                    continue
            if state["color_mask"]:
                image[where] = color
            if state["depth_mask"]:
                depth[where] = w


# ---- Scenes


def number(text):
    return int(text, 0)


def real(text):
    return float.fromhex(text)


COMBINE_FIELDS = ("function", "factor", "local", "other", "invert")


def parse_command(fields):
    state = {}
    for field in fields:
        key, value = field.split("=", 1)
        parts = value.split(",")
        if key == "fog_table":
            state[key] = [number(p) for p in parts]
        elif key == "clip":
            state[key] = [number(p) for p in parts]
        elif key in ("color_combine", "alpha_combine"):
            state[key] = dict(zip(COMBINE_FIELDS, (number(p) for p in parts)))
        elif key == "alpha_reference":
            state[key] = real(value)
        else:
            state[key] = number(value)
    return state


def main():
    textures, commands = [], []
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        kind = words[0]
        if kind == "image":
            width, height, scale = number(words[1]), number(words[2]), number(words[3])
            image = [number(words[4])] * (width * height)
            depth = [real(words[5])] * (width * height)
        elif kind == "texture":
            textures.append({"s_extent": real(words[1]), "t_extent": real(words[2]), "levels": []})
        elif kind == "level":
            w, h = number(words[1]), number(words[2])
            textures[-1]["levels"].append((w, h, [number(t) for t in words[3:3 + w * h]]))
        elif kind == "command":
            index = number(words[1])
            commands.append((parse_command(words[2:]), textures[index] if index >= 0 else None))
        elif kind == "triangle":
            state, texture = commands[number(words[1])]
            values = [real(word) for word in words[2:29]]
            vertices = [dict(zip(("x", "y", "r", "g", "b", "a", "oow", "sow", "tow"),
                                 values[9 * k:9 * k + 9])) for k in range(3)]
            draw(image, depth, width, height, scale, state, texture, vertices)
    with open(sys.argv[1], "wb") as out:
        out.write(struct.pack("<%dI" % len(image), *image))
        out.write(struct.pack("<%df" % len(depth), *depth))


main()
