#!/usr/bin/env python3
"""Packs the real dist with scripts/pack-msix and reads the result back.

    msix_roundtrip.py unsigned DIST WORKDIR
    msix_roundtrip.py signed DIST WORKDIR

"signed" also makes a throw-away certificate for the manifest's publisher,
signs, and has osslsigncode verify the signature; it exits 77 (skipped)
when no osslsigncode that knows the format is installed.
"""

import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import check_package as cp  # noqa: E402

PACK = HERE.parents[1] / "scripts" / "pack-msix"
SKIP = 77


def run(*command, ok=True):
    result = subprocess.run([str(c) for c in command], capture_output=True, text=True)
    if ok and result.returncode != 0:
        sys.exit(f"{command[0]} failed:\n{result.stdout}{result.stderr}")
    return result


def fail_on(problems):
    for problem in problems:
        print(problem)
    if problems:
        sys.exit(1)


def certificate(work, name, subject):
    """A self-signed code-signing certificate; returns (cert, key)."""
    cert, key = work / f"{name}-cert.pem", work / f"{name}-key.pem"
    # openssl wants the subject as /A=b/C=d, most significant part first.
    parts = [p.strip() for p in subject.split(",")][::-1]
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-keyout", key, "-out", cert,
        "-subj", "/" + "/".join(parts), "-addext", "extendedKeyUsage=codeSigning",
        "-addext", "basicConstraints=CA:FALSE", "-addext", "keyUsage=digitalSignature")
    return cert, key


def osslsigncode_knows_msix():
    if not shutil.which("osslsigncode"):
        return False
    found = re.search(r"osslsigncode (\d+)\.(\d+)", run("osslsigncode", "--version", ok=False).stdout)
    return bool(found) and (int(found.group(1)), int(found.group(2))) >= (2, 7)


def main(mode, dist, work):
    dist, work = Path(dist), Path(work)
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    out = work / "Mistpane.msix"

    if mode == "unsigned":
        run(sys.executable, PACK, out, "--dist", dist)
        fail_on(cp.check_msix(out, dist, signed=False))
        print(f"{out}: {len(cp.zipfile.ZipFile(out).namelist())} parts, block map and content types sound")
        return 0

    if not osslsigncode_knows_msix():
        print("osslsigncode 2.7 or newer is not installed: signing not checked")
        return SKIP
    publisher = ET.parse(dist / cp.MANIFEST).getroot().find("f:Identity", cp.NS).get("Publisher")

    # A certificate for someone else must be refused before anything is
    # written: Windows would reject the package anyway.
    cert, key = certificate(work, "other", "CN=Somebody Else")
    refused = run(sys.executable, PACK, out, "--dist", dist, "--cert", cert, "--key", key, ok=False)
    if refused.returncode == 0 or out.exists() or "is not the manifest's publisher" not in refused.stderr:
        sys.exit(f"a certificate for another publisher was not refused:\n{refused.stdout}{refused.stderr}")

    cert, key = certificate(work, "publisher", publisher)
    run(sys.executable, PACK, out, "--dist", dist, "--cert", cert, "--key", key)
    fail_on(cp.check_msix(out, dist, signed=True))
    verified = run("osslsigncode", "verify", "-in", out, "-CAfile", cert, ok=False)
    if verified.returncode != 0 or "Signature verification: ok" not in verified.stdout:
        sys.exit(f"the signature does not verify:\n{verified.stdout}{verified.stderr}")

    # The signature covers the payload: one changed byte must break it.
    data = bytearray(out.read_bytes())
    at = data.find(b"This program cannot be run in DOS mode")
    data[at] ^= 0x20
    tampered = work / "tampered.msix"
    tampered.write_bytes(data)
    if run("osslsigncode", "verify", "-in", tampered, "-CAfile", cert, ok=False).returncode == 0:
        sys.exit("a package with a changed program file still verifies")
    print(f"{out}: signed for {publisher}, signature verified")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
