# Reads "pattern<TAB>name" lines of hexadecimal bytes and prints 1 or 0 for each: whether the
# name matches the pattern, by a regular expression over bytes ('*' any run, '?' one byte, other
# bytes themselves; bytes patterns ignore case for ASCII letters only).
import re
import sys

for line in sys.stdin:
    pattern_hex, name_hex = line.rstrip("\n").split("\t")
    pattern = bytes.fromhex(pattern_hex)
    name = bytes.fromhex(name_hex)
    expression = b"".join(
        b".*" if c == ord("*") else b"." if c == ord("?") else re.escape(bytes([c]))
        for c in pattern
    )
    matched = re.fullmatch(expression, name, re.DOTALL | re.IGNORECASE) is not None
    print(1 if matched else 0)
