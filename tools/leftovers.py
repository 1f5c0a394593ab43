#!/usr/bin/python3
"""Checks that a test run left the source tree and the host as it found them.

    leftovers.py record STATE   before the run: what is there now
    leftovers.py check STATE    after it: fails, naming them, on files new or
                                changed outside the build folders, and on
                                message queues that this tree's programs made

A queue counts as the run's when its key is one this tree's programs make
(ftok of a program built here keeps 16 bits of its inode and 8 of its
device), so other users' queues on a shared machine are left out.
"""
import json
import os
import subprocess
import sys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def tree_state():
    out = subprocess.run(["git", "-C", TOP, "status", "--porcelain", "--ignored", "--untracked-files=all"],
                         capture_output=True, text=True, check=True).stdout
    rows = []
    for line in out.splitlines():
        path = line[3:]
        top = path.split("/", 1)[0]
        if top.startswith("build") or top == "run":
            continue
        rows.append(line)
    return sorted(rows)


def queues():
    found = {}
    try:
        with open("/proc/sysvipc/msg") as f:
            head = f.readline().split()
            for line in f:
                row = dict(zip(head, line.split()))
                found[int(row["msqid"])] = int(row["key"]) & 0xFFFFFFFF
    except (OSError, ValueError, KeyError):
        pass
    return found


def program_keys():
    """The low 24 bits of every key a program built in this tree makes."""
    keys = set()
    for entry in os.listdir(TOP):
        if not entry.startswith("build"):
            continue
        for root, _dirs, files in os.walk(os.path.join(TOP, entry)):
            for name in files:
                path = os.path.join(root, name)
                try:
                    st = os.stat(path)
                except OSError:
                    continue
                if st.st_mode & 0o111 and os.path.isfile(path):
                    keys.add(((st.st_dev & 0xFF) << 16) | (st.st_ino & 0xFFFF))
    return keys


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("record", "check"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    state_file = sys.argv[2]
    if sys.argv[1] == "record":
        with open(state_file, "w") as f:
            json.dump({"tree": tree_state(), "queues": sorted(queues())}, f)
        return 0
    with open(state_file) as f:
        before = json.load(f)
    problems = []
    was = set(before["tree"])
    for row in tree_state():
        if row not in was:
            problems.append("source tree: %s (made or changed by the run)" % row)
    ours = program_keys()
    old = set(before["queues"])
    for qid, key in sorted(queues().items()):
        if qid not in old and (key & 0xFFFFFF) in ours:
            problems.append("message queue %d (key 0x%08x) left by the run" % (qid, key))
    for p in problems:
        print("leftover: " + p)
    if problems:
        print("the run left %d thing(s) behind" % len(problems))
        return 1
    print("the run left the source tree and the host's message queues as it found them")
    return 0


if __name__ == "__main__":
    sys.exit(main())
