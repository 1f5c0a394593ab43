"""The soak's clients, run inside the site's hub namespace: per unit a web
client polling the home page and SysSum and posting a settings change now
and then, and a Modbus client polling holding registers. Every loop ends at
the deadline or after its request budget, whichever comes first.

Each settings post is written to the event file before it is sent ("post")
and again once the unit confirmed it ("ack"), so the checker knows which
states a unit may hold. Counts go to the same file at the end.

  soak_load.py --out FILE --until EPOCH --code CODE [--budget N] [--post-every N] NAME=ADDR...
  soak_load.py --hog ADDR --until EPOCH [--clients N]

A probe per unit connects afresh every few seconds for a web page and a
Modbus read and logs each result ("probe"), so the checker sees whether a
well-behaved client is served throughout. --hog plays the other kind: Modbus
clients that keep asking and never read, until the deadline.
"""
import argparse
import json
import re
import socket
import struct
import threading
import time
import urllib.parse

WEB_PORT = 8080
MODBUS_PORT = 5020
TIMEOUT = 10.0
PROBE_TIMEOUT = 5.0


class Events:
    def __init__(self, path):
        self.f = open(path, "a", buffering=1)
        self.lock = threading.Lock()

    def put(self, **e):
        e["t"] = time.time()
        with self.lock:
            self.f.write(json.dumps(e) + "\n")


def http(addr, method, path, body=None, timeout=TIMEOUT):
    """One request on its own connection; (status, text) or raises OSError."""
    s = socket.create_connection((addr, WEB_PORT), timeout=timeout)
    try:
        data = body.encode() if body is not None else b""
        head = f"{method} {path} HTTP/1.0\r\nHost: {addr}\r\n"
        if body is not None:
            head += f"Content-Type: application/x-www-form-urlencoded\r\nContent-Length: {len(data)}\r\n"
        s.sendall(head.encode() + b"\r\n" + data)
        got = read_to_end(s)
    finally:
        s.close()
    head, _, text = got.partition(b"\r\n\r\n")
    m = re.match(rb"HTTP/1\.[01] (\d+)", head)
    if not m:
        raise OSError("no HTTP reply")
    return int(m.group(1)), text.decode("latin-1")


def read_to_end(s, limit=1 << 20):
    """What the peer sends until it closes (at most limit bytes)."""
    got = b""
    while len(got) < limit:
        chunk = s.recv(65536)
        if not chunk:
            break
        got += chunk
    return got


def rounds(a):
    """Request numbers 1, 2, ... until the run's end or its budget."""
    n = 0
    while time.time() < a.until and n < a.budget:
        n += 1
        yield n


def web_client(name, addr, a, ev, counts):
    sid = None
    seq = 0
    for n in rounds(a):
        try:
            if sid is None:
                _, text = http(addr, "POST", "/htm_login.htm", f"USER=soak&UPDATE_ACF=0&CODE={a.code}")
                m = re.search(r"SESSION_ID=([0-9A-Za-z]+)", text)
                if not m:
                    counts["login_refused"] += 1
                    time.sleep(1)
                    continue
                sid = m.group(1)
                counts["logins"] += 1
            q = "SESSION_ID=" + sid
            if a.post_every and n % a.post_every == 0:
                seq += 1
                value = f"soak{seq}"
                ev.put(kind="post", unit=name, value=value)
                try:
                    _, text = http(addr, "POST", "/htm_settings.htm?" + q,
                                   "SECTION=Hardware&V_ControllerLoc=" + urllib.parse.quote(value))
                except OSError:
                    ev.put(kind="posted", unit=name, value=value, answered=False)
                    raise
                ev.put(kind="posted", unit=name, value=value, answered=True)
                if "1 setting(s) changed." in text:
                    ev.put(kind="ack", unit=name, value=value)
                    counts["posts_acked"] += 1
                elif 'name="CODE"' in text or "Login to" in text:
                    sid = None
                    counts["sessions_ended"] += 1
                else:
                    counts["posts_unacked"] += 1
                continue
            for page in ("/htm_home.htm?", "/app_dd_SysSum.txt?"):
                status, text = http(addr, "GET", page + q)
                if status != 200:
                    counts["web_errors"] += 1
                elif 'name="CODE"' in text or "Login to" in text:
                    counts["sessions_ended"] += 1
                    sid = None  # back to the login
                    break
                else:
                    counts["web_ok"] += 1
        except OSError:
            counts["web_errors"] += 1
            sid = None
            time.sleep(0.5)
        time.sleep(a.pause)


def modbus_client(name, addr, a, ev, counts):
    s = None
    tid = 0
    for _ in rounds(a):
        try:
            if s is None:
                s = socket.create_connection((addr, MODBUS_PORT), timeout=TIMEOUT)
            for start, count in ((3000, 24), (2000, 40), (1000, 32)):
                tid = (tid + 1) & 0xFFFF
                s.sendall(struct.pack(">HHHBBHH", tid, 0, 6, 1, 3, start, count))
                want = 9 + 2 * count
                got = b""
                while len(got) < want:
                    chunk = s.recv(want - len(got))
                    if not chunk:
                        raise OSError("closed")
                    got += chunk
                if got[7] != 3 or struct.unpack(">H", got[:2])[0] != tid:
                    raise OSError("bad reply")
                counts["modbus_ok"] += 1
        except OSError:
            counts["modbus_errors"] += 1
            if s is not None:
                s.close()
            s = None
            time.sleep(0.5)
        time.sleep(a.pause)
    if s is not None:
        s.close()


def probe_client(name, addr, a, ev, counts):
    """A well-behaved client: every few seconds a fresh connection for a web
    page and another for a Modbus read, each result logged with its time."""
    while time.time() < a.until:
        t = time.time()
        for svc in ("web", "modbus"):
            start = time.time()
            ok = False
            try:
                if svc == "web":
                    ok = http(addr, "GET", "/htm_login.htm", timeout=PROBE_TIMEOUT)[0] == 200
                else:
                    with socket.create_connection((addr, MODBUS_PORT), timeout=PROBE_TIMEOUT) as s:
                        s.sendall(struct.pack(">HHHBBHH", 7, 0, 6, 1, 3, 1000, 32))
                        got = b""
                        while len(got) < 9 + 64:
                            chunk = s.recv(9 + 64 - len(got))
                            if not chunk:
                                break
                            got += chunk
                        ok = len(got) == 9 + 64 and got[7] == 3
            except OSError:
                ok = False
            counts["probe_ok" if ok else "probe_failed"] += 1
            ev.put(kind="probe", unit=name, svc=svc, ok=ok, start=start, took=round(time.time() - start, 3))
        time.sleep(max(0.0, a.probe_every - (time.time() - t)))


def hog(addr, clients, until):
    """Modbus clients that keep asking and never read a reply."""
    socks = []
    request = struct.pack(">HHHBBHH", 1, 0, 6, 1, 3, 3000, 120)
    while time.time() < until:
        while len(socks) < clients and time.time() < until:
            try:
                s = socket.create_connection((addr, MODBUS_PORT), timeout=2)
                s.setblocking(False)
                socks.append(s)
            except OSError:
                time.sleep(0.2)
                break
        for s in list(socks):
            try:
                s.send(request)
            except BlockingIOError:
                pass  # its buffers are full: exactly what it wants
            except OSError:
                s.close()
                socks.remove(s)  # dropped: it comes back
        time.sleep(0.05)
    for s in socks:
        s.close()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--out")
    p.add_argument("--until", type=float, required=True)
    p.add_argument("--code")
    p.add_argument("--hog", metavar="ADDR", help="only hold Modbus clients that never read on ADDR")
    p.add_argument("--clients", type=int, default=12)
    p.add_argument("--probe-every", type=float, default=3.0)
    p.add_argument("--budget", type=int, default=200000)
    p.add_argument("--post-every", type=int, default=20)
    p.add_argument("--pause", type=float, default=0.2)
    p.add_argument("units", nargs="*")
    a = p.parse_args()
    if a.hog:
        hog(a.hog, min(a.clients, 64), min(a.until, time.time() + 600))
        return
    ev = Events(a.out)
    threads, all_counts = [], {}
    for unit in a.units:
        name, addr = unit.split("=", 1)
        for kind, fn in (("web", web_client), ("modbus", modbus_client), ("probe", probe_client)):
            counts = {k: 0 for k in ("logins", "login_refused", "web_ok", "web_errors", "posts_acked",
                                     "posts_unacked", "sessions_ended", "modbus_ok", "modbus_errors", "probe_ok",
                                     "probe_failed")}
            all_counts[name + "/" + kind] = counts
            t = threading.Thread(target=fn, args=(name, addr, a, ev, counts), daemon=True)
            t.start()
            threads.append(t)
    for t in threads:
        t.join(max(1.0, a.until - time.time() + 2 * TIMEOUT))
    ev.put(kind="counts", counts=all_counts)


if __name__ == "__main__":
    main()
