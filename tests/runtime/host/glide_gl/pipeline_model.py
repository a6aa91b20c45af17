# A model of the Glide pixel pipeline, written from its rules: chroma key, alpha combine and test,
# colour combine, fog, blending and the depth test, in floats from 0 to 255. It makes a table of
# cases, each a flat triangle over a one-texel texture drawn on top of an earlier flat triangle,
# and writes one line per case: the state, the two triangles and the colour the pixel must have.
import math
import sys

FIELDS = ("cc_function cc_factor cc_local cc_other cc_invert "
          "ac_function ac_factor ac_local ac_other ac_invert constant r g b a textured texel "
          "alpha_test alpha_reference chroma chroma_key fog_mode fog_color oow "
          "blend_source blend_destination depth_mode depth_function depth_mask "
          "under_r under_g under_b under_oow").split()

FOG_TABLE = [40 + 3 * i for i in range(64)]


def channels(word):
    return [word >> 16 & 255, word >> 8 & 255, word & 255, word >> 24 & 255]  # R, G, B, A


def texel_of(case):
    if not case["textured"]:
        return [255.0] * 4
    t = case["texel"]  # ARGB 4-4-4-4
    return [float((t >> 8 & 15) * 17), float((t >> 4 & 15) * 17), float((t & 15) * 17),
            float((t >> 12) * 17)]


def scale_of(factor, local, other_alpha, local_alpha, texture_alpha):
    return {0: 0.0, 1: local, 2: other_alpha, 3: local_alpha, 4: texture_alpha,
            9: 255 - local, 10: 255 - other_alpha, 11: 255 - local_alpha,
            12: 255 - texture_alpha}.get(factor, 255.0)


def evaluate(function, factor, invert, local, other, local_alpha, other_alpha, texture_alpha):
    s = scale_of(factor, local, other_alpha, local_alpha, texture_alpha) / 255.0
    value = {0: 0.0, 1: local, 2: local_alpha, 3: other * s, 4: other * s + local,
             5: other * s + local_alpha, 6: (other - local) * s, 7: (other - local) * s + local,
             8: (other - local) * s + local_alpha, 9: -local * s, 16: -local * s + local,
             17: -local * s + local_alpha}.get(function, local)
    value = min(max(value, 0.0), 255.0)
    return 255.0 - value if invert else value


def depth_of(k):
    return 2.0 ** (k // 4 + 3) / (8 - k % 4)


def table_fog(w):
    w = max(w, 1.0)
    p = math.floor(math.log2(w))
    m = w / 2.0 ** p
    step = (m >= 8 / 7) + (m >= 8 / 6) + (m >= 8 / 5)
    i = min(max(4 * p + step, 0), 62)
    t = min(max((w - depth_of(i)) / (depth_of(i + 1) - depth_of(i)), 0.0), 1.0)
    return FOG_TABLE[i] + (FOG_TABLE[i + 1] - FOG_TABLE[i]) * t


def passes_alpha(test, alpha, reference):
    return {0: False, 1: alpha < reference, 2: alpha == reference, 3: alpha <= reference,
            4: alpha > reference, 5: alpha != reference, 6: alpha >= reference}.get(test, True)


def passes_depth(function, w, stored):
    return {0: False, 1: w < stored, 2: w == stored, 3: w <= stored, 4: w > stored,
            5: w != stored, 6: w >= stored}.get(function, True)


def blend_factors(code, s, d, alpha):
    source = {0: 0.0, 1: alpha, 2: d / 255, 5: 1 - alpha, 6: 1 - d / 255, 7: 0.0}.get(code, 1.0)
    return source


def destination_factor(code, s, alpha):
    return {0: 0.0, 1: alpha, 2: s / 255, 5: 1 - alpha, 6: 1 - s / 255, 7: 0.0,
            15: s / 255}.get(code, 1.0)


def pixel(case):
    under = [float(case["under_r"]), float(case["under_g"]), float(case["under_b"])]
    texel = texel_of(case)
    iterated = [float(case["r"]), float(case["g"]), float(case["b"]), float(case["a"])]
    constant = [float(c) for c in channels(case["constant"])]
    w = 1.0 / case["oow"]
    if case["depth_mode"] and not passes_depth(case["depth_function"], w, 1.0 / case["under_oow"]):
        return under
    if case["chroma"] and [math.floor(c + 0.5) for c in texel[:3]] == channels(case["chroma_key"])[:3]:
        return under
    local_alpha = constant[3] if case["ac_local"] == 1 else iterated[3]
    other_alpha = {1: texel[3], 2: constant[3]}.get(case["ac_other"], iterated[3])
    alpha = evaluate(case["ac_function"], case["ac_factor"], case["ac_invert"], local_alpha,
                     other_alpha, local_alpha, other_alpha, texel[3])
    if not passes_alpha(case["alpha_test"], alpha, float(case["alpha_reference"])):
        return under
    local = constant if case["cc_local"] == 1 else iterated
    other = {1: texel, 2: constant}.get(case["cc_other"], iterated)
    color = [evaluate(case["cc_function"], case["cc_factor"], case["cc_invert"], local[c], other[c],
                      local[3], other[3], texel[3]) for c in range(3)]
    fog = case["fog_mode"] & 3
    amount = table_fog(w) if fog == 2 else (iterated[3] if fog == 1 else 0.0)
    f = amount / 255.0
    if f > 0:
        fog_color = channels(case["fog_color"])
        color = [c + (fog_color[i] - c) * f for i, c in enumerate(color)]
    if (case["blend_source"], case["blend_destination"]) != (4, 0):
        a = alpha / 255.0
        color = [min(max(under[i] * destination_factor(case["blend_destination"], s, a) +
                         s * blend_factors(case["blend_source"], s, under[i], a), 0.0), 255.0)
                 for i, s in enumerate(color)]
    return color


def base():
    return dict(cc_function=1, cc_factor=0, cc_local=0, cc_other=0, cc_invert=0, ac_function=1,
                ac_factor=0, ac_local=0, ac_other=0, ac_invert=0, constant=0x9060A0C0, r=200, g=100,
                b=50, a=160, textured=1, texel=0xB5E7, alpha_test=7, alpha_reference=0, chroma=0,
                chroma_key=0, fog_mode=0, fog_color=0x00204080, oow=1.0, blend_source=4,
                blend_destination=0, depth_mode=0, depth_function=1, depth_mask=0, under_r=30,
                under_g=60, under_b=90, under_oow=0.5)


cases = []
for function in (0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 17, 12):
    for factor in (0, 1, 2, 3, 4, 8, 9, 10, 11, 12):
        for local in (0, 1):
            for other in (0, 1, 2):
                cases.append(dict(base(), cc_function=function, cc_factor=factor, cc_local=local,
                                  cc_other=other))
                cases.append(dict(base(), ac_function=function, ac_factor=factor, ac_local=local,
                                  ac_other=other, blend_source=1, blend_destination=5))
for invert in (0, 1):
    cases.append(dict(base(), cc_function=9, cc_factor=8, cc_invert=invert))
    cases.append(dict(base(), ac_invert=invert, a=200, blend_source=1, blend_destination=5))
# Alpha tests against the constant alpha, an exact number.
for test in range(9):
    for reference in (0x8F, 0x90, 0x91):
        cases.append(dict(base(), ac_local=1, alpha_test=test, alpha_reference=reference))
for chroma_key in (0x0055EE77, 0x0055EE78, 0x00FFFFFF):
    for textured in (0, 1):
        cases.append(dict(base(), chroma=1, chroma_key=chroma_key, textured=textured))
for fog_mode in (0, 1, 2, 3, 6):
    for oow in (2.0, 1.0, 1 / 2.2, 1 / 3.5, 1 / 1000.0, 1 / 1e6):
        cases.append(dict(base(), fog_mode=fog_mode, oow=oow, under_oow=oow))
for source in (0, 1, 2, 3, 4, 5, 6, 7, 8, 15):
    for destination in (0, 1, 2, 3, 5, 6, 7, 9, 15, 16):
        cases.append(dict(base(), blend_source=source, blend_destination=destination))
for function in range(9):
    for mode in (0, 1, 3):
        for mask in (0, 1):
            for oow in (0.25, 1.0):
                cases.append(dict(base(), depth_mode=mode, depth_function=function,
                                  depth_mask=mask, oow=oow))

with open(sys.argv[1], "w") as out:
    for case in cases:
        expected = pixel(case)
        out.write(" ".join(repr(float(case[f])) if f in ("oow", "under_oow") else str(case[f])
                           for f in FIELDS))
        out.write(" | %.3f %.3f %.3f\n" % tuple(expected))
