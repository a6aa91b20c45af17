# Writes "name bytes" lines from the stdcall decorations (_Name@bytes) of the given import
# libraries, as i686-w64-mingw32-nm lists them.
import re
import subprocess
import sys

output = sys.argv[1]
names = {}
for library in sys.argv[2:]:
    listing = subprocess.run(["i686-w64-mingw32-nm", library], check=True, capture_output=True,
                             text=True).stdout
    for line in listing.splitlines():
        match = re.search(r" [TI] (?:__imp_)?_(\w+)@(\d+)$", line)
        if match:
            names.setdefault(match.group(1), int(match.group(2)))
with open(output, "w") as out:
    for name, count in sorted(names.items()):
        out.write(f"{name} {count}\n")
