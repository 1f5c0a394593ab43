#!/usr/bin/python3
"""Compiles one source file of a room, then fails the compile when the
compiler read a header of a higher room.

    room_includes.py ROOM TOP COMPILER ARGS...   (the build's compiler launcher)

The headers are the ones the compiler itself found (its dependency file), so
a "../" path, a path through another folder, a .inc file or an include named
by a macro is seen as well as a plain "web/x.h".
"""
import os
import subprocess
import sys

ROOMS = ["platform", "core", "control", "net", "alarms", "web", "panel", "app"]


def depfile(args):
    for i, a in enumerate(args):
        if a == "-MF" and i + 1 < len(args):
            return args[i + 1]
        if a.startswith("-MF") and len(a) > 3:
            return a[3:]
    return None


def headers(path):
    """The prerequisites of a make-style dependency file."""
    with open(path) as f:
        text = f.read().replace("\\\n", " ")
    words = []
    for line in text.splitlines():
        if ":" not in line:
            continue
        rest = line.split(":", 1)[1]
        word = ""
        escaped = False
        for c in rest:
            if escaped:
                word += c
                escaped = False
            elif c == "\\":
                escaped = True
            elif c.isspace():
                if word:
                    words.append(word)
                word = ""
            else:
                word += c
        if word:
            words.append(word)
    return words


def main():
    own, top, command = sys.argv[1], os.path.realpath(sys.argv[2]), sys.argv[3:]
    rc = subprocess.call(command)
    if rc != 0:
        return rc
    dep = depfile(command)
    if not dep or not os.path.exists(dep):
        return 0
    rank = {r: i for i, r in enumerate(ROOMS)}
    source = next((a for a in reversed(command) if a.endswith((".cpp", ".cc", ".c"))), "?")
    bad = []
    for h in headers(dep):
        real = os.path.realpath(h)
        if not real.startswith(top + os.sep):
            continue
        room = os.path.relpath(real, top).split(os.sep, 1)[0]
        if room in rank and rank[room] > rank[own]:
            bad.append(os.path.relpath(real, top))
    if not bad:
        return 0
    for h in sorted(set(bad)):
        print("%s: reads \"%s\": %s/ may not include the higher room %s/" % (source, h, own, h.split("/", 1)[0]),
              file=sys.stderr)
    print("room order %s: a lower room takes a higher service by a hook it defines" % " ".join(ROOMS), file=sys.stderr)
    # The object would hide the fault from the next build.
    for i, a in enumerate(command):
        if a == "-o" and i + 1 < len(command):
            try:
                os.remove(command[i + 1])
            except OSError:
                pass
    return 1


if __name__ == "__main__":
    sys.exit(main())
