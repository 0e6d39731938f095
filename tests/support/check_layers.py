#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks the layering: from CMake's graphviz output, no cycle among the project's libraries and
the signal core reaching no Qt target; from the sources, no folder including a header of a layer
above it, and Qt headers only in ui/ and platform/qt/.
Usage: check_layers.py SOURCE_DIR BUILD_DIR"""
import os, re, subprocess, sys, tempfile

source, build = sys.argv[1], sys.argv[2]
with tempfile.TemporaryDirectory() as tmp:
    dot = os.path.join(tmp, "deps.dot")
    subprocess.run(["cmake", "--graphviz=" + dot, build], check=True, stdout=subprocess.DEVNULL)
    text = open(dot).read()

names = dict(re.findall(r'"(node\d+)" \[ label = "([^"]+)"', text))
edges = {}
for a, b in re.findall(r'"(node\d+)" -> "(node\d+)"', text):
    edges.setdefault(names[a], set()).add(names[b])

ours = sorted(n for n in names.values() if n.startswith("quintor_"))
failures = []

def reach(start):
    seen, todo = set(), [start]
    while todo:
        for nxt in edges.get(todo.pop(), ()):
            if nxt not in seen:
                seen.add(nxt)
                todo.append(nxt)
    return seen

for lib in ours:
    if lib in reach(lib):
        failures.append(f"{lib} depends on itself through a cycle")
qt = sorted(t for t in reach("quintor_core") if "Qt" in t)
if qt:
    failures.append("quintor_core reaches Qt: " + ", ".join(qt))

# Which folders a folder's sources may include from: itself and the layers below it.
below = {
    "core": {"core"},
    "platform": {"core", "platform"},
    "receiver": {"core", "platform", "receiver"},
    "transmitter": {"core", "platform", "transmitter"},
    "station": {"core", "platform", "receiver", "transmitter", "station"},
    "cli": {"core", "platform", "receiver", "transmitter", "station", "cli"},
    "ui": {"core", "platform", "receiver", "transmitter", "station", "ui"},
}
qt_allowed = ("ui/", "platform/qt/")
for folder, allowed in below.items():
    for root, _, files in os.walk(os.path.join(source, folder)):
        for name in files:
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, source)
            for line in open(path, encoding="utf-8"):
                m = re.match(r'#include "([a-z_]+)/', line)
                if m and m.group(1) not in allowed:
                    failures.append(f"{rel} includes {line.split()[1]} from a layer above it")
                if re.match(r"#include <Q", line) and not rel.startswith(qt_allowed):
                    failures.append(f"{rel} uses Qt ({line.split()[1]})")

for lib in ours:
    print(f"{lib} -> {', '.join(sorted(d for d in edges.get(lib, ()) if d.startswith('quintor_')))}")
for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
