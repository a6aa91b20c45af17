#!/usr/bin/env python3
"""Writes one piece of music twice: as a standard MIDI file for FluidSynth's own player, and as
winmm stream events (one "delta event" pair a line) for the stream under test.

Usage: make_midi.py <out.mid> <out.events> [seconds [<out120.mid> <out.xmi>]]
With seconds, the piece is repeated to about that length on seven channels (the benchmark); the
last two files hold it at 120 ticks a second, as a standard MIDI file and as an extended-MIDI
image with note durations."""
import struct
import sys

DIVISION = 96
TEMPO = 500000


def piece(seconds, division=DIVISION):
    """(tick, status, data1, data2) events, in time order, at `division` ticks a quarter note."""
    events = []
    programs = {0: 0, 1: 40, 2: 73, 3: 24, 4: 56, 5: 16, 6: 32}
    channels = [0, 1, 2, 9] if seconds is None else [0, 1, 2, 3, 4, 5, 9]
    keys = {0: 60, 1: 67, 2: 72, 3: 55, 4: 64, 5: 48, 6: 52, 9: 38}
    for channel in channels:
        if channel != 9:
            events.append((0, 0xC0 | channel, programs[channel], 0))
    count = 8 if seconds is None else int(seconds / 0.25)
    step = 144 if seconds is None else 48
    for i in range(count):
        channel = channels[i % len(channels)]
        start = i * step + (1 if seconds is None else 0)
        key = keys[channel] + (0 if seconds is None else (i // len(channels)) % 5)
        events.append((start, 0x90 | channel, key, 100))
        length = 72 if seconds is None else 40 + 8 * (i % 4)
        events.append((start + length, 0x80 | channel, key, 0))
        if seconds is not None and channel == 0 and i % 8 == 0:
            events.append((start, 0xB0, 7, 100 - (i % 3) * 10))
            events.append((start + 4, 0xE0, 0, 0x40 + (i % 5)))
    events = [(tick * division // DIVISION, status, data1, data2)
              for tick, status, data1, data2 in events]
    events.sort(key=lambda e: e[0])
    return events


def var_length(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(out)


def write_smf(path, events, division=DIVISION):
    track = bytearray()
    track += var_length(0) + bytes([0xFF, 0x51, 3]) + TEMPO.to_bytes(3, "big")
    last = 0
    for tick, status, data1, data2 in events:
        track += var_length(tick - last)
        last = tick
        if status & 0xF0 in (0xC0, 0xD0):
            track += bytes([status, data1])
        else:
            track += bytes([status, data1, data2])
    track += var_length(division) + bytes([0xFF, 0x2F, 0])
    with open(path, "wb") as out:
        out.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, division))
        out.write(b"MTrk" + struct.pack(">I", len(track)) + track)


def write_stream(path, events):
    last = 0
    with open(path, "w") as out:
        for tick, status, data1, data2 in events:
            out.write(f"{tick - last} {status | data1 << 8 | data2 << 16}\n")
            last = tick


def chunk(name, body):
    return name + struct.pack(">I", len(body)) + body + (b"\0" if len(body) & 1 else b"")


def write_xmidi(path, events):
    """The events at 120 ticks a second, each note-on carrying its duration."""
    body = bytearray()
    last = 0
    for index, (tick, status, data1, data2) in enumerate(events):
        if status & 0xF0 == 0x80:
            continue
        wait = tick - last
        last = tick
        while wait > 0:
            body.append(min(wait, 0x7F))
            wait -= min(wait, 0x7F)
        if status & 0xF0 == 0x90:
            end = next(t for t, s, d1, _ in events[index:] if s == (0x80 | status & 0xF) and d1 == data1)
            body += bytes([status, data1, data2]) + var_length(end - tick)
        elif status & 0xF0 in (0xC0, 0xD0):
            body += bytes([status, data1])
        else:
            body += bytes([status, data1, data2])
    # The standard file's track ends a quarter note (60 ticks) after its last event.
    body += bytes([60, 0xFF, 0x2F, 0])
    xmid = chunk(b"FORM", b"XMID" + chunk(b"EVNT", bytes(body)))
    with open(path, "wb") as out:
        out.write(chunk(b"FORM", b"XDIR" + chunk(b"INFO", b"\1\0")) +
                  chunk(b"CAT ", b"XMID" + xmid))


if __name__ == "__main__":
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else None
    events = piece(seconds)
    write_smf(sys.argv[1], events)
    write_stream(sys.argv[2], events)
    if len(sys.argv) > 5:
        # 60 ticks a quarter note at 500000 us are the 120 ticks a second of extended MIDI.
        slow = piece(seconds, 60)
        write_smf(sys.argv[4], slow, 60)
        write_xmidi(sys.argv[5], slow)
