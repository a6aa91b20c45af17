#!/usr/bin/python3
"""Writes VELMAR.PAC archives for the tests, from the format's description alone.

pac_encoder.py OUT MANIFEST

MANIFEST is JSON: a list of entries {"name", "ext", "flag", "file", "mode"}, where file is the
path of the entry's contents and mode is "lz" (compressed blocks of at most 65,000 bytes),
"stored" (stored blocks) or "mixed" (compressed and stored blocks in turn). An entry may also
give "unpacked_size" to claim another size than its contents have.
"""
import json
import struct
import sys

BLOCK_OUTPUT = 65000
STORED_BLOCK = 40000


class BitWriter:
    """Bits least significant first within a byte, bytes in order; starts at bit 3."""

    def __init__(self, first_bits=0b101):
        self.bytes = bytearray([first_bits & 0b111])
        self.bit = 3

    def put(self, value, count):
        for i in range(count):
            if self.bit == 8:
                self.bytes.append(0)
                self.bit = 0
            if (value >> i) & 1:
                self.bytes[-1] |= 1 << self.bit
            self.bit += 1

    def gamma(self, value):
        n = (value + 1).bit_length() - 1
        self.put(0, n)
        self.put(1, 1)
        self.put(value - ((1 << n) - 1), n)


def compress(data, start, end):
    """Greedy LZ77 over data[start:end], matches reaching back into everything before."""
    writer = BitWriter()
    table = {}
    for i in range(max(0, start - 65536), start - 2):
        table[data[i:i + 3]] = i
    at = start
    while at < end:
        best_length = 0
        best_distance = 0
        if at + 3 <= end:
            key = data[at:at + 3]
            candidate = table.get(key)
            if candidate is not None:
                length = 0
                limit = end - at
                while length < limit and data[candidate + length] == data[at + length]:
                    length += 1
                best_length, best_distance = length, at - candidate
            table[key] = at
        if best_length < 3 and at >= 1 and at + 2 <= end and data[at - 1] == data[at] == data[at + 1]:
            # A run of one byte: distance 1, the short form.
            best_length, best_distance = 2, 1
        if best_length >= 2 and (best_length > 2 or best_distance <= 255):
            count = best_length - 2
            writer.put(1, 1)
            writer.gamma(count)
            if count == 0:
                writer.put(best_distance, 8)
            else:
                writer.gamma(best_distance >> 8)
                writer.put(best_distance & 0xFF, 8)
            for k in range(at + 1, min(at + best_length, end - 2)):
                table[data[k:k + 3]] = k
            at += best_length
        else:
            writer.put(0, 1)
            writer.put(data[at], 8)
            at += 1
    return bytes(writer.bytes)


def blocks(data, mode):
    out = bytearray()
    at = 0
    index = 0
    if not data:
        return bytes([0, 0x01, 0, 0, 0])
    while at < len(data):
        stored = mode == "stored" or (mode == "mixed" and index % 2 == 1)
        end = min(len(data), at + (STORED_BLOCK if stored else BLOCK_OUTPUT))
        payload = data[at:end] if stored else compress(data, at, end)
        if len(payload) > 0xFFFF:
            # Data that does not compress goes into a stored block, as a packer would put it.
            stored = True
            end = min(len(data), at + STORED_BLOCK)
            payload = data[at:end]
        flags = (0 if stored else 0x08) | (0x01 if end == len(data) else 0)
        assert len(payload) < 65536
        out += bytes([0x5A, flags]) + struct.pack("<H", len(payload)) + payload + b"\xEE"
        at = end
        index += 1
    return bytes(out)


def main():
    out_path, manifest_path = sys.argv[1], sys.argv[2]
    with open(manifest_path) as manifest:
        entries = json.load(manifest)
    directory_size = 29 * len(entries)
    data_start = 120 + directory_size
    bodies = []
    for entry in entries:
        with open(entry["file"], "rb") as source:
            contents = source.read()
        bodies.append((contents, blocks(contents, entry.get("mode", "lz"))))
    archive = bytearray(b"H" * 120)
    offset = data_start
    for entry, (contents, body) in zip(entries, bodies):
        record = bytearray(29)
        record[1:5] = struct.pack("<I", offset)
        record[8] = entry.get("flag", 0)
        record[9:17] = entry["name"].encode("latin-1").ljust(8, b" ")
        record[17:20] = entry.get("ext", "").encode("latin-1").ljust(3, b" ")
        record[25:29] = struct.pack("<I", entry.get("unpacked_size", len(contents)))
        archive += record
        offset += len(body)
    for _, body in bodies:
        archive += body
    with open(out_path, "wb") as out:
        out.write(archive)


if __name__ == "__main__":
    main()
