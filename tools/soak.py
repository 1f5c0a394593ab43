"""The site soak: a master and two slaves on the simulated tower with a fast
clock, every service busy, faults on a mixed schedule, invariants checked
while it runs and in a summary at the end. Run through tools/soak.sh, which
makes the run folder and cleans up whatever this leaves on any exit.

Everything the run makes lives in its own folder (units, mail, events,
samples, summary.md, chart.svg) and in namespaces and a tmpfs named after
its tag.
"""
import argparse
import json
import os
import random
import re
import signal
import socket
import statistics
import struct
import subprocess
import sys
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

sys.dont_write_bytecode = True  # nothing of a run lands in the source tree
from soak_load import read_to_end  # noqa: E402
UNITS = ["master", "slave1", "slave2"]
ADDRS = {"master": "10.77.0.1", "slave1": "10.77.0.2", "slave2": "10.77.0.3"}
DISK_UNIT = "slave2"  # its working folder is a small tmpfs
CODE = "4321"
HIGH, LOW = 2500.0, 500.0  # sensor 1's alarm limits in the shipped defaults
PLUGINS = ["login.so", "home.so", "settings.so", "proclog.so", "almemail.so", "almlimit.so"]
# Ring logs: record length and the [Diagnostics] size key.
RINGS = {"Alm": 724, "Rpt": 20, "TMsg": 716, "Msg": 32, "Event": 8, "HWC": 8, "Active": 733, "Access": 28}
SANITIZER = re.compile(r"ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|WARNING: ThreadSanitizer")
DISK_REPORT = re.compile(r"write incomplete|error opening|cannot write|No space left|not written")


def now():
    return time.time()


def build_slowdown(build):
    """How many times slower the build's own work runs: a sanitizer's cost."""
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            m = re.search(r"^CTRL_SANITIZE:\w+=(\w*)$", f.read(), re.M)
    except OSError:
        m = None
    sanitizer = m.group(1) if m else ""
    # ThreadSanitizer's cost on the scan's work, measured on a loaded machine:
    # 5 to 9 ms where the plain build takes well under one.
    return {"": 1.0, "thread": 20.0, "address": 4.0}.get(sanitizer, 2.0)


class Soak:
    def __init__(self, a):
        self.a = a
        # A sanitizer build's scan does its work that much slower, and its
        # runtime keeps memory of its own: the scan's rate is judged on the
        # work the plain program would do, and the growth allowed is wider.
        self.slowdown = build_slowdown(a.build)
        self.run = a.dir
        self.tag = a.tag
        self.rng = random.Random(a.seed)
        self.build = a.build
        self.events = open(os.path.join(self.run, "faults.jsonl"), "a", buffering=1)
        self.samples = open(os.path.join(self.run, "samples.jsonl"), "a", buffering=1)
        self.pids = os.path.join(self.run, "helpers.pid")
        self.smtp = None
        self.loader = None
        self.windows = []  # faults: dicts with kind, unit, start, end
        self.open = []  # faults still to end: (end_time, dict, undo)
        self.broken = {}  # invariant -> first failure text
        self.held_checks = {}  # invariant -> number of checks made
        self.figures = {}
        self.last = {u: None for u in UNITS}  # the latest sample
        self.history = {u: [] for u in UNITS}
        self.totals_seen = {u: {} for u in UNITS}
        self.meter_life = {u: {} for u in UNITS}
        self.acf_reference = {}
        self.kills = {u: 0 for u in UNITS}
        self.unexpected_exits = {u: 0 for u in UNITS}
        self.disk_reports = 0
        self.disk_windows = 0
        self.episodes = {u: [] for u in UNITS}
        self.ballast = os.path.join(self.run, DISK_UNIT, "ballast.bin")

    # ---- helpers -------------------------------------------------------
    def unit_dir(self, u):
        return os.path.join(self.run, u)

    def ns(self, name):
        return f"{self.tag}-{name}"

    def note(self, **e):
        e["t"] = now()
        self.events.write(json.dumps(e) + "\n")

    def check(self, invariant, ok, text):
        self.held_checks[invariant] = self.held_checks.get(invariant, 0) + 1
        if not ok and invariant not in self.broken:
            active = [f"{w['kind']}@{w.get('unit', '-')}" for w in self.windows if w["start"] <= now() <= w.get("end", now()) + 1]
            self.broken[invariant] = f"{time.strftime('%H:%M:%S')} {text}" + (f" (faults: {', '.join(active)})" if active else "")
            print(f"soak: BROKEN {invariant}: {self.broken[invariant]}", flush=True)

    def board(self, u, line):
        """One line to the unit's simulated board; '' when it does not answer."""
        path = os.path.join(self.unit_dir(u), "sim", "board", "ctl.sock")
        try:
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.settimeout(5)
            s.connect(path)
            s.sendall(line.encode() + b"\n")
            got = read_to_end(s)
            s.close()
            return got.decode("latin-1")
        except OSError:
            return ""

    def site(self, *args, env=None):
        e = dict(os.environ)
        e.update(env or {})
        return subprocess.run(["bash", os.path.join(TOP, "tools", "site.sh"), *args, "--dir", self.run],
                              env=e, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)

    def helper(self, argv, log):
        p = subprocess.Popen(argv, stdout=open(log, "a"), stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        with open(self.pids, "a") as f:
            f.write(f"{p.pid}\n")
        return p

    def pid(self, u):
        try:
            with open(os.path.join(self.unit_dir(u), "pid")) as f:
                p = int(f.read().strip())
            os.kill(p, 0)
            return p
        except (OSError, ValueError):
            return None

    def in_window(self, u, kinds, t0, t1, margin=0.0):
        for w in self.windows:
            if w["kind"] in kinds and w.get("unit") in (u, None):
                end = w.get("end", now() + 1e9)
                if w["start"] - margin <= t1 and end + margin >= t0:
                    return True
        return False

    # ---- the site ------------------------------------------------------
    def settings_script(self):
        path = os.path.join(self.run, "settings.sed")
        lines = [
            "s/^SMTPIPAddr=.*/SMTPIPAddr=127.0.0.1/",
            "s/^1stEMailAddr=.*/1stEMailAddr=ops@example.com/",
            "s/^ControllerEMailAddr=.*/ControllerEMailAddr=unit@example.com/",
            "s/^CriticalAlarmActionEmail=.*/CriticalAlarmActionEmail=yes/",
            "s/^AutoDialDelayTime=.*/AutoDialDelayTime=1/",
            "s/^StRptEnable=.*/StRptEnable=y/",
            "s/^StRptMode=.*/StRptMode=D/",
            "s/^LogRptEnable=.*/LogRptEnable=y/",
            "s/^LogRptMode=.*/LogRptMode=D/",
            f"s/^LevelOneAccessCode=.*/LevelOneAccessCode={CODE}/",
            "s/^AlmLogSize=.*/AlmLogSize=5000/",
            "s/^RptLogSize=.*/RptLogSize=5000/",
            "s/^MsgLogSize=.*/MsgLogSize=5000/",
            "/^\\[Communications\\]/a FsuUserName=k340",
            "/^\\[Communications\\]/a FsuPassword=soak-secret",
        ]
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        return path

    def start_site(self):
        env = {"SITE_CONTROLLER": os.path.join(self.build, "controller"), "SITE_REFRATE": "60"}
        r = self.site("start", "--tag", self.tag, "--rate", str(self.a.rate), "--hub-only", env=env)
        if r.returncode:
            raise SystemExit("soak: the site's network did not start:\n" + r.stdout)
        for u in UNITS:
            os.makedirs(self.unit_dir(u), exist_ok=True)
        d = self.unit_dir(DISK_UNIT)
        subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={self.a.disk_mb}m,mode=0755", f"soak-{self.tag}", d], check=True)
        with open(os.path.join(self.run, "mounts"), "a") as f:
            f.write(d + "\n")
        # The console is the board's serial line: it does not share the full disk.
        os.symlink(os.path.join("..", DISK_UNIT + "-console.log"), os.path.join(d, "console.log"))
        for u in UNITS:
            for p in PLUGINS:
                src = os.path.join(self.build, p)
                if os.path.exists(src):
                    dst = os.path.join(self.unit_dir(u), p)
                    with open(src, "rb") as i, open(dst, "wb") as o:
                        o.write(i.read())
                    os.chmod(dst, 0o644)
        self.start_smtp()
        env.update({"SITE_SETTINGS": self.settings_script(),
                    # A sanitizer build's freed memory waits in a small
                    # quarantine, so its growth stays readable.
                    "SITE_UNIT_ENV": "CTRL_SMTP_PORT=2525 CTRL_PLANT=tower ASAN_OPTIONS=quarantine_size_mb=16"})
        r = self.site("start", "--units", env=env)
        if r.returncode:
            raise SystemExit("soak: the units did not start:\n" + r.stdout)
        self.unit_env = env

    def start_smtp(self):
        if self.smtp is not None:
            return
        # Each start of the server numbers its messages from 1: a folder each.
        self.smtp_starts = getattr(self, "smtp_starts", 0) + 1
        mail = os.path.join(self.run, "mail", str(self.smtp_starts))
        os.makedirs(mail, exist_ok=True)
        self.smtp = self.helper(["ip", "netns", "exec", self.ns("master"), "/usr/bin/python3",
                                 os.path.join(TOP, "tests", "net", "smtp_peer.py"), "--port", "2525", "--out", mail],
                                os.path.join(self.run, "smtp.log"))

    def stop_smtp(self):
        if self.smtp and self.smtp.poll() is None:
            self.smtp.terminate()
            try:
                self.smtp.wait(10)
            except subprocess.TimeoutExpired:
                self.smtp.kill()
                self.smtp.wait()
        self.smtp = None

    def web_up(self, u, timeout):
        end = now() + timeout
        while now() < end:
            r = subprocess.run(["ip", "netns", "exec", self.ns("hub"), "curl", "-s", "-o", "/dev/null", "-w", "%{http_code}",
                                "--max-time", "5", f"http://{ADDRS[u]}:8080/htm_login.htm"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            if r.stdout.strip() == "200":
                return True
            time.sleep(1)
        return False

    def start_load(self, until):
        self.loader = self.helper(["ip", "netns", "exec", self.ns("hub"), "/usr/bin/python3",
                                   os.path.join(TOP, "tools", "soak_load.py"), "--out",
                                   os.path.join(self.run, "load.jsonl"), "--until", str(until), "--code", CODE,
                                   *[f"{u}={ADDRS[u]}" for u in UNITS]],
                                  os.path.join(self.run, "load.log"))

    # ---- faults --------------------------------------------------------
    def fault(self, kind):
        u = self.rng.choice(UNITS)
        w = {"kind": kind, "unit": u, "start": now()}
        undo = None
        if kind == "crc":
            self.board(u, "fault crc count 40")
            undo = lambda: self.board(u, "fault clear")
            dur = 5
        elif kind == "mute":
            self.board(u, "fault mute count 30")
            undo = lambda: self.board(u, "fault clear")
            dur = 10
        elif kind == "kill":
            pid = self.pid(u)
            # The plant restarts with the unit: a push it had no time to
            # alarm on is gone with it.
            self.episodes[u] = [e for e in self.episodes[u] if now() - e > 10]
            if pid:
                os.kill(pid, signal.SIGKILL)
                self.kills[u] += 1
                for _ in range(50):
                    if not os.path.exists(f"/proc/{pid}"):
                        break
                    time.sleep(0.1)
                self.check_rings(u, "after SIGKILL")
            time.sleep(self.rng.uniform(1, 4))
            self.site("start-unit", u, env=self.unit_env)
            dur = 20
        elif kind == "smtp_down":
            if self.smtp is None:
                return False  # already down
            w["unit"] = None
            self.stop_smtp()
            undo = self.start_smtp
            dur = 30
        elif kind == "link_cut":
            u = self.rng.choice(UNITS[1:])
            w["unit"] = u
            veth = f"{self.tag}v{UNITS.index(u)}"
            subprocess.run(["ip", "-n", self.ns("hub"), "link", "set", veth, "down"])
            undo = lambda: subprocess.run(["ip", "-n", self.ns("hub"), "link", "set", veth, "up"])
            dur = 20
        elif kind == "disk_full":
            if any(o[1]["kind"] == "disk_full" for o in self.open):
                return False  # still full: one window at a time
            u = DISK_UNIT
            w["unit"] = u
            w["console_at"] = self.console_size(u)
            self.fill_disk()
            self.disk_windows += 1
            undo = lambda: self.free_disk(w)
            dur = 15
        elif kind == "cond":
            self.board(u, "plant set cond 4000")
            self.episodes[u].append(now())
            dur = self.a.cond_window
        w["end"] = now() + dur
        self.windows.append(w)
        self.note(**{k: v for k, v in w.items() if k != "console_at"})
        if undo:
            self.open.append((w["end"], w, undo))

    def end_faults(self, everything=False):
        keep = []
        for end, w, undo in self.open:
            if everything or now() >= end:
                undo()
                w["end"] = now()
                self.note(kind=w["kind"] + "_end", unit=w.get("unit"))
            else:
                keep.append((end, w, undo))
        self.open = keep

    def console_size(self, u):
        try:
            return os.path.getsize(os.path.join(self.unit_dir(u), "console.log"))
        except OSError:
            return 0

    def fill_disk(self):
        # Down to the last byte: a file rewritten in place reuses its own pages.
        with open(self.ballast, "ab", buffering=0) as f:
            for size in (1 << 20, 1 << 12, 1):
                for _ in range(((self.a.disk_mb + 8) << 20) // size if size > 1 else 1 << 13):
                    try:
                        if f.write(b"\0" * size) < size:
                            break
                    except OSError:
                        break

    def free_disk(self, w):
        # Let a settings post meet the full disk before it is freed.
        try:
            os.unlink(self.ballast)
        except OSError:
            pass
        with open(os.path.join(self.unit_dir(DISK_UNIT), "console.log"), "rb") as f:
            f.seek(w["console_at"])
            seen = DISK_REPORT.search(f.read().decode("latin-1"))
        if self.in_window(DISK_UNIT, ("kill",), w["start"], now()):
            self.disk_windows -= 1  # down for part of it: nothing need have been written
        elif seen:
            self.disk_reports += 1

    # ---- sampling and running checks ------------------------------------
    def proc(self, pid):
        out = {}
        try:
            with open(f"/proc/{pid}/status") as f:
                for line in f:
                    k, _, v = line.partition(":")
                    if k in ("VmRSS", "Threads"):
                        out[k] = int(v.split()[0])
            out["fds"] = len(os.listdir(f"/proc/{pid}/fd"))
        except OSError:
            return None
        return out

    def sample(self, u):
        s = {"unit": u, "t": now(), "pid": self.pid(u)}
        # The water and the totals are read one after the other; the time
        # between bounds how far apart they may be.
        t0 = now()
        plant = self.board(u, "plant get")
        totals = self.board(u, "totals")
        s["skew"] = now() - t0
        for k in ("cond", "hours", "makeup_l", "bleed_l"):
            m = re.search(rf"\b{k}=([-0-9.]+)", plant)
            if m:
                s[k] = float(m.group(1))
        stats = self.board(u, "stats")
        m = re.search(r"heartbeats=(\d+)", stats)
        if m:
            s["heartbeats"] = int(m.group(1))
        m = re.search(r"relays=0x([0-9A-Fa-f]+)", stats)
        if m:
            s["bleed"] = int(m.group(1), 16) & 1
        for k in ("DI1", "DI2"):
            m = re.search(rf"\b{k}=(\S+)", totals)
            if m:
                s[k] = m.group(1)
        if s["pid"]:
            p = self.proc(s["pid"])
            if p:
                s.update(p)
        self.samples.write(json.dumps(s) + "\n")
        return s

    def check_unit(self, u, s):
        prev = self.last[u]
        self.last[u] = s
        self.history[u].append(s)
        # Totals never go backwards, across restarts too, and follow the water.
        for k, water in (("DI1", "makeup_l"), ("DI2", "bleed_l")):
            v = s.get(k)
            if v in (None, "-"):
                continue
            if v == "bad":
                if prev and prev.get(k) == "bad":
                    self.check("fram_totals", False, f"{u} {k}: value and complement disagree in two samples")
                continue
            v = float(v)
            seen = self.totals_seen[u].get(k)
            self.check("fram_totals", seen is None or v >= seen - 0.05, f"{u} {k} went back from {seen} to {v}")
            self.totals_seen[u][k] = max(v, seen if seen is not None else v)
            # Per life of the process, the total grows with the water the
            # meter passed. A scan that waits leaves pulses on the board for a
            # while: only a difference that stays for three samples counts.
            life = self.meter_life[u].setdefault(k, {})
            if water not in s or not s["pid"]:
                continue
            if life.get("pid") != s["pid"] or self.in_window(u, ("kill",), s["t"] - 5, s["t"]):
                life.clear()
                life.update(pid=s["pid"], total=v, water=s[water], over=0)
                continue
            passed = s[water] - life["water"]
            step = s[water] - (prev[water] if prev and water in prev else s[water])
            diff = (v - life["total"]) - passed
            if abs(diff) > 20.0 + 0.001 * passed + abs(step):
                life["over"] += 1
            else:
                life["over"] = 0
            self.check("fram_totals", life["over"] < 3,
                       f"{u} {k} grew {v - life['total']:.1f} L while the meter passed {passed:.1f} L")
        self.check_config(u)

    def check_scan_and_band(self, u):
        h = self.history[u]
        if len(h) < 6:
            return
        a, b = h[-6], h[-1]
        if not (a.get("pid") and a.get("pid") == b.get("pid") and "heartbeats" in a and "heartbeats" in b
                and "hours" in a and "hours" in b):
            return
        sim = (b["hours"] - a["hours"]) * 3600.0
        if sim <= 0 or self.in_window(u, ("kill",), a["t"], b["t"], margin=15):
            return
        scans = b["heartbeats"] - a["heartbeats"]
        if scans <= 0:
            self.check("scan_10_per_s", False, f"{u}: no scan in {sim:.0f} simulated seconds")
            return
        # Each scan is its work and a 100 ms sleep on the simulated clock; the
        # work takes real time, which the fast clock multiplies by its rate.
        # What counts is the rate the scan keeps on the unit's own clock: the
        # work per scan in real time, beside the 100 ms sleep.
        raw = scans / sim
        work = max(0.0, (sim / scans - 0.1) / self.a.rate)
        rate = 1.0 / (0.1 + work / self.slowdown)
        if not self.in_window(u, ("mute", "crc"), a["t"], b["t"], margin=2):
            self.scan_rates.setdefault(u, []).append((b["t"], rate, raw, work))
        link = self.in_window(u, ("mute", "crc"), a["t"], b["t"], margin=2)
        self.check("scan_10_per_s_link_faults" if link else "scan_10_per_s", abs(rate - 10.0) <= 0.1,
                   f"{u}: {rate:.3f} scans per second ({raw:.3f} per simulated second at x{self.a.rate:g}, "
                   f"{work * 1000:.2f} ms of work per scan)")
        if "cond" in b and not self.in_window(u, ("cond", "kill", "mute", "crc"), b["t"] - 1, b["t"], margin=5):
            self.check("tower_in_band", LOW <= b["cond"] <= HIGH, f"{u}: conductivity {b['cond']:.0f} uS/cm")

    def read_acf(self, path):
        try:
            with open(path, "rb") as f:
                text = f.read().decode("latin-1")
        except OSError:
            return None
        sections, keys, loc, cur = [], 0, None, None
        for line in text.splitlines():
            if line.startswith("[") and line.rstrip().endswith("]"):
                cur = line.strip()[1:-1]
                sections.append(cur)
            elif "=" in line:
                keys += 1
                if cur == "Hardware" and line.startswith("ControllerLoc="):
                    loc = line.split("=", 1)[1]
        return {"sections": sections, "keys": keys, "loc": loc}

    def allowed_locations(self, u, at, since=None):
        posts, acks = [], []
        for e in self.load_events():
            if e.get("unit") != u:
                continue
            if e["kind"] == "post":
                posts.append(e)
            elif e["kind"] == "ack" and e["t"] <= at:
                acks.append(e["value"])
        names = [p["value"] for p in posts]
        older = acks[-2] if len(acks) >= 2 else None
        if since is not None:  # a full disk: what was acknowledged before it still counts
            before = [e["value"] for e in self.load_events() if e.get("unit") == u and e["kind"] == "ack" and e["t"] <= since]
            older = before[-2] if len(before) >= 2 else None
        start = names.index(older) if older in names else 0
        allowed = set(names[start:])
        if older is None:
            allowed.add("")
        return allowed

    def load_events(self):
        path = os.path.join(self.run, "load.jsonl")
        try:
            st = os.stat(path)
        except OSError:
            return []
        if getattr(self, "_load_key", None) != st.st_size:
            out = []
            with open(path) as f:
                for line in f:
                    try:
                        out.append(json.loads(line))
                    except ValueError:
                        pass  # a line still being written
            self._load_cache, self._load_key = out, st.st_size
        return self._load_cache

    def check_config(self, u):
        d = self.unit_dir(u)
        at = now()
        for _ in range(3):
            flags = (os.path.exists(os.path.join(d, "ACFflag")), os.path.exists(os.path.join(d, "BACFflag")))
            main, backup = self.read_acf(os.path.join(d, "acf.ini")), self.read_acf(os.path.join(d, "bacf.ini"))
            if flags == (os.path.exists(os.path.join(d, "ACFflag")), os.path.exists(os.path.join(d, "BACFflag"))):
                break
        copies = [c for c, flagged in ((main, flags[0]), (backup, flags[1])) if not flagged and c is not None]
        if not copies:
            self.check("config_two_copies", False, f"{u}: neither copy is unmarked")
            return
        ref = self.acf_reference.setdefault(u, copies[0])
        since = None
        for w in self.windows:
            if w["kind"] == "disk_full" and w["unit"] == u and w["start"] <= at <= w.get("end", at) + 10:
                since = w["start"] if since is None else min(since, w["start"])
        allowed = self.allowed_locations(u, at, since)
        for c in copies:
            whole = c["sections"] == ref["sections"] and c["keys"] >= ref["keys"]
            self.check("config_two_copies", whole,
                       f"{u}: a copy holds {len(c['sections'])} sections and {c['keys']} keys "
                       f"of {len(ref['sections'])} and {ref['keys']}")
            if c["loc"] is not None:
                self.check("config_acknowledged", c["loc"] in allowed,
                           f"{u}: ControllerLoc={c['loc']!r}, not one of the last two acknowledged")

    def check_rings(self, u, when):
        d = self.unit_dir(u)
        sizes = {}
        for src in ("acf.ini", "bacf.ini"):
            try:
                with open(os.path.join(d, src), encoding="latin-1") as f:
                    for line in f:
                        m = re.match(r"(\w+)LogSize=(\d+)", line)
                        if m:
                            sizes[m.group(1)] = int(m.group(2))
                break
            except OSError:
                continue
        for name, length in RINGS.items():
            path = os.path.join(d, name + ".log")
            if not os.path.exists(path) or sizes.get(name, 0) < 1:
                continue
            problem = self.ring_problem(d, name, length, sizes[name])
            if problem:
                time.sleep(1)  # a write may have been under way
                problem = self.ring_problem(d, name, length, sizes[name])
            self.check("ring_logs", problem is None, f"{u} {name}.log {when}: {problem}")

    def ring_problem(self, d, name, length, size):
        with open(os.path.join(d, name + ".log"), "rb") as f:
            data = f.read()
        if len(data) % length:
            return f"{len(data)} bytes, not whole {length}-byte records"
        records = len(data) // length
        pos = []
        for i in (0, 1):
            try:
                with open(os.path.join(d, f"{name}.fp{i}"), "rb") as f:
                    b = f.read(4)
                pos.append(struct.unpack("<i", b)[0] if len(b) == 4 else None)
            except OSError:
                pos.append(None)
        if None in pos:
            return f"position files {pos}"
        p0, p1 = pos
        if abs(p0 - p1) > 1 and not {p0, p1} == {0, size - 1}:
            return f"positions disagree: {p0} and {p1}"
        if records < size and p0 not in (records, records - 1) and p1 not in (records, records - 1):
            return f"positions {p0}/{p1} but {records} records"
        for i in range(records):
            r = data[i * length:(i + 1) * length]
            if name == "Active":
                if not r.endswith(b"\r\n") or b"\0" in r:
                    return f"record {i} torn"
            elif struct.unpack("<I", r[:4])[0] == 0:
                return f"record {i} has no time"
        return None

    # ---- the run ------------------------------------------------------
    def run_soak(self):
        self.scan_rates = {}
        t_start = now()
        self.start_site()
        for u in UNITS:
            if not self.web_up(u, 90):
                raise SystemExit(f"soak: {u}'s web server did not come up")
        t_load = now()
        load_end = t_start + self.a.minutes * 60 - self.a.settle
        self.start_load(load_end)
        kinds = ["crc", "mute", "kill", "smtp_down", "link_cut", "disk_full", "cond"]
        cycle = []
        next_fault = now() + self.a.fault_gap
        next_sample = now()
        self.faults_done = {k: 0 for k in kinds}
        while now() < load_end:
            if now() >= next_fault:
                if not cycle:
                    cycle = kinds[:]
                    self.rng.shuffle(cycle)
                k = cycle.pop()
                if self.fault(k) is not False:
                    self.faults_done[k] += 1
                next_fault = now() + self.a.fault_gap * self.rng.uniform(0.5, 1.5)
            self.end_faults()
            if now() >= next_sample:
                for u in UNITS:
                    gone = self.pid(u) is None and not self.in_window(u, ("kill",), now() - 1, now())
                    self.check("no_unexpected_exit", not gone, f"{u} exited by itself")
                    if gone:
                        self.unexpected_exits[u] += 1
                        self.site("start-unit", u, env=self.unit_env)
                    s = self.sample(u)
                    self.check_unit(u, s)
                    self.check_scan_and_band(u)
                next_sample = now() + self.a.sample
            time.sleep(0.2)
        # Settle: faults over, mail up, pending messages go out.
        self.end_faults(everything=True)
        if self.smtp is None:
            self.start_smtp()
        settle_end = now() + self.a.settle - 15
        while now() < settle_end:
            for u in UNITS:
                s = self.sample(u)
                self.check_unit(u, s)
            time.sleep(self.a.sample)
        if self.loader:
            try:
                self.loader.wait(30)
            except subprocess.TimeoutExpired:
                self.loader.kill()
        self.final_checks()
        self.figures["wall_minutes"] = (now() - t_start) / 60.0
        self.figures["load_minutes"] = (load_end - t_load) / 60.0

    # ---- the end -------------------------------------------------------
    def mails(self):
        out = []
        top = os.path.join(self.run, "mail")
        for d, name in sorted((os.path.join(top, s), n) for s in os.listdir(top) for n in os.listdir(os.path.join(top, s))):
            if not name.endswith(".eml"):
                continue
            with open(os.path.join(d, name), "rb") as f:
                text = f.read().decode("latin-1")
            m = re.search(r"^Subject: (.*)$", text, re.M)
            subject = m.group(1).strip() if m else ""
            m = re.search(r'^From: "([^"]*)"', text, re.M)
            unit = m.group(1) if m else None
            out.append({"file": name, "subject": subject, "unit": unit})
        return out

    def alarm_records(self, u):
        path = os.path.join(self.unit_dir(u), "Alm.log")
        out = []
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError:
            return out
        for i in range(len(data) // 724):
            r = data[i * 724:(i + 1) * 724]
            t = struct.unpack("<I", r[:4])[0]
            if t:
                out.append({"time": t, "result": struct.unpack("<i", r[720:724])[0]})
        return out

    def report_records(self, u):
        out = []
        try:
            with open(os.path.join(self.unit_dir(u), "Rpt.log"), "rb") as f:
                data = f.read()
        except OSError:
            return out
        for i in range(len(data) // 20):
            t, kind, _, _, result = struct.unpack("<IiiIi", data[i * 20:(i + 1) * 20])
            if t:
                out.append({"time": t, "type": kind, "result": result})
        return out

    def final_checks(self):
        mails = self.mails()
        alarm_mails = [m for m in mails if m["subject"].startswith("Alarm Notification")]
        self.figures["mails"] = len(mails)
        self.figures["alarm_mails"] = len(alarm_mails)
        for u in UNITS:
            recs = self.alarm_records(u)
            sent = sum(1 for r in recs if r["result"] == 0)
            failed = len(recs) - sent
            mine = [m for m in alarm_mails if m["unit"] == u]
            subjects = [m["subject"] for m in mine]
            dup = len(subjects) - len(set(subjects))
            self.figures[f"{u}_alarm"] = f"{len(self.episodes[u])} pushed, {len(recs)} logged ({failed} failed), {len(mine)} mailed"
            self.check("alarm_mail_once", dup == 0, f"{u}: {dup} alarm mails twice")
            self.check("alarm_mail_once", len(mine) == sent,
                       f"{u}: {len(mine)} alarm mails arrived, {sent} logged as sent")
            self.check("alarm_mail_once", len(recs) >= len(self.episodes[u]),
                       f"{u}: {len(self.episodes[u])} high-conductivity episodes, {len(recs)} logged")
            reports = self.report_records(u)
            rsent = sum(1 for r in reports if r["result"] == 0)
            rmails = [m for m in mails if m["unit"] == u and re.match(r"(\(Test\))?(Status|Datalog) report", m["subject"])]
            self.figures[f"{u}_reports"] = f"{len(reports)} attempts logged ({rsent} sent), {len(rmails)} mailed"
            self.check("report_mail_once", len(rmails) == rsent and len(set(m["subject"] for m in rmails)) == len(rmails),
                       f"{u}: {len(rmails)} report mails arrived, {rsent} logged as sent")
            self.check_rings(u, "at the end")
            try:
                with open(os.path.join(self.unit_dir(u), "console.log"), "rb") as f:
                    m = SANITIZER.search(f.read().decode("latin-1"))
            except OSError:
                m = None
            self.check("sanitizer_quiet", m is None, f"{u}: {m.group(0) if m else ''}")
            self.growth(u)
        self.check("disk_full_reported", self.disk_reports == self.disk_windows,
                   f"{self.disk_windows - self.disk_reports} of {self.disk_windows} full-disk windows left no trace")
        for u in UNITS:
            got = self.scan_rates.get(u, [])
            if got:
                rates, raws, works = [g[1] for g in got], [g[2] for g in got], [g[3] * 1000 for g in got]
                self.figures[f"{u}_scans"] = (f"{statistics.median(rates):.3f}/s median, {min(rates):.3f} min; "
                                              f"{statistics.median(raws):.3f} per simulated s; work "
                                              f"{statistics.median(works):.2f} ms median, {max(works):.2f} max")
        for e in self.load_events():
            if e.get("kind") == "counts":
                tot = {}
                for c in e["counts"].values():
                    for k, v in c.items():
                        tot[k] = tot.get(k, 0) + v
                self.figures["load"] = ", ".join(f"{k} {v}" for k, v in tot.items())

    def growth(self, u):
        lives = {}
        for s in self.history[u]:
            if s.get("pid") and "VmRSS" in s:
                lives.setdefault(s["pid"], []).append(s)
        if not lives:
            return
        life = max(lives.values(), key=len)
        if len(life) < 10:
            return
        n = max(2, len(life) // 5)
        head, tail = life[1:1 + n], life[-n:]

        def med(part, k):
            return statistics.median(x[k] for x in part)
        rss = med(tail, "VmRSS") - med(head, "VmRSS")
        thr = med(tail, "Threads") - med(head, "Threads")
        fds = med(tail, "fds") - med(head, "fds")
        minutes = (life[-1]["t"] - life[0]["t"]) / 60
        self.figures[f"{u}_growth"] = f"RSS {rss:+.0f} kB, threads {thr:+.0f}, fds {fds:+.0f} over {minutes:.1f} min"
        allowed = 4096 * (1 if self.slowdown == 1 else 8) + 0.1 * med(head, "VmRSS")
        self.check("flat_resources", rss <= allowed and thr <= 2 and fds <= 3,
                   f"{u}: RSS {rss:+.0f} kB, threads {thr:+.0f}, fds {fds:+.0f}")

    def summary(self):
        invariants = ["alarm_mail_once", "report_mail_once", "config_two_copies", "config_acknowledged", "disk_full_reported",
                      "ring_logs", "fram_totals", "scan_10_per_s", "scan_10_per_s_link_faults", "tower_in_band", "flat_resources",
                      "sanitizer_quiet", "no_unexpected_exit"]
        out = [f"# Soak {self.tag}: {self.a.minutes} min at x{self.a.rate:g}, build {self.build}", "",
               "| faults injected | count |", "| --- | --- |"]
        for k, v in getattr(self, "faults_done", {}).items():
            out.append(f"| {k} | {v} |")
        out += ["", "| invariant | checks | result |", "| --- | --- | --- |"]
        for k in invariants:
            n = self.held_checks.get(k, 0)
            res = "BROKEN: " + self.broken[k] if k in self.broken else ("held" if n else "not checked")
            out.append(f"| {k} | {n} | {res} |")
        out += ["", "| figure | value |", "| --- | --- |"]
        for k, v in self.figures.items():
            out.append(f"| {k} | {v if not isinstance(v, float) else f'{v:.1f}'} |")
        out.append(f"| kills | {', '.join(f'{u} {n}' for u, n in self.kills.items())} |")
        text = "\n".join(out) + "\n"
        with open(os.path.join(self.run, "summary.md"), "w") as f:
            f.write(text)
        with open(os.path.join(self.run, "chart.svg"), "w") as f:
            f.write(self.chart())
        return text

    def chart(self):
        w, h, pad = 1000, 180, 40
        t0 = min((s["t"] for u in UNITS for s in self.history[u]), default=now())
        t1 = max((s["t"] for u in UNITS for s in self.history[u]), default=t0 + 1)
        span = max(t1 - t0, 1.0)
        colours = {"kill": "#d62728", "mute": "#9467bd", "crc": "#8c564b", "smtp_down": "#7f7f7f",
                   "link_cut": "#ff7f0e", "disk_full": "#e377c2", "cond": "#bcbd22"}
        parts = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{w + 2 * pad}" height="{len(UNITS) * (h + pad) + 60}" '
                 'font-family="sans-serif" font-size="11">']
        x = lambda t: pad + (t - t0) / span * w
        for i, u in enumerate(UNITS):
            top = 20 + i * (h + pad)
            parts.append(f'<text x="{pad}" y="{top - 4}">{u}: conductivity (uS/cm, 0-5000; alarm limits dashed) and bleed relay '
                         '(low line off, high on)</text>')
            parts.append(f'<rect x="{pad}" y="{top}" width="{w}" height="{h}" fill="none" stroke="#000"/>')
            for wdw in self.windows:
                if wdw.get("unit") in (u, None):
                    a, b = x(wdw["start"]), x(min(wdw.get("end", t1), t1))
                    parts.append(f'<rect x="{a:.1f}" y="{top}" width="{max(b - a, 1):.1f}" height="{h}" '
                                 f'fill="{colours[wdw["kind"]]}" opacity="0.25"><title>{wdw["kind"]}</title></rect>')
            step = 60 if span <= 1800 else 300
            for k in range(0, int(span) + 1, step):
                parts.append(f'<line x1="{x(t0 + k):.1f}" x2="{x(t0 + k):.1f}" y1="{top + h}" y2="{top + h + 4}" stroke="#000"/>'
                             f'<text x="{x(t0 + k):.1f}" y="{top + h + 14}" text-anchor="middle">{k // 60} min</text>')
            y = lambda c: top + h - min(max(c, 0), 5000) / 5000 * h
            for lim in (LOW, HIGH):
                parts.append(f'<line x1="{pad}" x2="{pad + w}" y1="{y(lim):.1f}" y2="{y(lim):.1f}" stroke="#999" stroke-dasharray="4"/>')
            pts = " ".join(f"{x(s['t']):.1f},{y(s['cond']):.1f}" for s in self.history[u] if "cond" in s)
            parts.append(f'<polyline points="{pts}" fill="none" stroke="#1f77b4"/>')
            bl = " ".join(f"{x(s['t']):.1f},{top + h - 4 - 12 * s['bleed']:.1f}" for s in self.history[u] if "bleed" in s)
            parts.append(f'<polyline points="{bl}" fill="none" stroke="#2ca02c"/>')
        ly = 20 + len(UNITS) * (h + pad)
        for j, (k, c) in enumerate(colours.items()):
            parts.append(f'<rect x="{pad + j * 120}" y="{ly}" width="12" height="12" fill="{c}" opacity="0.5"/>'
                         f'<text x="{pad + j * 120 + 16}" y="{ly + 10}">{k}</text>')
        parts.append(f'<text x="{pad + 7 * 120}" y="{ly + 10}" fill="#1f77b4">conductivity</text>'
                     f'<text x="{pad + 8 * 120}" y="{ly + 10}" fill="#2ca02c">bleed relay</text></svg>')
        return "\n".join(parts) + "\n"

    def cleanup(self):
        self.end_faults(everything=True)
        for p in (self.loader, self.smtp):
            if p and p.poll() is None:
                p.kill()
                p.wait()
        self.site("stop")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--dir", required=True)
    p.add_argument("--tag", required=True)
    p.add_argument("--build", required=True)
    p.add_argument("--minutes", type=float, default=30)
    p.add_argument("--rate", type=float, default=600)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--sample", type=float, default=2.0)
    p.add_argument("--fault-gap", type=float, default=20.0)
    p.add_argument("--settle", type=float, default=45.0)
    p.add_argument("--cond-window", type=float, default=60.0)
    p.add_argument("--disk-mb", type=int, default=48)
    a = p.parse_args()
    soak = Soak(a)
    stop = {"sig": None}

    def on_signal(sig, _):
        stop["sig"] = sig
        raise KeyboardInterrupt
    signal.signal(signal.SIGTERM, on_signal)
    try:
        soak.run_soak()
    except KeyboardInterrupt:
        print("soak: interrupted", flush=True)
    finally:
        try:
            soak.cleanup()
        finally:
            text = soak.summary()
            print(text)
            print(f"soak: summary {os.path.join(a.dir, 'summary.md')}, chart {os.path.join(a.dir, 'chart.svg')}")
    sys.exit(1 if soak.broken or stop["sig"] else 0)


if __name__ == "__main__":
    main()
