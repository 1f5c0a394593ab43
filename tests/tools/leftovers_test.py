#!/usr/bin/python3
"""The leftover check on a tree of its own (no git checkout): it names a file
made, changed or removed in the tree, an entry new in the temporary folder and
a test's capture file new in the capture folder and a queue that a program
built in the tree made during the run, and leaves out the build folder, a
capture file, a queue that was there before and one of a foreign key."""
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile

IPC_CREAT, IPC_RMID = 0o1000, 0
libc = ctypes.CDLL(None, use_errno=True)
libc.ftok.argtypes = [ctypes.c_char_p, ctypes.c_int]


def queue(path, proj):
    key = libc.ftok(path.encode(), proj)
    qid = libc.msgget(key, IPC_CREAT | 0o600)
    assert qid >= 0, os.strerror(ctypes.get_errno())
    return qid


def main():
    script = sys.argv[1]
    base = tempfile.mkdtemp(prefix="ctrl-leftovers-")
    made = []
    try:
        top = os.path.join(base, "tree")
        temp = os.path.join(base, "temp")
        os.makedirs(os.path.join(top, "tools"))
        os.makedirs(os.path.join(top, "build"))
        captures = os.path.join(base, "captures")
        os.makedirs(temp)
        os.makedirs(captures)
        for name in ("gtest_captured_stream.before", "other.file"):
            with open(os.path.join(captures, name), "w") as f:
                f.write("")
        shutil.copy(script, os.path.join(top, "tools", "leftovers.py"))
        for name in ("kept", "changed", "removed"):
            with open(os.path.join(top, name), "w") as f:
                f.write("x")
        program = os.path.join(top, "build", "controller")
        with open(program, "w") as f:
            f.write("")
        os.chmod(program, 0o755)
        foreign = os.path.join(base, "foreign")
        with open(foreign, "w") as f:
            f.write("")
        os.chmod(foreign, 0o755)
        made.append(queue(program, 11))  # there before the run

        env = dict(os.environ, TMPDIR=temp, CTRL_CAPTURE_DIR=captures)
        state = os.path.join(base, "state")
        run = lambda what: subprocess.run(["/usr/bin/python3", os.path.join(top, "tools", "leftovers.py"), what, state],
                                          env=env, capture_output=True, text=True)
        assert run("record").returncode == 0
        rc = run("check")
        assert rc.returncode == 0, rc.stdout

        with open(os.path.join(top, "changed"), "w") as f:
            f.write("xy")
        os.remove(os.path.join(top, "removed"))
        with open(os.path.join(top, "new"), "w") as f:
            f.write("")
        with open(os.path.join(top, "build", "output"), "w") as f:
            f.write("")
        os.makedirs(os.path.join(temp, "ctrl-sim-left"))
        for name in ("gtest_captured_stream.left", "other.new"):
            with open(os.path.join(captures, name), "w") as f:
                f.write("")
        made.append(queue(program, 22))
        made.append(queue(foreign, 33))
        rc = run("check")
        out = rc.stdout
        want = ["changed (changed by the run)", "removed (removed by the run)", "new (made by the run)",
                os.path.join(temp, "ctrl-sim-left"), "message queue %d " % made[1],
                os.path.join(captures, "gtest_captured_stream.left")]
        unwanted = ["kept", "build/output", "gtest_captured_stream.before", "other.", "message queue %d " % made[0], "message queue %d " % made[2]]
        bad = [w for w in want if w not in out] + [u for u in unwanted if u in out]
        if rc.returncode != 1 or bad:
            print("FAIL: rc %d, wrong about %s in:\n%s" % (rc.returncode, bad, out))
            return 1
        print("leftovers.py names what a run left and nothing else")
        return 0
    finally:
        for qid in made:
            libc.msgctl(qid, IPC_RMID, None)
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
