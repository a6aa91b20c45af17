#!/usr/bin/python3
"""Wraps ISO images in raw CD sector layouts and damages images on purpose, for the disc tests.

wrap LAYOUT ISO OUT      LAYOUT is mode1, mode2form1, mode2raw (2336 bytes) or mdf; a cue sheet
                         (mode1, mode2form1, mode2raw) or an .mds stub (mdf) is written beside OUT.
patch ISO OFFSET HEX     overwrites bytes at OFFSET (decimal) with the hex string.
truncate ISO SIZE        cuts the file to SIZE bytes.
multiextent ISO          writes an image whose MULTI.BIN is stored in three extents of 4096,
                         2048 and 3000 bytes, out of sector order, between A.TXT and Z.TXT.
overlap ISO FOLDERS SECTORS
                         writes an image of SECTORS sectors whose root lists FOLDERS folders,
                         each running from its own sector to the end of the image and holding
                         a folder that starts one sector further on.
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


def both16(value):
    return value.to_bytes(2, "little") + value.to_bytes(2, "big")


def both32(value):
    return value.to_bytes(4, "little") + value.to_bytes(4, "big")


def record(name, sector, length, flags=0):
    """One directory record; name is bytes, b"\\x00" and b"\\x01" for the folder and its parent."""
    size = 33 + len(name) + (1 - len(name) % 2)
    body = bytes([size, 0]) + both32(sector) + both32(length)
    body += bytes([126, 1, 1, 0, 0, 0, 0])  # recorded 2026-01-01 00:00:00 GMT
    body += bytes([flags, 0, 0]) + both16(1) + bytes([len(name)]) + name
    return body.ljust(size, b"\x00")


def folder_sector(records):
    data = b"".join(records)
    assert len(data) <= SECTOR
    return data.ljust(SECTOR, b"\x00")


def write_image(path, sectors, total, root_sector, root_length):
    """sectors maps a sector number to its 2048 bytes; the system area, the volume descriptors
    and a path table of the root alone are added here."""
    pvd = bytearray(SECTOR)
    pvd[0:7] = b"\x01CD001\x01"
    pvd[8:40] = b" " * 32
    pvd[40:72] = b"CRAFTED".ljust(32)
    pvd[80:88] = both32(total)
    pvd[120:124] = both16(1)
    pvd[124:128] = both16(1)
    pvd[128:132] = both16(SECTOR)
    pvd[132:140] = both32(10)
    pvd[140:144] = (18).to_bytes(4, "little")
    pvd[148:152] = (19).to_bytes(4, "big")
    pvd[156:190] = record(b"\x00", root_sector, root_length, 0x02)
    pvd[190:881] = b" " * (881 - 190)
    for at in (813, 830, 847, 864):
        pvd[at:at + 17] = b"0" * 16 + b"\x00"
    pvd[881] = 1
    terminator = b"\xffCD001\x01".ljust(SECTOR, b"\x00")
    root_entry = bytes([1, 0])
    image = {16: bytes(pvd), 17: terminator,
             18: (root_entry + root_sector.to_bytes(4, "little") + b"\x01\x00\x00\x00")
             .ljust(SECTOR, b"\x00"),
             19: (root_entry + root_sector.to_bytes(4, "big") + b"\x00\x01\x00\x00")
             .ljust(SECTOR, b"\x00")}
    image.update(sectors)
    with open(path, "wb") as out:
        out.truncate(total * SECTOR)
        for number, data in image.items():
            out.seek(number * SECTOR)
            out.write(data)


def multiextent(path):
    root = 20
    parts = [(30, 4096, b"1" * 4096), (25, 2048, b"2" * 2048), (28, 3000, b"3" * 3000)]
    folder = [record(b"\x00", root, SECTOR, 0x02), record(b"\x01", root, SECTOR, 0x02),
              record(b"A.TXT;1", 22, 5)]
    for index, (sector, length, _) in enumerate(parts):
        folder.append(record(b"MULTI.BIN;1", sector, length, 0 if index == 2 else 0x80))
    folder.append(record(b"Z.TXT;1", 23, 4))
    sectors = {root: folder_sector(folder), 22: b"alpha".ljust(SECTOR, b"\x00"),
               23: b"zulu".ljust(SECTOR, b"\x00")}
    for sector, _, data in parts:
        for at in range(0, len(data), SECTOR):
            sectors[sector + at // SECTOR] = data[at:at + SECTOR].ljust(SECTOR, b"\x00")
    write_image(path, sectors, 40, root, SECTOR)


def pack_folder(records):
    """A folder's records in whole sectors: a record never crosses into the next sector."""
    blocks = [[]]
    for entry in records:
        if sum(map(len, blocks[-1])) + len(entry) > SECTOR:
            blocks.append([])
        blocks[-1].append(entry)
    return [folder_sector(block) for block in blocks]


def overlap(path, folders, total):
    root = 20

    def root_records(root_sectors):
        first = root + root_sectors
        entries = [record(b"\x00", root, root_sectors * SECTOR, 0x02),
                   record(b"\x01", root, root_sectors * SECTOR, 0x02)]
        for index in range(folders):
            sector = first + index
            entries.append(record(b"D%04d" % index, sector, (total - sector) * SECTOR, 0x02))
        return entries

    root_sectors = len(pack_folder(root_records(1)))
    first = root + root_sectors
    assert first + folders + 1 < total
    sectors = dict(enumerate(pack_folder(root_records(root_sectors)), start=root))
    for index in range(folders):
        sector = first + index
        sectors[sector] = folder_sector([
            record(b"\x00", sector, (total - sector) * SECTOR, 0x02),
            record(b"\x01", root, root_sectors * SECTOR, 0x02),
            record(b"SUB", sector + 1, (total - sector - 1) * SECTOR, 0x02)])
    write_image(path, sectors, total, root, root_sectors * SECTOR)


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
    elif command == "multiextent":
        multiextent(sys.argv[2])
    elif command == "overlap":
        overlap(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main()
