"""What the browser tests share: failing with a reason, bounded waits, and a
headless Chromium driven by selenium (/usr/bin/python3 with python3-selenium,
chromium and chromium-driver from tools/deps.sh test)."""
import os
import shutil
import sys
import time


def fail(text):
    print("FAIL: " + text, flush=True)
    sys.exit(1)


def wait_for(what, test, seconds, step=0.2):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        got = test()
        if got:
            return got
        time.sleep(step)
    fail("timed out waiting for " + what)


def start_chromium(profile, no_sandbox=False):
    """A headless Chromium with a fresh profile and no background traffic."""
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError:
        fail("python3-selenium is missing (bash tools/deps.sh test installs it)")
    browser = shutil.which("chromium") or shutil.which("chromium-browser")
    driver_bin = shutil.which("chromedriver") or "/usr/bin/chromedriver"
    if not browser or not os.path.exists(driver_bin):
        fail("chromium or chromium-driver is missing (bash tools/deps.sh test installs them)")
    opts = webdriver.ChromeOptions()
    opts.binary_location = browser
    for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + profile]:
        opts.add_argument(flag)
    # Chromium will not start as root with its sandbox.
    if os.geteuid() == 0 or no_sandbox:
        opts.add_argument("--no-sandbox")
    driver = webdriver.Chrome(service=Service(driver_bin), options=opts)
    driver.set_page_load_timeout(60)
    return driver
