"""Removes a controller's working folder together with the message queue a
run in it left behind (a queue outlives the folder and the process)."""
import os
import shutil
import subprocess


def _own_queues():
    own = set()
    try:
        with open("/proc/sysvipc/msg") as f:
            head = f.readline().split()
            for line in f:
                row = dict(zip(head, line.split()))
                if int(row.get("cuid", -1)) == os.geteuid():
                    own.add(int(row["msqid"]))
    except (OSError, ValueError, KeyError):
        pass
    return own


def remove_work_folder(path):
    if not path or len(path) < 8:  # never "/" or "/tmp"
        return
    own = _own_queues()
    for root, _dirs, files in os.walk(path):
        if "msg.qid" not in files:
            continue
        try:
            with open(os.path.join(root, "msg.qid")) as f:
                qid = int(f.readline().strip())
        except (OSError, ValueError):
            continue
        if qid in own:
            subprocess.run(["ipcrm", "-q", str(qid)], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, check=False)
    shutil.rmtree(path, ignore_errors=True)
