#!/usr/bin/env python3
"""Checks that a dist folder is a package a Windows 10 user can register.

    check_package.py manifest DIST --version V --publisher P --name N --family F
    check_package.py layout DIST [--stock NAME ...]
    check_package.py imports DIST --objdump PATH
    check_package.py msix FILE.msix DIST [--signed]
    check_package.py zip FILE.zip DIST --version V

Each command prints one line per problem and exits 1 when there is any.
"""

import argparse
import base64
import hashlib
import importlib.machinery
import importlib.util
import os
import re
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET
import zipfile
from pathlib import Path, PurePosixPath

NS = {
    "f": "http://schemas.microsoft.com/appx/manifest/foundation/windows10",
    "uap": "http://schemas.microsoft.com/appx/manifest/uap/windows10",
    "uap5": "http://schemas.microsoft.com/appx/manifest/uap/windows10/5",
    "rescap": "http://schemas.microsoft.com/appx/manifest/foundation/windows10/restrictedcapabilities",
}
EXECUTABLE = "Mistpane.exe"
COLOUR_DLL = "CPicker.dll"
MANIFEST = "AppxManifest.xml"
# Copied into the settings folder on the first start and on a reset.
STOCK_FILES = ("config.cfg", "dynamic-ws-exclude.csv")
FULL_TRUST = "Windows.FullTrustApplication"
# The first build that knows the startup-task extension.
MIN_VERSION = "10.0.16299.0"

# Image kinds whose size the platform fixes; the name states it otherwise.
FIXED_SIZES = {"Logo": (50, 50)}
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
# A value that names a file of the package (logos, executables).
FILE_VALUE = re.compile(r"^[\w.\\/-]+\.(png|jpe?g|gif|exe|dll)$", re.IGNORECASE)

# DLLs every Windows 10 installation has. MinGW's own runtime DLLs
# (libstdc++, libgcc, libwinpthread) are deliberately absent: they are
# linked in statically and must never be needed beside the program.
# dbghelp.dll is System32's own copy (the crash guard's MiniDumpWriteDump,
# there since Windows XP), not the Debugging Tools' newer one.
SYSTEM_DLLS = {
    "advapi32.dll", "bcrypt.dll", "combase.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll",
    "dbghelp.dll", "dwmapi.dll", "gdi32.dll", "imm32.dll", "kernel32.dll", "msimg32.dll", "msvcrt.dll", "ntdll.dll",
    "ole32.dll", "oleaut32.dll", "propsys.dll", "rpcrt4.dll", "shcore.dll", "shell32.dll",
    "shlwapi.dll", "ucrtbase.dll", "user32.dll", "userenv.dll", "uxtheme.dll", "version.dll",
    "winmm.dll", "wtsapi32.dll",
}
API_SET = re.compile(r"^api-ms-win-[a-z0-9-]+\.dll$")


def load_script(path):
    """Imports a script of the project that has no .py name."""
    loader = importlib.machinery.SourceFileLoader(Path(path).name.replace("-", "_"), str(path))
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name, loader))
    loader.exec_module(module)
    return module


# The build derives the stand-in's package folder with the same function.
publisher_id = load_script(Path(__file__).resolve().parents[2] / "cmake" / "package-family.py").publisher_id


def family_name(manifest_root):
    identity = manifest_root.find("f:Identity", NS)
    return f"{identity.get('Name')}_{publisher_id(identity.get('Publisher'))}"


def parse_manifest(path):
    """Returns (root, declared prefixes) or raises ET.ParseError."""
    prefixes = {}
    root = None
    for event, item in ET.iterparse(path, events=("start-ns", "start")):
        if event == "start-ns":
            prefixes[item[0]] = item[1]
        elif root is None:
            root = item
    return root, prefixes


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if len(head) < 24 or not head.startswith(PNG_SIGNATURE) or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def named_size(kind):
    if kind in FIXED_SIZES:
        return FIXED_SIZES[kind]
    m = re.search(r"(\d+)x(\d+)", kind)
    return (int(m.group(1)), int(m.group(2))) if m else None


def expected_size(kind, image):
    """The size a logo of this kind must have in this file, from the
    qualifiers in its name (Logo.scale-200.png, Logo.targetsize-24.png)."""
    target = re.search(r"\.targetsize-(\d+)", image.name)
    if target:
        return (int(target.group(1)),) * 2
    size = named_size(kind)
    scale = re.search(r"\.scale-(\d+)", image.name)
    if size and scale:
        return tuple(round(n * int(scale.group(1)) / 100) for n in size)
    return size


def referenced_files(root):
    """(what refers to it, relative path) for every file the manifest names."""
    refs = []
    for element in root.iter():
        local = element.tag.split("}")[-1]
        for name, value in element.attrib.items():
            if FILE_VALUE.match(value):
                refs.append((name, value))
        if element.text and FILE_VALUE.match(element.text.strip()):
            refs.append((local, element.text.strip()))
    return refs


def resolve(dist, value):
    """The files in dist that a manifest reference may load: the file itself or
    its variants with resource qualifiers (Logo.scale-200.png)."""
    rel = PurePosixPath(value.replace("\\", "/"))
    exact = dist / rel
    folder = exact.parent
    variants = []
    if folder.is_dir():
        stem, suffix = rel.stem, rel.suffix.lower()
        for candidate in folder.iterdir():
            if (candidate.name.lower().startswith(stem.lower() + ".") and candidate.suffix.lower() == suffix
                    and candidate != exact):
                variants.append(candidate)
    return exact if exact.is_file() else None, variants


def check_manifest(dist, version, publisher, name="Mistpane", family=None):
    dist = Path(dist)
    problems = []
    try:
        root, prefixes = parse_manifest(dist / MANIFEST)
    except FileNotFoundError:
        return [f"{MANIFEST} is missing"]
    except ET.ParseError as e:
        return [f"{MANIFEST} is not well-formed XML: {e}"]

    if root.tag != f"{{{NS['f']}}}Package":
        return [f"the root element is {root.tag}, not the package element"]
    for prefix in root.get("IgnorableNamespaces", "").split():
        if prefix not in prefixes:
            problems.append(f"IgnorableNamespaces names the undeclared prefix {prefix}")

    identity = root.find("f:Identity", NS)
    if identity is None:
        return problems + ["there is no Identity"]
    if not re.fullmatch(r"[A-Za-z0-9.-]{3,50}", identity.get("Name", "")):
        problems.append(f"the package name {identity.get('Name')!r} is not a valid package name")
    elif identity.get("Name") != name:
        problems.append(f"the package name is {identity.get('Name')!r}, not {name!r}")
    if identity.get("Publisher") != publisher:
        problems.append(f"the publisher is {identity.get('Publisher')!r}, not {publisher!r}")
    parts = identity.get("Version", "").split(".")
    if len(parts) != 4 or not all(p.isdigit() and int(p) <= 65535 for p in parts):
        problems.append(f"the version {identity.get('Version')!r} is not four numbers")
    elif identity.get("Version") != version:
        problems.append(f"the version is {identity.get('Version')}, not {version}")
    if family and identity.get("Publisher") and family_name(root) != family:
        # The folders the program is given on Windows would not be the
        # ones the Wine stand-in and the documentation name.
        problems.append(f"the package family is {family_name(root)}, not {family}")
    if identity.get("ProcessorArchitecture") != "x86":
        problems.append(f"the architecture is {identity.get('ProcessorArchitecture')!r}, not x86")

    if root.findtext("f:Properties/f:DisplayName", namespaces=NS) != "Mistpane":
        problems.append("the package's display name is not Mistpane")
    if not (root.findtext("f:Properties/f:PublisherDisplayName", namespaces=NS) or "").strip():
        problems.append("the publisher display name is empty")

    families = root.findall("f:Dependencies/f:TargetDeviceFamily", NS)
    if [(d.get("Name"), d.get("MinVersion")) for d in families] != [("Windows.Desktop", MIN_VERSION)]:
        problems.append(f"the target must be Windows.Desktop from {MIN_VERSION} only")

    capabilities = [c.get("Name") for c in root.findall("f:Capabilities/rescap:Capability", NS)]
    if "runFullTrust" not in capabilities:
        problems.append("the runFullTrust capability is missing")

    apps = root.findall("f:Applications/f:Application", NS)
    if len(apps) != 1:
        problems.append(f"there are {len(apps)} applications, not one")
    for app in apps:
        if (app.get("Executable"), app.get("EntryPoint")) != (EXECUTABLE, FULL_TRUST):
            problems.append(f"the application is not {EXECUTABLE} as a full-trust application")
        visual = app.find("uap:VisualElements", NS)
        if visual is None:
            problems.append("the application has no visual elements")
        else:
            for required in ("DisplayName", "Description", "BackgroundColor", "Square150x150Logo",
                             "Square44x44Logo"):
                if not visual.get(required):
                    problems.append(f"the visual elements lack {required}")
        problems += check_startup_task(app)

    for kind, value in referenced_files(root):
        exact, variants = resolve(dist, value)
        if exact is None and not variants:
            problems.append(f"{kind} names {value}, which is not in dist")
            continue
        if not value.lower().endswith(".png"):
            continue
        for image in ([exact] if exact else []) + variants:
            size = png_size(image)
            if size is None:
                problems.append(f"{image.relative_to(dist)} is not a PNG image")
            elif expected_size(kind, image) and size != expected_size(kind, image):
                want = expected_size(kind, image)
                problems.append(f"{image.relative_to(dist).as_posix()} is {size[0]}x{size[1]}, but {kind} "
                                f"asks for {want[0]}x{want[1]}")
    return problems


def check_startup_task(app):
    problems = []
    extensions = [e for e in app.findall("f:Extensions/*", NS) if e.get("Category") == "windows.startupTask"]
    if len(extensions) != 1:
        return [f"the application declares {len(extensions)} startup-task extensions, not one"]
    extension = extensions[0]
    if extension.tag != f"{{{NS['uap5']}}}Extension":
        problems.append("the startup task is not declared with the uap5 extension")
    if (extension.get("Executable"), extension.get("EntryPoint")) != (EXECUTABLE, FULL_TRUST):
        problems.append(f"the startup task does not start {EXECUTABLE} as a full-trust application")
    tasks = extension.findall("uap5:StartupTask", NS)
    if len(tasks) != 1:
        return problems + [f"the extension holds {len(tasks)} startup tasks, not one"]
    task = tasks[0]
    if not re.fullmatch(r"[A-Za-z0-9._-]{1,255}", task.get("TaskId", "")):
        problems.append(f"the task id {task.get('TaskId')!r} is not valid")
    if task.get("Enabled") != "false":
        problems.append("the startup task must be disabled until the user enables it")
    if not task.get("DisplayName"):
        problems.append("the startup task has no display name")
    return problems


def check_layout(dist, stock):
    """dist holds the program, its colour dialog, the stock settings, the
    manifest and what the manifest names, and nothing else."""
    dist = Path(dist)
    expected = {EXECUTABLE, COLOUR_DLL, MANIFEST, *STOCK_FILES, *stock}
    problems = [f"{name} is missing from dist" for name in sorted(expected) if not (dist / name).is_file()]
    try:
        root, _ = parse_manifest(dist / MANIFEST)
        for _, value in referenced_files(root):
            exact, variants = resolve(dist, value)
            expected |= {str(p.relative_to(dist).as_posix()) for p in ([exact] if exact else []) + variants}
    except (FileNotFoundError, ET.ParseError):
        pass  # check_manifest reports it
    for path in sorted(dist.rglob("*")):
        rel = path.relative_to(dist).as_posix()
        if path.is_file() and rel not in expected:
            problems.append(f"{rel} does not belong in dist (only for Wine or the tests?)")
    return problems


def package_only(dist):
    """The files of dist that only the application package needs: its
    manifest and the logos it names, not the programs it starts."""
    dist = Path(dist)
    only = {MANIFEST}
    root, _ = parse_manifest(dist / MANIFEST)
    for _, value in referenced_files(root):
        exact, variants = resolve(dist, value)
        for path in ([exact] if exact else []) + variants:
            if path.is_file() and path.suffix.lower() not in (".exe", ".dll"):
                only.add(path.relative_to(dist).as_posix())
    return only


# The zip's own README.txt, as committed.
ZIP_README = "README.txt"
README_SOURCE = Path(__file__).resolve().parents[2] / "package" / ZIP_README
# What it must tell someone who has only the zip, in the words the program
# and Windows use: the folders the program really uses without a package
# (config/paths.cpp, diagnostics/packageidentity.cpp) and the menu's items.
README_MUST_SAY = [
    ("what Mistpane is", "the Windows 10 taskbar"),
    ("where the settings go", "%APPDATA%\\Mistpane"),
    ("which files the settings are", "config.cfg"),
    ("where the logs go", "%LOCALAPPDATA%\\Mistpane\\Logs"),
    ("how to quit", "select Exit"),
    ("how to start at sign-in", "select Open at sign-in"),
    ("where a hidden icon is", "Show hidden icons (^)"),
]


def check_readme(data):
    """README.txt opens in Notepad as the user expects: plain ASCII with CR LF
    line ends, saying each thing of README_MUST_SAY."""
    try:
        text = data.decode("ascii")
    except UnicodeDecodeError:
        return [f"{ZIP_README} is not plain ASCII text"]
    problems = []
    if "\n" in text.replace("\r\n", "") or "\r" in text.replace("\r\n", ""):
        problems.append(f"{ZIP_README} has a line that does not end in CR LF")
    flat = " ".join(text.split())
    problems += [f"{ZIP_README} does not say {what} ({words!r})" for what, words in README_MUST_SAY
                 if " ".join(words.split()) not in flat]
    return problems


def check_zip(archive, dist, version, readme=README_SOURCE):
    """The zip for running without installing: one folder
    Mistpane-VERSION-win32 holding the files of dist byte for byte, minus
    what only the package needs, and the README.txt of the sources."""
    archive, dist = Path(archive), Path(dist)
    top = f"Mistpane-{version}-win32"
    problems = [] if archive.name == top + ".zip" else [f"the zip is named {archive.name}, not {top}.zip"]
    expected = {p.relative_to(dist).as_posix() for p in dist.rglob("*") if p.is_file()} - package_only(dist)
    with zipfile.ZipFile(archive) as z:
        listed = {}
        for info in z.infolist():
            if info.is_dir():
                continue
            if not info.filename.startswith(top + "/"):
                problems.append(f"{info.filename} lies outside the folder {top}")
                continue
            listed[info.filename[len(top) + 1:]] = info
        problems += [f"{name} is missing from the zip" for name in sorted((expected | {ZIP_README}) - listed.keys())]
        problems += [f"{name} does not belong in the zip"
                     for name in sorted(listed.keys() - expected - {ZIP_README})]
        problems += [f"{name} differs from dist" for name in sorted(expected & listed.keys())
                     if z.read(listed[name]) != (dist / name).read_bytes()]
        if ZIP_README in listed:
            shipped = z.read(listed[ZIP_README])
            problems += check_readme(shipped)
            if shipped != Path(readme).read_bytes():
                problems.append(f"{ZIP_README} differs from {readme}")
    return problems


def dll_imports(objdump, binary):
    # objdump translates its headings into the locale's language (a Chinese
    # one writes "文件格式" for "file format"): read them in English.
    env = dict(os.environ, LC_ALL="C")
    out = subprocess.run([objdump, "-p", str(binary)], check=True, capture_output=True, text=True, env=env).stdout
    fmt = re.search(r"file format (\S+)", out)
    subsystem = re.search(r"^Subsystem\s+([0-9a-fA-F]+)", out, re.MULTILINE)
    names = re.findall(r"^\s*DLL Name: (\S+)", out, re.MULTILINE)
    return (fmt.group(1) if fmt else None, int(subsystem.group(1), 16) if subsystem else None, names)


def check_imports(dist, objdump):
    dist = Path(dist)
    problems = []
    for binary, extra in ((EXECUTABLE, {COLOUR_DLL.lower()}), (COLOUR_DLL, set())):
        path = dist / binary
        if not path.is_file():
            problems.append(f"{binary} is missing from dist")
            continue
        fmt, subsystem, names = dll_imports(objdump, path)
        if fmt != "pei-i386":
            problems.append(f"{binary} is {fmt}, not a 32-bit Windows image")
        if binary == EXECUTABLE and subsystem != 2:
            problems.append(f"{binary} is not a GUI program (subsystem {subsystem})")
        for name in names:
            low = name.lower()
            if low not in SYSTEM_DLLS and low not in extra and not API_SET.match(low):
                problems.append(f"{binary} imports {name}, which is not a system DLL")
    return problems


BLOCK_MAP_NS = "http://schemas.microsoft.com/appx/2010/blockmap"
TYPES_NS = "http://schemas.openxmlformats.org/package/2006/content-types"
BLOCK = 65536


def check_msix(msix, dist, signed):
    """The archive holds exactly dist, byte for byte, with a block map whose
    hashes and header sizes are right and a content type for every part."""
    dist = Path(dist)
    try:
        archive = zipfile.ZipFile(msix)
    except (OSError, zipfile.BadZipFile) as e:
        return [f"{msix} is not a ZIP archive: {e}"]
    problems = []
    with archive, open(msix, "rb") as raw:
        bad = archive.testzip()
        if bad:
            return [f"{bad} in {msix} does not match its checksum"]
        payload = {p.relative_to(dist).as_posix() for p in dist.rglob("*") if p.is_file()}
        footprint = {"AppxBlockMap.xml", "[Content_Types].xml"} | ({"AppxSignature.p7x"} if signed else set())
        names = set(archive.namelist())
        problems += [f"{n} is missing from the archive" for n in sorted((payload | footprint) - names)]
        problems += [f"{n} is in the archive but not in dist" for n in sorted(names - payload - footprint)]
        for name in sorted(payload & names):
            if archive.read(name) != (dist / name).read_bytes():
                problems.append(f"{name} in the archive differs from dist")

        try:
            blockmap = ET.fromstring(archive.read("AppxBlockMap.xml"))
            types = ET.fromstring(archive.read("[Content_Types].xml"))
        except (KeyError, ET.ParseError) as e:
            return problems + [f"the block map or the content types cannot be read: {e}"]

        if blockmap.get("HashMethod") != "http://www.w3.org/2001/04/xmlenc#sha256":
            problems.append("the block map does not use SHA-256")
        mapped = {}
        for entry in blockmap.findall(f"{{{BLOCK_MAP_NS}}}File"):
            mapped[entry.get("Name", "").replace("\\", "/")] = entry
        problems += [f"the block map lacks {n}" for n in sorted(payload - set(mapped))]
        problems += [f"the block map names {n}, which is not a payload file" for n in sorted(set(mapped) - payload)]
        for name in sorted(payload & set(mapped) & names):
            entry, info, data = mapped[name], archive.getinfo(name), archive.read(name)
            if entry.get("Size") != str(len(data)):
                problems.append(f"the block map gives {name} {entry.get('Size')} bytes, not {len(data)}")
            raw.seek(info.header_offset + 26)
            lfh = 30 + sum(struct.unpack("<HH", raw.read(4)))
            if entry.get("LfhSize") != str(lfh):
                problems.append(f"the block map gives {name} a {entry.get('LfhSize')}-byte header, not {lfh}")
            hashes = [b.get("Hash") for b in entry.findall(f"{{{BLOCK_MAP_NS}}}Block")]
            wanted = [base64.b64encode(hashlib.sha256(data[at:at + BLOCK]).digest()).decode()
                      for at in range(0, len(data), BLOCK)]
            if hashes != wanted:
                problems.append(f"the block hashes of {name} are wrong")

        defaults = {d.get("Extension", "").lower() for d in types.findall(f"{{{TYPES_NS}}}Default")}
        overrides = {o.get("PartName"): o.get("ContentType") for o in types.findall(f"{{{TYPES_NS}}}Override")}
        wanted = {"/AppxManifest.xml": "application/vnd.ms-appx.manifest+xml",
                  "/AppxBlockMap.xml": "application/vnd.ms-appx.blockmap+xml"}
        if signed:
            wanted["/AppxSignature.p7x"] = "application/vnd.ms-appx.signature"
        for part, kind in wanted.items():
            if overrides.get(part) != kind:
                problems.append(f"{part} does not have the content type {kind}")
        for name in sorted(names - {"[Content_Types].xml"}):
            if "/" + name not in overrides and name.rsplit(".", 1)[-1].lower() not in defaults:
                problems.append(f"{name} has no content type")
    return problems


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("manifest")
    p.add_argument("dist")
    p.add_argument("--version", required=True)
    p.add_argument("--publisher", required=True)
    p.add_argument("--name", required=True)
    p.add_argument("--family", required=True)
    p = sub.add_parser("layout")
    p.add_argument("dist")
    p.add_argument("--stock", action="append", default=[])
    p = sub.add_parser("imports")
    p.add_argument("dist")
    p.add_argument("--objdump", required=True)
    p = sub.add_parser("msix")
    p.add_argument("msix")
    p.add_argument("dist")
    p.add_argument("--signed", action="store_true")
    p = sub.add_parser("zip")
    p.add_argument("zip")
    p.add_argument("dist")
    p.add_argument("--version", required=True)
    args = parser.parse_args(argv)

    if args.command == "manifest":
        problems = check_manifest(args.dist, args.version, args.publisher, args.name, args.family)
        if not problems:
            root, _ = parse_manifest(Path(args.dist) / MANIFEST)
            print(f"package family name: {family_name(root)}")
    elif args.command == "layout":
        problems = check_layout(args.dist, args.stock)
    elif args.command == "imports":
        problems = check_imports(args.dist, args.objdump)
    elif args.command == "zip":
        problems = check_zip(args.zip, args.dist, args.version)
    else:
        problems = check_msix(args.msix, args.dist, args.signed)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
