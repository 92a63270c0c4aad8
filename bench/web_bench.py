#!/usr/bin/env python3
"""The analyzer in headless Chromium (software drawing, as under Xvfb) with a fake
microphone playing a 1 kHz tone, at 45454 samples/s as the desktop benchmark: the CPU of all
of Chromium's processes, the busy share of the page's main thread and the pictures per
second, over a number of seconds.  A benchmark, not a test: it ends with status 0.

Usage: web_bench.py SITE_FOLDER [SECONDS]"""
import functools
import http.server
import math
import os
import shutil
import struct
import sys
import tempfile
import threading
import time
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
import web_page_test as page  # noqa: E402


def descendants(root):
    children = {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except OSError:
            continue
        children.setdefault(ppid, []).append(int(pid))
    found, todo = [], [root]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children.get(p, []))
    return found


# On-CPU nanoseconds of every thread of the processes.
def cpu_ns(pids):
    total = 0
    for pid in pids:
        try:
            for task in os.listdir(f"/proc/{pid}/task"):
                with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                    total += int(f.read().split()[0])
        except OSError:
            pass
    return total


def main():
    site = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    temp = tempfile.mkdtemp(prefix="ostrevan-web-bench-")
    tone = os.path.join(temp, "tone.wav")
    with wave.open(tone, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(48000)
        w.writeframes(b"".join(struct.pack("<h", int(16000 * math.sin(2 * math.pi * 1000 * i / 48000)))
                               for i in range(48000)))

    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                             functools.partial(Quiet, directory=site))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = f"http://127.0.0.1:{server.server_address[1]}/index.html"
    browser = page.Browser(url, temp, ["--use-fake-ui-for-media-stream",
                                       "--use-fake-device-for-media-stream",
                                       "--use-file-for-fake-audio-capture=" + tone])
    t = browser.tools
    state = lambda: __import__("json").loads(page.state(t) or "null")
    page.wait_for("the setup program", lambda: (state() or {}).get("program") == 0, 20)
    t.eval("document.getElementById('screen').focus()")
    # Title, intro, language, DMA, IRQ, I/O base; the rate up to 45454; confirm, save.
    script = [("Enter", 13)] * 6 + [("ArrowUp", 38)] * 11 + [("Enter", 13)] * 2
    for code, vk in script:
        t.key(code, code, vk, "\r" if code == "Enter" else "")
        time.sleep(0.3)
    page.wait_for("the analyzer", lambda: state()["program"] == 1, 10)
    time.sleep(2)

    t.call("Performance.enable")
    pids = descendants(browser.process.pid)

    def sample():
        metrics = {m["name"]: m["value"] for m in t.call("Performance.getMetrics")["metrics"]}
        return time.monotonic(), cpu_ns(pids), metrics.get("TaskDuration", 0.0), state()["frames"]

    w0, c0, task0, f0 = sample()
    time.sleep(seconds)
    w1, c1, task1, f1 = sample()
    wall = w1 - w0
    print(f"web analyzer at 45454 samples/s, 1 kHz tone, {wall:.1f} s:")
    print(f"  Chromium, all processes: {100.0 * (c1 - c0) / 1e9 / wall:.1f} % of one core")
    print(f"  the page's main thread busy: {100.0 * (task1 - task0) / wall:.1f} %")
    print(f"  pictures per second: {(f1 - f0) / wall:.1f}")
    browser.close()
    server.shutdown()
    shutil.rmtree(temp, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
