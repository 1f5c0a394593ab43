#!/usr/bin/python3
"""The Modbus server of a whole running controller (simulated board and
tower) against real clients: pymodbus covers every function and exception,
mbpoll reads the live values and compares them with the board's and the
tower's own readings, and values changed through simctl and a relay mode
request show up in the registers. The controller runs in a network namespace
of its own, so its port 502 (5020 here) meets no other program's."""
import argparse
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from work_tree import remove_work_folder  # noqa: E402

PORT = 5020
SKIP = 77


def reexec_in_own_network():
    env = dict(os.environ, MODBUS_TEST_NETNS="1")
    for prefix in (["unshare", "-n"], ["unshare", "-r", "-n"]):
        try:
            usable = subprocess.call(prefix + ["true"], stderr=subprocess.DEVNULL) == 0
        except FileNotFoundError:
            break
        if usable:
            return subprocess.call(prefix + [sys.executable, os.path.abspath(__file__)] + sys.argv[1:], env=env)
    print("SKIP: no network namespace for the controller")
    return SKIP


def wait_for(what, check, seconds=60.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        got = check()
        if got:
            return got
        time.sleep(0.2)
    raise AssertionError("timed out waiting for " + what)


class Raw:
    """Hand-made frames for what pymodbus will not send."""

    def __init__(self):
        self.s = socket.create_connection(("127.0.0.1", PORT), timeout=5)

    def ask(self, frame, wait=5.0):
        self.s.settimeout(wait)
        self.s.sendall(frame)
        try:
            head = self.s.recv(7, socket.MSG_WAITALL)
        except socket.timeout:
            return None
        if len(head) < 7:
            return b""
        rest = self.s.recv(struct.unpack(">H", head[4:6])[0] - 1, socket.MSG_WAITALL)
        return head + rest


def frame(tid, unit, pdu, protocol=0):
    return struct.pack(">HHHB", tid, protocol, len(pdu) + 1, unit) + pdu


def pymodbus_table():
    from pymodbus.client import ModbusTcpClient
    from pymodbus.pdu import ExceptionResponse

    c = ModbusTcpClient("127.0.0.1", port=PORT, timeout=5)
    assert c.connect(), "pymodbus could not connect"
    # (what, request, expected): ("regs", n) n registers; ("exc", code); ("echo", register, value).
    rows = [
        ("3: identity 0-107", lambda: c.read_holding_registers(0, 108, slave=1), ("regs", 108)),
        ("3: alarms 1000-1031", lambda: c.read_holding_registers(1000, 32, slave=1), ("regs", 32)),
        ("3: status 2000-2118", lambda: c.read_holding_registers(2000, 119, slave=1), ("regs", 119)),
        ("3: 125 from 3000", lambda: c.read_holding_registers(3000, 125, slave=1), ("regs", 125)),
        ("3: 1031 alone", lambda: c.read_holding_registers(1031, 1, slave=1), ("regs", 1)),
        ("3: last live register", lambda: c.read_holding_registers(3583, 1, slave=1), ("regs", 1)),
        ("3: 126 from 3000", lambda: c.read_holding_registers(3000, 126, slave=1), ("exc", 2)),
        ("3: 0 registers", lambda: c.read_holding_registers(3000, 0, slave=1), ("exc", 2)),
        ("3: 100-109", lambda: c.read_holding_registers(100, 10, slave=1), ("exc", 2)),
        ("3: 500", lambda: c.read_holding_registers(500, 1, slave=1), ("exc", 2)),
        ("3: 1031-1032", lambda: c.read_holding_registers(1031, 2, slave=1), ("exc", 2)),
        ("3: 2110-2119", lambda: c.read_holding_registers(2110, 10, slave=1), ("exc", 2)),
        ("6: 9999 from loopback", lambda: c.write_register(9999, 9, slave=1), ("echo", 9999, 9)),
        ("6: 1000", lambda: c.write_register(1000, 1, slave=1), ("exc", 1)),
        ("6: 0", lambda: c.write_register(0, 1, slave=1), ("exc", 1)),
        ("1: read coils", lambda: c.read_coils(0, 1, slave=1), ("exc", 1)),
        ("2: read discrete inputs", lambda: c.read_discrete_inputs(0, 1, slave=1), ("exc", 1)),
        ("4: read input registers", lambda: c.read_input_registers(0, 1, slave=1), ("exc", 1)),
        ("5: write coil", lambda: c.write_coil(0, True, slave=1), ("exc", 1)),
        ("15: write coils", lambda: c.write_coils(0, [True], slave=1), ("exc", 1)),
        ("16: write registers", lambda: c.write_registers(9999, [9], slave=1), ("exc", 1)),
    ]
    failures = []
    for what, call, want in rows:
        r = call()
        if want[0] == "regs":
            ok = not r.isError() and len(r.registers) == want[1]
        elif want[0] == "exc":
            ok = isinstance(r, ExceptionResponse) and r.exception_code == want[1]
        else:
            ok = not r.isError() and r.address == want[1] and r.value == want[2]
        if not ok:
            failures.append("%s: got %r" % (what, r))
    c.close()

    # What pymodbus will not send: (what, frame, "none" for no reply, else the
    # exception the server gives: 3 for a short PDU of 3 or 6, 1 otherwise).
    raw = Raw()
    raw_rows = [
        ("3: PDU of 3 bytes", frame(1, 1, b"\x03\x0b\xb8"), None),
        ("6: PDU of 2 bytes", frame(2, 1, b"\x06\x27"), None),
        ("unit 0 write 9999", frame(3, 0, b"\x06\x27\x0f\x00\x09"), "none"),
        ("unknown function 0x41", frame(4, 1, b"\x41\x00\x00\x00\x01"), None),
        ("23: read/write registers", frame(6, 1, b"\x17\x00\x00\x00\x01\x27\x0f\x00\x01\x02\x00\x09"), None),
    ]
    for what, req, want in raw_rows:
        got = raw.ask(req, wait=1.0 if want == "none" else 5.0)
        if want == "none":
            ok = got is None
        else:
            fc = req[7]
            code = 3 if fc in (3, 6) else 1
            ok = got == req[:4] + b"\x00\x03" + req[6:7] + bytes([fc | 0x80, code])
        if not ok:
            failures.append("%s: got %r" % (what, got))
    # After the unanswered request the connection still serves.
    got = raw.ask(frame(5, 1, b"\x03\x03\xe8\x00\x01"))
    if not got or len(got) != 11 or got[:2] != b"\x00\x05":
        failures.append("request after unit 0: got %r" % got)
    return failures


def mbpoll(first, count, kind="4"):
    out = subprocess.run(["mbpoll", "-m", "tcp", "-p", str(PORT), "-a", "1", "-0", "-1", "-B", "-o", "5",
                          "-r", str(first), "-c", str(count), "-t", kind, "127.0.0.1"],
                         capture_output=True, text=True, timeout=60)
    values = {}
    for line in out.stdout.splitlines():
        line = line.strip()
        if line.startswith("[") and "]:" in line:
            reg, val = line[1:].split("]:", 1)
            values[int(reg)] = float(val.strip()) if kind.endswith("float") else int(val.strip(), 0)
    if not values:
        raise AssertionError("mbpoll read nothing:\n" + out.stdout + out.stderr)
    return values


def simctl(tool, work, *args):
    out = subprocess.run([tool, "--dir", work] + list(args), capture_output=True, text=True, timeout=30)
    assert out.returncode == 0, "simctl %s: %s%s" % (" ".join(args), out.stdout, out.stderr)
    return out.stdout.strip()


def fields(text):
    return dict(p.split("=", 1) for p in text.split()[1:] if "=" in p)


def live_readings(tool, work):
    failures = []
    # The sensor and the meters give values after their first samples.
    wait_for("the first readings", lambda: all(v > -1000.0 for v in mbpoll(3000, 4, "4:float").values())
             and all(v > -1000.0 for v in (mbpoll(3544, 1, "4:float")[3544], mbpoll(3548, 1, "4:float")[3548])))
    # The tower moves: compare a reading with the values read just before and after it.
    def bracket(what, read_modbus, read_live, slack):
        for _ in range(5):
            a = read_modbus()
            live = read_live()
            b = read_modbus()
            if min(a, b) - slack <= live <= max(a, b) + slack:
                return
        failures.append("%s: controller %s..%s, live %s" % (what, a, b, live))

    plant = lambda key: float(fields(simctl(tool, work, "plant", "get"))[key])
    bracket("conductivity", lambda: mbpoll(3000, 1, "4:float")[3000], lambda: plant("cond"), 0.02 * plant("cond"))
    bracket("temperature", lambda: mbpoll(3006, 1, "4:float")[3006], lambda: plant("temp"), 0.2)
    totals = lambda key: float(fields(simctl(tool, work, "totals"))[key])
    # FRAM keeps the totals a contact behind the live ones at most.
    bracket("makeup total", lambda: mbpoll(3544, 1, "4:float")[3544], lambda: totals("DI1"), 10.5)
    bracket("bleed total", lambda: mbpoll(3548, 1, "4:float")[3548], lambda: totals("DI2"), 10.5)

    def relays_modbus():
        regs = mbpoll(2082, 24)
        return sum(1 << r for r in range(8) if regs[2084 + 3 * r] >> 8)

    def relays_board():
        return int(simctl(tool, work, "relays").split()[1], 16)

    for _ in range(5):
        a, board, b = relays_modbus(), relays_board(), relays_modbus()
        if a == board == b:
            break
    else:
        failures.append("relays: controller %#x..%#x, board %#x" % (a, b, board))
    name = mbpoll(0, 16, "4:hex")
    text = b"".join(struct.pack(">H", name[r]) for r in range(16)).split(b"\0")[0].decode()
    if not text:
        failures.append("identity: no controller name")
    return failures


def changes(tool, work):
    failures = []

    def expect(what, check, seconds=60.0):
        try:
            wait_for(what, check, seconds)
        except AssertionError as e:
            failures.append(str(e))

    simctl(tool, work, "di", "3", "1")
    expect("digital input 3 closed", lambda: mbpoll(2115, 1)[2115] >> 8 != 0)
    simctl(tool, work, "di", "3", "0")
    expect("digital input 3 open", lambda: mbpoll(2115, 1)[2115] >> 8 == 0)
    # The relay mode as the web command sets it: the output manager's mode
    # entry, here through the scan's request file.
    with open(os.path.join(work, "control.req"), "w") as f:
        f.write("mode 3 hand\n")
    expect("relay 3 in hand", lambda: mbpoll(2088, 3)[2089] == 0 and mbpoll(2090, 1)[2090] >> 8 == 1)
    with open(os.path.join(work, "control.req"), "w") as f:
        f.write("mode 3 auto\n")
    expect("relay 3 in auto", lambda: mbpoll(2089, 1)[2089] == 2)
    before = mbpoll(3000, 1, "4:float")[3000]
    simctl(tool, work, "plant", "set", "cond", str(before + 800))
    expect("the conductivity reading rises", lambda: mbpoll(3000, 1, "4:float")[3000] > before + 400)
    return failures


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--controller", required=True)
    ap.add_argument("--simctl", required=True)
    ap.add_argument("--source", required=True)
    args = ap.parse_args()
    args.controller, args.simctl, args.source = (os.path.abspath(p) for p in (args.controller, args.simctl, args.source))
    if shutil.which("mbpoll") is None:
        print("SKIP: mbpoll is not installed")
        return SKIP
    if not os.environ.get("MODBUS_TEST_NETNS"):
        return reexec_in_own_network()
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    work = tempfile.mkdtemp(prefix="modbus-peers-")
    controller = None
    try:
        for f in ("dacf.ini", "filelist.txt", "ucf.ini"):
            shutil.copy(os.path.join(args.source, "config", f), work)
        # Digital input 3 as a generic input, so its state byte is kept.
        path = os.path.join(work, "dacf.ini")
        with open(path) as f:
            ini = f.read().replace("DI3Type=N\n", "DI3Type=GI\n")
        with open(path, "w") as f:
            f.write(ini)
        env = dict(os.environ, CTRL_SIM_DIR=work, CTRL_PLANT="tower")
        log = open(os.path.join(work, "console.log"), "w")
        controller = subprocess.Popen([args.controller], cwd=work, env=env, stdout=log, stderr=subprocess.STDOUT)

        def listening():
            try:
                socket.create_connection(("127.0.0.1", PORT), timeout=1).close()
                return True
            except OSError:
                return False

        wait_for("the Modbus port", listening, 120)
        failures = pymodbus_table() + live_readings(args.simctl, work) + changes(args.simctl, work)
        for f in failures:
            print("FAIL: " + f)
        if failures:
            print(open(os.path.join(work, "console.log")).read()[-3000:])
        return 1 if failures else 0
    finally:
        if controller:
            controller.terminate()
            try:
                controller.wait(20)
            except subprocess.TimeoutExpired:
                controller.kill()
        if not os.environ.get("CTRL_KEEP_TEST_DIRS"):
            remove_work_folder(work)


if __name__ == "__main__":
    sys.exit(main())
