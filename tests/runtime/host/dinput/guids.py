# Writes "name hex-bytes" for each named GUID of libdxguid.a, read with objdump.
import re
import subprocess
import sys

library, output, names = sys.argv[1], sys.argv[2], sys.argv[3:]
sections = []
for name in names:
    sections += ["-j", f".rdata${name}"]
dump = subprocess.run(["i686-w64-mingw32-objdump", "-s", *sections, library], check=True,
                      capture_output=True, text=True).stdout
found = {}
current = None
for line in dump.splitlines():
    header = re.match(r"^Contents of section \.rdata\$(\w+):", line)
    if header:
        current = header.group(1)
        found[current] = bytearray()
        continue
    data = re.match(r"^ [0-9a-f]+ ((?:[0-9a-f]{2,8} ){1,4})", line)
    if data and current:
        found[current] += bytes.fromhex("".join(data.group(1).split()))
with open(output, "w") as out:
    for name in names:
        out.write(f"{name} {found[name][:16].hex()}\n")
