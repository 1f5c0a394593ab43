"""The whole controller on slow board flash: runs the built program with every
fsync and sync taking 0, 20 and 50 ms (CTRL_FLUSH_MS) under the switching
load (a conductivity push every 10 s that switches the bleed and the seven
alarm relays, hand/off/auto over the web every 2 s, the live-values applet
every 0.5 s, a Modbus read every 0.1 s, a settings save every 20 s) and prints,
per delay and program, scans a second, the longest scan pass, the web reply
times and the save time.

    /usr/bin/python3 bench/storage_bench.py [--seconds 40] [--rounds 1]
        [--controller build/controller] [--peer OTHER/controller]

With --peer the same rounds run the other program too, alternately, and the
table shows both (for example the last release against this build). Every run
lives in a temporary folder and in network and IPC namespaces of its own,
removed when it ends; the bench needs root for them (unshare).
"""
import argparse
import os
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CODE = "1357"
PLUGINS = ["login.so", "home.so", "settings.so", "proclog.so", "almemail.so", "almlimit.so"]
WEB, MODBUS = 8080, 5020


def p99(values):
    if not values:
        return float("nan")
    v = sorted(values)
    return v[min(len(v) - 1, int(round(0.99 * (len(v) - 1))))]


def http(method, path, body=None, timeout=10):
    """One request on a fresh connection; (reply text, seconds)."""
    start = time.monotonic()
    s = socket.create_connection(("127.0.0.1", WEB), timeout=timeout)
    try:
        head = "%s %s HTTP/1.0\r\nHost: 127.0.0.1\r\n" % (method, path)
        data = body.encode() if body else b""
        if body is not None:
            head += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: %d\r\n" % len(data)
        s.sendall(head.encode() + b"\r\n" + data)
        out = b""
        while len(out) < 1 << 20:
            piece = s.recv(65536)
            if not piece:
                break
            out += piece
    finally:
        s.close()
    return out.decode("latin-1"), time.monotonic() - start


class Scans:
    """The scan's turn marks on the console: a backslash as a pass starts, a
    slash as it ends. Read from outside, so a pass includes the console's own
    delay: a bound, not the program's figure."""

    def __init__(self, stream):
        self.stream = stream
        self.starts = []
        self.passes = []  # (start time, seconds)
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self.read, daemon=True)
        self.thread.start()

    def read(self):
        fd = self.stream.fileno()
        begun = None
        last = 0
        while True:
            try:
                data = os.read(fd, 65536)
            except OSError:
                return
            if not data:
                return
            now = time.monotonic()
            with self.lock:
                # Each mark is its character and a carriage return.
                for b in data:
                    if b == 0x0D and last == 0x5C:
                        begun = now
                        self.starts.append(now)
                    elif b == 0x0D and last == 0x2F and begun is not None:
                        self.passes.append((begun, now - begun))
                        begun = None
                    last = b

    def window(self, t0, t1):
        with self.lock:
            starts = [t for t in self.starts if t0 <= t < t1]
            passes = [(t, d) for t, d in self.passes if t0 <= t < t1]
        return starts, passes


def prepare(work, controller):
    build = os.path.dirname(os.path.abspath(controller))
    for f in os.listdir(os.path.join(TOP, "config")):
        shutil.copy(os.path.join(TOP, "config", f), work)
    for p in PLUGINS:
        shutil.copy(os.path.join(build, p), work)
    path = os.path.join(work, "dacf.ini")
    text = open(path, newline="").read()
    text = text.replace("LevelOneAccessCode=\r", "LevelOneAccessCode=%s\r" % CODE)
    for r in range(2, 9):  # the seven alarm relays
        text = text.replace("R%dType=N\r" % r, "R%dType=W\r" % r)
    open(path, "w", newline="").write(text)


def modbus_read(s, tid):
    s.sendall(struct.pack(">HHHBBHH", tid & 0xFFFF, 0, 6, 1, 3, 0, 10))
    got = b""
    while len(got) < 9:
        piece = s.recv(256)
        if not piece:
            raise OSError("closed")
        got += piece


def run_one(controller, delay, seconds):
    """One run of the program at one flush delay; the figures."""
    work = tempfile.mkdtemp(prefix="storage-bench-")
    proc = None
    try:
        prepare(work, controller)
        env = dict(os.environ, CTRL_SIM_DIR=work, CTRL_PLANT="tower", CTRL_FLUSH_MS=str(delay))
        simctl = os.path.join(os.path.dirname(os.path.abspath(controller)), "tools", "simctl")
        proc = subprocess.Popen([os.path.abspath(controller)], cwd=work, env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT)
        scans = Scans(proc.stdout)
        sid = None
        until = time.monotonic() + 60
        while time.monotonic() < until and sid is None:
            try:
                text, _ = http("POST", "/htm_login.htm", "USER=bench&UPDATE_ACF=0&CODE=" + CODE)
                at = text.find("SESSION_ID=")
                if at >= 0:
                    sid = text[at + 11:at + 61].split("&")[0].split('"')[0].split("'")[0]
            except OSError:
                time.sleep(0.2)
        if not sid:
            raise RuntimeError("no login on the controller in %s" % work)

        stop = threading.Event()
        live, hoa, saves, modbus = [], [], [], []
        save_windows = []
        errors = []

        def every(period, job):
            nxt = time.monotonic()
            while not stop.is_set():
                try:
                    job()
                except Exception as e:  # a lost reply counts, the load goes on
                    errors.append(repr(e))
                nxt += period
                stop.wait(max(0.0, nxt - time.monotonic()))

        def checked(text, took, into):
            if "Invalid Session" in text or " 200 " not in text.split("\r\n", 1)[0]:
                raise RuntimeError("refused: " + text[:80])
            into.append(took)

        def live_job():
            checked(*http("GET", "/app_dd_SysSum.txt?SESSION_ID=" + sid), live)

        mode = [0]

        def hoa_job():
            mode[0] = (mode[0] + 1) % 3
            checked(*http("GET", "/cmd_2010.txt?SESSION_ID=%s&MODE=%d&OUTPUT=2502" % (sid, mode[0])), hoa)

        push = [0]

        def push_job():
            push[0] += 1
            value = "4000" if push[0] % 2 else "500"
            subprocess.run([simctl, "--dir", work, "plant", "set", "cond", value], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=10)

        name = [0]

        def save_job():
            name[0] += 1
            t0 = time.monotonic()
            page = "/htm_settings.htm?SESSION_ID=%s&SECTION=Hardware" % sid
            text, took = http("POST", page, "V_ControllerName=Bench%d&UPDATE_ACF=1" % name[0])
            if "setting(s) changed." not in text:
                raise RuntimeError("the save was refused")
            # Saved: both copies hold it and neither is marked unfinished.
            want = "ControllerName=Bench%d" % name[0]
            end = time.monotonic() + 15

            def saved():
                for f in ("acf.ini", "bacf.ini"):
                    with open(os.path.join(work, f), errors="replace") as text:
                        if want not in text.read():
                            return False
                return not any(os.path.exists(os.path.join(work, f)) for f in ("ACFflag", "BACFflag"))

            while time.monotonic() < end:
                try:
                    if saved():
                        break
                except OSError:
                    pass
                time.sleep(0.01)
            saves.append((took, time.monotonic() - t0))
            save_windows.append((t0, time.monotonic()))

        mb = {"sock": None, "tid": 0}

        def modbus_job():
            if mb["sock"] is None:
                mb["sock"] = socket.create_connection(("127.0.0.1", MODBUS), timeout=5)
            mb["tid"] += 1
            t0 = time.monotonic()
            try:
                modbus_read(mb["sock"], mb["tid"])
            except OSError:
                mb["sock"].close()
                mb["sock"] = None
                raise
            modbus.append(time.monotonic() - t0)

        jobs = [(0.5, live_job), (2.0, hoa_job), (10.0, push_job), (20.0, save_job), (0.1, modbus_job)]
        time.sleep(3)  # past the start-up's own writes
        t0 = time.monotonic()
        threads = [threading.Thread(target=every, args=j, daemon=True) for j in jobs]
        for t in threads:
            t.start()
        stop.wait(seconds)
        t1 = time.monotonic()
        stop.set()
        for t in threads:
            t.join(20)
        starts, passes = scans.window(t0, t1)
        during_save = [d for t, d in passes if any(t <= b and t + d >= a for a, b in save_windows)]
        return {
            "scans": len(starts) / (t1 - t0),
            "longest": max((d for _, d in passes), default=float("nan")),
            "live_p99": p99(live),
            "hoa_p99": p99(hoa),
            "modbus_p99": p99(modbus),
            "save_reply": statistics.median([a for a, _ in saves]) if saves else float("nan"),
            "save_done": statistics.median([b for _, b in saves]) if saves else float("nan"),
            "save_pass": max(during_save, default=float("nan")),
            "errors": len(errors),
        }
    finally:
        if proc and proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        shutil.rmtree(work, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=float, default=40)
    ap.add_argument("--rounds", type=int, default=1)
    ap.add_argument("--delays", default="0,20,50")
    ap.add_argument("--controller", default=os.path.join(TOP, "build", "controller"))
    ap.add_argument("--peer", default="")
    ap.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    a = ap.parse_args()
    if not a.inside:
        # Its own network (loopback only) and IPC namespaces: no port or
        # message queue of the host is touched, none outlives the run.
        cmd = ["unshare", "-n", "-i", "sh", "-c", 'ip link set lo up && exec "$0" "$@"', sys.executable,
               os.path.abspath(__file__), "--inside"] + sys.argv[1:]
        return subprocess.call(cmd)

    programs = [("this", a.controller)] + ([("peer", a.peer)] if a.peer else [])
    delays = [int(d) for d in a.delays.split(",")]
    results = {}
    for r in range(a.rounds):
        for delay in delays:
            for label, prog in programs:
                res = run_one(prog, delay, a.seconds)
                results.setdefault((delay, label), []).append(res)
                print("round %d, %d ms, %s: %s" % (r + 1, delay, label,
                                                   ", ".join("%s %.4g" % kv for kv in sorted(res.items()))),
                      flush=True)

    def shown_ms(seconds):
        # No pass overlaps a save that ends between two passes.
        return "-" if seconds != seconds else "%.1f ms" % (1000 * seconds)

    def med(delay, label, key):
        return statistics.median(x[key] for x in results[(delay, label)])

    print()
    print("Medians of %d round(s) of %.0f s; the machine was shared with other work." % (a.rounds, a.seconds))
    print("| flush | program | scans/s | longest pass | live p99 | hand/off/auto p99 | Modbus p99 | "
          "save reply | save done | longest pass in a save | lost replies |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for delay in delays:
        for label, _ in programs:
            print("| %d ms | %s | %.3f | %.1f ms | %.1f ms | %.1f ms | %.1f ms | %.0f ms | %.0f ms | %s | %d |" % (
                delay, label, med(delay, label, "scans"), 1000 * med(delay, label, "longest"),
                1000 * med(delay, label, "live_p99"), 1000 * med(delay, label, "hoa_p99"),
                1000 * med(delay, label, "modbus_p99"), 1000 * med(delay, label, "save_reply"),
                1000 * med(delay, label, "save_done"), shown_ms(med(delay, label, "save_pass")),
                sum(x["errors"] for x in results[(delay, label)])))
    if a.peer:
        print()
        for delay in delays:
            print("%d ms: longest pass peer/this %.1f, live p99 peer/this %.1f" % (
                delay, med(delay, "peer", "longest") / med(delay, "this", "longest"),
                med(delay, "peer", "live_p99") / med(delay, "this", "live_p99")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
