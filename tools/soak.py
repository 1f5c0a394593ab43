"""The site soak: a master and two slaves on the simulated tower with a fast
clock, every service busy, faults on a mixed schedule, invariants checked
while it runs and in a summary at the end. Run through tools/soak.sh, which
makes the run folder and cleans up whatever this leaves on any exit.

Everything the run makes lives in its own folder (units, mail, events,
samples, summary.md, chart.svg) and in namespaces and a tmpfs named after
its tag.
"""
import argparse
import calendar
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
RING_SIZES = {"Alm": 6, "Rpt": 8, "TMsg": 6, "Msg": 8, "Event": 12, "Access": 12, "Active": 4}
RINGS = {"Alm": 724, "Rpt": 20, "TMsg": 716, "Msg": 32, "Event": 8, "HWC": 8, "Active": 733, "Access": 28}
# The simulated calendar starts a minute before midnight, so the daily
# reports fall due early in the run and then repeat every test period.
CLOCK_START = "2026-06-14 23:59:45"
CLOCK_START_T = calendar.timegm(time.strptime(CLOCK_START, "%Y-%m-%d %H:%M:%S"))
ACF_RETRY_S = 60  # a settings write the disk refused is tried again after this
# A restarted unit schedules its daily reports from their time of day, for a
# day the run never reaches: the soak moves that time to the restart's
# minute. A start reads its settings within REPORT_START_S (real seconds);
# a slot up to 30 s past is still taken, so within REPORT_LATE_S of the
# minute's end the next minute is the one.
REPORT_START_S = 5
REPORT_LATE_S = 20
REPORT_TIME_KEYS = re.compile(rb"^((?:St|Log)DayTime=)[^\r\n]*", re.M)
# The faults that can make a unit's report fail: its own, and for a slave
# its master's (the hand-over and the mail go through it); a site-wide
# fault has no unit. A result is logged up to the hand-over's connect
# time-out and announcement after its fault.
REPORT_FAULTS = ("kill", "stop", "link_cut", "disk_full", "smtp_down")
MASTER_FAULTS = ("kill", "stop")
REPORT_MARGIN_S = 20.0
# Each scan is its work and a 100 ms sleep: the raw count per simulated
# second stays within 1 % of ten only where the work is well under 1 ms of
# simulated time, which the clock rate multiplies.
SCAN_TOLERANCE = {"normal": 0.01, "sanitizer": 0.12}
SCAN_WINDOW_S = {"normal": 30.0, "sanitizer": 15.0}
LITRES_PER_PULSE = 10.0  # the tower's meters
LAG_PULSES = 2  # the total follows the board's counter a read behind: up to two pulses
SAVE_INTERVAL_S = 0.1  # a contact meter's total is stored on every scan
HOG_CLIENTS = 12
SANITIZER = re.compile(r"ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|WARNING: ThreadSanitizer")
DISK_REPORT = re.compile(r"write incomplete|error opening|cannot write|No space left|not written")


def now():
    return time.time()


def sanitized(program):
    """True for a program built with a sanitizer: it needs its own limits."""
    try:
        with open(program, "rb") as f:
            data = f.read()
    except OSError:
        return False
    return any(k in data for k in (b"__asan_init", b"__tsan_init", b"__ubsan_handle_"))


# The active data log's fixed columns: (count, width) per group, after the
# 19-character date; each field ends with a comma, the last with CR LF.
DATALOG_GROUPS = [(4, 8), (4, 4), (8, 6), (8, 8), (8, 8), (8, 5), (8, 11), (9, 5), (9, 11), (9, 9), (1, 5), (1, 5),
                  (8, 5)]


def datalog_commas():
    at, out = 19, []
    for count, width in DATALOG_GROUPS:
        for _ in range(count):
            out.append(at)
            at += width + 1
    return out, at


def record_time(name, r):
    if name == "Active":
        try:
            return calendar.timegm(time.strptime(r[:19].decode("ascii"), "%m/%d/%Y %H:%M:%S"))
        except ValueError:
            return None
    return struct.unpack("<I", r[:4])[0]


def record_problem(name, r, low, high):
    """What is wrong with one ring record by its own fields, or None."""
    if name == "Active":
        commas, end = datalog_commas()
        if r[end:] != b"\r\n" or len(r) != end + 2:
            return "does not end in CR LF at its place"
        if any(c < 0x20 or c > 0x7e for c in r[:end]):
            return "holds a byte outside printable text"
        if [i for i in range(end) if r[i] == 0x2c] != commas:
            return "has its commas out of place"
        t = record_time(name, r)
        if t is None:
            return f"has no date: {r[:19]!r}"
    else:
        t = record_time(name, r)
    if not low <= t <= high:
        return f"has time {t}, outside {int(low)}..{int(high)}"
    ints = lambda at, n: struct.unpack(f"<{n}i", r[at:at + 4 * n])
    ranges = {
        # name: (offset of signed words, [(lo, hi) per word]); None: any value
        "Event": None, "HWC": None,
        "Rpt": (4, [(0, 255), (0, 255), (1, 100), (-1000, 1000)]),
        "Alm": (708, [(0, 255), (0, 255), (1, 100), (-1000, 1000)]),
        "TMsg": (4, [(0, 15), (0, 255)]),
        "Msg": (8, [(0, 2), (0, 255), (0, 255), (0, 100), (-1000, 1000)]),
        "Access": (4, [(-1, 255)]),
    }.get(name)
    if ranges:
        at, limits = ranges
        for j, (v, (lo, hi)) in enumerate(zip(ints(at, len(limits)), limits)):
            if not lo <= v <= hi:
                return f"has {v} in word {at // 4 + j}, outside {lo}..{hi}"
    if name == "Event" and struct.unpack("<I", r[4:8])[0] & ~0x4000FFFF:
        return f"has state word 0x{struct.unpack('<I', r[4:8])[0]:08X}"
    if name == "Msg":
        pending = struct.unpack("<I", r[4:8])[0]
        if pending and not low <= pending <= high:
            return f"has pending time {pending}"
    if name == "Access":
        user, level = r[8:20], ints(20, 1)[0]
        text = user.split(b"\0", 1)[0]
        if any(c < 0x20 or c > 0x7e for c in text) or user[len(text):].strip(b"\0") or not 0 <= level <= 9:
            return f"has user {user!r} at level {level}"
    return None


class Soak:
    def __init__(self, a):
        self.a = a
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
        self.t_start = self.t_clock = now()
        self.scan_rates = {}
        self.link_rates = {}
        self.probes = []
        self.ring_retry_s = 1.0
        self.ledgers = {}
        self.flavour = "sanitizer" if sanitized(os.path.join(self.build, "controller")) else "normal"
        self.planted = []  # planted faults: dicts with kind, unit, start, end, caught

    # ---- helpers -------------------------------------------------------
    def unit_dir(self, u):
        return os.path.join(self.run, u)

    def ns(self, name):
        return f"{self.tag}-{name}"

    def note(self, **e):
        e["t"] = now()
        self.events.write(json.dumps(e) + "\n")

    def check(self, invariant, ok, text, unit=None, t0=None, t1=None):
        self.held_checks[invariant] = self.held_checks.get(invariant, 0) + 1
        if not ok:
            # A fault the soak planted to see its checker fail is caught, not broken.
            a, b = (t0 if t0 is not None else now()), (t1 if t1 is not None else now())
            for p in self.planted:
                if p["invariant"] == invariant and p["unit"] in (unit, None) and p["start"] - 2 <= b \
                        and p.get("end", now()) + 2 >= a:
                    if not p["caught"]:
                        p["caught"] = text
                        print(f"soak: planted {p['kind']}@{p['unit']} caught by {invariant}: {text}", flush=True)
                    return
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
            "s/^AutoDialDelayTime=.*/AutoDialDelayTime=0/",
            f"/^\\[Auto Report\\]/a TP={self.a.report_period:d}",
            # Midnight, as unset; a restart moves them (reschedule_reports).
            "/^\\[Auto Report\\]/a StDayTime=0",
            "/^\\[Auto Report\\]/a LogDayTime=0",
            # Rings small enough to wrap within the run.
            *[f"s/^{name}LogSize=.*/{name}LogSize={n}/" for name, n in RING_SIZES.items()],
            "/^\\[Communications\\]/a FsuUserName=k340",
            "/^\\[Communications\\]/a FsuPassword=soak-secret",
        ]
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        return path

    def start_site(self):
        # A new clock takes the start time; a restarted unit keeps its clock.
        env = {"SITE_CONTROLLER": os.path.join(self.build, "controller"), "SITE_REFRATE": "60",
               "CTRL_CLOCK_START": CLOCK_START, "TZ": "UTC"}
        r = self.site("start", "--tag", self.tag, "--rate", str(self.a.rate), "--hub-only", "--rogue", env=env)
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
        # Each unit's clock starts at CLOCK_START with the unit.
        self.t_clock = now()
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
        # The first push is the master's own: its alarm mail needs no peer.
        u = self.rng.choice(UNITS) if any(self.faults_done.values()) else "master"
        if kind == "kill":
            # A kill would hide a planted stop from the scan check.
            free = [x for x in UNITS if not any(p["unit"] == x and p.get("end", now()) > now() - 40 for p in self.planted)]
            if not free:
                return False
            u = self.rng.choice(free)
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
            self.reschedule_reports(u)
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
            # The tower bleeds down over simulated hours: the push is taken
            # back at the window's end, so the band holds again after it.
            before = (self.last[u] or {}).get("cond", 1300.0)
            self.board(u, "plant set cond 4000")
            self.episodes[u].append(now())
            undo = lambda: self.board(u, f"plant set cond {before:.1f}")
            dur = self.a.cond_window
        elif kind == "modbus_hog":
            until = now() + 30
            p = self.helper(["ip", "netns", "exec", self.ns("rogue"), "/usr/bin/python3",
                             os.path.join(TOP, "tools", "soak_load.py"), "--hog", ADDRS[u], "--clients", str(HOG_CLIENTS),
                             "--until", str(until)], os.path.join(self.run, "hog.log"))
            undo = lambda: (p.kill(), p.wait()) if p.poll() is None else None
            dur = 30
        w["end"] = now() + dur
        self.windows.append(w)
        self.note(**{k: v for k, v in w.items() if k != "console_at"})
        if undo:
            self.open.append((w["end"], w, undo))

    def sim_now(self):
        """The units' simulated calendar (they keep their clocks through restarts)."""
        return CLOCK_START_T + (now() - self.t_clock) * self.a.rate

    def wall_of(self, sim_t):
        return self.t_clock + (sim_t - CLOCK_START_T) / self.a.rate

    def reschedule_reports(self, u):
        """Both reports' time of day in a stopped unit's two settings
        copies: its restart's minute, so that its reports go on (the unit
        takes that minute with its own seconds: due at once, or at most
        REPORT_LATE_S + REPORT_START_S later)."""
        # The unit takes a time of day in its current minute as due at
        # once; late in the minute its start may reach the next one first.
        at = self.sim_now() + REPORT_START_S * self.a.rate
        minute = (int(at // 60) + (at % 60 >= 60 - REPORT_LATE_S)) % 1440
        for name in ("acf.ini", "bacf.ini"):
            path = os.path.join(self.unit_dir(u), name)
            try:
                with open(path, "rb") as f:
                    text = f.read()
                new, n = REPORT_TIME_KEYS.subn(rb"\g<1>" + str(minute).encode(), text)
                if not n:
                    continue
                with open(path + ".soak", "wb") as f:
                    f.write(new)
                    f.flush()
                    os.fsync(f.fileno())
                os.chmod(path + ".soak", os.stat(path).st_mode & 0o777)
                os.replace(path + ".soak", path)
            except OSError as e:  # a full disk: the reports wait for their day
                self.note(kind="reschedule_failed", unit=u, file=name, error=str(e))
                try:
                    os.unlink(path + ".soak")
                except OSError:
                    pass
        self.note(kind="reports_rescheduled", unit=u, minute=minute)

    # ---- faults the soak plants to see its own checkers fail ---------------
    def plant(self, kind):
        busy = {w["unit"] for w in self.windows if w["kind"] == "kill" and w.get("end", now()) > now() - 20}
        free = [u for u in UNITS if u not in busy and self.pid(u)] or UNITS
        u = self.rng.choice(free)
        p = {"kind": kind, "unit": u, "start": now(), "caught": None}
        if kind == "stop":
            # A unit that stops for 3 s misses 30 scans of its simulated time.
            p["invariant"] = "scan_10_per_s"
            self.planted.append(p)
            pid = self.pid(u)
            if pid:
                os.kill(pid, signal.SIGSTOP)
                time.sleep(3)
                os.kill(pid, signal.SIGCONT)
            p["end"] = now()
            self.windows.append({"kind": "stop", "unit": u, "start": p["start"], "end": p["end"]})
        elif kind == "ring":
            # One record of both copies of the access log overwritten with
            # 0xFF, checked at once, then put back.
            p["invariant"] = "ring_logs"
            self.planted.append(p)
            kept = {}
            for ext in (".log", ".bak"):
                path = os.path.join(self.unit_dir(u), "Access" + ext)
                try:
                    with open(path, "r+b") as f:
                        kept[path] = f.read(28)
                        if len(kept[path]) == 28:
                            f.seek(0)
                            f.write(b"\xff" * 28)
                except OSError:
                    pass
            self.check_rings(u, "with a planted record")
            for path, was in kept.items():
                with open(path, "r+b") as f:
                    if f.read(28) == b"\xff" * 28:
                        f.seek(0)
                        f.write(was)
            p["end"] = now()
        self.note(kind="planted_" + kind, unit=u)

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
        self.judge_disk_window(w, seen)

    def judge_disk_window(self, w, seen):
        # A window counts when a settings post reached the unit in it: with
        # the unit down or its link cut throughout, nothing tried to write.
        reached = any(e.get("kind") == "posted" and e.get("unit") == DISK_UNIT and e.get("answered")
                      and w["start"] <= e["t"] <= now() for e in self.load_events())
        if self.in_window(DISK_UNIT, ("kill",), w["start"], now()) or not reached:
            self.disk_windows -= 1
            self.disk_idle = getattr(self, "disk_idle", 0) + 1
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
            # When the count was read: the simulated time between two counts
            # is the real time times the rate, whatever the unit did.
            s["heartbeats"], s["hb_t"] = int(m.group(1)), now()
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
            self.check("fram_totals", seen is None or v >= seen - 0.05, f"{u} {k} went back from {seen} to {v}", unit=u)
            self.totals_seen[u][k] = max(v, seen if seen is not None else v)
            # Per life of the process the total grows with the water the
            # meter passed, within the pulses a read may lag and the flow of
            # one save interval and of the time between the two reads. A
            # lag comes back; a loss stays. Pulses wait on
            # the board while its link is faulty; a difference must last
            # three samples to count.
            life = self.meter_life[u].setdefault(k, {})
            if water not in s or not s["pid"]:
                continue
            if life.get("pid") != s["pid"] or self.in_window(u, ("kill",), s["t"] - 5, s["t"]):
                life.clear()
                life.update(pid=s["pid"], total=v, water=s[water], over=0)
                continue
            if self.in_window(u, ("mute", "crc"), s["t"], s["t"], margin=5):
                continue
            passed = s[water] - life["water"]
            diff = (v - life["total"]) - passed
            flow = max(0.0, (s[water] - prev[water]) / max(s["t"] - prev["t"], 0.1)) if prev and water in prev else 0.0
            allowed = LAG_PULSES * LITRES_PER_PULSE + 1.0 + flow * (SAVE_INTERVAL_S / self.a.rate + s.get("skew", 0.0))
            life["over"] = life["over"] + 1 if abs(diff) > allowed else 0
            self.check("fram_totals", life["over"] < 3,
                       f"{u} {k} grew {v - life['total']:.1f} L while the meter passed {passed:.1f} L "
                       f"(allowed {allowed:.1f} L)", unit=u)
        self.check_config(u)
        for name in ("Alm", "Rpt"):
            self.ledger(u, name)

    def check_scan_and_band(self, u):
        h = self.history[u]
        b = h[-1] if h else {}
        if "hb_t" not in b or not b.get("pid"):
            return
        span = SCAN_WINDOW_S[self.flavour]
        # The oldest count of this process at most one window back.
        a = None
        for x in reversed(h[:-1]):
            if x.get("pid") != b["pid"] or "hb_t" not in x or b["hb_t"] - x["hb_t"] > span:
                break
            a = x
        if a is None or b["hb_t"] - a["hb_t"] < span * 0.8:
            return
        t0, t1 = a["hb_t"], b["hb_t"]
        # A unit starting up has not reached its pace yet.
        if t0 < getattr(self, "t_load", now()) + 5 or self.in_window(u, ("kill",), t0, t1, margin=15):
            return
        sim = (t1 - t0) * self.a.rate
        raw = (b["heartbeats"] - a["heartbeats"]) / sim
        # While the board's link fails the scan waits out the link's own
        # timeouts and retries: that rate is a figure, not a limit.
        if self.in_window(u, ("mute", "crc"), t0, t1, margin=2):
            self.link_rates.setdefault(u, []).append((t1, raw))
        else:
            self.scan_rates.setdefault(u, []).append((t1, raw))
            tol = SCAN_TOLERANCE[self.flavour]
            self.check("scan_10_per_s", abs(raw - 10.0) <= 10.0 * tol,
                       f"{u}: {raw:.3f} scans per simulated second over {sim:.0f} s at x{self.a.rate:g} "
                       f"(10 within {tol:.0%})", unit=u, t0=t0, t1=t1)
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
            if w["kind"] == "disk_full" and w["unit"] == u and \
                    w["start"] <= at <= w.get("end", at) + ACF_RETRY_S / self.a.rate + 10:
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
                time.sleep(self.ring_retry_s)  # a write may have been under way
                problem = self.ring_problem(d, name, length, sizes[name])
            self.check("ring_logs", problem is None, f"{u} {name}.log {when}: {problem}", unit=u)

    def calendar_bounds(self):
        """The simulated calendar the units can have reached, with a margin."""
        start = CLOCK_START_T
        return start - 60, start + (now() - self.t_start + 60) * self.a.rate + 60

    def ring_problem(self, d, name, length, size):
        copies = []
        for ext in (".log", ".bak"):
            try:
                with open(os.path.join(d, name + ext), "rb") as f:
                    copies.append(f.read())
            except OSError:
                pass
        if not copies:
            return None
        data = copies[0]
        if len(data) % length:
            return f"{len(data)} bytes, not whole {length}-byte records"
        records = len(data) // length
        if records > size:
            return f"{records} records in a ring of {size}"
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
        if not 0 <= p0 < size:
            return f"position {p0} outside a ring of {size}"
        low, high = self.calendar_bounds()
        times = []
        for i in range(records):
            r = data[i * length:(i + 1) * length]
            bad = record_problem(name, r, low, high)
            if bad:
                return f"record {i} {bad}"
            times.append(record_time(name, r))
        # The mirror holds the same records; the newest may be mid-write.
        if len(copies) == 2 and copies[1] != data:
            other = copies[1]
            for i in range(min(records, len(other) // length)):
                if other[i * length:(i + 1) * length] != data[i * length:(i + 1) * length] and i not in (p0 - 1, p1 - 1):
                    return f"record {i} differs from its mirror copy"
        # Oldest first from the write position; a result is logged with its
        # message's time, which a retry may leave a little behind.
        order = list(range(p0, records)) + list(range(0, min(p0, records))) if records == size else list(range(records))
        slack = 900 * max(1.0, self.a.rate) if name in ("Alm", "Rpt", "Msg") else 0
        for j in range(1, len(order)):
            a, b = times[order[j - 1]], times[order[j]]
            if b < a - slack or (name == "Active" and b == a):
                return f"record {order[j]} has time {b}, before {a} of record {order[j - 1]} written earlier"
        return None

    # ---- the run ------------------------------------------------------
    def run_soak(self):
        t_start = self.t_start = now()
        self.start_site()
        for u in UNITS:
            if not self.web_up(u, 90):
                raise SystemExit(f"soak: {u}'s web server did not come up")
        t_load = self.t_load = now()
        load_end = t_start + self.a.minutes * 60 - self.a.settle
        self.start_load(load_end)
        kinds = ["crc", "mute", "kill", "smtp_down", "link_cut", "disk_full", "cond", "modbus_hog"]
        cycle = []
        next_fault = now() + self.a.fault_gap
        next_sample = now()
        self.faults_done = {k: 0 for k in kinds}
        plan = [(t_load + 25, "stop"), (t_load + 50, "ring")] if self.a.plant else []
        while now() < load_end:
            if now() >= next_fault:
                if not cycle:
                    cycle = kinds[:]
                    self.rng.shuffle(cycle)
                    if not any(self.faults_done.values()):
                        # The first push's alarm mail goes out before the
                        # mail server's first outage.
                        cycle.remove("cond")
                        cycle.remove("smtp_down")
                        cycle = ["smtp_down"] + cycle + ["cond"]
                k = cycle.pop()
                if self.fault(k) is not False:
                    self.faults_done[k] += 1
                next_fault = now() + self.a.fault_gap * self.rng.uniform(0.5, 1.5)
            self.end_faults()
            while plan and now() >= plan[0][0]:
                self.plant(plan.pop(0)[1])
            if now() >= next_sample:
                for u in UNITS:
                    gone = self.pid(u) is None and not self.in_window(u, ("kill",), now() - 1, now())
                    self.check("no_unexpected_exit", not gone, f"{u} exited by itself")
                    if gone:
                        self.unexpected_exits[u] += 1
                        self.reschedule_reports(u)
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

    def ledger(self, u, name):
        """Every record the ring has held so far: the ring wraps, the mail
        must still be matched against every alarm and report it logged."""
        length = RINGS[name]
        seen = self.ledgers.setdefault((u, name), {})
        try:
            with open(os.path.join(self.unit_dir(u), name + ".log"), "rb") as f:
                data = f.read()
        except OSError:
            data = b""
        for i in range(len(data) // length):
            r = data[i * length:(i + 1) * length]
            if struct.unpack("<I", r[:4])[0] and record_problem(name, r, 0, 2 ** 32) is None:
                seen.setdefault(r, len(seen))
        return sorted(seen, key=seen.get)

    def alarm_records(self, u):
        return [{"time": struct.unpack("<I", r[:4])[0], "result": struct.unpack("<i", r[720:724])[0]}
                for r in self.ledger(u, "Alm")]

    def report_records(self, u):
        out = []
        for r in self.ledger(u, "Rpt"):
            t, kind, _, _, result = struct.unpack("<IiiIi", r)
            out.append({"time": t, "type": kind, "result": result})
        return out

    def final_checks(self):
        self.check_mail()
        self.check_disk_windows()
        self.check_services()
        self.check_scan_figures()
        for u in UNITS:
            self.check_rings(u, "at the end")
            self.growth(u)
        # The sanitizer writes its last words as the process ends: stop the
        # units first, then read the consoles.
        for u in UNITS:
            self.site("stop-unit", u)
        for u in UNITS:
            try:
                with open(os.path.join(self.unit_dir(u), "console.log"), "rb") as f:
                    m = SANITIZER.search(f.read().decode("latin-1"))
            except OSError:
                m = None
            self.check("sanitizer_quiet", m is None, f"{u}: {m.group(0) if m else ''}")
        for e in self.load_events():
            if e.get("kind") == "counts":
                tot = {}
                for c in e["counts"].values():
                    for k, v in c.items():
                        tot[k] = tot.get(k, 0) + v
                self.figures["load"] = ", ".join(f"{k} {v}" for k, v in tot.items())

    def check_mail(self):
        mails = self.mails()
        alarm_mails = [m for m in mails if m["subject"].startswith("Alarm Notification")]
        self.figures["mails"] = len(mails)
        self.figures["alarm_mails"] = len(alarm_mails)
        compared = {"alarm_mail_once": 0, "report_mail_once": 0}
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
            compared["alarm_mail_once"] += min(len(mine), sent)
            reports = self.report_records(u)
            rsent = sum(1 for r in reports if r["result"] == 0)
            rmails = [m for m in mails if m["unit"] == u and re.match(r"(\(Test\))?(Status|Datalog) report", m["subject"])]
            self.figures[f"{u}_reports"] = f"{len(reports)} attempts logged ({rsent} sent), {len(rmails)} mailed"
            self.check("report_mail_once", len(rmails) == rsent and len(set(m["subject"] for m in rmails)) == len(rmails),
                       f"{u}: {len(rmails)} report mails arrived, {rsent} logged as sent")
            compared["report_mail_once"] += min(len(rmails), rsent)
            self.check_reports_sent(u, reports)
        # Nothing mailed and nothing logged agree, and prove nothing.
        for k, n in compared.items():
            self.check(k, n > 0, "no mail of this kind arrived and was logged as sent: the run checked nothing")

    def report_excused(self, u, t):
        """Whether a fault window can explain a report of the unit failing at t."""
        m = REPORT_MARGIN_S
        if self.in_window(u, REPORT_FAULTS, t, t, margin=m):
            return True
        return u != "master" and self.in_window("master", MASTER_FAULTS, t, t, margin=m)

    def check_reports_sent(self, u, reports):
        """A unit that logs report attempts gets one out, unless a fault
        covered every attempt: a report tried and never sent is not lost
        silently behind a mail count that only follows the sent ones."""
        failed = [r for r in reports if r["result"] != 0]
        bare = [r for r in failed if not self.report_excused(u, self.wall_of(r["time"]))]
        self.figures[f"{u}_report_failures"] = f"{len(failed)} failed, {len(bare)} outside fault windows"
        first = bare[0] if bare else None
        self.check("reports_sent", len(failed) < len(reports) or not bare,
                   f"{u}: {len(reports)} report attempts logged and none sent; {len(bare)} failed outside any fault "
                   f"window, the first at {time.strftime('%H:%M:%S', time.gmtime(first['time'])) if first else '-'} "
                   f"(type {first['type'] if first else '-'}, result {first['result'] if first else '-'})", unit=u)

    def check_services(self):
        """A well-behaved client is served throughout, but in its unit's own
        kill and stop windows and while its link is cut."""
        failed = {}
        for e in self.load_events():
            if e.get("kind") != "probe":
                continue
            u, t0, t1 = e["unit"], e["start"], e["start"] + e["took"]
            self.check("services_served", e["ok"] or self.in_window(u, ("kill", "stop", "link_cut"), t0, t1, margin=2),
                       f"{u}: a fresh {e['svc']} client was not served at {time.strftime('%H:%M:%S', time.localtime(t0))}"
                       f" ({e['took']:.1f} s)", unit=u, t0=t0, t1=t1)
            if not e["ok"]:
                failed[f"{u}/{e['svc']}"] = failed.get(f"{u}/{e['svc']}", 0) + 1
        self.figures["probes_failed"] = ", ".join(f"{k} {v}" for k, v in sorted(failed.items())) or "none"

    def check_disk_windows(self):
        self.check("disk_full_reported", self.disk_reports == self.disk_windows,
                   f"{self.disk_windows - self.disk_reports} of {self.disk_windows} full-disk windows left no trace")

    def check_scan_figures(self):
        for u in UNITS:
            for name, got in (("scans", self.scan_rates), ("scans_board_link_faults", self.link_rates)):
                raws = [g[1] for g in got.get(u, [])]
                if raws:
                    self.figures[f"{u}_{name}"] = (f"{statistics.median(raws):.3f} per simulated s median, "
                                                   f"{min(raws):.3f} min, {max(raws):.3f} max at x{self.a.rate:g} "
                                                   f"({len(raws)} windows)")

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
        # A sanitizer keeps freed memory in quarantine, shadows what the
        # program touches and grows its own tables, a report's most of all.
        room = 4096 + 0.1 * med(head, "VmRSS") if self.flavour == "normal" else 65536 + 0.5 * med(head, "VmRSS")
        self.check("flat_resources", rss <= room and thr <= 2 and fds <= 3,
                   f"{u}: RSS {rss:+.0f} kB, threads {thr:+.0f}, fds {fds:+.0f}")

    def summary(self):
        invariants = ["alarm_mail_once", "report_mail_once", "reports_sent", "config_two_copies", "config_acknowledged", "disk_full_reported",
                      "ring_logs", "fram_totals", "scan_10_per_s", "tower_in_band",
                      "services_served", "flat_resources", "sanitizer_quiet", "no_unexpected_exit"]
        out = [f"# Soak {self.tag}: {self.a.minutes} min at x{self.a.rate:g}, build {self.build} ({self.flavour} limits: "
               f"scans within {SCAN_TOLERANCE[self.flavour]:.0%} over {SCAN_WINDOW_S[self.flavour]:.0f} s)", "",
               "| faults injected | count |", "| --- | --- |"]
        for k, v in getattr(self, "faults_done", {}).items():
            out.append(f"| {k} | {v} |")
        out += ["", "| invariant | checks | result |", "| --- | --- | --- |"]
        self.required = invariants
        for k in invariants:
            n = self.held_checks.get(k, 0)
            res = "BROKEN: " + self.broken[k] if k in self.broken else ("held" if n else "NOT CHECKED")
            out.append(f"| {k} | {n} | {res} |")
        if self.planted:
            out += ["", "| planted fault | must break | result |", "| --- | --- | --- |"]
            for p in self.planted:
                out.append(f"| {p['kind']}@{p['unit']} | {p['invariant']} | "
                           f"{'caught: ' + p['caught'] if p['caught'] else 'MISSED'} |")
        if getattr(self, "disk_idle", 0):
            self.figures["disk_full_idle"] = f"{self.disk_idle} full-disk windows nothing tried to write in"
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
        """Per unit: conductivity on its scale with the alarm limits, the
        bleed relay in a strip of its own, the raw scan rate against ten, and
        each fault as a labelled band in a lane of its kind, on an axis of
        simulated minutes."""
        w, left, right = 960, 64, 150
        cond_h, relay_h, scan_h, lane_h = 150, 16, 60, 11
        kinds = ["kill", "stop", "mute", "crc", "link_cut", "disk_full", "cond", "modbus_hog", "smtp_down"]
        colours = {"kill": "#d62728", "stop": "#17becf", "mute": "#9467bd", "crc": "#8c564b", "smtp_down": "#7f7f7f",
                   "link_cut": "#ff7f0e", "disk_full": "#e377c2", "cond": "#bcbd22", "modbus_hog": "#1f77b4"}
        t0 = min((s["t"] for u in UNITS for s in self.history[u]), default=now())
        t1 = max((s["t"] for u in UNITS for s in self.history[u]), default=t0 + 1)
        span = max(t1 - t0, 1.0)
        x = lambda t: left + (min(max(t, t0), t1) - t0) / span * w
        block = cond_h + relay_h + scan_h + lane_h * len(kinds) + 70
        parts = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{left + w + right}" height="{len(UNITS) * block + 40}" '
                 'font-family="sans-serif" font-size="11">', '<rect width="100%" height="100%" fill="#fff"/>']
        # A few round ticks of simulated minutes.
        sim_min = span * self.a.rate / 60
        step = next(m for m in (0.25, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 1440, 10 ** 9) if sim_min / m <= 8)
        ticks = [k * step for k in range(int(sim_min // step) + 1)]
        for i, u in enumerate(UNITS):
            top = 24 + i * block
            y = lambda c: top + cond_h - min(max(c, 0), 5000) / 5000 * cond_h
            parts.append(f'<text x="{left}" y="{top - 8}" font-size="13" font-weight="bold">{u}</text>')
            parts.append(f'<rect x="{left}" y="{top}" width="{w}" height="{cond_h}" fill="none" stroke="#000"/>')
            for c in range(0, 5001, 1000):
                parts.append(f'<line x1="{left - 4}" x2="{left}" y1="{y(c):.1f}" y2="{y(c):.1f}" stroke="#000"/>'
                             f'<text x="{left - 6}" y="{y(c) + 4:.1f}" text-anchor="end">{c}</text>')
            parts.append(f'<text x="14" y="{top + cond_h / 2:.0f}" transform="rotate(-90 14 {top + cond_h / 2:.0f})" '
                         'text-anchor="middle">uS/cm</text>')
            for lim, name in ((HIGH, "high alarm"), (LOW, "low alarm")):
                parts.append(f'<line x1="{left}" x2="{left + w}" y1="{y(lim):.1f}" y2="{y(lim):.1f}" stroke="#d62728" '
                             f'stroke-dasharray="5 3"/><text x="{left + w + 6}" y="{y(lim) + 4:.1f}" fill="#d62728">'
                             f'{name} {lim:.0f}</text>')
            pts = " ".join(f"{x(s['t']):.1f},{y(s['cond']):.1f}" for s in self.history[u] if "cond" in s)
            parts.append(f'<polyline points="{pts}" fill="none" stroke="#1f77b4" stroke-width="1.5"/>')
            parts.append(f'<text x="{left + w + 6}" y="{top + 12}" fill="#1f77b4">conductivity</text>')
            # The bleed relay: its own strip under the plot, filled while on.
            ry = top + cond_h + 4
            parts.append(f'<rect x="{left}" y="{ry}" width="{w}" height="{relay_h - 4}" fill="none" stroke="#999"/>'
                         f'<text x="{left + w + 6}" y="{ry + 10}" fill="#2ca02c">bleed relay on</text>')
            hist = [s for s in self.history[u] if "bleed" in s]
            for a, b in zip(hist, hist[1:]):
                if a["bleed"]:
                    parts.append(f'<rect x="{x(a["t"]):.1f}" y="{ry}" width="{max(x(b["t"]) - x(a["t"]), 0.5):.1f}" '
                                 f'height="{relay_h - 4}" fill="#2ca02c"/>')
            # The raw scan count per simulated second against ten.
            sy = ry + relay_h + 6
            lo, hi = 9.0, 10.5
            ys = lambda r: sy + scan_h - (min(max(r, lo), hi) - lo) / (hi - lo) * scan_h
            tol = SCAN_TOLERANCE[self.flavour]
            parts.append(f'<rect x="{left}" y="{sy}" width="{w}" height="{scan_h}" fill="none" stroke="#000"/>'
                         f'<rect x="{left}" y="{ys(10 * (1 + tol)):.1f}" width="{w}" '
                         f'height="{ys(10 * (1 - tol)) - ys(10 * (1 + tol)):.1f}" fill="#2ca02c" opacity="0.15"/>')
            for r in (9.0, 9.5, 10.0, 10.5):
                parts.append(f'<line x1="{left - 4}" x2="{left}" y1="{ys(r):.1f}" y2="{ys(r):.1f}" stroke="#000"/>'
                             f'<text x="{left - 6}" y="{ys(r) + 4:.1f}" text-anchor="end">{r:g}</text>')
            # A gap in the windows (a kill, the other kind) is left a gap.
            for got, style in ((self.link_rates, 'stroke="#999" stroke-dasharray="2 2"'), (self.scan_rates, 'stroke="#000"')):
                run = []
                for t, r in got.get(u, []) + [(float("inf"), 0)]:
                    if run and t - run[-1][0] > 3 * self.a.sample:
                        pts = " ".join(f"{x(a):.1f},{ys(b):.1f}" for a, b in run)
                        parts.append(f'<polyline points="{pts}" fill="none" {style}/>')
                        run = []
                    run.append((t, r))
            parts.append(f'<text x="{left + w + 6}" y="{sy + 12}">scans per simulated s</text>'
                         f'<text x="{left + w + 6}" y="{sy + 26}" fill="#2ca02c">10 within {tol:.0%}</text>'
                         f'<text x="{left + w + 6}" y="{sy + 40}" fill="#999">dashed: board link faults</text>')
            # Faults: one lane per kind, so that overlapping windows stay apart.
            ly = sy + scan_h + 6
            for j, k in enumerate(kinds):
                yy = ly + j * lane_h
                parts.append(f'<text x="{left - 6}" y="{yy + 9}" text-anchor="end" font-size="9">{k}</text>')
                for wdw in self.windows:
                    if wdw["kind"] == k and wdw.get("unit") in (u, None):
                        a, b = x(wdw["start"]), x(wdw.get("end", t1))
                        parts.append(f'<rect x="{a:.1f}" y="{yy}" width="{max(b - a, 2):.1f}" height="{lane_h - 2}" '
                                     f'fill="{colours[k]}"><title>{k} {wdw.get("unit") or "site"}</title></rect>')
                        for bound in (wdw["start"], wdw.get("end", t1)):
                            parts.append(f'<line x1="{x(bound):.1f}" x2="{x(bound):.1f}" y1="{top}" '
                                         f'y2="{sy + scan_h}" stroke="{colours[k]}" stroke-width="0.5" opacity="0.5"/>')
            ay = ly + len(kinds) * lane_h + 2
            for m in ticks:
                tx = x(t0 + m * 60 / self.a.rate)
                parts.append(f'<line x1="{tx:.1f}" x2="{tx:.1f}" y1="{ay}" y2="{ay + 4}" stroke="#000"/>'
                             f'<text x="{tx:.1f}" y="{ay + 15}" text-anchor="middle">{m:g} min</text>')
            parts.append(f'<text x="{left + w}" y="{ay + 28}" text-anchor="end">simulated time</text>')
        parts.append("</svg>")
        return "\n".join(parts) + "\n"

    def failed(self):
        """Broken, planted and missed, or never checked at all."""
        unchecked = [k for k in self.required if not self.held_checks.get(k)]
        return bool(self.broken or unchecked or any(not p["caught"] for p in self.planted))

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
    p.add_argument("--rate", type=float, default=1)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--sample", type=float, default=2.0)
    p.add_argument("--fault-gap", type=float, default=20.0)
    p.add_argument("--settle", type=float, default=45.0)
    p.add_argument("--cond-window", type=float, default=40.0)
    p.add_argument("--disk-mb", type=int, default=48)
    p.add_argument("--report-period", type=int, default=120, help="seconds between reports after the first (1-600)")
    p.add_argument("--plant", action="store_true", help="plant a 3 s stop and a torn ring record, which must be caught")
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
    sys.exit(1 if soak.failed() or stop["sig"] else 0)


if __name__ == "__main__":
    main()
