"""Turns windres's decompilation of a PE file (-O rc) into the lines the resource tests print
for the parsed menus and accelerators: an independent reading of the same resources.

Usage: rc_listing.py decompiled.rc listing.txt
"""
import re
import sys

MODIFIERS = {"VIRTKEY": 0x01, "NOINVERT": 0x02, "SHIFT": 0x04, "CONTROL": 0x08, "ALT": 0x10}


def unescape(body):
    out, i = [], 0
    while i < len(body):
        c = body[i]
        if c == '"' and body[i + 1:i + 2] == '"':
            out.append('"')
            i += 2
            continue
        if c != "\\":
            out.append(c)
            i += 1
            continue
        n = body[i + 1]
        simple = {"t": "\t", "n": "\n", "r": "\r", "a": "\a", "\\": "\\", '"': '"'}
        if n in simple:
            out.append(simple[n])
            i += 2
        elif n == "x":
            m = re.match(r"[0-9a-fA-F]{1,4}", body[i + 2:])
            out.append(chr(int(m.group(0), 16)))
            i += 2 + len(m.group(0))
        else:
            m = re.match(r"[0-7]{1,3}", body[i + 1:])
            out.append(chr(int(m.group(0), 8)))
            i += 1 + len(m.group(0))
    return "".join(out)


def split_text(text):
    label, tab, shortcut = text.partition("\t")
    return label.replace("&", ""), shortcut


def quoted(line):
    m = re.match(r'\s*\w+\s+"((?:[^"\\]|\\.|"")*)"(.*)$', line)
    return unescape(m.group(1)), m.group(2)


CLASS_OF_KEYWORD = {
    **{k: "Button" for k in ("PUSHBUTTON", "DEFPUSHBUTTON", "CHECKBOX", "AUTOCHECKBOX", "STATE3",
                             "AUTO3STATE", "RADIOBUTTON", "AUTORADIOBUTTON", "GROUPBOX",
                             "PUSHBOX", "USERBUTTON")},
    **{k: "Static" for k in ("LTEXT", "RTEXT", "CTEXT", "ICON")},
    "EDITTEXT": "Edit", "LISTBOX": "ListBox", "COMBOBOX": "ComboBox", "SCROLLBAR": "ScrollBar",
}
WITHOUT_TEXT = ("EDITTEXT", "LISTBOX", "COMBOBOX", "SCROLLBAR")


def fields(text):
    return [f.strip() for f in re.findall(r'\s*("(?:[^"\\]|\\.|"")*"|[^,]+)', text)]


def debug_quoted(text):
    escapes = {'"': '\\"', "\\": "\\\\", "\n": "\\n", "\r": "\\r", "\t": "\\t"}
    return '"' + "".join(escapes.get(c, c) for c in text) + '"'


def title_of(field):
    return unescape(field[1:-1]) if field.startswith('"') else f"#{int(field, 0)}"


def dialog_lines(name, size, body):
    """The lines dump_dialog prints for a decompiled DIALOG or DIALOGEX block."""
    width, height = [int(v, 0) for v in fields(size)[2:4]]
    style, title, items = 0, "", []
    for line in body:
        keyword, _, rest = line.partition(" ")
        if keyword == "STYLE":
            style = int(rest, 0)
        elif keyword == "CAPTION":
            title = title_of(rest.strip())
        elif keyword in ("FONT", "EXSTYLE", "MENU", "CLASS"):
            pass
        elif keyword == "CONTROL":
            f = fields(rest)
            items.append((int(f[1], 0), f[2][1:-1], title_of(f[0]), f[4:8], int(f[3], 0)))
        else:
            f = fields(rest)
            if keyword in WITHOUT_TEXT:
                f.insert(0, '""')
            items.append((int(f[1], 0), CLASS_OF_KEYWORD[keyword], title_of(f[0]), f[2:6],
                          int(f[6], 0)))
    out = [f"dialog {int(name):#x} {debug_quoted(title)} {width}x{height} style {style:#x}"]
    for ident, cls, text, box, item_style in items:
        x, y, cx, cy = [int(v, 0) for v in box]
        out.append(f"  {ident:#x} {cls.lower()} {debug_quoted(text)} at {x},{y} {cx}x{cy} "
                   f"style {item_style:#x}")
    return [" " + line for line in out]


def main():
    lines = open(sys.argv[1], encoding="latin-1").read().splitlines()
    out = []
    language = None
    i = 0
    while i < len(lines):
        line = lines[i]
        m = re.match(r"LANGUAGE (\d+), (\d+)", line)
        if m:
            language = int(m.group(1))
        m = re.match(r"(\d+) (MENU|ACCELERATORS)\b", line)
        d = re.match(r"(\d+) (DIALOG|DIALOGEX) (.*)$", line)
        i += 1
        if d:
            head = []
            while lines[i].strip() != "BEGIN":
                head.append(lines[i].strip())
                i += 1
            i += 1
            while lines[i].strip() != "END":
                head.append(lines[i].strip())
                i += 1
            out.append(f"dump {d.group(1)}")
            out.extend(dialog_lines(d.group(1), "0, 0, " + d.group(3).split(",", 2)[2], head))
            continue
        if not m:
            continue
        name, kind = m.group(1), m.group(2)
        out.append(f"{kind.lower()} {name} language {language}")
        depth = 0
        while True:
            body = lines[i].strip()
            i += 1
            if body == "BEGIN":
                depth += 1
                continue
            if body == "END":
                depth -= 1
                if depth == 0:
                    break
                continue
            pad = "  " * depth
            if kind == "ACCELERATORS":
                parts = [p.strip() for p in body.split(",")]
                key = ord(unescape(parts[0][1:-1])) if parts[0].startswith('"') else int(parts[0], 0)
                flags = sum(MODIFIERS[p] for p in parts[2:])
                out.append(f"{pad}{flags & 0x1D:#x} {key} {int(parts[1], 0)}")
            elif body == "MENUITEM SEPARATOR":
                out.append(f"{pad}separator")
            elif body.startswith("POPUP"):
                text, rest = quoted(body)
                label, shortcut = split_text(text)
                words = [w.strip() for w in rest.split(",") if w.strip()]
                out.append(f"{pad}popup {label!r} {shortcut!r}" + "".join(
                    f" {w.lower()}" for w in words))
            else:
                text, rest = quoted(body)
                label, shortcut = split_text(text)
                words = [w.strip() for w in rest.split(",") if w.strip()]
                ident = int(words[0], 0)
                flags = "".join(f" {w.lower()}" for w in words[1:])
                out.append(f"{pad}item {label!r} {shortcut!r} {ident}{flags}")
    open(sys.argv[2], "w").write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
