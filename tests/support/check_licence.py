#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks that every source, build and script file of the tree names its licence in an SPDX line
near its top, so that a file copied out of the tree still says under what terms."""
import os
import subprocess
import sys

TAG = "SPDX-License-Identifier: GPL-3.0-or-later"


def needs_tag(path):
    base = os.path.basename(path)
    return (path.endswith((".cpp", ".h", ".sh", ".py", ".cmake"))
            or base == "CMakeLists.txt" or path.startswith("scripts/") or path == ".ci/run")


def main():
    root = sys.argv[1]
    listed = subprocess.run(["git", "-C", root, "ls-files"], capture_output=True, text=True)
    if listed.returncode != 0:
        print("not a git checkout; nothing to check")
        return 0
    missing = []
    for path in listed.stdout.split():
        full = os.path.join(root, path)
        if not needs_tag(path) or not os.path.isfile(full):
            continue
        with open(full, encoding="utf-8", errors="replace") as f:
            head = f.read(400)
        if TAG not in head:
            missing.append(path)
    for path in missing:
        print(f"{path}: no '{TAG}' line at the top")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
