#!/usr/bin/env python3
"""The picture of the page for docs/images/ (scripts/pictures.sh): the browser build in
headless Chromium, a fake microphone playing TONE.wav, ENTER through the setup program, then
the analyzer with 128 bars and the microphone's level up; a screenshot of the whole window.

Usage: page_picture.py SITE_FOLDER TONE.wav OUT.png.  The DevTools client, the browser and
the waits are those of web_page_test.py beside this file."""
import base64
import json
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from web_page_test import Browser, serve, state, wait_for  # noqa: E402


def main():
    site, tone, out = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
    temp = tempfile.mkdtemp(prefix="ostrevan-page-picture-")

    server, base = serve(site)
    url = base + "/index.html"
    browser = Browser(url, temp, ["--use-fake-ui-for-media-stream",
                                  "--use-fake-device-for-media-stream",
                                  "--use-file-for-fake-audio-capture=" + tone], "760,720")
    try:
        t = browser.tools
        s = lambda: json.loads(state(t) or "null")
        wait_for("the setup program", lambda: (s() or {}).get("program") == 0, 20)
        t.eval("document.getElementById('screen').focus()")
        for _ in range(40):
            if s()["program"] == 1:
                break
            if s()["program"] == 0:
                t.key("Enter", "Enter", 13, "\r")
            time.sleep(0.3)
        wait_for("the analyzer", lambda: s()["program"] == 1, 10)
        # The microphone input (the fake one plays the tone), 128 bars, its level up.
        t.key("KeyM", "m", 77, "m")
        t.key("F3", "F3", 114)
        for _ in range(5):
            t.key("NumpadAdd", "+", 107, "+")
        time.sleep(2.5)
        shot = t.call("Page.captureScreenshot", format="png")
        with open(out, "wb") as f:
            f.write(base64.b64decode(shot["data"]))
    finally:
        browser.close()
        server.shutdown()
        shutil.rmtree(temp, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
