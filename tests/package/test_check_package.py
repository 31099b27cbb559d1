#!/usr/bin/env python3
"""The package checks must catch the faults they are there for: each case
below breaks one thing in an otherwise sound package folder."""

import re
import shutil
import struct
import sys
import tempfile
import unittest
import zipfile
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
import check_package as cp  # noqa: E402

TEMPLATE = Path(__file__).resolve().parents[2] / "package" / "AppxManifest.xml.in"
VERSION = "1.2.3.0"
PUBLISHER = 'CN=Smith & Co, O="Smith, Inc."'
FAMILY = "Mistpane_" + cp.publisher_id(PUBLISHER)


def xml_escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")


def write_png(path, width, height):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    rows = b"".join(b"\0" + b"\0\0\0\0" * width for _ in range(height))
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(cp.PNG_SIGNATURE + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
                     + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def manifest_text():
    text = TEMPLATE.read_text(encoding="utf-8")
    return (text.replace("@MISTPANE_PACKAGE_VERSION@", VERSION).replace("@MISTPANE_PACKAGE_NAME@", "Mistpane")
            .replace("@MISTPANE_PUBLISHER_XML@", xml_escape(PUBLISHER))
            .replace("@MISTPANE_PUBLISHER_DISPLAY_NAME_XML@", "Smith &amp; Co"))


class Fixture(unittest.TestCase):
    """A sound dist: the real manifest template and logos of the sizes it names."""

    def setUp(self):
        self.dist = Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.dist)
        text = manifest_text()
        (self.dist / cp.MANIFEST).write_text(text, encoding="utf-8")
        for name in (cp.EXECUTABLE, cp.COLOUR_DLL, "config.cfg", "dynamic-ws-exclude.csv", "readme.txt"):
            (self.dist / name).write_bytes(b"x")
        for kind, value in re.findall(r'(\w+)="(Assets\\[^"]+)"', text) + re.findall(r"<(Logo)>([^<]+)<", text):
            write_png(self.dist / value.replace("\\", "/"), *cp.named_size(kind))

    def edit_manifest(self, pattern, replacement):
        path = self.dist / cp.MANIFEST
        text, count = re.subn(pattern, replacement, path.read_text(encoding="utf-8"), flags=re.DOTALL)
        self.assertGreater(count, 0, f"fixture edit {pattern!r} matched nothing")
        path.write_text(text, encoding="utf-8")

    def manifest_problems(self):
        return cp.check_manifest(self.dist, VERSION, PUBLISHER, "Mistpane", FAMILY)

    def layout_problems(self):
        return cp.check_layout(self.dist, ["readme.txt"])

    def assertOneProblem(self, problems, expected):
        self.assertEqual(len(problems), 1, problems)
        self.assertIn(expected, problems[0])


class ManifestChecks(Fixture):
    def test_sound_package_passes(self):
        self.assertEqual(self.manifest_problems(), [])
        self.assertEqual(self.layout_problems(), [])

    def test_each_broken_declaration_is_reported(self):
        cases = [
            # (what is broken, pattern, replacement, expected report)
            ("not XML", r"</Package>", "", "not well-formed"),
            ("undeclared prefix", r'IgnorableNamespaces="', 'IgnorableNamespaces="uap6 ', "undeclared prefix uap6"),
            ("other publisher", r'Publisher="[^"]*"', 'Publisher="CN=Smith"', "the publisher is"),
            ("other name", r'<Identity Name="Mistpane"', '<Identity Name="Mistpane.Beta"', "not 'Mistpane'"),
            ("stale version", r'Version="1\.2\.3\.0"', 'Version="1.2.2.0"', "not 1.2.3.0"),
            ("three-part version", r'Version="1\.2\.3\.0"', 'Version="1.2.3"', "not four numbers"),
            ("64-bit", r'ProcessorArchitecture="x86"', 'ProcessorArchitecture="x64"', "not x86"),
            ("older minimum", r'MinVersion="[^"]*"', 'MinVersion="10.0.14393.0"', "Windows.Desktop from"),
            ("no full trust", r"<rescap:Capability [^>]*/>", "", "runFullTrust"),
            ("not full trust", r'(<Application [^>]*)EntryPoint="[^"]*"', r'\1EntryPoint="App"', "full-trust"),
            ("no tile logo", r'Square150x150Logo="[^"]*"', "", "lack Square150x150Logo"),
            ("no startup task", r"<uap5:Extension .*?</uap5:Extension>", "", "0 startup-task extensions"),
            ("enabled task", r'Enabled="false"', 'Enabled="true"', "must be disabled"),
            ("task starts another program",
             r'(<uap5:Extension[^>]*)Executable="Mistpane.exe"', r'\1Executable="Other.exe"', "does not start"),
            ("two tasks", r"(<uap5:StartupTask [^>]*/>)", r'\1<uap5:StartupTask TaskId="B" Enabled="false" '
             r'DisplayName="B"/>', "2 startup tasks"),
        ]
        for what, pattern, replacement, expected in cases:
            with self.subTest(what):
                self.setUp()
                self.edit_manifest(pattern, replacement)
                problems = self.manifest_problems()
                self.assertTrue(any(expected in p for p in problems), problems)

    def test_family_is_the_one_the_build_gives_the_stand_in(self):
        problems = cp.check_manifest(self.dist, VERSION, PUBLISHER, "Mistpane", "Mistpane_e8emj0mcmtxde")
        self.assertOneProblem(problems, f"the package family is {FAMILY}, not Mistpane_e8emj0mcmtxde")

    def test_logos_must_exist_with_the_size_their_kind_names(self):
        (self.dist / "Assets/Square44x44Logo.png").unlink()
        self.assertOneProblem(self.manifest_problems(), "names Assets\\Square44x44Logo.png, which is not in dist")

        # A scale-qualified variant is what the platform loads in its place.
        write_png(self.dist / "Assets/Square44x44Logo.scale-200.png", 88, 88)
        write_png(self.dist / "Assets/Square44x44Logo.targetsize-24.png", 24, 24)
        self.assertEqual(self.manifest_problems(), [])
        write_png(self.dist / "Assets/Square44x44Logo.targetsize-24.png", 44, 44)
        self.assertOneProblem(self.manifest_problems(), "targetsize-24.png is 44x44, but Square44x44Logo asks for 24x24")
        (self.dist / "Assets/Square44x44Logo.targetsize-24.png").unlink()

        write_png(self.dist / "Assets/Square150x150Logo.png", 100, 100)
        self.assertOneProblem(self.manifest_problems(), "is 100x100, but Square150x150Logo asks for 150x150")

        write_png(self.dist / "Assets/Square150x150Logo.png", 150, 150)
        (self.dist / "Assets/StoreLogo.png").write_bytes(b"GIF89a")
        self.assertOneProblem(self.manifest_problems(), "StoreLogo.png is not a PNG")


class LayoutChecks(Fixture):
    def test_only_the_package_files_belong_in_dist(self):
        cases = [
            ("stand-in DLL", "packageservices.dll", "packageservices.dll does not belong"),
            ("test program", "tests/diagnostics_tests.exe", "tests/diagnostics_tests.exe does not belong"),
            ("logo nobody names", "Assets/Unused.png", "Assets/Unused.png does not belong"),
        ]
        for what, extra, expected in cases:
            with self.subTest(what):
                self.setUp()
                (self.dist / extra).parent.mkdir(parents=True, exist_ok=True)
                (self.dist / extra).write_bytes(b"x")
                self.assertOneProblem(self.layout_problems(), expected)

    def test_missing_program_or_stock_file_is_reported(self):
        # Both stock files are always required; a further one when the
        # build names it (readme.txt here).
        for name in (cp.COLOUR_DLL, "dynamic-ws-exclude.csv", "readme.txt"):
            with self.subTest(name):
                self.setUp()
                (self.dist / name).unlink()
                self.assertOneProblem(self.layout_problems(), f"{name} is missing")


class ImportChecks(unittest.TestCase):
    """objdump is replaced by a script that prints the binary's content, so
    each fake binary holds the report it stands for."""

    def setUp(self):
        self.dist = Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.dist)
        self.objdump = self.dist.parent / f"{self.dist.name}-objdump"
        self.objdump.write_text(f"#!{sys.executable}\nimport sys\nprint(open(sys.argv[2]).read())\n")
        self.objdump.chmod(0o755)
        self.addCleanup(self.objdump.unlink)

    def report(self, name, dlls, fmt="pei-i386", subsystem="00000002"):
        lines = [f"{name}:     file format {fmt}", f"Subsystem\t\t{subsystem}\t(Windows GUI)"]
        lines += [f"\tDLL Name: {dll}" for dll in dlls]
        (self.dist / name).write_text("\n".join(lines) + "\n")

    def test_only_system_dlls_and_the_colour_dialog(self):
        cases = [
            # (what, exe imports, exe format, exe subsystem, dll imports, expected reports)
            ("sound", ["KERNEL32.dll", "api-ms-win-core-winrt-l1-1-0.dll", "CPicker.dll", "USER32.dll"],
             "pei-i386", "00000002", ["KERNEL32.dll", "msvcrt.dll"], []),
            ("C++ runtime DLL", ["KERNEL32.dll", "libstdc++-6.dll"], "pei-i386", "00000002", ["KERNEL32.dll"],
             ["Mistpane.exe imports libstdc++-6.dll"]),
            ("thread DLL in the dialog", ["KERNEL32.dll"], "pei-i386", "00000002",
             ["KERNEL32.dll", "libwinpthread-1.dll"], ["CPicker.dll imports libwinpthread-1.dll"]),
            ("dialog importing itself", ["KERNEL32.dll"], "pei-i386", "00000002", ["CPicker.dll"],
             ["CPicker.dll imports CPicker.dll"]),
            ("64-bit", ["KERNEL32.dll"], "pei-x86-64", "00000002", [], ["not a 32-bit Windows image"]),
            ("console program", ["KERNEL32.dll"], "pei-i386", "00000003", [], ["not a GUI program"]),
        ]
        for what, exe, fmt, subsystem, dll, expected in cases:
            with self.subTest(what):
                self.report(cp.EXECUTABLE, exe, fmt, subsystem)
                self.report(cp.COLOUR_DLL, dll, subsystem="00000003")
                problems = cp.check_imports(self.dist, str(self.objdump))
                self.assertEqual(len(problems), len(expected), problems)
                for problem, text in zip(problems, expected):
                    self.assertIn(text, problem)


def load_packer():
    return cp.load_script(Path(__file__).resolve().parents[2] / "scripts" / "pack-msix")


class MsixChecks(Fixture):
    """Archives made by the packer, some with one part made wrong."""

    def setUp(self):
        super().setUp()
        self.packer = load_packer()
        self.msix = self.dist.parent / f"{self.dist.name}.msix"
        self.addCleanup(lambda: self.msix.unlink(missing_ok=True))

    def pack(self):
        self.packer.pack(self.dist, self.msix)
        return self.msix

    def test_sound_archive_passes(self):
        self.assertEqual(cp.check_msix(self.pack(), self.dist, signed=False), [])
        # An unsigned archive is not a signed one.
        self.assertIn("AppxSignature.p7x is missing from the archive",
                      cp.check_msix(self.msix, self.dist, signed=True))

    def test_each_broken_part_is_reported(self):
        def block_map_with(edit):
            original = self.packer.block_map
            return lambda entries: edit(original(entries))

        def content_types_without_png(names):
            text = original_types(names).decode()
            return re.sub(r'<Default Extension="png"[^>]*/>\r\n', "", text).encode()

        original_types = self.packer.content_types
        cases = [
            # (what, packer function replaced, replacement, edit after packing, expected report)
            ("stale block hash", "block_map", block_map_with(lambda b: re.sub(rb'Hash="[^"]', b'Hash="A', b, 1)),
             None, "block hashes of AppxManifest.xml are wrong"),
            ("header size", "block_map", block_map_with(lambda b: b.replace(b'LfhSize="46"', b'LfhSize="47"')),
             None, "AppxManifest.xml a 47-byte header, not 46"),
            ("no type for logos", "content_types", content_types_without_png, None, "has no content type"),
            ("changed in dist", None, None, lambda: (self.dist / cp.EXECUTABLE).write_bytes(b"y"),
             "Mistpane.exe in the archive differs"),
            ("added to dist", None, None, lambda: (self.dist / "extra.txt").write_bytes(b"y"),
             "extra.txt is missing from the archive"),
            ("damaged entry", None, None, self.damage, "does not match its checksum"),
        ]
        for what, function, replacement, after, expected in cases:
            with self.subTest(what):
                self.setUp()
                if function:
                    setattr(self.packer, function, replacement)
                self.pack()
                if after:
                    after()
                problems = cp.check_msix(self.msix, self.dist, signed=False)
                self.assertTrue(any(expected in p for p in problems), problems)

    def damage(self):
        """Changes the one stored byte of Mistpane.exe, which follows its
        name in the local header."""
        data = self.msix.read_bytes()
        self.assertEqual(data.count(b"Mistpane.exex"), 1)
        self.msix.write_bytes(data.replace(b"Mistpane.exex", b"Mistpane.exez"))


class ZipChecks(Fixture):
    """Zips of the fixture's dist, each with one thing wrong."""

    TOP = "Mistpane-1.2.3-win32"

    def make(self, name=None, skip=(), extra=(), changed=(), top=TOP, readme=None):
        archive = self.dist.parent / (name or f"{self.TOP}.zip")
        self.addCleanup(lambda: archive.unlink(missing_ok=True))
        with zipfile.ZipFile(archive, "w") as z:
            for path in sorted(self.dist.rglob("*")):
                rel = path.relative_to(self.dist).as_posix()
                if path.is_file() and rel not in skip and rel not in cp.package_only(self.dist):
                    z.writestr(f"{top}/{rel}", b"changed" if rel in changed else path.read_bytes())
            for rel in extra:
                z.writestr(f"{top}/{rel}", (self.dist / rel).read_bytes())
            if cp.ZIP_README not in skip:
                z.writestr(f"{top}/{cp.ZIP_README}", readme if readme is not None else cp.README_SOURCE.read_bytes())
        return archive

    def test_the_readme_says_what_someone_with_only_the_zip_needs(self):
        text = cp.README_SOURCE.read_bytes()
        self.assertEqual(cp.check_readme(text), [])
        cases = [
            ("line ends of Unix", text.replace(b"\r\n", b"\n"), "does not end in CR LF"),
            ("a stray CR", text.replace(b"\r\n", b"\r", 1), "does not end in CR LF"),
            ("not ASCII", text.replace(b"Mistpane", "Mistpane\u2122".encode("utf-8"), 1), "not plain ASCII"),
            ("no logs folder", text.replace(b"\\Logs", b"", 1), "where the logs go"),
            ("the settings folder of another program", text.replace(b"%APPDATA%\\Mistpane", b"%APPDATA%\\Other", 1),
             "where the settings go"),
            ("no way to quit", text.replace(b"select Exit", b"close it", 1), "how to quit"),
            ("no start at sign-in", text.replace(b"select Open at sign-in", b"use Task Manager", 1),
             "how to start at sign-in"),
        ]
        for what, broken, expected in cases:
            with self.subTest(what):
                self.assertNotEqual(broken, text, "the case changed nothing")
                problems = cp.check_readme(broken)
                self.assertTrue(any(expected in p for p in problems), problems)

    def test_dist_without_the_package_files_passes(self):
        only = cp.package_only(self.dist)
        self.assertIn(cp.MANIFEST, only)
        self.assertIn("Assets/StoreLogo.png", only)
        self.assertNotIn(cp.EXECUTABLE, only)
        self.assertEqual(cp.check_zip(self.make(), self.dist, "1.2.3"), [])

    def test_each_wrong_listing_is_reported(self):
        cases = [
            ("a program left out", dict(skip={cp.COLOUR_DLL}), f"{cp.COLOUR_DLL} is missing from the zip"),
            ("a file only dist has", dict(skip={"readme.txt"}), "readme.txt is missing from the zip"),
            ("the package manifest", dict(extra={cp.MANIFEST}), f"{cp.MANIFEST} does not belong in the zip"),
            ("a stale copy", dict(changed={"config.cfg"}), "config.cfg differs from dist"),
            ("no folder of its own", dict(top="Mistpane"), "lies outside the folder Mistpane-1.2.3-win32"),
            ("another version's name", dict(name="Mistpane-1.0.0-win32.zip"), "not Mistpane-1.2.3-win32.zip"),
            ("no README.txt", dict(skip={cp.ZIP_README}), f"{cp.ZIP_README} is missing from the zip"),
            ("an old README.txt", dict(readme=b"Mistpane\r\n"), f"{cp.ZIP_README} differs from"),
        ]
        for what, broken, expected in cases:
            with self.subTest(what):
                problems = cp.check_zip(self.make(**broken), self.dist, "1.2.3")
                self.assertTrue(any(expected in p for p in problems), problems)


class CertificateSubject(unittest.TestCase):
    def test_spellings_of_one_subject_match_and_others_do_not(self):
        rdns = load_packer().rdns
        manifest = 'CN=Smith, O="Smith, Inc.", L=Redmond, S=Washington, C=US'
        same = ["C=US,ST=Washington,L=Redmond,O=Smith\\, Inc.,CN=Smith",  # openssl, RFC 2253
                'CN = Smith, O = "Smith, Inc.", L = Redmond, S = Washington, C = US']
        other = ["CN=Smith, O=Smith, L=Redmond, S=Washington, C=US", "CN=Smith",
                 'CN=Smith, O="Smith, Inc.", L=Redmond, S=Washington, C=UK']
        for subject in same:
            with self.subTest(subject):
                self.assertEqual(rdns(subject), rdns(manifest))
        for subject in other:
            with self.subTest(subject):
                self.assertNotEqual(rdns(subject), rdns(manifest))


class FamilyName(unittest.TestCase):
    def test_publisher_id_matches_the_platforms(self):
        # The build names the stand-in's package folder with this function.
        # Well-known family names of packages that ship with Windows.
        self.assertEqual(cp.publisher_id("CN=Microsoft Corporation, O=Microsoft Corporation, L=Redmond, "
                                         "S=Washington, C=US"), "8wekyb3d8bbwe")
        self.assertEqual(cp.publisher_id("CN=Microsoft Windows, O=Microsoft Corporation, L=Redmond, "
                                         "S=Washington, C=US"), "cw5n1h2txyewy")


if __name__ == "__main__":
    unittest.main()
