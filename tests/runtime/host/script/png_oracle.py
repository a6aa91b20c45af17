#!/usr/bin/python3
"""Checks a PNG of stored deflate blocks against the RGB bytes it should hold.

Usage: png_oracle.py file.png file.rgb width height
Prints the stored block lengths, one line, and exits 0 when every check holds."""
import struct
import sys
import zlib

path, rgb_path, width, height = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
data = open(path, "rb").read()
rgb = open(rgb_path, "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n", "signature"
at = 8
chunks = []
while at < len(data):
    (length,) = struct.unpack(">I", data[at:at + 4])
    kind = data[at + 4:at + 8]
    body = data[at + 8:at + 8 + length]
    (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
    assert crc == zlib.crc32(kind + body), f"crc of {kind}"
    chunks.append((kind, body))
    at += 12 + length
assert [k for k, _ in chunks] == [b"IHDR", b"IDAT", b"IEND"], [k for k, _ in chunks]
assert chunks[0][1] == struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0), "IHDR"
assert chunks[2][1] == b"", "IEND"
stream = chunks[1][1]
assert stream[:2] == b"\x78\x01", "zlib header"
raw = zlib.decompress(stream)
row = 3 * width
expected = b"".join(b"\x00" + rgb[r * row:(r + 1) * row] for r in range(height))
assert raw == expected, "inflated rows"
assert struct.unpack(">I", stream[-4:])[0] == zlib.adler32(raw), "adler"
# Walk the stored blocks by hand.
at = 2
lengths = []
while True:
    final = stream[at]
    assert final in (0, 1), "stored block header"
    length, complement = struct.unpack("<HH", stream[at + 1:at + 5])
    assert length ^ complement == 0xFFFF, "length complement"
    lengths.append(length)
    at += 5 + length
    if final:
        break
assert at == len(stream) - 4, "data after the last block"
counts = {}
for n in lengths:
    counts[n] = counts.get(n, 0) + 1
print(" ".join(f"{n}x{c}" for n, c in counts.items()))
