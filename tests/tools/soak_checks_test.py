"""The site soak's checkers against planted faults: each must fail on the
fault it exists for and hold on a healthy run of the same shape. The
checkers run on made-up samples and files, with no site."""
import argparse
import json
import os
import shutil
import struct
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import soak  # noqa: E402

T0 = 1_800_000_000.0


def args(**kw):
    a = dict(dir=None, tag="t", build="/nonexistent", minutes=2, rate=1.0, seed=1, sample=2.0, fault_gap=6,
             settle=30, cond_window=20, disk_mb=8, report_period=30, plant=False)
    a.update(kw)
    return argparse.Namespace(**a)


class Soak(soak.Soak):
    """The checkers alone: no configuration files to read."""

    def check_config(self, u):
        pass


class Fixture(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="soak-checks-")
        for u in soak.UNITS:
            os.makedirs(os.path.join(self.dir, u))
        self.s = self.make()

    def tearDown(self):
        for s in self.made:
            s.events.close()
            s.samples.close()
        shutil.rmtree(self.dir)

    def make(self, **kw):
        s = Soak(args(dir=self.dir, **kw))
        self.made = getattr(self, "made", []) + [s]
        s.t_start = s.t_load = T0 - 100
        s.ring_retry_s = 0
        return s

    def load_events(self, events):
        with open(os.path.join(self.dir, "load.jsonl"), "w") as f:
            for e in events:
                f.write(json.dumps(e) + "\n")


def scan_history(s, u, rate_hz, seconds, stop_at=None, stop_for=3.0, pid=100):
    """Samples 2 s apart of a unit scanning rate_hz passes per simulated
    second, with no scan for stop_for real seconds from stop_at."""
    for k in range(int(seconds / 2) + 1):
        t = T0 + 2 * k
        run = t - T0
        if stop_at is not None and t > T0 + stop_at:
            run -= min(t - T0 - stop_at, stop_for)
        s.history[u].append({"unit": u, "t": t, "hb_t": t, "pid": pid, "heartbeats": int(run * s.a.rate * rate_hz)})
        s.check_scan_and_band(u)


class ScanRate(Fixture):
    def test_a_3_s_stop_of_any_unit_breaks_wherever_it_falls_between_samples(self):
        for flavour in ("normal", "sanitizer"):
            for u in soak.UNITS:
                for phase in (0.0, 0.5, 1.0, 1.5, 1.9):
                    s = self.make()
                    s.flavour = flavour
                    scan_history(s, u, 9.95, 90, stop_at=40 + phase)
                    self.assertIn("scan_10_per_s", s.broken, (flavour, u, phase))

    def test_the_raw_count_holds_near_ten_and_breaks_past_one_percent(self):
        for hz, broken in ((10.0, False), (9.95, False), (9.85, True), (3.5, True), (10.2, True)):
            s = self.make()
            scan_history(s, "slave1", hz, 90)
            self.assertGreater(s.held_checks.get("scan_10_per_s", 0), 5)
            self.assertEqual("scan_10_per_s" in s.broken, broken, hz)

    def test_a_fast_clock_does_not_excuse_a_short_count(self):
        # 3.5 raw scans per simulated second at x600 is a scan that fell behind.
        s = self.make(rate=600.0)
        scan_history(s, "master", 3.5, 90)
        self.assertIn("scan_10_per_s", s.broken)

    def test_a_kill_window_is_not_counted(self):
        s = self.make()
        s.windows.append({"kind": "kill", "unit": "slave2", "start": T0 + 40, "end": T0 + 60})
        scan_history(s, "slave2", 9.95, 90, stop_at=41, stop_for=10)
        self.assertNotIn("scan_10_per_s", s.broken)

    def test_a_planted_stop_is_caught_not_broken(self):
        s = self.make()
        s.planted.append({"kind": "stop", "unit": "slave1", "start": T0 + 40, "end": T0 + 43,
                          "invariant": "scan_10_per_s", "caught": None})
        scan_history(s, "slave1", 9.95, 90, stop_at=40)
        self.assertNotIn("scan_10_per_s", s.broken)
        self.assertTrue(s.planted[0]["caught"])


def meter_run(s, u, lpm_real, seconds, lose_at=None, lose=1000.0, pid=100, start_total=5000.0, water0=0.0, read=10):
    """Samples 2 s apart: the plant's makeup water and the total the program
    keeps, read in steps of `read` L; from lose_at on the total misses lose L."""
    for k in range(int(seconds / 2) + 1):
        t = T0 + 2 * k
        water = water0 + lpm_real * 2 * k
        total = start_total + (water - water0) // read * read
        if lose_at is not None and t - T0 >= lose_at:
            total -= lose
        s.check_unit(u, {"unit": u, "t": t, "pid": pid, "skew": 0.01, "makeup_l": water, "bleed_l": 0.0,
                         "DI1": f"{total:.1f}", "DI2": "-"})


class FramTotals(Fixture):
    def test_a_total_that_loses_1000_l_breaks_at_every_flow(self):
        # 2.8 L/s is the tower at x1; 2100 L/s the same tower at x600.
        for flow in (2.8, 10.0, 2100.0):
            s = self.make(rate=1.0 if flow < 100 else 600.0)
            meter_run(s, "slave1", flow, 60, lose_at=30)
            self.assertIn("fram_totals", s.broken, flow)

    def test_a_total_that_follows_the_water_in_pulses_holds(self):
        for flow, read in ((0.0, 10), (2.8, 10), (5.6, 10), (2.8, 20), (5.6, 20)):
            s = self.make()
            meter_run(s, "slave1", flow, 120, read=read)
            self.assertGreater(s.held_checks["fram_totals"], 50)
            self.assertNotIn("fram_totals", s.broken, flow)

    def test_a_total_that_goes_back_across_a_restart_breaks(self):
        s = self.make()
        meter_run(s, "master", 2.8, 20, pid=100)
        meter_run(s, "master", 2.8, 20, pid=200, start_total=5000.0 - 1000.0)
        self.assertIn("fram_totals", s.broken)
        self.assertIn("went back", s.broken["fram_totals"])


# Ring records made as the program lays them out.
def event_rec(t):
    return struct.pack("<II", int(t), int(t) // 60 % 8)


def access_rec(t, user=b"soak", level=1):
    return struct.pack("<Ii12sI4s", int(t), -1, user, level, b"\x0a\x4d\x00\xfe")


def rpt_rec(t):
    return struct.pack("<IiiIi", int(t), 83, 69, 1, 0)


def alm_rec(t):
    return struct.pack("<I", int(t)) + bytes(568) + bytes(136) + struct.pack("<4i", 69, 0, 1, 0)


def active_rec(t):
    commas, end = soak.datalog_commas()
    import time as _time
    r = bytearray(_time.strftime("%m/%d/%Y %H:%M:%S", _time.gmtime(t)).encode() + b" " * (end - 19) + b"\r\n")
    for c in commas:
        r[c] = ord(",")
    for c, nxt in zip(commas, commas[1:] + [end]):
        r[nxt - 1] = ord("0")
    return bytes(r)


MAKERS = {"Event": event_rec, "Access": access_rec, "Rpt": rpt_rec, "Alm": alm_rec, "Active": active_rec}


class RingLogs(Fixture):
    def write_ring(self, u, name, size, written, mutate=None, both=False):
        """A ring of size records after `written` writes, 60 s apart."""
        length = soak.RINGS[name]
        slots = [None] * size
        for i in range(written):
            slots[i % size] = MAKERS[name](soak.calendar.timegm((2026, 6, 15, 0, 0, 0)) + 60 * i)
        recs = [r for r in slots if r is not None]
        good = b"".join(recs)
        bad = bytearray(good)
        if mutate:
            mutate(bad, length, len(recs))
        d = os.path.join(self.dir, u)
        with open(os.path.join(d, name + ".log"), "wb") as f:
            f.write(bytes(bad))
        with open(os.path.join(d, name + ".bak"), "wb") as f:
            f.write(bytes(bad) if both else good)
        pos = written % size
        for i in (0, 1):
            with open(os.path.join(d, f"{name}.fp{i}"), "wb") as f:
                f.write(struct.pack("<i", pos))
        with open(os.path.join(d, "acf.ini"), "a") as f:
            f.write(f"{name}LogSize={size}\r\n")

    def run_ring(self, name, mutate=None, both=False, written=20, size=8):
        s = self.make()
        s.t_start = soak.time.time()
        s.a.rate = 600.0  # the made-up records span hours of the calendar
        self.write_ring("slave1", name, size, written, mutate, both)
        s.check_rings("slave1", "in the test")
        return s

    def test_healthy_rings_hold_wrapped_or_not(self):
        for name in MAKERS:
            for written in (3, 8, 20):
                s = self.run_ring(name, written=written)
                self.assertNotIn("ring_logs", s.broken, (name, written, s.broken.get("ring_logs")))

    def test_an_overwritten_zeroed_or_spliced_record_breaks_in_every_log(self):
        def fill(byte):
            def m(b, length, n):
                b[2 * length:3 * length] = bytes([byte]) * length
            return m

        def splice(b, length, n):
            # The second half of record 2 from record 3: a torn write.
            half = length // 2
            b[2 * length + half:3 * length] = b[3 * length + half:4 * length]

        def repeat(b, length, n):
            b[3 * length:4 * length] = b[2 * length:3 * length]

        faults = {"0xFF": (fill(0xFF), True), "zeroed": (fill(0), True), "spliced": (splice, False),
                  "repeated in both copies": (repeat, True)}
        for name in MAKERS:
            for label, (m, both) in faults.items():
                if label.startswith("repeated") and name != "Active":
                    continue  # only the data log's times must rise at every record
                s = self.run_ring(name, m, both=both)
                self.assertIn("ring_logs", s.broken, (name, label))


class Mail(Fixture):
    def test_a_run_with_no_mail_checked_nothing_and_fails(self):
        os.makedirs(os.path.join(self.dir, "mail", "1"))
        self.s.check_mail()
        self.assertIn("alarm_mail_once", self.s.broken)
        self.assertIn("report_mail_once", self.s.broken)
        self.assertIn("checked nothing", self.s.broken["report_mail_once"])


REPORT_CLOCK = soak.calendar.timegm(soak.time.strptime(soak.CLOCK_START, "%Y-%m-%d %H:%M:%S"))


class Reports(Fixture):
    """Report attempts against the faults that can explain their failure."""

    def run_reports(self, attempts, windows=()):
        """attempts: unit -> [(seconds into the run, type, result)];
        windows: (kind, unit, from, to) in seconds into the run."""
        s = self.make()
        s.t_clock = T0
        os.makedirs(os.path.join(self.dir, "mail", "1"), exist_ok=True)
        for kind, u, a, b in windows:
            s.windows.append({"kind": kind, "unit": u, "start": T0 + a, "end": T0 + b})
        for u in soak.UNITS:
            with open(os.path.join(self.dir, u, "Rpt.log"), "wb") as f:
                for at, kind, result in attempts.get(u, []):
                    f.write(struct.pack("<IiiIi", int(REPORT_CLOCK + at), kind, ord("E"), 1, result))
        s.check_mail()
        return s

    def test_attempts_never_sent_outside_faults_break_for_every_unit_and_result(self):
        # The case the site showed: a slave's status and data-log reports
        # logged as tried and never sent, and nothing else to see.
        for u in soak.UNITS:
            for result in (-46, -45, -19, -2, -3, -1):
                s = self.run_reports({u: [(50, 83, result), (115, 68, result)]})
                self.assertIn("reports_sent", s.broken, (u, result))
                self.assertIn(f"{u}: 2 report attempts logged and none sent", s.broken["reports_sent"])

    def test_failures_inside_a_fault_that_explains_them_hold(self):
        cases = [
            ("slave2", "link_cut", "slave2"), ("slave2", "disk_full", "slave2"), ("slave1", "kill", "slave1"),
            ("slave1", "stop", "slave1"), ("slave1", "kill", "master"), ("slave2", "stop", "master"),
            ("slave1", "smtp_down", None), ("master", "smtp_down", None), ("master", "kill", "master"),
        ]
        for u, kind, where in cases:
            # Logged up to the margin after the window, as a hand-over's
            # connect time-out may leave it.
            for at in (40, 60, 60 + soak.REPORT_MARGIN_S - 1):
                s = self.run_reports({u: [(at, 83, -46)]}, [(kind, where, 30, 60)])
                self.assertNotIn("reports_sent", s.broken, (u, kind, where, at, s.broken.get("reports_sent")))

    def test_a_fault_elsewhere_or_long_before_excuses_nothing(self):
        cases = [
            ("master", "kill", "slave1"), ("master", "link_cut", "slave2"), ("slave1", "link_cut", "slave2"),
            ("slave1", "disk_full", "slave2"), ("slave2", "kill", "slave1"), ("master", "crc", "master"),
            ("slave2", "mute", "slave2"), ("slave2", "modbus_hog", "slave2"), ("slave2", "cond", "slave2"),
        ]
        for u, kind, where in cases:
            s = self.run_reports({u: [(45, 83, -46)]}, [(kind, where, 30, 60)])
            self.assertIn("reports_sent", s.broken, (u, kind, where))
        s = self.run_reports({"slave2": [(60 + soak.REPORT_MARGIN_S + 5, 68, -45)]}, [("disk_full", "slave2", 30, 60)])
        self.assertIn("reports_sent", s.broken)

    def test_a_unit_that_got_one_report_out_or_tried_none_holds(self):
        s = self.run_reports({"slave2": [(50, 83, -46), (115, 68, -45), (300, 83, 0)], "slave1": []})
        self.assertNotIn("reports_sent", s.broken, s.broken.get("reports_sent"))
        self.assertEqual(s.held_checks["reports_sent"], len(soak.UNITS))
        self.assertEqual(s.figures["slave2_report_failures"], "2 failed, 2 outside fault windows")


class ReportTimeAfterARestart(Fixture):
    """A killed unit's reports are moved to just after its restart."""

    ACF = (b"[Auto Report]\r\nTP=30\r\nStDayTime=0\r\nLogDayTime=0\r\nStRptEnable=y\r\nLogPeriod=600\r\n"
           b"[Hardware]\r\nControllerLoc=x\r\n")

    @staticmethod
    def slot(minute, read_at):
        """When the unit's daily schedule puts its next report, read at
        read_at: that minute of the day with the seconds of now, that day
        when at most 30 s past, else the next day."""
        day = read_at - read_at % 86400
        t = day + minute * 60 + read_at % 60
        return t if read_at - t <= 30 else t + 86400

    def test_every_restart_moment_reports_within_a_minute(self):
        # Every second of the minute, midnight included, and a start that
        # takes a few seconds to read its settings.
        for base in (REPORT_CLOCK + 300, REPORT_CLOCK + 86400 - 90):
            for second in range(0, 120, 7):
                for startup in (0.5, 3.0, soak.REPORT_START_S):
                    s = self.make()
                    restart = base + second
                    s.t_clock = soak.time.time() - (restart - REPORT_CLOCK)
                    for name in ("acf.ini", "bacf.ini"):
                        with open(os.path.join(self.dir, "slave2", name), "wb") as f:
                            f.write(self.ACF)
                        os.chmod(os.path.join(self.dir, "slave2", name), 0o600)
                    s.reschedule_reports("slave2")
                    minutes = set()
                    for name in ("acf.ini", "bacf.ini"):
                        path = os.path.join(self.dir, "slave2", name)
                        with open(path, "rb") as f:
                            text = f.read()
                        self.assertEqual(os.stat(path).st_mode & 0o777, 0o600)
                        m = soak.re.findall(rb"^(St|Log)DayTime=(\d+)\r$", text, soak.re.M)
                        self.assertEqual(len(m), 2, text)
                        minutes |= {int(v) for _, v in m}
                        self.assertEqual(soak.REPORT_TIME_KEYS.sub(b"", text), soak.REPORT_TIME_KEYS.sub(b"", self.ACF))
                    self.assertEqual(len(minutes), 1)
                    read_at = int(restart + startup)
                    due = self.slot(minutes.pop(), read_at) - read_at
                    self.assertTrue(-30 <= due <= 60, (base, second, startup, due))


class FullDisk(Fixture):
    def window(self, s):
        w = {"kind": "disk_full", "unit": soak.DISK_UNIT, "start": soak.time.time() - 20}
        s.windows.append(w)
        s.disk_windows += 1
        return w

    def test_a_window_nothing_tried_to_write_in_is_no_missing_trace(self):
        s = self.s
        w = self.window(s)
        s.windows.append({"kind": "link_cut", "unit": soak.DISK_UNIT, "start": w["start"] - 5})
        self.load_events([{"kind": "posted", "unit": soak.DISK_UNIT, "answered": False, "t": w["start"] + 3}])
        s.judge_disk_window(w, seen=None)
        s.check_disk_windows()
        self.assertNotIn("disk_full_reported", s.broken)

    def test_a_post_that_met_the_full_disk_and_left_no_trace_breaks(self):
        s = self.s
        w = self.window(s)
        self.load_events([{"kind": "posted", "unit": soak.DISK_UNIT, "answered": True, "t": w["start"] + 3}])
        s.judge_disk_window(w, seen=None)
        s.check_disk_windows()
        self.assertIn("disk_full_reported", s.broken)


class Services(Fixture):
    def probes(self, unit, fails_from, fails_to, svc="modbus"):
        out = []
        for k in range(60):
            t = T0 + 3 * k
            out.append({"kind": "probe", "unit": unit, "svc": svc, "start": t, "took": 0.0,
                        "ok": not fails_from <= t - T0 < fails_to, "t": t})
        return out

    def test_a_client_locked_out_by_a_hog_breaks_for_every_service(self):
        for svc in ("web", "modbus"):
            for u in soak.UNITS:
                s = self.make()
                s.windows.append({"kind": "modbus_hog", "unit": u, "start": T0 + 30, "end": T0 + 60})
                self.load_events(self.probes(u, 30, 60, svc))
                s.check_services()
                self.assertIn("services_served", s.broken, (svc, u))

    def test_failures_inside_the_units_own_kill_or_link_cut_hold(self):
        for kind in ("kill", "link_cut", "stop"):
            s = self.make()
            s.windows.append({"kind": kind, "unit": "slave1", "start": T0 + 30, "end": T0 + 50})
            self.load_events(self.probes("slave1", 31, 50))
            s.check_services()
            self.assertGreater(s.held_checks["services_served"], 50)
            self.assertNotIn("services_served", s.broken, kind)

    def test_another_units_kill_does_not_excuse_a_failure(self):
        s = self.s
        s.windows.append({"kind": "kill", "unit": "master", "start": T0 + 30, "end": T0 + 50})
        self.load_events(self.probes("slave1", 31, 50))
        s.check_services()
        self.assertIn("services_served", s.broken)


class Chart(Fixture):
    def test_the_chart_has_its_scales_and_keeps_overlapping_faults_apart(self):
        s = self.s
        scan_history(s, "slave1", 9.95, 600)
        for h in s.history["slave1"]:
            h.update(cond=1300.0, bleed=0)
        s.windows += [{"kind": "kill", "unit": "slave1", "start": T0 + 100, "end": T0 + 120},
                      {"kind": "mute", "unit": "slave1", "start": T0 + 110, "end": T0 + 130}]
        svg = s.chart()
        for text in (">5000<", "high alarm 2500", "low alarm 500", "scans per simulated s", ">10<",
                     "simulated time", ">kill<", ">mute<", "<title>kill slave1</title>", "<title>mute slave1</title>"):
            self.assertIn(text, svg)
        # Ten simulated minutes: a few ticks, not one a minute.
        ticks = [t for t in ("0 min", "2 min", "4 min", "6 min", "8 min", "10 min") if f">{t}<" in svg]
        self.assertEqual(len(ticks), 6)
        self.assertNotIn(">1 min<", svg)
        # The two windows overlap in time but sit in lanes of their own.
        import re
        ys = {k: re.search(rf'y="([0-9.]+)" width="[0-9.]+" height="[0-9.]+" fill="[^"]+"><title>{k} slave1', svg).group(1)
              for k in ("kill", "mute")}
        self.assertNotEqual(ys["kill"], ys["mute"])


class Unchecked(Fixture):
    def test_an_invariant_never_checked_fails_the_run_and_a_missed_plant_too(self):
        s = self.s
        s.summary()
        self.assertTrue(s.failed())
        for k in s.required:
            s.held_checks[k] = 1
        self.assertFalse(s.failed())
        s.planted.append({"kind": "ring", "unit": "slave1", "invariant": "ring_logs", "start": T0, "end": T0,
                          "caught": None})
        self.assertTrue(s.failed())


if __name__ == "__main__":
    unittest.main()
