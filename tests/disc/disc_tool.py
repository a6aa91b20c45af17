#!/usr/bin/python3
"""Wraps ISO images in raw CD sector layouts and damages images on purpose, for the disc tests.

wrap LAYOUT ISO OUT      LAYOUT is mode1, mode2form1, mode2raw (2336 bytes) or mdf; a cue sheet
                         (mode1, mode2form1, mode2raw) or an .mds stub (mdf) is written beside OUT.
patch ISO OFFSET HEX     overwrites bytes at OFFSET (decimal) with the hex string.
truncate ISO SIZE        cuts the file to SIZE bytes.
"""
import os
import sys

SECTOR = 2048
SYNC = b"\x00" + b"\xff" * 10 + b"\x00"


def bcd(value):
    return ((value // 10) << 4) | (value % 10)


def header(lba, mode):
    frames = lba + 150
    minute, rest = divmod(frames, 75 * 60)
    second, frame = divmod(rest, 75)
    return bytes([bcd(minute), bcd(second), bcd(frame), mode])


def raw_sector(layout, lba, data):
    tail = b"\x00" * (4 + 276)
    if layout in ("mode1", "mdf"):
        return SYNC + header(lba, 1) + data + b"\x00" * 4 + b"\x00" * 8 + b"\x00" * 276
    subheader = b"\x00\x00\x08\x00" * 2  # file 0, channel 0, submode data, coding 0
    if layout == "mode2form1":
        return SYNC + header(lba, 2) + subheader + data + tail
    if layout == "mode2raw":
        return subheader + data + tail
    raise SystemExit(f"unknown layout {layout}")


def wrap(layout, iso, out):
    with open(iso, "rb") as source, open(out, "wb") as target:
        lba = 0
        while True:
            data = source.read(SECTOR)
            if not data:
                break
            data = data.ljust(SECTOR, b"\x00")
            target.write(raw_sector(layout, lba, data))
            lba += 1
    base = os.path.splitext(out)[0]
    name = os.path.basename(out)
    if layout == "mdf":
        with open(base + ".mds", "wb") as stub:
            stub.write(b"MEDIA DESCRIPTOR")
        return
    mode = {"mode1": "MODE1/2352", "mode2form1": "MODE2/2352", "mode2raw": "MODE2/2336"}[layout]
    with open(base + ".cue", "w") as cue:
        cue.write(f'FILE "{name}" BINARY\r\n  TRACK 01 {mode}\r\n    INDEX 01 00:00:00\r\n')


def main():
    command = sys.argv[1]
    if command == "wrap":
        wrap(sys.argv[2], sys.argv[3], sys.argv[4])
    elif command == "patch":
        with open(sys.argv[2], "r+b") as image:
            image.seek(int(sys.argv[3]))
            image.write(bytes.fromhex(sys.argv[4]))
    elif command == "truncate":
        os.truncate(sys.argv[2], int(sys.argv[3]))
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main()
