"""Describes a PE file the way the loader's test prints a parsed image, using pefile.

Writes two files: a text listing (base, entry, DLL flag, sections, exports, imports and
relocation sites) and the image as it lies in memory, padded with zeros to SizeOfImage.
"""
import sys

import pefile


def main(path, listing_path, image_path):
    pe = pefile.PE(path)
    base = pe.OPTIONAL_HEADER.ImageBase
    lines = [f"base {base:#x}"]
    entry_rva = pe.OPTIONAL_HEADER.AddressOfEntryPoint
    lines.append(f"entry {(base + entry_rva) & 0xFFFFFFFF if entry_rva else 0:#x}")
    lines.append(f"dll {1 if pe.FILE_HEADER.Characteristics & 0x2000 else 0}")
    for section in pe.sections:
        start = (base + section.VirtualAddress) & 0xFFFFFFFF
        end = (start + max(section.Misc_VirtualSize, section.SizeOfRawData)) & 0xFFFFFFFF
        executable = 1 if section.Characteristics & 0x20000000 else 0
        lines.append(f"section {start:#x} {end:#x} {executable}")

    exports = []
    if hasattr(pe, "DIRECTORY_ENTRY_EXPORT"):
        for symbol in pe.DIRECTORY_ENTRY_EXPORT.symbols:
            if symbol.forwarder is not None or not symbol.address:
                continue
            name = symbol.name.decode() if symbol.name else "-"
            exports.append((symbol.ordinal, name, (base + symbol.address) & 0xFFFFFFFF))
    for ordinal, name, address in sorted(exports):
        lines.append(f"export {ordinal} {name} {address:#x}")

    for descriptor in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        dll = descriptor.dll.decode().lower()
        for imported in descriptor.imports:
            what = imported.name.decode() if imported.name else f"#{imported.ordinal}"
            lines.append(f"import {dll}!{what} {imported.address:#x}")

    for block in getattr(pe, "DIRECTORY_ENTRY_BASERELOC", []):
        for entry in block.entries:
            if entry.type == 3:
                lines.append(f"reloc {(base + entry.rva) & 0xFFFFFFFF:#x}")

    with open(listing_path, "w") as listing:
        listing.write("\n".join(lines) + "\n")

    image = pe.get_memory_mapped_image()
    size = pe.OPTIONAL_HEADER.SizeOfImage
    image = image[:size] + b"\0" * max(0, size - len(image))
    with open(image_path, "wb") as out:
        out.write(image)


if __name__ == "__main__":
    main(*sys.argv[1:4])
