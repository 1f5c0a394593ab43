#!/usr/bin/python3
"""In a real browser: log in, watch the conductivity on the home page change
as the simulated tower runs, change a setting and find it in acf.ini,
download the user configuration and upload it again, log out, and see that
the home page now asks for a login.

Runs the controller with the simulated board and tower in a fresh folder,
inside a network namespace of its own (loopback only, the board's real
port 80), and drives headless Chromium with selenium. Needs /usr/bin/python3
with python3-selenium, chromium and chromium-driver (tools/deps.sh test)."""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from browser import fail, start_chromium, wait_for  # noqa: E402
from work_tree import remove_work_folder  # noqa: E402

SKIP = 77
CODE = "4321"



def isolate():
    """Runs this script again inside a network namespace of its own."""
    if os.environ.get("CTRL_WEB_BROWSER_ISOLATED"):
        return
    cmd = ["unshare", "-n"] if os.geteuid() == 0 else ["unshare", "-rn"]
    inner = "ip link set lo up && exec /usr/bin/python3 \"$0\" \"$@\""
    env = dict(os.environ, CTRL_WEB_BROWSER_ISOLATED="1")
    probe = subprocess.run(cmd + ["true"], capture_output=True)
    if probe.returncode != 0:
        print("SKIP: no network namespace of our own here", flush=True)
        sys.exit(SKIP)
    sys.exit(subprocess.run(cmd + ["sh", "-c", inner, os.path.abspath(__file__)] + sys.argv[1:], env=env).returncode)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--controller", required=True)
    p.add_argument("--source", required=True)
    p.add_argument("--plugins", required=True)
    a = p.parse_args()
    isolate()
    try:
        from selenium.webdriver.common.by import By
    except ImportError:
        fail("python3-selenium is missing (bash tools/deps.sh test installs it)")

    work = tempfile.mkdtemp(prefix="ctrl-web-pages-")
    profile = tempfile.mkdtemp(prefix="ctrl-web-chrome-")
    controller = None
    driver = None
    try:
        for name in os.listdir(os.path.join(a.source, "config")):
            shutil.copy(os.path.join(a.source, "config", name), work)
        for name in ["login.so", "home.so", "settings.so", "proclog.so", "almemail.so", "almlimit.so"]:
            shutil.copy(os.path.join(a.plugins, name), work)
            os.chmod(os.path.join(work, name), 0o644)
        defaults = os.path.join(work, "dacf.ini")
        text = open(defaults).read().replace("LevelOneAccessCode=\n", "LevelOneAccessCode=" + CODE + "\n")
        open(defaults, "w").write(text)

        env = dict(os.environ, CTRL_PLANT="tower", CTRL_PORTS_AS_IS="1")
        log = open(os.path.join(work, "controller.out"), "w")
        controller = subprocess.Popen([os.path.abspath(a.controller)], cwd=work, env=env, stdout=log,
                                      stderr=subprocess.STDOUT)

        def answers():
            try:
                return b"CODE" in urllib.request.urlopen("http://127.0.0.1/", timeout=5).read()
            except OSError:
                return False

        wait_for("the login page on port 80", answers, 90)

        driver = start_chromium(profile, no_sandbox=bool(os.environ.get("CTRL_WEB_BROWSER_ISOLATED")))

        driver.get("http://127.0.0.1/")
        driver.find_element(By.ID, "user").send_keys("tester")
        driver.find_element(By.ID, "code").send_keys(CODE)
        driver.find_element(By.ID, "login").click()
        wait_for("the home page after the login", lambda: "htm_home.htm?SESSION_ID=" in driver.current_url, 30)
        home = driver.current_url
        sid = home.split("SESSION_ID=")[1]

        markers = []

        def reading():
            try:
                # Sensors without a reading show what the panel shows, never the no-value numbers.
                shown = driver.find_element(By.ID, "sensors").text
                if "-100000" in shown:
                    markers.append(shown)
                t = driver.find_element(By.ID, "s1cur").text
                # Start-up shows no value at first.
                return t if t and float(t) > 0 else None
            except Exception:
                return None

        first = wait_for("a conductivity reading on the home page", reading, 60)
        later = wait_for("the conductivity to change as the tower runs (first %s)" % first,
                         lambda: (lambda r: r if r and r != first else None)(reading()), 120)
        if markers:
            fail("the home page showed a no-value marker: %r" % markers[0])

        driver.get("http://127.0.0.1/htm_settings.htm?SESSION_ID=%s&SECTION=Hardware" % sid)
        field = driver.find_element(By.ID, "V_ControllerName")
        field.clear()
        field.send_keys("Browser Tower")
        driver.find_element(By.ID, "save").click()
        wait_for("the settings page to report the change",
                 lambda: "1 setting(s) changed." in driver.page_source, 30)
        wait_for("the setting in acf.ini",
                 lambda: "ControllerName=Browser Tower" in open(os.path.join(work, "acf.ini")).read(), 30)

        # The user configuration: download it, change a value it holds, upload it: the value comes back.
        settings = "http://127.0.0.1/htm_settings.htm?SESSION_ID=%s" % sid
        driver.get(settings)
        exported = urllib.request.urlopen(driver.find_element(By.ID, "ucf_download").get_attribute("href"),
                                          timeout=10).read()
        if b"Conductivity" in exported or len(exported) % 4:
            fail("the download is not a scrambled configuration file (%d bytes)" % len(exported))
        ucf = os.path.join(profile, "controller.ucf")
        open(ucf, "wb").write(exported)
        driver.get(settings + "&SECTION=Sensors")
        field = driver.find_element(By.ID, "V_S1Name")
        field.clear()
        field.send_keys("Renamed")
        driver.find_element(By.ID, "save").click()
        wait_for("the sensor name to change", lambda: "1 setting(s) changed." in driver.page_source, 30)
        driver.get(settings)
        driver.find_element(By.ID, "ucf_file").send_keys(ucf)
        driver.find_element(By.ID, "ucf_upload").click()
        wait_for("the upload to be imported", lambda: "User configuration imported." in driver.page_source, 30)
        wait_for("the uploaded sensor name in acf.ini",
                 lambda: "S1Name=Conductivity" in open(os.path.join(work, "acf.ini")).read(), 30)

        driver.get(home)
        driver.find_element(By.ID, "logout").click()
        wait_for("the logged-out page", lambda: "You are logged out." in driver.page_source, 30)
        driver.get(home)
        wait_for("the home page to ask for a login", lambda: "Please login" in driver.page_source, 30)
        print("OK: login, live conductivity %s -> %s, setting stored, configuration file down and up, log-out "
              "ends the session" % (first, later),
              flush=True)
        return 0
    finally:
        if driver:
            driver.quit()
        if controller and controller.poll() is None:
            controller.send_signal(signal.SIGTERM)
            try:
                controller.wait(10)
            except subprocess.TimeoutExpired:
                controller.kill()
        if os.environ.get("CTRL_KEEP_TEST_DIRS"):
            print("kept " + work)
        else:
            remove_work_folder(work)
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
