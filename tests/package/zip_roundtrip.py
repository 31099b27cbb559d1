#!/usr/bin/env python3
"""Makes the zip with CPack from this build and reads it back against dist.

    zip_roundtrip.py CPACK BUILD DIST VERSION WORKDIR
"""

import shutil
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import check_package as cp  # noqa: E402


def main(cpack, build, dist, version, work):
    work = Path(work)
    shutil.rmtree(work, ignore_errors=True)
    result = subprocess.run([cpack, "--config", str(Path(build) / "CPackConfig.cmake"), "-B", str(work)],
                            capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"cpack failed:\n{result.stdout}{result.stderr}")
    archives = sorted(work.glob("*.zip"))
    if len(archives) != 1:
        sys.exit(f"cpack made {[a.name for a in archives]}, not one zip")
    problems = cp.check_zip(archives[0], dist, version)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
