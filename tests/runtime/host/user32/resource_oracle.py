"""Lists the resources of a PE file with pefile, one line each in directory order:
type id, name id, language id, data RVA, size. Named types and names are left out.

Usage: resource_oracle.py image.exe listing.txt
"""
import sys

import pefile


def main():
    pe = pefile.PE(sys.argv[1])
    out = []
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.id is None:
            continue
        for name in kind.directory.entries:
            if name.id is None:
                continue
            for language in name.directory.entries:
                data = language.data.struct
                out.append(f"{kind.id} {name.id} {language.id} {data.OffsetToData} {data.Size}")
    open(sys.argv[2], "w").write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
