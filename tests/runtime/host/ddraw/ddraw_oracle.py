# The DirectDraw interfaces and records as mingw-w64's headers declare them for 32-bit Windows.
# Method order and argument counts come from the prototypes in ddraw.h; a probe compiled with the
# i686 cross compiler (never run) gives the slot offsets and the structure layouts, read back from
# the object's data. Writes one "kind name value..." line per fact.
import re
import subprocess
import sys

output, workdir = sys.argv[1], sys.argv[2]
header = open("/usr/share/mingw-w64/include/ddraw.h").read()
interfaces = ["IDirectDraw", "IDirectDraw2", "IDirectDrawSurface", "IDirectDrawClipper",
              "IDirectDrawPalette"]
methods = {}
for name in interfaces:
    block = re.search(r"#define INTERFACE %s\nDECLARE_INTERFACE_\(%s,IUnknown\)\n\{(.*?)\n\};"
                      % (name, name), header, re.S).group(1)
    rows = []
    for method, params in re.findall(r"STDMETHOD_?\((?:[^,()]+,)?(\w+)\)\((.*?)\) PURE;",
                                     block, re.S):
        params = params.strip()
        count = 1 if params == "THIS" else 1 + len(params[len("THIS_"):].split(","))
        rows.append((method, count))
    methods[name] = rows

layouts = [
    ("sizeof", "DDSURFACEDESC"), ("offsetof", "DDSURFACEDESC", "dwSize"),
    ("offsetof", "DDSURFACEDESC", "dwFlags"), ("offsetof", "DDSURFACEDESC", "dwHeight"),
    ("offsetof", "DDSURFACEDESC", "dwWidth"), ("offsetof", "DDSURFACEDESC", "lPitch"),
    ("offsetof", "DDSURFACEDESC", "dwBackBufferCount"),
    ("offsetof", "DDSURFACEDESC", "lpSurface"), ("offsetof", "DDSURFACEDESC", "ddpfPixelFormat"),
    ("offsetof", "DDSURFACEDESC", "ddsCaps"),
    ("sizeof", "DDPIXELFORMAT"), ("offsetof", "DDPIXELFORMAT", "dwFlags"),
    ("offsetof", "DDPIXELFORMAT", "dwRGBBitCount"), ("offsetof", "DDPIXELFORMAT", "dwRBitMask"),
    ("offsetof", "DDPIXELFORMAT", "dwGBitMask"), ("offsetof", "DDPIXELFORMAT", "dwBBitMask"),
    ("sizeof", "DDBLTFX"), ("offsetof", "DDBLTFX", "dwFillColor"),
    ("sizeof", "DDCAPS_DX3"), ("sizeof", "DDCAPS_DX5"), ("sizeof", "DDCAPS_DX7"),
    ("offsetof", "DDCAPS_DX7", "dwCaps"),
    ("sizeof", "BITMAPINFOHEADER"), ("offsetof", "BITMAPINFOHEADER", "biWidth"),
    ("offsetof", "BITMAPINFOHEADER", "biHeight"), ("offsetof", "BITMAPINFOHEADER", "biBitCount"),
    ("offsetof", "BITMAPINFOHEADER", "biClrUsed"),
    ("value", "DDSD_BACKBUFFERCOUNT"), ("value", "DDSCAPS_PRIMARYSURFACE"),
    ("value", "DDBLT_COLORFILL"), ("value", "DDBLT_KEYSRC"), ("value", "DDBLTFAST_SRCCOLORKEY"),
    ("value", "DDCAPS_BLT"), ("value", "DDCAPS_BLTCOLORFILL"), ("value", "DDPF_RGB"),
    ("value", "DDPF_PALETTEINDEXED8"), ("value", "DDENUMRET_CANCEL"),
]
lines = ["#define CINTERFACE", "#include <stddef.h>", "#include <windows.h>", "#include <ddraw.h>",
         "unsigned int layout_values[] = {"]
names = []
for name in interfaces:
    lines.append("    sizeof(%sVtbl)," % name)
    names.append(("slots", name))
    for method, _ in methods[name]:
        lines.append("    offsetof(%sVtbl, %s)," % (name, method))
        names.append(("method", name, method))
for row in layouts:
    if row[0] == "sizeof":
        lines.append("    sizeof(%s)," % row[1])
        names.append(("sizeof", row[1]))
    elif row[0] == "offsetof":
        lines.append("    offsetof(%s, %s)," % (row[1], row[2]))
        names.append(("offsetof", row[1] + "." + row[2]))
    else:
        lines.append("    (unsigned int)(%s)," % row[1])
        names.append(("value", row[1]))
lines.append("};")
probe = workdir + "/ddraw_probe.c"
open(probe, "w").write("\n".join(lines) + "\n")
subprocess.run(["i686-w64-mingw32-gcc", "-c", probe, "-o", workdir + "/ddraw_probe.o"], check=True)
dump = subprocess.run(["i686-w64-mingw32-objdump", "-s", "-j", ".data", workdir + "/ddraw_probe.o"],
                      check=True, capture_output=True, text=True).stdout
data = bytearray()
for line in dump.splitlines():
    match = re.match(r"^ [0-9a-f]+ ((?:[0-9a-f]{2,8} ){1,4})", line)
    if match:
        data += bytes.fromhex("".join(match.group(1).split()))
values = [int.from_bytes(data[i:i + 4], "little") for i in range(0, 4 * len(names), 4)]
counts = {(name, method): count for name in interfaces for method, count in methods[name]}
iid = re.search(r"DEFINE_GUID\( *IID_IDirectDraw,\s*(0x[0-9A-Fa-f]+)", header).group(1)
with open(output, "w") as out:
    for key, value in zip(names, values):
        if key[0] == "slots":
            out.write(f"slots {key[1]} {value // 4}\n")
        elif key[0] == "method":
            out.write(f"method {key[1]} {key[2]} {value} {counts[(key[1], key[2])]}\n")
        else:
            out.write(f"{key[0]} {key[1]} {value}\n")
    out.write(f"value IID_IDirectDraw.Data1 {int(iid, 16)}\n")
