# Reads the layout_values array of the probe object with objdump and writes one number a line.
import re
import subprocess
import sys

probe, output = sys.argv[1], sys.argv[2]
dump = subprocess.run(["i686-w64-mingw32-objdump", "-s", "-j", ".data", probe], check=True,
                      capture_output=True, text=True).stdout
data = bytearray()
for line in dump.splitlines():
    match = re.match(r"^ [0-9a-f]+ ((?:[0-9a-f]{2,8} ){1,4})", line)
    if match:
        data += bytes.fromhex("".join(match.group(1).split()))
with open(output, "w") as out:
    for i in range(0, len(data) - len(data) % 4, 4):
        out.write(f"{int.from_bytes(data[i:i + 4], 'little')}\n")
