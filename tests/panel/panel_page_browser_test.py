#!/usr/bin/python3
"""In a real browser: keys pressed on the simulated panel page move between
screens, and the LCD image on the page changes.

Runs the controller on the simulated board in a fresh folder, serves the page
with tools/panel_page.py on loopback and drives headless Chromium with
selenium. Needs /usr/bin/python3 with python3-selenium, chromium and
chromium-driver (tools/deps.sh test installs them)."""
import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from browser import fail, start_chromium, wait_for  # noqa: E402
from work_tree import remove_work_folder  # noqa: E402

# The home screen is known by its alarm line.
HOME = "textbox id=702 "



def ask_board(folder, line):
    try:
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(3)
            s.connect(os.path.join(folder, "sim", "board", "ctl.sock"))
            s.sendall((line + "\n").encode())
            out = b""
            while True:
                b = s.recv(65536)
                if not b:
                    break
                out += b
        return out.decode(errors="replace")
    except OSError:
        return ""


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--controller", required=True)
    p.add_argument("--source", required=True)
    a = p.parse_args()
    a.controller = os.path.abspath(a.controller)
    a.source = os.path.abspath(a.source)

    try:
        from selenium.webdriver.common.by import By
    except ImportError:
        fail("python3-selenium is missing (bash tools/deps.sh test installs it)")

    work = tempfile.mkdtemp(prefix="ctrl-panel-page-")
    profile = tempfile.mkdtemp(prefix="ctrl-panel-chrome-")
    procs = []
    driver = None
    try:
        for name in os.listdir(os.path.join(a.source, "config")):
            shutil.copy(os.path.join(a.source, "config", name), work)
        env = dict(os.environ, CTRL_PLANT="off")
        log = open(os.path.join(work, "controller.out"), "w")
        procs.append(subprocess.Popen([a.controller], cwd=work, env=env, stdout=log, stderr=subprocess.STDOUT))
        wait_for("the Home screen on the LCD", lambda: HOME in ask_board(work, "lcd controls"), 90)

        page = subprocess.Popen([sys.executable, os.path.join(a.source, "tools", "panel_page.py"), "--dir", work,
                                 "--port", "0"], stdout=subprocess.PIPE, text=True)
        procs.append(page)
        line = page.stdout.readline()
        if "http://127.0.0.1:" not in line:
            fail("the panel page tool did not start: " + line)
        url = line.split()[2]

        driver = start_chromium(profile)
        driver.get(url)

        def image():
            return driver.execute_script(
                "const i = document.getElementById('lcd');"
                "if (!i.complete || !i.naturalWidth) return null;"
                "const c = document.createElement('canvas'); c.width = i.naturalWidth; c.height = i.naturalHeight;"
                "c.getContext('2d').drawImage(i, 0, 0); return c.toDataURL();")

        home = wait_for("the LCD image on the page", image, 120)  # a busy machine starts both slowly
        png = urllib.request.urlopen(url + "lcd.png", timeout=10).read()
        if png[:8] != b"\x89PNG\r\n\x1a\n" or png[16:24] != bytes([0, 0, 2, 0, 0, 0, 1, 0]):
            fail("the page's LCD image is not a 512 x 256 PNG")

        def screen_after(key, text):
            driver.find_element(By.ID, "key-%d" % ord(key)).click()
            wait_for("'%s' on the LCD after key %s" % (text, key),
                     lambda: (text if text == HOME else 'text="%s"' % text) in ask_board(work, "lcd controls"), 60)

        screen_after("+", "HELP")
        changed = wait_for("the page's LCD image to change", lambda: (lambda i: i if i and i != home else None)(image()), 60)
        screen_after("1", HOME)  # ESC goes back
        wait_for("the page's LCD image to show Home again",
                 lambda: (lambda i: i if i and i != changed else None)(image()), 60)
        screen_after("/", HOME)  # F1 keeps Home
        screen_after("1", "MAIN")  # ESC at Home shows the main menu
        print("OK: keys on the page moved between screens and the LCD image followed", flush=True)
        return 0
    finally:
        if driver:
            driver.quit()
        for pr in reversed(procs):
            if pr.poll() is None:
                pr.send_signal(signal.SIGTERM)
                try:
                    pr.wait(10)
                except subprocess.TimeoutExpired:
                    pr.kill()
        if not os.environ.get("CTRL_KEEP_TEST_DIRS"):
            remove_work_folder(work)
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
