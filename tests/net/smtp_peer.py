"""A real SMTP server for the mail tests: Python's aiosmtpd on loopback.

Each message taken is written to OUT/N.eml (the raw content) and OUT/N.env
(envelope sender, then one recipient a line). Prints "READY <port>" once it
listens and runs until stdin closes (--stdin) or until it is killed.

  smtp_peer.py --out DIR [--port P] [--auth USER:PASS] [--tls CERT KEY]
               [--plain-auth] [--stdin]
"""
import argparse
import os
import signal
import socket
import ssl
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult


class Keep:
    def __init__(self, out):
        self.out = out
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.out, str(self.count))
        with open(base + ".eml.part", "wb") as f:
            f.write(envelope.original_content or envelope.content)
        with open(base + ".env", "w") as f:
            f.write(envelope.mail_from + "\n" + "".join(r + "\n" for r in envelope.rcpt_tos))
        os.rename(base + ".eml.part", base + ".eml")
        return "250 OK"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--out", required=True)
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--auth")
    p.add_argument("--tls", nargs=2)
    p.add_argument("--plain-auth", action="store_true")
    p.add_argument("--stdin", action="store_true")
    a = p.parse_args()
    port = a.port
    if port == 0:
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
        s.close()
    kw = {}
    if a.tls:
        ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        ctx.load_cert_chain(a.tls[0], a.tls[1])
        kw["tls_context"] = ctx
        kw["require_starttls"] = True
    if a.auth:
        user, password = a.auth.split(":", 1)

        def check(server, session, envelope, mechanism, data):
            ok = data.login == user.encode() and data.password == password.encode()
            return AuthResult(success=ok)

        kw["authenticator"] = check
        kw["auth_required"] = True
        kw["auth_require_tls"] = not a.plain_auth
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGINT})
    c = Controller(Keep(a.out), hostname="127.0.0.1", port=port, **kw)
    c.start()
    print("READY %d" % port, flush=True)
    if a.stdin:
        sys.stdin.read()
    else:
        signal.sigwait({signal.SIGTERM, signal.SIGINT})
    c.stop()


if __name__ == "__main__":
    main()
