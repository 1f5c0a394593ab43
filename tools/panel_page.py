#!/usr/bin/env python3
"""The simulated front panel in a browser.

Serves a small page on 127.0.0.1 that shows the simulated board's LCD, scaled
up and refreshed several times a second, and a 16-key keypad whose buttons
press keys through the board's control socket (as `simctl key` does).

    python3 tools/panel_page.py [--dir FOLDER] [--port 8128] [--scale 4]

FOLDER is the running program's working folder (default: run/work, where
tools/run.sh runs it). Then open http://127.0.0.1:8128/ in a browser.
"""
import argparse
import http.server
import os
import socket
import struct
import sys
import urllib.parse
import zlib

# The keypad as it sits on the unit: the legend, the code the board reports
# and what the panel makes of it.
KEYPAD = [
    [("7", "PREV"), ("8", "UP"), ("9", "NEXT"), ("/", "F1 Home")],
    [("4", "LEFT"), ("5", ""), ("6", "RIGHT"), ("*", "F2 Cal")],
    [("1", "ESC"), ("2", "DOWN"), ("3", "ENTER"), ("-", "F3 Relays")],
    [("0", ""), (".", ""), ("=", ""), ("+", "F4 Help")],
]
KEY_CODES = {k for row in KEYPAD for k, _ in row}


def ask(folder, line):
    """One line to the board's control socket; the reply text, or None."""
    path = os.path.join(folder, "sim", "board", "ctl.sock")
    try:
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(3)
            s.connect(path)
            s.sendall((line + "\n").encode())
            chunks = []
            while True:
                b = s.recv(65536)
                if not b:
                    break
                chunks.append(b)
        return b"".join(chunks).decode(errors="replace")
    except OSError:
        return None


def frame_png(frame, scale):
    """PNG of a 1024-byte column-major frame: pixel (x, y) is bit (y & 7) of
    byte 8x + 7 - (y >> 3), set = white."""
    rows = []
    for y in range(64):
        line = bytearray([0])
        for x in range(128):
            on = (frame[8 * x + 7 - (y >> 3)] >> (y & 7)) & 1
            line += (b"\xff" if on else b"\x00") * scale
        rows.extend([bytes(line)] * scale)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    head = struct.pack(">IIBBBBB", 128 * scale, 64 * scale, 8, 0, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(b"".join(rows))) + chunk(b"IEND", b"")


PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Simulated front panel</title>
<style>
body {{ font-family: sans-serif; background: #ddd; }}
#lcd {{ image-rendering: pixelated; border: 8px solid #333; background: #000; }}
table {{ border-spacing: 6px; }}
button {{ width: 88px; height: 48px; font-size: 18px; }}
button small {{ display: block; font-size: 11px; }}
#state {{ color: #a00; height: 1.2em; }}
</style></head>
<body>
<h3>Front panel (simulated board)</h3>
<img id="lcd" width="{w}" height="{h}" alt="LCD" src="/lcd.png?0">
<div id="state"></div>
<table>{rows}</table>
<script>
let n = 0, busy = false;
function refresh() {{
  if (busy) return;
  busy = true;
  const img = new Image();
  img.onload = () => {{ document.getElementById('lcd').src = img.src; busy = false;
                        document.getElementById('state').textContent = ''; }};
  img.onerror = () => {{ busy = false; document.getElementById('state').textContent = 'no board answers'; }};
  img.src = '/lcd.png?' + (++n);
}}
function press(k) {{
  fetch('/key', {{method: 'POST', headers: {{'Content-Type': 'application/x-www-form-urlencoded'}},
                  body: 'k=' + encodeURIComponent(k)}}).then(refresh);
}}
setInterval(refresh, 250);
</script>
</body></html>
"""


def page(scale):
    rows = ""
    for row in KEYPAD:
        rows += "<tr>"
        for key, label in row:
            rows += ('<td><button id="key-{id}" onclick="press(\'{k}\')">{k}<small>{l}</small></button></td>'
                     .format(id=ord(key), k=key, l=label or "&nbsp;"))
        rows += "</tr>"
    return PAGE.format(w=128 * scale, h=64 * scale, rows=rows).encode()


def make_handler(folder, scale):
    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def reply(self, code, kind, body):
            self.send_response(code)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            path = urllib.parse.urlparse(self.path).path
            if path == "/":
                return self.reply(200, "text/html; charset=utf-8", page(scale))
            if path == "/lcd.png":
                r = ask(folder, "lcd")
                if not r or not r.startswith("OK "):
                    return self.reply(503, "text/plain", b"no board answers\n")
                try:
                    frame = bytes.fromhex(r[3:].strip())
                except ValueError:
                    frame = b""
                if len(frame) != 1024:
                    return self.reply(502, "text/plain", b"bad frame from the board\n")
                return self.reply(200, "image/png", frame_png(frame, scale))
            if path == "/controls":
                r = ask(folder, "lcd controls")
                if not r:
                    return self.reply(503, "text/plain", b"no board answers\n")
                return self.reply(200, "text/plain; charset=utf-8", r.encode())
            return self.reply(404, "text/plain", b"not found\n")

        def do_POST(self):
            if urllib.parse.urlparse(self.path).path != "/key":
                return self.reply(404, "text/plain", b"not found\n")
            n = int(self.headers.get("Content-Length") or 0)
            if n > 256:
                return self.reply(413, "text/plain", b"too long\n")
            form = urllib.parse.parse_qs(self.rfile.read(n).decode(errors="replace"))
            key = (form.get("k") or [""])[0]
            # Only the keypad's own legends reach the board.
            if key not in KEY_CODES:
                return self.reply(400, "text/plain", b"unknown key\n")
            r = ask(folder, "key " + key)
            if r is None:
                return self.reply(503, "text/plain", b"no board answers\n")
            return self.reply(200 if r.startswith("OK") else 409, "text/plain", r.encode())

    return Handler


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--dir", default=os.environ.get("CTRL_SIM_DIR", os.path.join(top, "run", "work")))
    p.add_argument("--port", type=int, default=8128)
    p.add_argument("--scale", type=int, default=4)
    a = p.parse_args()
    scale = max(1, min(8, a.scale))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", a.port), make_handler(os.path.abspath(a.dir), scale))
    print("panel page: http://127.0.0.1:%d/ (board in %s)" % (server.server_address[1], a.dir), flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
