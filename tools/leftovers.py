#!/usr/bin/python3
"""Checks that a test run left the source tree and the host as it found them.

    leftovers.py record STATE   before the run: what is there now
    leftovers.py check STATE    after it: fails, naming them, on files new or
                                changed outside the build folders, on entries
                                new in the temporary folder (TMPDIR, else
                                /tmp), on GoogleTest's capture files new in
                                /tmp (it puts them there whatever TMPDIR
                                says), and on message queues that this run's
                                programs made

The tree is compared file by file, so an exported archive (no git checkout)
is checked as well as a clone. A queue counts as the run's when this user made
it after the record, and its key is one a program built here makes (ftok keeps
16 bits of the program's inode and 8 of its device): another user's queue, or
one that was there before, is never named.
"""
import json
import os
import sys
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def tree_state():
    """Every file outside the build and run folders: its size, change time and mode."""
    rows = {}
    for root, dirs, files in os.walk(TOP):
        if root == TOP:
            dirs[:] = [d for d in dirs if not d.startswith("build") and d not in ("run", ".git")]
        for name in files:
            path = os.path.join(root, name)
            try:
                st = os.lstat(path)
            except OSError:
                continue
            rows[os.path.relpath(path, TOP)] = [st.st_size, st.st_mtime_ns, st.st_mode]
    return rows


def temp_folder():
    return os.environ.get("TMPDIR") or "/tmp"


# A test process killed inside a capture leaves its file behind.
CAPTURE_PREFIX = "gtest_captured_stream."


def capture_folder():
    return os.environ.get("CTRL_CAPTURE_DIR") or "/tmp"


def temp_state(folder=None, prefix=""):
    """This user's entries in the temporary folder (or those of a folder whose names start so)."""
    found = []
    try:
        with os.scandir(folder or temp_folder()) as it:
            for e in it:
                try:
                    if e.name.startswith(prefix) and e.stat(follow_symlinks=False).st_uid == os.geteuid():
                        found.append(e.name)
                except OSError:
                    pass
    except OSError:
        pass
    return sorted(found)


def queues():
    """Each queue's id: its key, creator and last change (the creation or a mode set)."""
    found = {}
    try:
        with open("/proc/sysvipc/msg") as f:
            head = f.readline().split()
            for line in f:
                row = dict(zip(head, line.split()))
                found[int(row["msqid"])] = (int(row["key"]) & 0xFFFFFFFF, int(row["cuid"]), int(row["ctime"]))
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
            json.dump({"tree": tree_state(), "temp": temp_state(),
                   "captures": temp_state(capture_folder(), CAPTURE_PREFIX), "queues": sorted(queues()),
                       "since": int(time.time()) - 1}, f)
        return 0
    with open(state_file) as f:
        before = json.load(f)
    problems = []
    was = before["tree"]
    now = tree_state()
    for path in sorted(set(was) | set(now)):
        if path not in now:
            problems.append("source tree: %s (removed by the run)" % path)
        elif path not in was:
            problems.append("source tree: %s (made by the run)" % path)
        elif now[path] != was[path]:
            problems.append("source tree: %s (changed by the run)" % path)
    state_name = os.path.basename(state_file)
    old_temp = set(before["temp"])
    for name in temp_state():
        if name not in old_temp and name != state_name:
            problems.append("temporary folder: %s (left by the run)" % os.path.join(temp_folder(), name))
    old_captures = set(before.get("captures", []))
    for name in temp_state(capture_folder(), CAPTURE_PREFIX):
        if name not in old_captures:
            problems.append("test output capture: %s (left by the run)" % os.path.join(capture_folder(), name))
    ours = program_keys()
    old = set(before["queues"])
    for qid, (key, creator, changed) in sorted(queues().items()):
        if qid in old or creator != os.geteuid() or changed < before["since"]:
            continue
        if (key & 0xFFFFFF) in ours:
            problems.append("message queue %d (key 0x%08x) left by the run" % (qid, key))
    for p in problems:
        print("leftover: " + p)
    if problems:
        print("the run left %d thing(s) behind" % len(problems))
        return 1
    print("the run left the source tree, the temporary folder, the test captures and the host's message queues"
          " as it found them")
    return 0


if __name__ == "__main__":
    sys.exit(main())
