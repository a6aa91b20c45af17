# From an 8-bit bottom-up BMP, writes a top-down copy and a copy whose colour table holds only
# 16 entries (biClrUsed 16, each index taken modulo 16).
# Usage: dib_variants.py in.bmp top_down.bmp sixteen.bmp
import struct
import sys

data = open(sys.argv[1], "rb").read()
offset = struct.unpack_from("<I", data, 10)[0]
size, width, height = struct.unpack_from("<Iii", data, 14)
stride = (width + 3) & ~3
rows = [data[offset + r * stride:offset + (r + 1) * stride] for r in range(height)]

top = bytearray(data[:offset])
struct.pack_into("<i", top, 22, -height)
top += b"".join(reversed(rows))
open(sys.argv[2], "wb").write(top)

header = bytearray(data[14:14 + size])
struct.pack_into("<I", header, 32, 16)
table = data[14 + size:14 + size + 64]
bits = b"".join(bytes(b & 15 for b in row) for row in rows)
new_offset = 14 + size + 64
file_header = struct.pack("<2sIHHI", b"BM", new_offset + len(bits), 0, 0, new_offset)
open(sys.argv[3], "wb").write(file_header + header + table + bits)
