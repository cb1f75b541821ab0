#!/usr/bin/env bash
# The release archive holds exactly what a Windows host developer needs, and
# its DLL is the one the build made.
# Usage: check-package.sh SOURCE_DIR WINDOWS_BUILD_DIR
set -euo pipefail
source=$1 build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
archive=$(bash "$source/scripts/package.sh" "$build" "$work")
python3 - "$archive" "$build/Velmora.dll" <<'PY'
import sys, zipfile
archive, dll = sys.argv[1:3]
top = "velmora-1.12-win32/"
expected = sorted(top + name for name in [
    "bin/Velmora.dll", "bin/velmora-feed.exe", "lib/velmora.def", "lib/libVelmora.dll.a", "lib/Velmora.lib",
    "include/velmora.h", "docs/host-guide.md", "docs/feed-guide.md"])
with zipfile.ZipFile(archive) as z:
    files = sorted(n for n in z.namelist() if not n.endswith("/"))
    if files != expected:
        sys.exit(f"the archive holds {files}, not {expected}")
    if z.read(top + "bin/Velmora.dll") != open(dll, "rb").read():
        sys.exit("the archive's Velmora.dll is not the build's")
print(f"{archive}: {len(files)} files")
PY
