"""Python's ftplib against the unit's file-transfer service (active mode).

  ftp_peer_client.py PORT USER PASSWORD SLOT
Prints one line per step: "<step> <reply or error>".
"""
import ftplib
import io
import sys

port, user, password, slot = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]


def step(name, fn):
    try:
        r = fn()
        print(name, "ok", r if isinstance(r, str) else repr(r))
    except ftplib.all_errors as e:
        print(name, "error", str(e).splitlines()[0] if str(e) else type(e).__name__)


f = ftplib.FTP()
f.connect("127.0.0.1", port, timeout=30)
f.set_pasv(False)
step("early-retr", lambda: f.sendcmd("RETR mbox/msg." + slot))
step("wrong-login", lambda: f.login(user, password + "x"))
step("login", lambda: f.login(user, password))
step("stor-empty", lambda: f.storbinary("STOR mbox/msg." + slot, io.BytesIO(b"")))
body = b"TYPE EMAIL \r\n" + bytes(range(256)) * 40
step("stor", lambda: f.storbinary("STOR mbox/msg." + slot, io.BytesIO(body)))
got = io.BytesIO()
step("retr", lambda: f.retrbinary("RETR mbox/msg." + slot, got.write))
print("same", got.getvalue() == body)
step("list", lambda: f.nlst())
step("stor-outside", lambda: f.storbinary("STOR ../../evil.so", io.BytesIO(b"x")))
step("stor-other-slot", lambda: f.storbinary("STOR mbox/msg.6", io.BytesIO(b"x")))
step("retr-outside", lambda: f.retrbinary("RETR ../acf.ini", lambda b: None))
step("retr-missing", lambda: f.retrbinary("RETR mbox/msg.5", lambda b: None))
step("port-third", lambda: f.sendcmd("PORT 10,9,8,7,4,1"))
step("dele", lambda: f.delete("mbox\\msg." + slot))
step("dele-again", lambda: f.delete("mbox/msg." + slot))
step("noop", lambda: f.sendcmd("NOOP"))
step("quit", lambda: f.quit())
