#!/usr/bin/env python3
"""The analyzer in headless Chromium (software drawing, as under Xvfb) with a fake
microphone playing a 1 kHz tone, at 45454 samples/s as the desktop benchmark: the CPU of all
of Chromium's processes and where it goes (the page's main thread, its compositor thread,
the display compositor, the audio threads), the busy share of the page's main thread and
the pictures per second, over a number of seconds.  With --desktop SCRIPT (the desktop
benchmark, scripts/bench-desktop.sh) each round first measures vantori on the desktop for
as long, so that both figures come from the same minutes of a shared machine, and the
ratio is printed with the goal (the browser within 2 times the desktop).  The window shows
the canvas at 2x, as the desktop benchmark's window is.  OSTREVAN_BENCH_THREADS=1 adds the
busiest threads one by one.  A benchmark, not a test: it ends with status 0.

Each round also measures two bare pages (no emulated PC): the same canvas given as many rows
per picture with the microphone through the worklet, and animation frames alone: what
Chromium costs whatever the page does.

Usage: web_bench.py SITE_FOLDER [SECONDS [ROUNDS]] [--desktop SCRIPT]"""
import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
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


# On-CPU nanoseconds of every thread of the processes, by (process kind, thread id, thread
# name); Chromium writes its process's kind (--type=...) into its command line.
def thread_ns(pids):
    found = {}
    for pid in pids:
        try:
            with open(f"/proc/{pid}/cmdline") as f:
                command = f.read().replace("\0", " ")
            kind = re.search(r"--type=(\S+)", command)
            kind = kind.group(1) if kind else "browser"
            if "audio.mojom.AudioService" in command:
                kind = "audio-service"
            for task in os.listdir(f"/proc/{pid}/task"):
                with open(f"/proc/{pid}/task/{task}/comm") as f:
                    name = f.read().strip()
                with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                    found[(kind, pid, int(task), name)] = int(f.read().split()[0])
        except OSError:
            pass
    return found


# Where the CPU went: (what, nanoseconds) from two thread_ns readings.
def shares(before, after):
    parts = {"the page's main thread": 0, "the page's compositor thread": 0,
             "the display compositor (GPU process)": 0,
             "audio (worklet, devices, audio service)": 0, "the rest": 0}
    total = 0
    for key, ns in after.items():
        kind, pid, task, name = key
        spent = ns - before.get(key, 0)
        total += spent
        if kind == "renderer" and task == pid:
            part = "the page's main thread"
        elif kind == "renderer" and name == "Compositor":
            part = "the page's compositor thread"
        elif kind == "gpu-process":
            part = "the display compositor (GPU process)"
        elif kind == "audio-service" or (kind == "renderer" and ("Audio" in name or
                                                                 "Realtime" in name)):
            part = "audio (worklet, devices, audio service)"
        else:
            part = "the rest"
        parts[part] += spent
    return total, parts


# The desktop benchmark's vantori with the X server: (percent of one core, pictures/s).
def desktop(script, seconds):
    env = dict(os.environ, OSTREVAN_BENCH_LIVE_ONLY=str(int(seconds)))
    out = subprocess.run(["bash", script], env=env, capture_output=True, text=True).stdout
    both = re.search(r"vantori \+ X server\s+([\d.]+) %", out)
    pictures = re.search(r"vantori pictures per second \(X Damage\)\s+([\d.]+)", out)
    if not both:
        print("  the desktop benchmark gave no figure:\n" + out)
        return None
    return float(both.group(1)), float(pictures.group(1)) if pictures else float("nan")


# What Chromium costs without the emulated PC: a bare page with a canvas as the page's (at
# 2x, held at 2x), a picture per animation frame that gives it `rows` rows in two runs
# where the analyzer's change (the scope and the tops of the bars), and the microphone
# through the page's AudioWorklet into a handler that drops the samples; with no rows and no
# microphone, the animation frames alone.
BARE_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><style>
html, body { margin: 0; height: 100%; background: #000; }
body { display: flex; align-items: center; justify-content: center; }
canvas { display: block; width: 1344px; height: 1024px; }
</style></head><body><canvas id="screen" width="1344" height="1024"></canvas><script>
'use strict';
const rows = ROWS, microphone = MICROPHONE, W = 1344, H = 1024;
const state = window.ostrevan = {frames: 0, rows: 0};
const ctx = document.getElementById('screen').getContext('2d', {alpha: false});
const pixels = new Uint32Array(W * H).fill(0xff003000);
const image = new ImageData(new Uint8ClampedArray(pixels.buffer), W, H);
const scope = Math.round(rows / 3), bars = rows - scope;
function draw() {
    requestAnimationFrame(draw);
    const f = state.frames, runs = [[96 + f % 8, 96 + f % 8 + scope], [494 - bars, 494]];
    for (const [top, bottom] of rows > 0 ? runs : []) {
        pixels.fill(0xff000000 | ((f * 37) & 0xff) << 8, 2 * top * W, 2 * bottom * W);
        ctx.putImageData(image, 0, 0, 0, 2 * top, W, 2 * (bottom - top));
    }
    state.frames++;
    state.rows += rows;
}
requestAnimationFrame(draw);
if (microphone) (async () => {
    const stream = await navigator.mediaDevices.getUserMedia({audio:
        {echoCancellation: false, noiseSuppression: false, autoGainControl: false}});
    const audio = new AudioContext();
    await audio.audioWorklet.addModule('recorder_worklet.js');
    const node = new AudioWorkletNode(audio, 'ostrevan-recorder');
    const mute = audio.createGain();
    mute.gain.value = 0;
    audio.createMediaStreamSource(stream).connect(node).connect(mute).connect(audio.destination);
    node.port.onmessage = () => {};
})();
</script></body></html>
"""


# Chromium on the page at `path` of `site` for `seconds`, once `ready` (given the DevTools
# client and a function reading window.ostrevan) is done: prints where the CPU went and
# returns the percent of one core of all of Chromium and the rows drawn per picture.
def measure(title, site, path, seconds, tone, ready):
    temp = tempfile.mkdtemp(prefix="ostrevan-web-bench-")

    server, base = page.serve(site)
    url = f"{base}/{path}"
    # A window that shows the canvas at 2x, as the desktop benchmark's window is.
    browser = page.Browser(url, temp, ["--use-fake-ui-for-media-stream",
                                       "--use-fake-device-for-media-stream",
                                       "--use-file-for-fake-audio-capture=" + tone],
                           window="1400,1300")
    t = browser.tools
    state = lambda: json.loads(page.state(t) or "null")
    ready(t, state)
    scale = t.eval("document.getElementById('screen').getBoundingClientRect().width / 672")

    t.call("Performance.enable")
    pids = descendants(browser.process.pid)

    def sample():
        metrics = {m["name"]: m["value"] for m in t.call("Performance.getMetrics")["metrics"]}
        s = state()
        return (time.monotonic(), thread_ns(pids), metrics.get("TaskDuration", 0.0),
                s["frames"], s["rows"])

    w0, c0, task0, f0, r0 = sample()
    time.sleep(seconds)
    w1, c1, task1, f1, r1 = sample()
    browser.close()
    server.shutdown()
    shutil.rmtree(temp, ignore_errors=True)
    wall = w1 - w0
    total, parts = shares(c0, c1)
    percent = lambda ns: 100.0 * ns / 1e9 / wall
    rows = (r1 - r0) / max(f1 - f0, 1)
    print(f"  {title}, {wall:.1f} s, the canvas at {scale:g}x:")
    print(f"    Chromium, all processes: {percent(total):.1f} % of one core")
    for what, ns in parts.items():
        print(f"      {what}: {percent(ns):.1f} %")
    if os.environ.get("OSTREVAN_BENCH_THREADS"):
        spent = sorted(((ns - c0.get(key, 0), key) for key, ns in c1.items()), reverse=True)
        for ns, (kind, pid, task, name) in spent[:12]:
            print(f"        {kind} {pid}/{task} {name}: {percent(ns):.2f} %")
    print(f"    the page's main thread busy: {100.0 * (task1 - task0) / wall:.1f} %")
    print(f"    pictures per second: {(f1 - f0) / wall:.1f}, rows drawn per picture: {rows:.0f}")
    return percent(total), rows


def browser_round(site, seconds, tone):
    def ready(t, state):
        page.wait_for("the setup program", lambda: (state() or {}).get("program") == 0, 20)
        t.eval("document.getElementById('screen').focus()")
        # Title, intro, language, DMA, IRQ, I/O base; the rate up to 45454; confirm, save.
        script = [("Enter", 13)] * 6 + [("ArrowUp", 38)] * 11 + [("Enter", 13)] * 2
        for code, vk in script:
            t.key(code, code, vk, "\r" if code == "Enter" else "")
            time.sleep(0.3)
        page.wait_for("the analyzer", lambda: state()["program"] == 1, 10)
        time.sleep(2)

    return measure("browser", site, "index.html", seconds, tone, ready)


def bare_round(site, seconds, tone, rows, microphone=True):
    folder = tempfile.mkdtemp(prefix="ostrevan-web-bare-")
    with open(os.path.join(folder, "bare.html"), "w") as f:
        f.write(BARE_PAGE.replace("ROWS", str(int(round(rows))))
                .replace("MICROPHONE", "true" if microphone else "false"))
    shutil.copy(os.path.join(site, "recorder_worklet.js"), folder)
    title = (f"a bare page (the canvas, {rows:.0f} rows per picture, the microphone)"
             if microphone else "a bare page (animation frames only, nothing drawn)")
    try:
        return measure(title, folder, "bare.html", seconds, tone,
                       lambda t, state: time.sleep(3))[0]
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    args = sys.argv[1:]
    script = None
    if "--desktop" in args:
        i = args.index("--desktop")
        script = args[i + 1]
        del args[i:i + 2]
    site = os.path.abspath(args[0])
    seconds = float(args[1]) if len(args) > 1 else 10.0
    rounds = int(args[2]) if len(args) > 2 else 1
    temp = tempfile.mkdtemp(prefix="ostrevan-web-bench-")
    tone = os.path.join(temp, "tone.wav")
    with wave.open(tone, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(48000)
        w.writeframes(b"".join(struct.pack("<h", int(16000 * math.sin(2 * math.pi * 1000 * i / 48000)))
                               for i in range(48000)))
    print(f"web analyzer at 45454 samples/s, 1 kHz tone, {rounds} round(s) of {seconds:g} s:")
    web, desk, bare, frames = [], [], [], []
    for r in range(rounds):
        print(f"round {r + 1}:")
        if script is not None:
            figure = desktop(script, seconds)
            if figure is not None:
                desk.append(figure[0])
                print(f"  desktop: vantori + X server {figure[0]:.1f} % of one core, "
                      f"{figure[1]:.1f} pictures per second")
        figure, rows = browser_round(site, seconds, tone)
        web.append(figure)
        bare.append(bare_round(site, seconds, tone, rows))
        frames.append(bare_round(site, seconds, tone, 0, microphone=False))
    shutil.rmtree(temp, ignore_errors=True)
    print("browser, all of Chromium: " + ", ".join(f"{v:.1f} %" for v in web))
    print("a bare page, all of Chromium: " + ", ".join(f"{v:.1f} %" for v in bare))
    print("animation frames only, all of Chromium: " + ", ".join(f"{v:.1f} %" for v in frames))
    if desk:
        print("desktop, vantori + X server: " + ", ".join(f"{v:.1f} %" for v in desk))
        ratio = (sum(web) / len(web)) / (sum(desk) / len(desk))
        verdict = "PASS" if ratio <= 2.0 else "FAIL"
        print(f"  {verdict}  the browser within 2 times the desktop ({ratio:.1f} times)")
        floor = (sum(bare) / len(bare)) / (sum(desk) / len(desk))
        alone = (sum(frames) / len(frames)) / (sum(desk) / len(desk))
        print(f"  (a bare page, no emulated PC: {floor:.1f} times the desktop; animation "
              f"frames alone: {alone:.1f} times)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
