#!/usr/bin/env python3
"""The launcher's drawings written down from their rules, independently of the C++ code: each
case prints one line per canvas operation, which the drawing tests compare with what the
recording canvas kept. Usage: launcher_model.py CASE [ARGUMENTS...]"""
import math
import sys

DEFAULTS = {
    "background": (0x0E, 0x12, 0x10), "panel": (0x1A, 0x22, 0x1E), "selected": (0x2E, 0x5C, 0x40),
    "border": (0x5A, 0x96, 0x6E), "text": (0xE1, 0xE6, 0xDC), "value": (0xEB, 0xCD, 0x6E),
    "good": (0x6E, 0xE1, 0x78), "bad": (0xF5, 0x69, 0x5A), "dim": (0x78, 0x82, 0x7D),
}
GAME_THEME = ("style=iron;background=07070c;panel=34343a;selected=4a2622;border=e0301e;"
              "text=e8e4dc;value=ff7a3c;good=9be05a;bad=ff4632;dim=948e86")
M32 = 0xFFFFFFFF


def theme_of(text):
    theme = dict(DEFAULTS)
    theme["style"] = "plain"
    for item in text.split(";"):
        if "=" not in item:
            continue
        key, value = item.split("=", 1)
        key, value = key.strip(), value.strip()
        if key == "style":
            theme["style"] = value.lower() if value.lower() in ("metal", "iron") else "plain"
        elif key in DEFAULTS:
            value = value.lstrip("#")
            digits = value[1:] if value.startswith("+") else value
            if len(value) == 6 and digits and all(c in "0123456789abcdefABCDEF" for c in digits):
                n = int(digits, 16)
                theme[key] = (n >> 16 & 255, n >> 8 & 255, n & 255)
    return theme


def plus(c, n):
    return tuple(min(v, 255 - n) + n for v in c)


def minus(c, n):
    return tuple(max(v - n, 0) for v in c)


def P(s): return (s * 0x0019660D + 0x3C6EF35F) & M32
def Q(s): return (s * 0x17385CA9 + 0x47502932) & M32
def U(s): return (s * 0xAF490A95 + 0xD1CCF6E9) & M32
def V(s): return (s * 0x0979E791 + 0xAAF95334) & M32
def W(s): return (s * 0xAA9D885D + 0x6252E503) & M32


OPS = []


def num(v):
    return "%.3f" % v


def fill(x, y, w, h, c):
    OPS.append("fill %s %s %s %s %d %d %d" % (num(x), num(y), num(w), num(h), *c))


def outline(x, y, w, h, c):
    OPS.append("outline %s %s %s %s %d %d %d" % (num(x), num(y), num(w), num(h), *c))


def text(x, y, t, c):
    shown = "".join(ch if 32 <= ord(ch) <= 126 else "?" for ch in t)
    OPS.append("text %s %s %d %d %d %s" % (num(x), num(y), *c, shown))


def scale(s):
    OPS.append("scale %s" % num(s))


def present():
    OPS.append("present")


def background(t):
    fill(0, 0, 320, 240, t["background"])
    if t["style"] == "metal":
        dark, light = minus(t["background"], 12), plus(t["background"], 14)
        for y in (0, 80, 160):
            fill(0, y, 321, 1, dark)
            fill(0, y + 1, 321, 1, light)
        for x in (0, 80, 160, 240):
            fill(x, 0, 1, 241, dark)
            fill(x + 1, 0, 1, 241, light)
    elif t["style"] == "iron":
        bg, border = t["background"], t["border"]
        r0 = (7 * bg[0] + border[0]) // 8
        g0 = bg[1]
        b0 = (7 * bg[2] + border[0] // 2) // 8
        s = 0x5A5A1996
        for k, cx, cy in ((70, 70, 330), (50, 450, 80)):
            for _ in range(500):
                a, b = (P(s) >> 8) % k, (Q(s) >> 8) % k
                c, d = (U(s) >> 8) % k, (V(s) >> 8) % k
                x = a - b + cx
                y = (c - d) * 0.6 + cy
                s = W(s)
                v = (s >> 8) % 5
                clamp = lambda ch: max(0, min(255, ch + v - 2))
                fill(x, y, 2, 1, (clamp(r0), clamp(g0), clamp(b0)))
        for _ in range(220):
            x, y = (P(s) >> 8) % 320, (Q(s) >> 8) % 240
            s = U(s)
            u = (s >> 8) % 10
            color = (235, 235, 245) if u == 0 else (150, 150, 165) if u <= 3 else (80, 80, 92)
            fill(x, y, 1, 1, color)


def metal_plate(t, x, y, w, h, c):
    fill(x, y, w, h, c)
    fill(x, y, w, 1, plus(c, 45))
    fill(x, y, 1, h, plus(c, 30))
    fill(x, y + h - 1, w, 1, minus(c, 35))
    fill(x + w - 1, y, 1, h, minus(c, 35))
    if h >= 20:
        for px, py in ((x + 3, y + 3), (x + w - 5, y + 3), (x + 3, y + h - 5),
                       (x + w - 5, y + h - 5)):
            fill(px + 1, py + 1, 2, 2, minus(t["panel"], 40))
            fill(px, py, 2, 2, plus(t["panel"], 70))


def iron_plate(x, y, w, h, c):
    fill(x, y, w, h, c)
    n = int(w * h / 90)
    if n >= 1:
        e = ((int(y) * 104729) ^ (int(x) * 7919) ^ 0x2E) & M32
        wx, hy = max(int(w - 4), 1), max(int(h - 4), 1)
        for _ in range(n):
            px = x + 2 + (P(e) >> 8) % wx
            j = V(e)
            if px < x + w - 2:
                py = y + 2 + (Q(e) >> 8) % hy
                if py < y + h - 2:
                    length = (j >> 8) % 6 + 2
                    tone = plus(c, 16) if (U(e) >> 8) % 3 == 0 else minus(c, 12)
                    drawn = 0
                    while True:
                        fill(px, py, 1, 1, tone)
                        j = P(j)
                        drawn += 1
                        if drawn == length:
                            break
                        px += 1
                        if px >= x + w - 2:
                            break
                        if (j >> 8) % 3 == 0:
                            py += 1
                        if py >= y + h - 2:
                            break
            e = j
    fill(x, y, w, 1, plus(c, 50))
    fill(x, y + 1, w, 1, plus(c, 22))
    fill(x, y, 1, h, plus(c, 35))
    fill(x, y + h - 1, w, 1, minus(c, 40))
    fill(x + w - 1, y, 1, h, minus(c, 40))
    outline(x - 1, y - 1, w + 2, h + 2, (6, 6, 8))


def row_box(t, x, y, w, h, selected):
    c = t["selected"] if selected else t["panel"]
    if t["style"] == "plain":
        fill(x, y, w, h, c)
        if selected:
            outline(x, y, w, h, t["border"])
    elif t["style"] == "metal":
        metal_plate(t, x, y, w, h, c)
        if selected:
            outline(x - 1, y - 1, w + 2, h + 2, t["border"])
    else:
        iron_plate(x, y, w, h, c)
        if selected:
            outline(x - 1, y - 1, w + 2, h + 2, t["border"])
            outline(x - 2, y - 2, w + 4, h + 4, minus(t["border"], 110))
            m = y + h / 2
            fill(x - 8, m - 3, 1, 6, t["border"])
            fill(x - 7, m - 2.25, 1, 4.5, t["border"])
            fill(x - 6, m - 1.5, 1, 3, t["border"])
            fill(x - 5, m - 0.75, 1, 1.5, t["border"])


def round_half_up(v):
    return int(math.floor(v + 0.5))


def title_bar(t, title, version):
    first = title.upper()
    second = " - BRASK - " + version
    x0 = int((320 - 8 * (len(first) + len(second))) / 2)
    if t["style"] == "metal":
        metal_plate(t, 0, 4, 320, 22, t["panel"])
        fill(0, 25, 321, 1, t["border"])
        e = min(max(x0 - 6, 0), 30) + 2
        f = 2
        while f < e:
            for j in range(18):
                g = f + j * 0.5
                if g < e:
                    fill(g, 23 - j, 3, 1, t["border"])
                    fill(320 - g - 3, 23 - j, 3, 1, t["border"])
            f += 8
    elif t["style"] == "iron":
        iron_plate(1, 4, 318, 22, t["panel"])
        fill(0, 25, 321, 1, t["border"])
        for cx in (16, 303):
            for i in range(-7, 8):
                r = round_half_up(math.sqrt(max(49 - i * i, 0)))
                fill(cx - r, 15 + i, 2 * r + 1, 1, minus(t["panel"], 14))
            for i in range(-6, 7):
                r = round_half_up(math.sqrt(max(36 - i * i, 0)))
                fill(cx - r, 15 + i, 2 * r + 1, 1, (12, 12, 14))
            for dx, y, w in ((0, 11, 1), (-3, 12, 7), (-3, 13, 7), (-4, 14, 9), (-4, 15, 9),
                             (-4, 16, 9), (-3, 17, 7), (-3, 18, 7), (0, 19, 1)):
                fill(cx + dx, y, w, 1, minus(t["value"], 90))
            for dx, y, w in ((0, 12, 1), (-2, 13, 5), (-3, 14, 7), (-3, 15, 7), (-3, 16, 7),
                             (-2, 17, 5), (0, 18, 1)):
                fill(cx + dx, y, w, 1, t["value"])
            fill(cx - 1, 13, 2, 1, plus(t["value"], 110))
            fill(cx - 6, 22, 13, 1, plus(t["panel"], 30))
    text(x0, 12, first, t["value"])
    text(x0 + 8 * len(first), 12, second, t["dim"])


def row_boxes(n, advanced):
    first = 0 if advanced else 1
    boxes = []
    for i in range(n):
        if not advanced and i == 0:
            boxes.append((12, 34, 296, 46))
            continue
        pitch = min(124 / max(n - first, 1), 20)
        boxes.append((12, 86 + (i - first) * pitch, 296, pitch - max(pitch * 2 / 20, 1)))
    return boxes


def progress(t, title, version, label, done, total):
    percent = done * 100 // (total if total else 1)
    background(t)
    title_bar(t, title, version)
    line = "%s: %d%%" % (label, percent)
    text((320 - 8 * len(line)) / 2, 108, line, t["text"])
    fill(12, 124, 296, 10, t["panel"])
    fill(12, 124, percent * 296 / 100, 10, t["border"])
    present()


def centred(t_line, y, c):
    text((320 - 8 * len(t_line)) / 2, y, t_line, c)


def hotkey_screen(t, title, version, selected, capturing, keys):
    background(t)
    title_bar(t, title, version)
    text(16, 38, "Hotkeys", t["text"])
    text(16, 51, "The keys this port adds.", t["dim"])
    text(16, 64, "Move one that clashes with the game.", t["dim"])
    labels = ["Frame counter", "Fullscreen"]
    for i in range(4):
        row_box(t, 12, 86 + 20 * i, 296, 18, i == selected)
        y = 91 + 20 * i
        if i < 2:
            text(16, y, labels[i], t["text"])
            value = "Press a key" if capturing and i == selected else keys[i]
            text(304 - 8 * len(value), y, value, t["value"])
        else:
            centred("Reset to defaults" if i == 2 else "Back", y, t["text"])
    centred("Press the new key, Esc to cancel" if capturing
            else "Enter: change  Del/X: none  Esc: back", 220, t["dim"])
    present()


FULL_PROFILE = {
    "options": ["No disc"], "renderers": ["Glide", "Software"], "languages": ["English", "Deutsch"],
    "mods": [("Wide screen", False), ("Fast loading", True)],
}
EMPTY_PROFILE = {"options": [], "renderers": [], "languages": [], "mods": []}


def screen_rows(profile, advanced):
    glide = any(r.lower() == "glide" for r in profile["renderers"])
    more = (["Drawing"] if glide else []) + (["Renderer"] if len(profile["renderers"]) > 1 else [])
    more += [("Mod", i) for i, (_, adv) in enumerate(profile["mods"]) if adv] + ["Back"]
    if advanced:
        return more
    rows = ["Folder", "File"] + (["Scale"] if glide else []) + ["Display"]
    rows += ["Language"] if len(profile["languages"]) > 1 else []
    rows += [("Switch", i) for i in range(len(profile["options"]))]
    rows += [("Mod", i) for i, (_, adv) in enumerate(profile["mods"]) if not adv]
    rows += ["SkipLauncher", "Hotkeys"] + (["Advanced"] if len(more) > 1 else []) + ["Start", "Quit"]
    return rows


LABELS = {"File": "Choose a disc image or game file", "Scale": "3D resolution",
          "Drawing": "3D drawn by", "Display": "Display", "Renderer": "Renderer",
          "Language": "Text language", "SkipLauncher": "Skip launcher next time",
          "Hotkeys": "Hotkeys...", "Advanced": "Advanced settings...", "Back": "Back",
          "Start": "Start game", "Quit": "Quit"}


def screen(t, profile, c, advanced, selected, good, status, title="Velmar", version="1.0"):
    software = c["renderer"] < len(profile["renderers"]) and \
        profile["renderers"][c["renderer"]].lower() == "software"
    onoff = lambda b: "On" if b else "Off"

    def value(row):
        v = None
        if row == "Scale" and not software:
            v = "%d x %d" % (640 * c["scale"], 480 * c["scale"])
        elif row == "Drawing" and not software:
            v = "CPU" if c["processor_3d"] else "GPU (OpenGL)"
        elif row == "Display":
            v = "Fullscreen" if c["fullscreen"] else "Window"
        elif row == "Renderer" and c["renderer"] < len(profile["renderers"]):
            v = profile["renderers"][c["renderer"]]
        elif row == "Language" and c["language"] < len(profile["languages"]):
            v = profile["languages"][c["language"]]
        elif isinstance(row, tuple):
            v = onoff(c["options" if row[0] == "Switch" else "mods"][row[1]])
        elif row == "SkipLauncher":
            v = onoff(c["skip_launcher"])
        return None if v is None else "< %s >" % v

    def label(row):
        if isinstance(row, tuple):
            return profile["options"][row[1]] if row[0] == "Switch" else profile["mods"][row[1]][0]
        return LABELS[row]

    background(t)
    title_bar(t, title, version)
    rows = screen_rows(profile, advanced)
    if advanced:
        text(16, 38, "Advanced settings", t["text"])
        text(16, 51, "The defaults suit most machines.", t["dim"])
        text(16, 64, "Change them if the game runs badly.", t["dim"])
    for i, (row, box) in enumerate(zip(rows, row_boxes(len(rows), advanced))):
        x, y, w, h = box
        row_box(t, x, y, w, h, i == selected)
        line = y + (h - 8) / 2
        v = value(row)
        if row == "Folder":
            text(16, y + 4, "Game files", t["text"])
            text(176, y + 4, "Choose folder...", t["dim"])
            path = c["folder"]
            lines = [path]
            if len(path) > 48:
                if len(path) > 96:
                    path = "..." + path[-93:]
                split = 48
                for k in range(47, len(path) - 50, -1):
                    if path[k] in "/\\":
                        split = k + 1
                        break
                lines = [path[:split], path[split:]]
            for k, part in enumerate(lines):
                scale(0.75)
                text(16 / 0.75, (y + 15 + 8 * k) / 0.75, part, t["value"])
                scale(1)
            shown = status if len(status) <= 36 else "..." + status[-33:]
            text(16, y + 34, shown, t["good"] if good else t["bad"])
        elif row in ("Hotkeys", "Advanced", "Back", "Quit"):
            centred(label(row), line, t["text"])
        elif row == "Start":
            centred(label(row), line, t["good"] if good else t["dim"])
        elif row in ("Scale", "Drawing") and software:
            text(16, line, label(row), t["text"])
            text(232 if row == "Scale" else 280, line, "640 x 480" if row == "Scale" else "CPU",
                 t["dim"])
        elif row == "SkipLauncher" and not good:
            text(16, line, label(row), t["dim"])
            text(280, line, "Off", t["dim"])
        else:
            text(16, line, label(row), t["text"])
            if v is not None:
                text(304 - 8 * len(v), line, v, t["value"])
    if software:
        hint = "Software draws 3D at 640 x 480"
    elif c["scale"] > 3 and c["processor_3d"]:
        hint = "Higher 3D resolutions need a fast CPU"
    else:
        hint = "Drop a disc image or folder here"
    centred(hint, 214, t["dim"])
    centred("Arrows/d-pad, Enter/A, Esc to go back" if advanced
            else "Arrows/d-pad, Enter/A, Esc to quit", 226, t["dim"])
    present()


def main():
    case, args = sys.argv[1], sys.argv[2:]
    themes = {"plain": theme_of(""), "metal": theme_of("style=metal"), "iron": theme_of(GAME_THEME)}
    if case == "background":
        background(themes[args[0]])
    elif case == "plate":
        style, x, y, w, h = args[0], *map(float, args[1:5])
        t = themes[style]
        if style == "iron":
            iron_plate(x, y, w, h, t["panel"])
        else:
            metal_plate(t, x, y, w, h, t["panel"])
    elif case == "row_box":
        style, selected, x, y, w, h = args[0], args[1] == "1", *map(float, args[2:6])
        row_box(themes[style], x, y, w, h, selected)
    elif case == "title_bar":
        title_bar(themes[args[0]], args[1], args[2])
    elif case == "layout":
        for box in row_boxes(int(args[0]), args[1] == "1"):
            fill(*box, (0, 0, 0))
    elif case == "progress":
        progress(themes[args[0]], args[1], args[2], args[3], int(args[4]), int(args[5]))
    elif case == "hotkeys":
        hotkey_screen(themes[args[0]], args[1], args[2], int(args[3]), args[4] == "1",
                      args[5:7])
    elif case == "screen":
        # style profile advanced selected good status folder scale processor_3d fullscreen
        # renderer language skip option mod0 mod1
        style, kind, advanced, selected, good, status, folder = args[:7]
        n = [int(a) for a in args[7:]]
        choices = {"folder": folder, "scale": n[0], "processor_3d": bool(n[1]),
                   "fullscreen": bool(n[2]), "renderer": n[3], "language": n[4],
                   "skip_launcher": bool(n[5]), "options": [bool(n[6])],
                   "mods": [bool(n[7]), bool(n[8])]}
        screen(themes[style], FULL_PROFILE if kind == "full" else EMPTY_PROFILE, choices,
               advanced == "1", int(selected), good == "1", status)
    print("\n".join(OPS))


main()
