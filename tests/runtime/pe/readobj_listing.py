"""Rewrites llvm-readobj's description of a PE file as the loader test's export, import and
relocation lines, so the test has a second oracle besides pefile.

Input: the output of llvm-readobj --file-headers --coff-exports --coff-imports --coff-basereloc.
"""
import re
import sys


def main(readobj_path, listing_path):
    text = open(readobj_path).read()
    base = int(re.search(r"ImageBase: (0x[0-9A-Fa-f]+)", text).group(1), 16)
    export_rva = int(re.search(r"ExportTableRVA: (0x[0-9A-Fa-f]+)", text).group(1), 16)
    export_size = int(re.search(r"ExportTableSize: (0x[0-9A-Fa-f]+)", text).group(1), 16)
    lines = []

    exports = []
    for ordinal, name, rva in re.findall(
            r"Export \{\s*Ordinal: (\d+)\s*Name: ?(\S*)\s*RVA: (0x[0-9A-Fa-f]+)", text):
        rva = int(rva, 16)
        # RVA 0 is an unused slot; an RVA inside the export directory is a forwarder.
        if rva == 0 or export_rva <= rva < export_rva + export_size:
            continue
        exports.append((int(ordinal), name or "-", (base + rva) & 0xFFFFFFFF))
    for ordinal, name, address in sorted(exports):
        lines.append(f"export {ordinal} {name} {address:#x}")

    for block in re.findall(r"Import \{(.*?)\n\}", text, re.S):
        dll = re.search(r"Name: (\S+)", block).group(1).lower()
        iat = int(re.search(r"ImportAddressTableRVA: (0x[0-9A-Fa-f]+)", block).group(1), 16)
        for k, (name, ordinal) in enumerate(re.findall(r"Symbol: ?(\S*) \((\d+)\)", block)):
            what = name if name else f"#{ordinal}"
            lines.append(f"import {dll}!{what} {(base + iat + 4 * k) & 0xFFFFFFFF:#x}")

    for address in re.findall(r"Type: HIGHLOW\s*Address: (0x[0-9A-Fa-f]+)", text):
        lines.append(f"reloc {(base + int(address, 16)) & 0xFFFFFFFF:#x}")

    with open(listing_path, "w") as listing:
        listing.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
