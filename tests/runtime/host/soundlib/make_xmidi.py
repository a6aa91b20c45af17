#!/usr/bin/env python3
"""Writes the extended-MIDI images of the sound-library tests into one folder, one file each.

Usage: make_xmidi.py <folder>"""
import os
import struct
import sys


def chunk(name, body):
    out = name + struct.pack(">I", len(body)) + body
    return out + (b"\0" if len(body) & 1 else b"")


def form(kind, body):
    return chunk(b"FORM", kind + body)


def xmid(events, branches=None, extra=b""):
    body = extra
    if branches is not None:
        rbrn = struct.pack("<H", len(branches))
        for marker, offset in branches:
            rbrn += struct.pack("<HI", marker, offset)
        body += chunk(b"RBRN", rbrn)
    if events is not None:
        body += chunk(b"EVNT", events)
    return form(b"XMID", body)


def image(*forms):
    """A directory form and a catalogue of the forms, as the game's files hold them."""
    directory = form(b"XDIR", chunk(b"INFO", struct.pack("<H", len(forms))))
    return directory + chunk(b"CAT ", b"XMID" + b"".join(forms))


def note(channel, key, velocity, duration):
    out = [0x90 | channel, key, velocity]
    groups = [duration & 0x7F]
    duration >>= 7
    while duration:
        groups.insert(0, 0x80 | (duration & 0x7F))
        duration >>= 7
    return bytes(out + groups)


def cc(number, value, channel=0):
    return bytes([0xB0 | channel, number, value])


END = bytes([0xFF, 0x2F, 0x00])
FOR, NEXT, TRIGGER = 116, 117, 119

images = {
    # Intervals 127 + 127 + 2 before a note.
    "interval": image(xmid(bytes([0x7F, 0x7F, 0x02]) + note(0, 60, 100, 1) + END)),
    "delay8": image(xmid(note(0, 60, 100, 1) + bytes([8]) + note(0, 62, 100, 1) + END)),
    "duration0": image(xmid(bytes([4]) + note(0, 60, 100, 0) + bytes([4]) + END)),
    # A loop body of one note and one tick; FOR count 3, then the end.
    "for3": image(xmid(cc(FOR, 3) + note(0, 60, 100, 1) + bytes([1]) + cc(NEXT, 127) + END)),
    "for0": image(xmid(cc(FOR, 0) + note(0, 60, 100, 1) + bytes([1]) + cc(NEXT, 127) + END)),
    "next63": image(xmid(cc(FOR, 3) + note(0, 60, 100, 1) + bytes([1]) + cc(NEXT, 63) + END)),
    "next_without_for": image(xmid(cc(NEXT, 127) + note(0, 61, 100, 1) + bytes([1]) + END)),
    # Loops over no time: notes alone, and a trigger inside.
    "zero_loop": image(xmid(cc(FOR, 0) + note(0, 60, 100, 5) + cc(NEXT, 127) + END)),
    "zero_trigger_loop": image(xmid(cc(FOR, 0) + cc(TRIGGER, 9, 3) + cc(NEXT, 127) + END)),
    # A trigger after 2 ticks, then a note.
    "trigger": image(xmid(bytes([2]) + cc(TRIGGER, 42, 5) + bytes([2]) + note(0, 64, 100, 1) + END)),
    # Branch point 7 at the offset of the second note (6 bytes in: interval, note, interval).
    "branch": image(xmid(bytes([1]) + note(0, 60, 100, 1) + bytes([50]) + note(0, 72, 100, 1) +
                         bytes([50]) + END, branches=[(0x307, 6)])),
    "bad_branch": image(xmid(note(0, 60, 100, 1) + END, branches=[(1, 0)])[:-4]),
    # Two sequences of odd lengths, with a chunk the decoder skips.
    "two_forms": image(xmid(note(0, 60, 100, 1) + END, extra=chunk(b"TIMB", b"\1\0\0")),
                       xmid(bytes([3]) + note(1, 65, 90, 2) + cc(7, 100, 1) + bytes([0xC1, 5]) +
                            END)),
    "no_events": image(xmid(None, branches=[])),
    # A long note for fades and stopped tails.
    "long_note": image(xmid(note(0, 60, 100, 1200) + bytes([0x7F] * 10) + END)),
    # Data that runs out inside a note's duration: the note is dropped.
    "cut_note": image(xmid(note(0, 60, 100, 1) + bytes([5, 0x91, 60, 100, 0x81]))),
}

# The bad_branch image cut above loses its EVNT ending; rebuild it whole with a short RBRN.
images["bad_branch"] = image(form(b"XMID", chunk(b"RBRN", struct.pack("<HHI", 2, 1, 0)) +
                                  chunk(b"EVNT", note(0, 60, 100, 1) + END)))

folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)
for name, data in images.items():
    with open(os.path.join(folder, name + ".xmi"), "wb") as out:
        out.write(data)
with open(os.path.join(folder, "stamp"), "w") as out:
    out.write("\n".join(sorted(images)) + "\n")
