# Prints ntpath.normpath of every input line, one per line.
import ntpath
import sys

for line in sys.stdin:
    print(ntpath.normpath(line.rstrip("\n")))
