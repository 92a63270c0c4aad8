#!/usr/bin/env python3
"""The browser build in headless Chromium: a fake microphone plays a tone from a WAV file,
the page runs the setup program (ENTER at every step) and then the analyzer, whose picture
shows the bar at the tone's bin; a key changes the picture; the list of the browser's audio
inputs chooses another, which is recorded and chosen again after a reload; Record downloads the picture and
the microphone as WebM; CONFIG.OSC is still there after a reload, which starts the analyzer
at once; a refused microphone is said on the page, and a recording then has no sound.

Usage: web_page_test.py SITE_FOLDER.  Only the standard library: a minimal websocket client
speaks the DevTools protocol."""
import base64
import functools
import http.server
import json
import math
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request
import wave
import zlib

BORDER = 16
RATE = 30303  # the setup program's first sampling rate (time constant 223)
BIN = 100
TONE_HZ = BIN * RATE / 1024.0


class WebSocket:
    def __init__(self, url):
        m = re.match(r"ws://([^:/]+):(\d+)(/.*)", url)
        self.sock = socket.create_connection((m.group(1), int(m.group(2))), timeout=30)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET {m.group(3)} HTTP/1.1\r\nHost: {m.group(1)}:{m.group(2)}\r\n"
                           "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                           f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n")
                          .encode())
        head = b""
        while b"\r\n\r\n" not in head:
            head += self.sock.recv(1)
        if b" 101 " not in head.split(b"\r\n")[0]:
            raise RuntimeError("no websocket: " + head.decode(errors="replace"))

    def _read(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise RuntimeError("websocket closed")
            data += chunk
        return data

    def send(self, text):
        payload = text.encode()
        n = len(payload)
        head = bytes([0x81])
        if n < 126:
            head += bytes([0x80 | n])
        elif n < 65536:
            head += bytes([0x80 | 126]) + struct.pack(">H", n)
        else:
            head += bytes([0x80 | 127]) + struct.pack(">Q", n)
        mask = os.urandom(4)
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def recv(self):
        message = b""
        while True:
            b0, b1 = self._read(2)
            n = b1 & 0x7F
            if n == 126:
                n = struct.unpack(">H", self._read(2))[0]
            elif n == 127:
                n = struct.unpack(">Q", self._read(8))[0]
            message += self._read(n)
            if b0 & 0x80:
                return message.decode()


class DevTools:
    def __init__(self, url):
        self.ws = WebSocket(url)
        self.next_id = 0

    def call(self, method, **params):
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            reply = json.loads(self.ws.recv())
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError(f"{method}: {reply['error']}")
                return reply["result"]

    def eval(self, expression):
        r = self.call("Runtime.evaluate", expression=expression, returnByValue=True,
                      awaitPromise=True)
        if "exceptionDetails" in r:
            raise RuntimeError(f"{expression}: {r['exceptionDetails']}")
        return r["result"].get("value")

    def key(self, code, key, vk, text=""):
        self.call("Input.dispatchKeyEvent", type="keyDown" if text else "rawKeyDown", code=code,
                  key=key, windowsVirtualKeyCode=vk, text=text)
        self.call("Input.dispatchKeyEvent", type="keyUp", code=code, key=key,
                  windowsVirtualKeyCode=vk)

    # A click of the mouse on the element with this id, as a user's (the focus moves).
    def click(self, element_id):
        x, y = self.eval(f"(() => {{ const b = document.getElementById('{element_id}')"
                         ".getBoundingClientRect(); return [b.x + b.width / 2, "
                         "b.y + b.height / 2]; })()")
        for kind in ("mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left",
                      clickCount=1)

    # The frame on the canvas, or a part of it (frame coordinates), as RGB rows.
    def frame(self, x=0, y=0, w=672, h=512):
        r = self.eval("(() => { const b = document.getElementById('screen')"
                      ".getBoundingClientRect(); return [b.x, b.y, b.width, b.height]; })()")
        scale = r[2] / 672.0
        shot = self.call("Page.captureScreenshot", format="png",
                         clip={"x": r[0] + x * scale, "y": r[1] + y * scale,
                               "width": w * scale, "height": h * scale, "scale": 1 / scale})
        return decode_png(base64.b64decode(shot["data"]))


def decode_png(data):
    pos, idat, width, height, channels = 8, b"", 0, 0, 3
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6), (depth, colour)
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if f == 1:
            for i in range(channels, stride):
                line[i] = (line[i] + line[i - channels]) & 0xFF
        elif f == 2:
            line = bytearray((a + b) & 0xFF for a, b in zip(line, prev))
        elif f == 3:
            for i in range(stride):
                left = line[i - channels] if i >= channels else 0
                line[i] = (line[i] + ((left + prev[i]) >> 1)) & 0xFF
        elif f == 4:
            for i in range(stride):
                a = line[i - channels] if i >= channels else 0
                b, c = prev[i], prev[i - channels] if i >= channels else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append([tuple(line[i:i + 3]) for i in range(0, stride, channels)])
        prev = line
    return rows


# The spectrum column whose bar reaches highest: bar pixels are yellow (much red), the grid
# and the background green only.  rows: the spectrum area, 512 x 224 from screen row 256.
def tallest_bar(rows):
    best, best_height = -1, 0
    for x in range(512):
        h = 0
        for y in range(len(rows) - 1, -1, -1):
            if rows[y][x][0] > 128:
                h = len(rows) - y
        if h > best_height:
            best, best_height = x, h
    return best, best_height


# What a WebM file holds: its video streams' (width, height) and its audio streams' codecs,
# its duration and the time of its last video packet, from ffprobe; without ffprobe, only
# the codecs its tracks name (the duration and the times None).
def webm_contents(path):
    data = open(path, "rb").read()
    assert data[:4] == b"\x1a\x45\xdf\xa3", f"{path} is no EBML file: {data[:4].hex()}"
    if shutil.which("ffprobe") is None:
        head = data[:4096]
        video = [c for c in (b"V_VP9", b"V_VP8") if c in head]
        return {"video": video, "audio": [b"A_OPUS"] if b"A_OPUS" in head else [],
                "duration": None, "last_video": None}
    probe = json.loads(subprocess.run(
        ["ffprobe", "-v", "error", "-show_format", "-show_streams", "-show_entries",
         "packet=stream_index,pts_time", "-of", "json", path],
        check=True, capture_output=True, text=True).stdout)
    video = [s["index"] for s in probe["streams"] if s["codec_type"] == "video"]
    return {
        "video": [(s["codec_name"], s["width"], s["height"]) for s in probe["streams"]
                  if s["codec_type"] == "video"],
        "audio": [s["codec_name"] for s in probe["streams"] if s["codec_type"] == "audio"],
        "duration": float(probe["format"].get("duration", "nan")),
        "last_video": max(float(p["pts_time"]) for p in probe["packets"]
                          if p["stream_index"] in video),
    }


# RGB bytes of a picture file or of a video's last picture, and its size (ffmpeg).
def rgb(path, last=False):
    size = json.loads(subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "stream=width,height",
         "-of", "json", path], check=True, capture_output=True, text=True).stdout)["streams"][0]
    w, h = size["width"], size["height"]
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:v", "-pix_fmt", "rgb24",
                          "-f", "rawvideo", "-"], check=True, capture_output=True).stdout
    return (w, h), raw[-w * h * 3:] if last else raw[:w * h * 3]


# The share of the sound's power that is at hz, over 0.2 s from the middle of the file's sound
# track (ffmpeg; Goertzel's algorithm).
def power_share(path, hz):
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:a", "-ac", "1", "-ar",
                          "48000", "-f", "s16le", "-"], check=True, capture_output=True).stdout
    samples = struct.unpack(f"<{len(raw) // 2}h", raw)
    middle = samples[len(samples) // 2 - 4800:len(samples) // 2 + 4800]
    c = 2 * math.cos(2 * math.pi * hz / 48000)
    s1 = s2 = 0.0
    for x in middle:
        s1, s2 = x + c * s1 - s2, s1
    at = s1 * s1 + s2 * s2 - c * s1 * s2
    total = sum(x * x for x in middle)
    return 2 * at / (len(middle) * total) if total > 0 else 0.0


# The size of each of a video's decoded pictures (ffprobe).
def picture_sizes(path):
    frames = json.loads(subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "frame=width,height",
         "-of", "json", path], check=True, capture_output=True, text=True).stdout)["frames"]
    return [(f["width"], f["height"]) for f in frames]


def wait_for(what, condition, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError("timed out: " + what)


class Browser:
    def __init__(self, url, temp, flags, window="900,800"):
        self.profile = tempfile.mkdtemp(dir=temp)
        args = [shutil.which("chromium"), "--headless", "--disable-gpu", "--no-first-run",
                "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--user-data-dir=" + self.profile,
                "--remote-debugging-port=0", "--window-size=" + window,
                "--autoplay-policy=no-user-gesture-required"] + flags
        if os.geteuid() == 0:
            args.append("--no-sandbox")
        self.process = subprocess.Popen(args + [url], stderr=subprocess.PIPE,
                                        stdout=subprocess.DEVNULL, text=True)
        port = None
        for line in self.process.stderr:
            m = re.search(r"DevTools listening on ws://[^:]+:(\d+)/", line)
            if m:
                port = m.group(1)
                break
        if port is None:
            raise RuntimeError("chromium did not start")
        threading.Thread(target=lambda: [None for _ in self.process.stderr], daemon=True).start()
        targets = wait_for("the page's target", lambda: [
            t for t in json.load(urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list"))
            if t["type"] == "page"], 10)
        self.tools = DevTools(targets[0]["webSocketDebuggerUrl"])

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()


def state(tools):
    return tools.eval("JSON.stringify(window.ostrevan || null)")



# The folder site served on a free port of localhost, quietly, until the process ends: the
# server and the address of its root.
def serve(site):
    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                             functools.partial(Quiet, directory=site))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, f"http://127.0.0.1:{server.server_address[1]}"


def main():
    site = os.path.abspath(sys.argv[1])
    temp = tempfile.mkdtemp(prefix="ostrevan-web-")
    failures = []
    passed = 0

    tone = os.path.join(temp, "tone.wav")
    with wave.open(tone, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(48000)
        w.writeframes(b"".join(struct.pack("<h", int(16000 * math.sin(2 * math.pi * TONE_HZ * i / 48000)))
                               for i in range(48000 * 2)))

    server, base = serve(site)
    url = base + "/index.html"

    def check(name, fn):
        nonlocal passed
        try:
            fn()
            passed += 1
            print("ok   " + name)
        except Exception as e:  # noqa: BLE001 - every failure is reported
            failures.append(name)
            print(f"FAIL {name}: {e}")

    browser = Browser(url, temp, ["--use-fake-ui-for-media-stream",
                                  "--use-fake-device-for-media-stream",
                                  "--use-file-for-fake-audio-capture=" + tone])
    t = browser.tools
    s = lambda: json.loads(state(t) or "null")

    def setup_then_analyzer():
        wait_for("the setup program", lambda: (s() or {}).get("program") == 0 and s()["frames"] > 0, 20)
        first = s()["firstPictureMs"]
        print(f"     first picture {first:.0f} ms after the page's start")
        assert first < 2000, f"the first picture came {first:.0f} ms after the page's start"
        title = t.frame(0, 0, 672, 512)
        lit = sum(1 for row in title for p in row if p != (0, 0, 0))
        assert lit > 2000, f"the text screen shows {lit} lit pixels"
        t.eval("document.getElementById('screen').focus()")
        for _ in range(40):
            st = s()
            if st["program"] == 1:
                break
            if st["program"] == 0:
                t.key("Enter", "Enter", 13, "\r")
            time.sleep(0.3)
        st = wait_for("the analyzer", lambda: s()["program"] == 1 and s(), 10)
        assert st["runs"] == [{"program": "kelmid", "status": 1}], st["runs"]
        assert st["microphone"] == "granted", st["microphone"]

    def bar_at_tone():
        found = {}

        def tone_bar():
            found["bar"] = tallest_bar(t.frame(BORDER, BORDER + 256, 512, 224))
            column, height = found["bar"]
            return BIN - 1 <= column <= BIN + 1 and height > 40
        try:
            wait_for("the bar at the tone's bin", tone_bar, 20)
        except AssertionError:
            raise AssertionError(f"tallest bar (column, height): {found.get('bar')}")

    def key_changes_picture(code="F2", vk=113):
        region = (BORDER + 23 * 8, BORDER + 24 * 8, 24, 8)  # the FFT length's readout
        before = t.frame(*region)
        t.key(code, code, vk)
        wait_for(f"{code} changing the FFT length", lambda: t.frame(*region) != before, 5)

    # Keys typed far faster than the program reads them (one go of the page's script): the
    # help page, 100 keys it swallows, the Esc that leaves it and F3 behind them all count.
    def keys_typed_ahead():
        region = (BORDER + 23 * 8, BORDER + 24 * 8, 24, 8)  # the FFT length's readout
        mode_256 = t.frame(*region)
        t.key("F3", "F3", 114)
        wait_for("F3 changing the FFT length", lambda: t.frame(*region) != mode_256, 5)
        mode_128 = t.frame(*region)
        t.key("F2", "F2", 113)
        wait_for("F2 changing it back", lambda: t.frame(*region) == mode_256, 5)
        t.eval("(() => { const c = document.getElementById('screen');"
               " const key = (code, key) => c.dispatchEvent(new KeyboardEvent('keydown',"
               " {code: code, key: key, bubbles: true, cancelable: true}));"
               " key('KeyH', 'h'); for (let i = 0; i < 100; ++i) key('KeyX', 'x');"
               " key('Escape', 'Escape'); key('F3', 'F3'); })()")
        wait_for("the keys behind the burst", lambda: t.frame(*region) == mode_128, 10)
        t.key("F2", "F2", 113)
        wait_for("F2 again", lambda: t.frame(*region) == mode_256, 5)

    def screenshot_downloads():
        downloads = os.path.join(temp, "downloads")
        os.makedirs(downloads)
        t.call("Browser.setDownloadBehavior", behavior="allow", downloadPath=downloads)
        t.key("PrintScreen", "PrintScreen", 44)
        wait_for("the PNG download", lambda: [f for f in os.listdir(downloads)
                                              if re.fullmatch(r"vantori-\d{8}-\d{6}\.png", f)], 10)
        name = os.listdir(downloads)[0]
        rows = decode_png(open(os.path.join(downloads, name), "rb").read())
        assert (len(rows[0]), len(rows)) == (672, 512), (len(rows[0]), len(rows))

    # A window that shows the canvas at 2x: the canvas holds the picture at 2x, and the page
    # shows each pixel of the picture (the PNG file's) as a 2x2 square, nothing else.
    def picture_at_2x():
        t.call("Emulation.setDeviceMetricsOverride", width=1400, height=1200,
               deviceScaleFactor=1, mobile=False)
        try:
            wait_for("the canvas at 2x", lambda: t.eval(
                "document.getElementById('screen').width") == 1344, 5)
            t.key("KeyF", "f", 70, "f")  # the picture frozen
            time.sleep(0.5)
            r = t.eval("(() => { const b = document.getElementById('screen')"
                       ".getBoundingClientRect(); return [b.x, b.y, b.width, b.height]; })()")
            assert r[2:] == [1344, 1024], r
            shot = decode_png(base64.b64decode(t.call(
                "Page.captureScreenshot", format="png",
                clip={"x": r[0], "y": r[1], "width": 1344, "height": 1024, "scale": 1})["data"]))
            downloads = os.path.join(temp, "downloads")
            before = set(os.listdir(downloads))
            t.key("PrintScreen", "PrintScreen", 44)
            names = wait_for("the PNG download", lambda: [
                f for f in os.listdir(downloads) if f.endswith(".png") and f not in before], 10)
            png = decode_png(open(os.path.join(downloads, names[0]), "rb").read())
            wrong = sum(1 for y in range(1024) for x in range(1344)
                        if shot[y][x] != png[y // 2][x // 2])
            assert wrong == 0, f"{wrong} pixels at 2x are not the picture's"
        finally:
            t.key("KeyF", "f", 70, "f")
            t.call("Emulation.clearDeviceMetricsOverride")

    def full_screen():
        t.call("Input.dispatchKeyEvent", type="rawKeyDown", code="Enter", key="Enter",
               windowsVirtualKeyCode=13, modifiers=1)
        t.call("Input.dispatchKeyEvent", type="keyUp", code="Enter", key="Enter",
               windowsVirtualKeyCode=13, modifiers=1)
        wait_for("Alt+Enter making the page full screen",
                 lambda: t.eval("document.fullscreenElement !== null"), 5)
        t.eval("document.getElementById('fullscreen').click()")
        wait_for("the button leaving full screen",
                 lambda: t.eval("document.fullscreenElement === null"), 5)
        assert s()["program"] == 1, "full screen is the page's: the analyzer goes on"

    def setup_again():
        t.eval("document.getElementById('run-setup').click()")
        wait_for("the setup program again", lambda: s()["program"] == 0, 10)
        assert s()["runs"][-1]["program"] == "vantori", s()["runs"]
        t.eval("document.getElementById('screen').focus()")
        # Any key leaves the title; Esc at the next step ends the program, and the
        # analyzer follows with the CONFIG.OSC there is.
        for _ in range(20):
            if s()["runs"][-1]["program"] == "kelmid":
                break
            t.key("Escape", "Escape", 27, "\x1b")
            time.sleep(0.4)
        wait_for("the analyzer after Esc in the setup program", lambda: s()["program"] == 1 and
                 s()["runs"][-1]["program"] == "kelmid", 10)

    # The browser's audio inputs in the list beside the buttons (Chromium's fake devices): another
    # one chosen is recorded, named on the page, and chosen again after a reload.
    def inputs_listed_and_kept():
        st = wait_for("the list of inputs", lambda: len(s()["inputs"]) >= 2 and s(), 10)
        options = t.eval("Array.from(document.getElementById('source').options)"
                         ".map((o) => o.textContent)")
        assert options == [i["label"] for i in st["inputs"]], (options, st["inputs"])
        assert st["input"] in options, (st["input"], options)
        assert t.eval("document.getElementById('source').disabled") is False
        other = next(i for i in st["inputs"] if i["label"] != st["input"])
        t.eval("(() => { const l = document.getElementById('source'); l.value = "
               + json.dumps(other["id"]) + "; l.dispatchEvent(new Event('change')); })()")
        wait_for("the other input recorded", lambda: s()["input"] == other["label"], 10)
        bar_at_tone()
        t.call("Page.reload")
        wait_for("the analyzer after a reload", lambda: (s() or {}).get("program") == 1, 20)
        wait_for("the input chosen before", lambda: s()["input"] == other["label"], 10)
        assert t.eval("document.getElementById('source').value") == other["id"]
        bar_at_tone()
        # Without a permission kept, a browser lists one input without id or name until the
        # page is allowed to record (as Chromium does without its fake prompt): the input
        # chosen before is found then.
        t.call("Page.enable")
        script = t.call("Page.addScriptToEvaluateOnNewDocument", source=(
            "(() => { const m = navigator.mediaDevices, list = m.enumerateDevices.bind(m),"
            " open = m.getUserMedia.bind(m); let allowed = false;"
            " m.getUserMedia = (c) => open(c).then((s) => { allowed = true; return s; });"
            " m.enumerateDevices = () => list().then((d) => allowed ? d :"
            " [{deviceId: '', groupId: '', kind: 'audioinput', label: ''}]); })()"))["identifier"]
        try:
            t.call("Page.reload")
            wait_for("the analyzer after a reload", lambda: (s() or {}).get("program") == 1, 20)
            wait_for("the input chosen before, found once allowed",
                     lambda: s()["input"] == other["label"], 10)
            bar_at_tone()
        finally:
            t.call("Page.removeScriptToEvaluateOnNewDocument", identifier=script)

    def config_kept():
        t.call("Page.reload")
        wait_for("the analyzer after a reload", lambda: (s() or {}).get("program") == 1, 20)
        assert s()["runs"] == [], s()["runs"]

    def size():
        wasm = open(os.path.join(site, "ostrevan.wasm"), "rb").read()
        packed = len(zlib.compress(wasm, 9))
        print(f"     WASM {len(wasm)} bytes, {packed} compressed")
        assert packed < 1 << 20, packed

    # Record, a few seconds, and Stop, by clicks of the mouse; then_ runs while it records.
    # Returns the file's path, what the page says of it and how long it ran.
    def record(seconds, pattern, then_=None):
        downloads = os.path.join(temp, "downloads")
        before = set(os.listdir(downloads))
        t.click("record")
        start = time.time()
        try:
            assert t.eval("document.activeElement.id") == "screen", "the button kept the focus"
            assert t.eval("document.getElementById('record').textContent") == "Stop recording"
            if then_ is not None:
                then_()
            time.sleep(max(0.0, seconds - (time.time() - start)))
            status = t.eval("document.getElementById('record-status').textContent")
            assert re.fullmatch(r"Recording \d+:\d\d", status), status
        except Exception:
            t.eval("window.ostrevan.recording && document.getElementById('record').click()")
            t.eval("document.getElementById('screen').focus()")
            raise
        t.click("record")
        ran = time.time() - start
        assert t.eval("document.activeElement.id") == "screen", "the button kept the focus"
        names = wait_for("the WebM download", lambda: [
            f for f in os.listdir(downloads) if f not in before and re.fullmatch(pattern, f)], 10)
        recorded = wait_for("the page's account of the recording",
                            lambda: s()["recorded"] and s()["recorded"]["name"] == names[0] and
                            s()["recorded"], 5)
        assert t.eval("document.getElementById('record').textContent") == "Record"
        assert t.eval("document.getElementById('record-status').textContent") == ""
        text = t.eval("document.getElementById('message').textContent")
        assert names[0] in text, f"the message does not name {names[0]}: {text}"
        assert abs(recorded["seconds"] - ran) < 0.5, (recorded["seconds"], ran)
        return os.path.join(downloads, names[0]), text, recorded["seconds"]

    def check_length(contents, seconds):
        if contents["duration"] is None:
            return
        assert abs(contents["duration"] - seconds) < 0.25, (contents["duration"], seconds)
        assert contents["last_video"] > seconds - 0.4, (contents["last_video"], seconds)

    # At 2x: the video is the picture at 2x, with the microphone's sound; a key works while
    # it records; the last picture of the video is the picture the page shows then.
    def record_at_2x():
        t.call("Emulation.setDeviceMetricsOverride", width=1400, height=1200,
               deviceScaleFactor=1, mobile=False)
        frozen = False
        try:
            wait_for("the canvas at 2x", lambda: t.eval(
                "document.getElementById('screen').width") == 1344, 5)

            def keys_then_freeze():
                nonlocal frozen
                key_changes_picture("F3", 114)
                time.sleep(0.5)
                t.key("KeyF", "f", 70, "f")  # the picture frozen
                frozen = True

            path, text, seconds = record(2.0, r"vantori-\d{8}-\d{6}\.webm", keys_then_freeze)
            expected = (f"Recorded {seconds:.1f} s of the analyzer's screen and the microphone "
                        f"as {os.path.basename(path)}.")
            assert text == expected, text
            contents = webm_contents(path)
            assert contents["video"] in ([("vp9", 1344, 1024)], [("vp8", 1344, 1024)],
                                         [b"V_VP9"], [b"V_VP8"]), contents["video"]
            assert contents["audio"] in (["opus"], [b"A_OPUS"]), contents["audio"]
            check_length(contents, seconds)
            if shutil.which("ffmpeg") is not None:
                r = t.eval("(() => { const b = document.getElementById('screen')"
                           ".getBoundingClientRect(); return [b.x, b.y]; })()")
                shot = os.path.join(temp, "shown.png")
                with open(shot, "wb") as f:
                    f.write(base64.b64decode(t.call(
                        "Page.captureScreenshot", format="png", clip={
                            "x": r[0], "y": r[1], "width": 1344, "height": 1024,
                            "scale": 1})["data"]))
                shown, last = rgb(shot), rgb(path, last=True)
                assert shown[0] == last[0], (shown[0], last[0])
                wrong = sum(1 for i in range(0, len(last[1]), 3)
                            if max(abs(a - b) for a, b in zip(last[1][i:i + 3],
                                                              shown[1][i:i + 3])) > 40)
                print(f"     the video's last picture: {wrong} of 1344 x 1024 pixels off")
                assert wrong < 1344 * 1024 // 200, f"{wrong} pixels of the last picture are off"
                share = power_share(path, TONE_HZ)
                assert share > 0.5, f"the sound has {share:.0%} of its power at the tone's"
        finally:
            if frozen:
                t.key("KeyF", "f", 70, "f")
            t.call("Emulation.clearDeviceMetricsOverride")

    # The setup program again from its button while a recording runs: the recording goes on
    # through the setup program and the analyzer after it, at one size.
    def record_across_programs():
        path, text, seconds = record(0, r"ostrevan-\d{8}-\d{6}\.webm", setup_again)
        assert (f"of the analyzer's and the setup program's screens and the microphone as "
                in text), text
        contents = webm_contents(path)
        assert len(contents["video"]) == 1 and len(contents["audio"]) == 1, contents
        check_length(contents, seconds)
        if shutil.which("ffprobe") is not None:
            sizes = picture_sizes(path)
            assert set(sizes) == {(672, 512)}, set(sizes)
            print(f"     {len(sizes)} pictures in {seconds:.1f} s")

    check("the module is under 1 MB compressed", size)
    check("ENTER through the setup program starts the analyzer", setup_then_analyzer)
    check("the tone raises the bar of its bin", bar_at_tone)
    check("F2 changes the picture", key_changes_picture)
    check("keys typed ahead of the program all count, in order", keys_typed_ahead)
    check("PrintScreen downloads the picture as a PNG file", screenshot_downloads)
    check("Record records the picture at 2x and the microphone into WebM", record_at_2x)
    check("at 2x the page shows the picture's pixels as 2x2 squares", picture_at_2x)
    check("Alt+Enter and the button switch full screen", full_screen)
    check("the button runs the setup program again, a recording goes on across it",
          record_across_programs)
    check("the list names the browser's inputs, and the one chosen is recorded and kept",
          inputs_listed_and_kept)
    check("CONFIG.OSC is kept for the next visit", config_kept)
    browser.close()

    browser = Browser(url, temp, ["--deny-permission-prompts"])
    t = browser.tools

    def refused():
        wait_for("the refusal", lambda: (s() or {}).get("microphone") == "refused", 20)
        text = t.eval("document.getElementById('message').textContent")
        assert "No microphone" in text, text
        assert s()["program"] == 0, "the setup program runs first without CONFIG.OSC"

    def record_without_sound():
        downloads = os.path.join(temp, "downloads")
        t.call("Browser.setDownloadBehavior", behavior="allow", downloadPath=downloads)
        path, text, seconds = record(1.0, r"kelmid-\d{8}-\d{6}\.webm")
        assert text == (f"Recorded {seconds:.1f} s of the setup program's screen as "
                        f"{os.path.basename(path)}, without sound: the microphone was "
                        "refused."), text
        contents = webm_contents(path)
        assert len(contents["video"]) == 1 and contents["audio"] == [], contents
        check_length(contents, seconds)

    def no_media_recorder():
        t.call("Page.enable")
        t.call("Page.addScriptToEvaluateOnNewDocument", source="delete window.MediaRecorder")
        t.call("Page.reload")
        wait_for("the page again", lambda: (s() or {}).get("program") == 0, 20)
        button = t.eval("(() => { const b = document.getElementById('record');"
                        " return [b.disabled, b.title]; })()")
        assert button == [True, "This browser has no MediaRecorder: it cannot record the "
                                "page."], button

    check("a refused microphone is said on the page", refused)
    check("a recording without the microphone is one without sound, and says so",
          record_without_sound)
    check("without MediaRecorder the button is off and says why", no_media_recorder)
    browser.close()
    server.shutdown()
    shutil.rmtree(temp, ignore_errors=True)
    print(f"{passed} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
