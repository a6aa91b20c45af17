"""Turns a PE program made by GNU ld into an LE image, as a DOS-extender linker would lay it out.

Each section except .reloc becomes an object at its linked address; its raw data becomes pages of
4 KiB; each HIGHLOW base relocation becomes an internal 32-bit offset fixup (kind 7), in every
page that the dword touches. The dwords at the fixup sites are zeroed in the pages, so only the
fixups can put the addresses back. The sections named after the two paths become 16-bit
objects.
"""
import struct
import sys

import pefile

PAGE = 0x1000


def main(source, target, sixteen_bit=()):
    pe = pefile.PE(source)
    base = pe.OPTIONAL_HEADER.ImageBase
    image = bytearray(pe.get_memory_mapped_image())
    image += bytes(max(0, pe.OPTIONAL_HEADER.SizeOfImage - len(image)))

    objects = []
    for section in pe.sections:
        if section.Name.rstrip(b"\0") == b".reloc":
            continue
        start = section.VirtualAddress
        virtual_size = section.Misc_VirtualSize
        raw = min(section.SizeOfRawData, max(virtual_size, 1)) if section.SizeOfRawData else 0
        name = section.Name.rstrip(b"\0").decode()
        flags = (0 if name in sixteen_bit else 0x2000) | (
            0x0004 if section.Characteristics & 0x20000000 else 0)
        objects.append({"start": start, "size": virtual_size, "raw": raw, "flags": flags})

    def object_of(rva, allow_end=False):
        for number, obj in enumerate(objects, 1):
            end = obj["start"] + max(obj["size"], obj["raw"])
            if obj["start"] <= rva < end or (allow_end and rva == end):
                return number, obj
        raise SystemExit(f"no object holds rva {rva:#x}")

    sites = []
    for block in getattr(pe, "DIRECTORY_ENTRY_BASERELOC", []):
        for entry in block.entries:
            if entry.type == 3:
                sites.append(entry.rva)

    fixups = {}  # (object number, page) -> records
    for rva in sites:
        value = struct.unpack_from("<I", image, rva)[0]
        target_number, target_object = object_of(value - base, allow_end=True)
        target_offset = value - base - target_object["start"]
        number, obj = object_of(rva)
        offset = rva - obj["start"]
        record = struct.pack("<BBhBI", 7, 0x10, 0, target_number, target_offset)
        for page in {offset // PAGE, (offset + 3) // PAGE}:
            source = offset - page * PAGE
            records = fixups.setdefault((number, page), [])
            records.append(record[:2] + struct.pack("<h", source) + record[4:])
        image[rva:rva + 4] = bytes(4)

    pages = []  # (object number, page index, data)
    for number, obj in enumerate(objects, 1):
        data = bytes(image[obj["start"]:obj["start"] + obj["raw"]])
        obj["page_index"] = len(pages) + 1
        obj["page_count"] = (len(data) + PAGE - 1) // PAGE
        for page in range(obj["page_count"]):
            pages.append((number, page, data[page * PAGE:(page + 1) * PAGE]))

    header = 0x80
    object_table = header + 0xC4
    page_map = object_table + 24 * len(objects)
    fixup_pages = page_map + 4 * len(pages)
    fixup_records = fixup_pages + 4 * (len(pages) + 1)
    records = bytearray()
    offsets = []
    for number, page, _ in pages:
        offsets.append(len(records))
        for record in fixups.get((number, page), []):
            records += record
    offsets.append(len(records))
    data_pages = fixup_records + len(records)

    entry = pe.OPTIONAL_HEADER.AddressOfEntryPoint
    eip_object, eip_info = object_of(entry)
    esp_object = len(objects)
    esp = max(objects[-1]["size"], objects[-1]["raw"])

    out = bytearray(data_pages)
    out[0:2] = b"MZ"
    struct.pack_into("<I", out, 0x3C, header)
    out[header:header + 2] = b"LE"
    fields = {
        0x14: len(pages), 0x18: eip_object, 0x1C: entry - eip_info["start"],
        0x20: esp_object, 0x24: esp, 0x28: PAGE, 0x2C: len(pages[-1][2]) if pages else 0,
        0x40: object_table - header, 0x44: len(objects), 0x48: page_map - header,
        0x68: fixup_pages - header, 0x6C: fixup_records - header, 0x80: data_pages,
    }
    for offset, value in fields.items():
        struct.pack_into("<I", out, header + offset, value)
    for i, obj in enumerate(objects):
        struct.pack_into("<IIIII", out, object_table + 24 * i, obj["size"], base + obj["start"],
                         obj["flags"], obj["page_index"], obj["page_count"])
    for i in range(len(pages)):
        number = i + 1
        out[page_map + 4 * i:page_map + 4 * i + 3] = bytes(
            [number >> 16 & 0xFF, number >> 8 & 0xFF, number & 0xFF])
    for i, offset in enumerate(offsets):
        struct.pack_into("<I", out, fixup_pages + 4 * i, offset)
    out[fixup_records:fixup_records + len(records)] = records
    for i, (_, _, data) in enumerate(pages):
        out += data if i == len(pages) - 1 else data + bytes(PAGE - len(data))
    with open(target, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3:])
