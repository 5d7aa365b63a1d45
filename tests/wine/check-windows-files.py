#!/usr/bin/python3
"""The Windows build's files as Windows reads them (Debian's python3-pefile):
both programs' version information and manifests, and the installer's
version information, 64-bit code and name.

    check-windows-files.py <windows-build> <version> <standin: ON|OFF> [--programs-only]
"""
import pathlib
import sys
import xml.etree.ElementTree as ElementTree
import zipfile

import pefile

RT_MANIFEST = 24
WINDOWS_10 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
IMAGE_FILE_MACHINE_AMD64 = 0x8664
PE32_PLUS = 0x20B

build, version, standin = pathlib.Path(sys.argv[1]), sys.argv[2], sys.argv[3] == "ON"
programs_only = sys.argv[4:] == ["--programs-only"]
problems = []


def expect(holds, what):
    if not holds:
        problems.append(what)


def version_strings(pe):
    """The strings of the block that the Translation entry names."""
    tables, translations = {}, []
    for info in getattr(pe, "FileInfo", [[]])[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                tables[table.LangID.decode().upper()] = {k.decode(): v.decode() for k, v in table.entries.items()}
        elif info.Key == b"VarFileInfo":
            for var in info.Var:
                for pair in var.entry.values():
                    language, codepage = (int(part, 16) for part in pair.split())
                    translations.append("%04X%04X" % (language, codepage))
    expect(translations, "no Translation entry")
    return tables.get(translations[0], {}) if translations else {}


def manifest(pe):
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return None
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.id == RT_MANIFEST:
            data = kind.directory.entries[0].directory.entries[0].data.struct
            return ElementTree.fromstring(pe.get_data(data.OffsetToData, data.Size))
    return None


demonstration = " (demonstration build)" if standin else ""
for program, description, dpi_aware in (
        ("velandrix-updater", "Velandrix Kest I firmware updater", True),
        ("velandrix-cli", "Velandrix Kest I firmware updater, command line", False)):
    pe = pefile.PE(str(build / (program + ".exe")))
    strings = version_strings(pe)
    wanted = {
        "CompanyName": "Velandrix", "FileDescription": description + demonstration, "FileVersion": version,
        "ProductVersion": version, "ProductName": "Velandrix updater", "OriginalFilename": program + ".exe",
        "InternalName": program, "LegalCopyright": "Copyright (C) Velandrix"}
    for key, value in wanted.items():
        expect(strings.get(key) == value, "%s: %s is %r, not %r" % (program, key, strings.get(key), value))
    fixed = pe.VS_FIXEDFILEINFO[0]
    numbers = (version.split(".") + ["0"] * 4)[:4]
    expect((fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF, fixed.FileVersionLS >> 16,
            fixed.FileVersionLS & 0xFFFF) == tuple(int(n) for n in numbers), program + ": binary FileVersion")

    root = manifest(pe)
    expect(root is not None, program + ": no manifest")
    if root is None:
        continue
    levels = [e.get("level") for e in root.iter() if e.tag.endswith("requestedExecutionLevel")]
    expect(levels == ["asInvoker"], "%s: execution level %s" % (program, levels))
    systems = [e.get("Id") for e in root.iter() if e.tag.endswith("supportedOS")]
    expect(WINDOWS_10 in systems, program + ": Windows 10 and 11 not among the supported systems")
    awareness = [e.text for e in root.iter() if e.tag.endswith("}dpiAwareness")]
    expect(awareness == (["PerMonitorV2"] if dpi_aware else []), "%s: DPI awareness %s" % (program, awareness))

# The installer: a demonstration build says so in its name and title; a
# 64-bit program, which a 32-bit Windows refuses to start.
name = "velandrix-updater-%s%s-win64" % (version, "-demonstration" if standin else "")
installer = build / (name + ".exe")
expect(programs_only or installer.is_file(), "no installer %s" % installer)
archive = build / (name + ".zip")
expect(programs_only or archive.is_file(), "no zip %s.zip" % name)
# The user's guide beside the programs in the zip, as the installer puts it.
if not programs_only and archive.is_file():
    guide = pathlib.Path(__file__).resolve().parents[2] / "docs" / "guide-utilisateur.html"
    with zipfile.ZipFile(archive) as packed:
        beside = [n for n in packed.namelist() if n.endswith("/guide-utilisateur.html") and n.count("/") == 1]
        expect(len(beside) == 1 and packed.read(beside[0]) == guide.read_bytes(),
               "the zip's guide-utilisateur.html is not docs/guide-utilisateur.html: %s" % beside)
if not programs_only and installer.is_file():
    pe = pefile.PE(str(installer))
    expect(pe.FILE_HEADER.Machine == IMAGE_FILE_MACHINE_AMD64 and pe.OPTIONAL_HEADER.Magic == PE32_PLUS,
           "the installer is not a 64-bit program")
    title = "Velandrix updater" + demonstration
    strings = version_strings(pe)
    expect(strings.get("ProductName") == title, "installer: ProductName %r" % strings.get("ProductName"))
    expect(strings.get("ProductVersion") == version, "installer: ProductVersion %r" % strings.get("ProductVersion"))

for problem in problems:
    print("check-windows-files:", problem)
sys.exit(1 if problems else 0)
