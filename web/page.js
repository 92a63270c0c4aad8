// The page: the emulated screen on the canvas, the keys while the canvas has focus, one of
// the browser's audio inputs (chosen in a list beside the buttons, the choice kept in the
// page's storage) through an AudioWorklet, CONFIG.OSC kept in IndexedDB, the screen and the
// input recorded into a WebM download.  Which program runs: the
// setup program first when CONFIG.OSC is missing, then the analyzer.
'use strict';
(() => {
    const FRAME_W = 672, FRAME_H = 512;  // the graphics picture with its border
    const SETUP = 0, ANALYZER = 1;
    const NAMES = ['kelmid', 'vantori'];
    const ACTION_PUSH = 1, ACTION_FULLSCREEN = 2, ACTION_SCREENSHOT = 3;
    const SHIFT = 1, CTRL = 2, ALT = 4, CAPS = 8, NUM = 16;

    const stage = document.getElementById('stage');
    const canvas = document.getElementById('screen');
    const message = document.getElementById('message');
    // The canvas holds the picture at its own size; the page scales it (CSS, pixelated).
    const ctx = canvas.getContext('2d', {alpha: false});
    let M = null;
    let dirty = true;
    let shown = {width: 0, height: 0};
    // The scale the canvas holds the graphics picture at: 2 when the page shows it at an
    // even scale (the browser then shows the canvas as it is), else 1 (the page scales it).
    let holdScale = 1;
    // The module's picture as an ImageData, made again only when it moves or changes size.
    let image = null;
    // What the page does, for the user and for tests.
    const state = window.ostrevan = {
        program: null, runs: [], microphone: 'asking', next: null, frames: 0,
        firstPictureMs: null, screenshots: 0, rows: 0, recording: null, recorded: null,
        inputs: [], input: null,
    };
    let wake = null;  // resolves the wait for a button when no program runs
    let lastLine = '';  // the last line the program wrote (a reason it ended)

    function say(text) {
        message.textContent = text;
    }

    // The canvas at the largest whole scale of the frame that fits, else the largest frame
    // of the same shape.
    function layout() {
        const w = stage.clientWidth, h = stage.clientHeight;
        const scale = Math.floor(Math.min(w / FRAME_W, h / FRAME_H));
        let cw, ch;
        if (scale >= 1) {
            cw = FRAME_W * scale;
            ch = FRAME_H * scale;
        } else if (w * FRAME_H >= h * FRAME_W) {
            ch = h;
            cw = Math.floor(h * FRAME_W / FRAME_H);
        } else {
            cw = w;
            ch = Math.floor(w * FRAME_H / FRAME_W);
        }
        cw = Math.max(cw, 1);
        ch = Math.max(ch, 1);
        const hold = scale >= 2 && scale % 2 === 0 ? 2 : 1;
        if (hold !== holdScale) {
            holdScale = hold;
            dirty = true;
        }
        canvas.style.width = cw + 'px';
        canvas.style.height = ch + 'px';
    }

    function draw(now) {
        requestAnimationFrame(draw);
        if (lastFrameTime !== null && now - lastFrameTime > 0 && now - lastFrameTime < 250)
            pictureMs += (now - lastFrameTime - pictureMs) / 16;
        lastFrameTime = now;
        present();
        if (rec !== null)
            recordFrame(rec);
    }

    // The module's new picture, if any, on the canvas.
    function present() {
        if (M === null)
            return;
        // One frame of the analyzer per picture: the next one runs once this picture is
        // drawn (the program goes on after this function returns).
        if (M.ostrevanFrame)
            M.ostrevanFrame();
        const ptr = M._web_picture(dirty ? 1 : 0, holdScale);
        if (ptr === 0)
            return;
        const scale = M._web_picture_scale();
        const w = M._web_picture_width(), h = M._web_picture_height();
        const cw = w * scale, ch = h * scale;
        const runs = M._web_picture_runs() >> 2, count = M._web_picture_run_count();
        if (canvas.width !== cw || canvas.height !== ch) {
            canvas.width = cw;  // which clears it: the whole picture is due
            canvas.height = ch;
            if (count !== 1 || M.HEAP32[runs] !== 0 || M.HEAP32[runs + 1] !== h) {
                dirty = true;
                return;
            }
        }
        dirty = false;
        // The module's pixels are the image's bytes already; only the runs of rows that
        // changed go to the canvas, each on its own.
        if (image === null || image.data.buffer !== M.HEAPU8.buffer ||
            image.data.byteOffset !== ptr || image.width !== cw || image.height !== ch)
            image = new ImageData(new Uint8ClampedArray(M.HEAPU8.buffer, ptr, cw * ch * 4), cw,
                                  ch);
        let rows = 0;
        for (let i = 0; i < count; i++) {
            const top = M.HEAP32[runs + 2 * i], bottom = M.HEAP32[runs + 2 * i + 1];
            ctx.putImageData(image, 0, 0, 0, top * scale, cw, (bottom - top) * scale);
            rows += bottom - top;
        }
        shown = {width: w, height: h};
        state.rows += rows;
        if (state.frames++ === 0)
            state.firstPictureMs = performance.now();
    }

    function toggleFullscreen() {
        if (document.fullscreenElement)
            document.exitFullscreen();
        else if (stage.requestFullscreen)
            stage.requestFullscreen().catch(() => {});
        canvas.focus();
    }

    // A download's name, as the desktop names its files: PROGRAM-YYYYMMDD-HHMMSS.EXT, the
    // program (ostrevan for none) and the time (now unless given).
    function fileName(program, extension, d = new Date()) {
        const two = (n) => String(n).padStart(2, '0');
        return (program !== null ? NAMES[program] : 'ostrevan') + '-' + d.getFullYear() +
            two(d.getMonth() + 1) + two(d.getDate()) + '-' + two(d.getHours()) +
            two(d.getMinutes()) + two(d.getSeconds()) + '.' + extension;
    }

    // The blob as a download named name.
    function download(blob, name) {
        const a = document.createElement('a');
        a.href = URL.createObjectURL(blob);
        a.download = name;
        document.body.appendChild(a);
        a.click();
        a.remove();
        setTimeout(() => URL.revokeObjectURL(a.href), 10000);
    }

    // The emulated screen as a PNG download, as the desktop saves it.
    function screenshot() {
        if (shown.width === 0)
            return;
        const name = fileName(state.program, 'png');
        // The picture at 1x, whatever scale the canvas holds it at.
        const still = document.createElement('canvas');
        still.width = shown.width;
        still.height = shown.height;
        const pixels = new Uint8ClampedArray(M.HEAPU8.buffer, M._web_picture_pixels(),
                                             shown.width * shown.height * 4);
        const copy = new ImageData(pixels.slice(), shown.width, shown.height);
        still.getContext('2d', {alpha: false}).putImageData(copy, 0, 0);
        still.toBlob((blob) => {
            download(blob, name);
            state.screenshots++;
        }, 'image/png');
    }

    // The recording: what the page shows, by the browser's MediaRecorder into WebM with the
    // microphone's sound.  The video has the frame's shape (a text screen stretched to it,
    // as the page shows it) at the scale the canvas holds the graphics picture at when the
    // recording starts, one picture at each animation frame; it goes on across a change of
    // program and a change of the window's size.
    const recordButton = document.getElementById('record');
    const recordStatus = document.getElementById('record-status');
    let micTrack = null;  // the audio input's track for the recording, once granted
    let pictureMs = 1000 / 60;  // the time between animation frames, averaged
    let lastFrameTime = null;
    let rec = null;  // the recording under way
    const WHAT = ["the setup program's", "the analyzer's"];

    // Why this browser cannot record the page ('' when it can).
    function cannotRecord() {
        if (typeof MediaRecorder !== 'function')
            return 'This browser has no MediaRecorder: it cannot record the page.';
        if (typeof canvas.captureStream !== 'function')
            return 'This browser cannot record a canvas (no captureStream).';
        if (webmType(false) === '')
            return 'This browser\'s MediaRecorder cannot write WebM.';
        return '';
    }

    // The WebM type to record, VP9 and Opus preferred; '' when the browser writes none.
    function webmType(sound) {
        const types = sound ? ['video/webm;codecs=vp9,opus', 'video/webm;codecs=vp8,opus']
                            : ['video/webm;codecs=vp9', 'video/webm;codecs=vp8'];
        types.push('video/webm');
        return types.find((type) => MediaRecorder.isTypeSupported(type)) || '';
    }

    function errorName(err) {
        return err && err.name ? err.name : String(err);
    }

    function clock(ms) {
        const s = Math.floor(ms / 1000), two = (n) => String(n).padStart(2, '0');
        return (s >= 3600 ? Math.floor(s / 3600) + ':' + two(Math.floor(s / 60) % 60)
                          : String(Math.floor(s / 60))) + ':' + two(s % 60);
    }

    function recordFrame(r) {
        r.context.drawImage(canvas, 0, 0, r.target.width, r.target.height);
        if (state.program !== null && !r.programs.includes(state.program))
            r.programs.push(state.program);
    }

    function showRecording(r) {
        recordStatus.textContent = 'Recording ' + clock(performance.now() - r.startMs);
    }

    function keepRecording(e) {
        e.preventDefault();
        e.returnValue = '';
    }

    function startRecord() {
        const target = document.createElement('canvas');
        target.width = FRAME_W * holdScale;
        target.height = FRAME_H * holdScale;
        const context = target.getContext('2d', {alpha: false});
        context.imageSmoothingEnabled = false;
        const rate = Math.max(1, Math.min(240, Math.round(1000 / pictureMs)));
        const tracks = target.captureStream(rate).getVideoTracks();
        const sound = micTrack !== null && micTrack.readyState === 'live' &&
            state.microphone === 'granted';
        if (sound)
            tracks.push(micTrack);
        let recorder;
        try {
            recorder = new MediaRecorder(new MediaStream(tracks), {mimeType: webmType(sound)});
        } catch (err) {
            tracks[0].stop();
            say('The recording could not start (' + errorName(err) + ').');
            return;
        }
        const r = {
            recorder: recorder, target: target, context: context, chunks: [], sound: sound,
            soundLost: false, programs: [], began: new Date(), startMs: performance.now(),
            // Why it has no sound, if it has none.
            silence: {
                refused: 'the microphone was refused',
                asking: 'the microphone was not allowed yet',
            }[state.microphone] || 'the microphone went away',
            stopMs: null, error: null, timer: 0,
        };
        recorder.addEventListener('dataavailable', (e) => {
            if (e.data.size > 0)
                r.chunks.push(e.data);
        });
        recorder.addEventListener('error', (e) => {
            r.error = e.error || e;
        });
        recorder.addEventListener('stop', () => finishRecord(r));
        recordFrame(r);
        try {
            recorder.start(1000);
        } catch (err) {
            tracks[0].stop();
            say('The recording could not start (' + errorName(err) + ').');
            return;
        }
        rec = r;
        state.recording = {rate: rate, width: target.width, height: target.height,
                           type: recorder.mimeType, sound: sound};
        r.timer = setInterval(() => showRecording(r), 250);
        showRecording(r);
        recordButton.textContent = 'Stop recording';
        recordButton.setAttribute('aria-pressed', 'true');
        window.addEventListener('beforeunload', keepRecording);
    }

    function stopRecord() {
        const r = rec;
        if (r === null || r.recorder.state === 'inactive')
            return;
        r.stopMs = performance.now();
        recordFrame(r);
        r.recorder.stop();
    }

    // The browser's recorder writes WebM as a live stream, without its length: the file with
    // a Duration in the Segment's Info, so that players show its length and can seek.  The
    // file as it is when its start is not as expected.
    async function withDuration(blob, seconds) {
        const bytes = new Uint8Array(await blob.slice(0, 1 << 16).arrayBuffer());
        let pos = 0;
        // An element's ID (its marker bits kept) or size (without them), or null.
        const vint = (keepMarker) => {
            if (pos >= bytes.length || bytes[pos] === 0)
                return null;
            const length = Math.clz32(bytes[pos]) - 23;
            if (pos + length > bytes.length)
                return null;
            let value = keepMarker ? bytes[pos] : bytes[pos] & (0xff >> length);
            let unknown = value === 0xff >> length;
            for (let i = 1; i < length; i++) {
                value = value * 256 + bytes[pos + i];
                unknown = unknown && bytes[pos + i] === 0xff;
            }
            pos += length;
            return keepMarker || !unknown ? value : Infinity;
        };
        const element = () => {
            const start = pos, id = vint(true), size = id === null ? null : vint(false);
            return size === null ? null : {id: id, start: start, body: pos, size: size};
        };
        const header = element();
        if (header === null || header.id !== 0x1a45dfa3 || header.size === Infinity)
            return blob;
        pos = header.body + header.size;
        const segment = element();
        if (segment === null || segment.id !== 0x18538067)
            return blob;
        for (let child = element(); child !== null && child.size !== Infinity;
             child = element()) {
            const end = child.body + child.size;
            if (child.id !== 0x1549a966) {  // not the Info
                pos = end;
                continue;
            }
            if (end > bytes.length)
                return blob;
            let scale = 1000000;  // ns for each unit of time
            for (let field = element(); field !== null && pos <= end; field = element()) {
                if (field.id === 0x4489)  // a Duration already
                    return blob;
                if (field.id === 0x2ad7b1) {
                    scale = 0;
                    for (let i = 0; i < field.size; i++)
                        scale = scale * 256 + bytes[field.body + i];
                }
                pos = field.body + field.size;
                if (pos >= end)
                    break;
            }
            // The Info again, its size 11 bytes larger in 8 bytes, the Duration at its end.
            const info = new Uint8Array(4 + 8 + child.size + 11);
            const view = new DataView(info.buffer);
            view.setUint32(0, 0x1549a966);
            view.setUint32(4, 0x01000000 + Math.floor((child.size + 11) / 2 ** 32));
            view.setUint32(8, (child.size + 11) >>> 0);
            info.set(bytes.subarray(child.body, end), 12);
            info.set([0x44, 0x89, 0x88], 12 + child.size);
            view.setFloat64(15 + child.size, seconds * 1e9 / (scale || 1000000));
            return new Blob([blob.slice(0, child.start), info, blob.slice(end)],
                            {type: blob.type});
        }
        return blob;
    }

    // The recording ended (asked, or on an error of the recorder): its file as a download,
    // and what it holds said on the page.
    async function finishRecord(r) {
        if (r.stopMs === null)
            r.stopMs = performance.now();
        clearInterval(r.timer);
        for (const track of r.recorder.stream.getVideoTracks())
            track.stop();
        rec = null;
        state.recording = null;
        recordStatus.textContent = '';
        recordButton.textContent = 'Record';
        recordButton.setAttribute('aria-pressed', 'false');
        window.removeEventListener('beforeunload', keepRecording);
        const stopped = r.error !== null ? 'The recording stopped (' + errorName(r.error) + '). '
                                         : '';
        const size = r.chunks.reduce((n, chunk) => n + chunk.size, 0);
        if (size === 0) {
            say(stopped + 'Nothing was recorded.');
            return;
        }
        const name = fileName(r.programs.length === 1 ? r.programs[0] : null, 'webm', r.began);
        const seconds = (r.stopMs - r.startMs) / 1000;
        const blob = new Blob(r.chunks, {type: r.recorder.mimeType || 'video/webm'});
        download(await withDuration(blob, seconds).catch(() => blob), name);
        const length = seconds < 60
            ? seconds.toFixed(1) + ' s'
            : Math.floor(seconds / 60) + ' min ' + Math.floor(seconds % 60) + ' s';
        let what = "the page's screen";
        if (r.programs.length > 0)
            what = r.programs.map((p) => WHAT[p]).join(' and ') +
                (r.programs.length === 1 ? ' screen' : ' screens');
        let text = stopped + 'Recorded ' + length + ' of ' + what;
        if (!r.sound) {
            text += ' as ' + name + ', without sound: ' + r.silence + '.';
        } else {
            text += ' and the microphone' + (r.soundLost ? ' (until it went away)' : '') +
                ' as ' + name + '.';
        }
        say(text);
        state.recorded = {name: name, seconds: seconds, size: size, sound: r.sound,
                          programs: r.programs.map((p) => NAMES[p]), type: r.recorder.mimeType};
    }

    // A click: the audio may start now (a recording of a graph that has not started is silent).
    function toggleRecord() {
        resumeAudio();
        if (rec === null)
            startRecord();
        else
            stopRecord();
        canvas.focus();
    }

    function modifiers(e) {
        return (e.shiftKey ? SHIFT : 0) | (e.ctrlKey ? CTRL : 0) | (e.altKey ? ALT : 0) |
            (e.getModifierState && e.getModifierState('CapsLock') ? CAPS : 0) |
            (e.getModifierState && e.getModifierState('NumLock') ? NUM : 0);
    }

    let printScreenDown = false;
    function onKey(e) {
        if (M === null)
            return;
        if (e.type === 'keyup') {
            // Some systems deliver PrintScreen on release only.
            if (e.code === 'PrintScreen' && !printScreenDown)
                screenshot();
            printScreenDown = false;
            return;
        }
        if (e.code === 'PrintScreen')
            printScreenDown = true;
        // Straight calls only while a program runs: a ccall would wait for the program.
        const text = M._web_key_text();
        M.stringToUTF8(e.code, text, 64);
        M.stringToUTF8(e.key, text + 64, 64);
        const action = M._web_key(modifiers(e));
        if (action === 0)
            return;
        e.preventDefault();
        if (action === ACTION_PUSH && M.ostrevanWake)
            M.ostrevanWake();
        if (action === ACTION_PUSH && M.ostrevanKey)
            M.ostrevanKey();
        if (action === ACTION_FULLSCREEN && !e.repeat)
            toggleFullscreen();
        else if (action === ACTION_SCREENSHOT && !e.repeat)
            screenshot();
    }

    // The browser's audio input feeds the card's microphone and line inputs; refused, they
    // record the quiet noise of an open input.  The list beside the buttons names the
    // browser's inputs (once it lets the page see their names) and chooses among them; the
    // choice is kept in the page's storage, and an input that is gone is the default's place.
    // The recording's sound comes from the audio graph, so that a change of input goes on in
    // the same track.
    const sourceList = document.getElementById('source');
    const CHOICE_KEY = 'ostrevan.audioInput';
    let audio = null;
    let worklet = null;
    let input = null;  // {stream, node} of the input recorded now
    let soundOut = null;  // the recording's end of the graph
    const CLICK_TO_START = 'Click the screen to start the recording.';

    function keptChoice() {
        try {
            const kept = JSON.parse(localStorage.getItem(CHOICE_KEY) || 'null');
            return kept && typeof kept.id === 'string' ? kept : null;
        } catch (err) {
            return null;
        }
    }

    function keepChoice(device) {
        try {
            localStorage.setItem(CHOICE_KEY, JSON.stringify({id: device.deviceId,
                                                             label: device.label}));
        } catch (err) {
            console.warn('ostrevan: the input chosen is not kept: ' + err);
        }
    }

    async function audioInputs() {
        try {
            return (await navigator.mediaDevices.enumerateDevices())
                .filter((d) => d.kind === 'audioinput');
        } catch (err) {
            return [];
        }
    }

    // The list as the browser has the inputs now, the one recorded chosen.
    async function showInputs() {
        const devices = await audioInputs();
        const now = input ? input.stream.getAudioTracks()[0] : null;
        const id = now ? now.getSettings().deviceId : '';
        sourceList.replaceChildren(...devices.map((d, i) => {
            const option = document.createElement('option');
            option.value = d.deviceId;
            option.textContent = d.label || 'Audio input ' + (i + 1);
            return option;
        }));
        if (id && devices.some((d) => d.deviceId === id))
            sourceList.value = id;
        sourceList.disabled = devices.length === 0 || input === null;
        state.inputs = devices.map((d) => ({id: d.deviceId, label: d.label}));
        const shown = devices.find((d) => d.deviceId === sourceList.value);
        state.input = shown ? shown.label : null;
    }

    function openInput(deviceId) {
        const audioConstraints = {echoCancellation: false, noiseSuppression: false,
                                  autoGainControl: false};
        if (deviceId)
            audioConstraints.deviceId = {exact: deviceId};
        return navigator.mediaDevices.getUserMedia({audio: audioConstraints, video: false});
    }

    // The stream from now on feeds the worklet (and the recording), the last one stopped.
    function useStream(stream) {
        const node = audio.createMediaStreamSource(stream);
        node.connect(worklet);
        node.connect(soundOut);
        const last = input;
        input = {stream: stream, node: node};
        if (last !== null) {
            last.node.disconnect();
            for (const track of last.stream.getTracks())
                track.stop();
        }
        for (const track of stream.getAudioTracks()) {
            track.addEventListener('ended', () => {
                if (input === null || input.stream !== stream)
                    return;  // given up for another
                M._web_set_microphone(0);
                state.microphone = 'lost';
                if (rec !== null && rec.sound)
                    rec.soundLost = true;
                say('The microphone went away.');
            });
        }
        M._web_set_microphone(1);
        state.microphone = 'granted';
    }

    // The input chosen before as the browser lists the inputs now: by its id or, where the
    // browser gave it a new one, its name; null when it is not there.
    async function keptInput(kept) {
        const devices = await audioInputs();
        return devices.find((d) => d.deviceId === kept.id) ||
            devices.find((d) => kept.label && d.label === kept.label) || null;
    }

    async function startMicrophone() {
        const kept = keptChoice();
        let stream = null;
        const same = kept !== null ? await keptInput(kept) : null;
        if (same !== null)
            stream = await openInput(same.deviceId).catch(() => null);
        try {
            if (stream === null)
                stream = await openInput('');
        } catch (err) {
            M._web_set_microphone(0);
            state.microphone = 'refused';
            say('No microphone (' + (err && err.name ? err.name : err) +
                '): the microphone and line inputs record the noise of an open input.');
            return;
        }
        // Until the page may record, the browser lists its inputs without ids or names: the
        // input chosen before is looked for again now, and recorded instead of the default.
        if (kept !== null && same === null) {
            const found = await keptInput(kept);
            const track = stream.getAudioTracks()[0];
            if (found !== null && (!track || track.getSettings().deviceId !== found.deviceId)) {
                const chosen = await openInput(found.deviceId).catch(() => null);
                if (chosen !== null) {
                    for (const t of stream.getTracks())
                        t.stop();
                    stream = chosen;
                }
            }
        }
        audio = new AudioContext();
        await audio.audioWorklet.addModule('recorder_worklet.js');
        worklet = new AudioWorkletNode(audio, 'ostrevan-recorder');
        const mute = audio.createGain();
        mute.gain.value = 0;
        worklet.connect(mute).connect(audio.destination);
        soundOut = audio.createMediaStreamDestination();
        const buffer = M._web_feed_buffer() >> 2, capacity = M._web_feed_capacity();
        worklet.port.onmessage = (e) => {
            const block = e.data;
            const n = Math.min(block.length, capacity);
            M.HEAPF32.set(n === block.length ? block : block.subarray(0, n), buffer);
            M._web_feed(n, audio.sampleRate);
            if (M.ostrevanWake)
                M.ostrevanWake();
        };
        useStream(stream);
        micTrack = soundOut.stream.getAudioTracks()[0] || null;
        await showInputs();
        navigator.mediaDevices.addEventListener('devicechange', showInputs);
        if (audio.state !== 'running')
            say(CLICK_TO_START);
    }

    // A choice in the list (a user's gesture: the audio may start now).
    async function chooseInput() {
        resumeAudio();
        const id = sourceList.value;
        const devices = await audioInputs();
        const device = devices.find((d) => d.deviceId === id);
        if (!device || audio === null)
            return;
        let stream;
        try {
            stream = await openInput(id);
        } catch (err) {
            say('The input ' + (device.label || id) + ' cannot be recorded (' + errorName(err) +
                ').');
            await showInputs();
            return;
        }
        useStream(stream);
        keepChoice(device);
        say('');
        await showInputs();
        canvas.focus();
    }

    // The audio graph started at a user's gesture (a browser may hold it until one); the
    // word that asked for one goes, and no other.
    function resumeAudio() {
        if (audio !== null && audio.state !== 'running') {
            audio.resume().then(() => {
                if (message.textContent === CLICK_TO_START)
                    say('');
            });
        }
    }

    function syncfs(populate) {
        return new Promise((resolve) => M.FS.syncfs(populate, (err) => {
            if (err)
                console.warn('ostrevan: storage: ' + err);
            resolve();
        }));
    }

    function hasConfig() {
        try {
            return M.FS.stat('CONFIG.OSC') !== null;
        } catch (err) {
            return false;
        }
    }

    function request(program) {
        state.next = program;
        if (state.program !== null)
            M._web_request_break();
        else if (wake !== null)
            wake();
        canvas.focus();
    }

    async function run() {
        M.FS.mkdir('/ostrevan');
        M.FS.mount(M.FS.filesystems.IDBFS, {}, '/ostrevan');
        await syncfs(true);
        for (const name of ['hlp_eng.dat', 'hlp_ita.dat'])
            M.FS.writeFile('/ostrevan/' + name, M.FS.readFile('/help/' + name));
        M.FS.chdir('/ostrevan');
        startMicrophone();
        state.next = hasConfig() ? ANALYZER : SETUP;
        for (;;) {
            const program = state.next;
            state.next = null;
            state.program = program;
            lastLine = '';
            document.title = NAMES[program];
            dirty = true;
            const status = await M.ccall('web_run', 'number', ['number'], [program],
                                         {async: true});
            state.program = null;
            state.runs.push({program: NAMES[program], status: status});
            await syncfs(false);
            if (state.next !== null)
                continue;
            if (program === SETUP && hasConfig()) {
                state.next = ANALYZER;
                continue;
            }
            say(!hasConfig() ? 'CONFIG.OSC is missing: run the setup program to make it.'
                             : NAMES[program] + ' ended' + (lastLine ? ': ' + lastLine : '.'));
            await new Promise((resolve) => { wake = resolve; });
            wake = null;
            say('');
        }
    }

    canvas.addEventListener('keydown', onKey);
    canvas.addEventListener('keyup', onKey);
    canvas.addEventListener('mousedown', () => {
        canvas.focus();
        resumeAudio();
    });
    document.getElementById('run-setup').addEventListener('click', () => {
        resumeAudio();
        request(SETUP);
    });
    document.getElementById('run-analyzer').addEventListener('click', () => {
        resumeAudio();
        request(ANALYZER);
    });
    document.getElementById('fullscreen').addEventListener('click', toggleFullscreen);
    sourceList.addEventListener('change', chooseInput);
    const noRecording = cannotRecord();
    if (noRecording !== '') {
        recordButton.disabled = true;
        recordButton.title = noRecording;
    } else {
        recordButton.addEventListener('click', toggleRecord);
    }
    document.addEventListener('fullscreenchange', layout);
    window.addEventListener('resize', layout);
    // A message on two lines makes the stage smaller.
    if (typeof ResizeObserver === 'function')
        new ResizeObserver(layout).observe(stage);
    layout();
    requestAnimationFrame(draw);
    canvas.focus();

    createOstrevan({
        print: (text) => {
            console.log(text);
            if (text.trim() !== '')
                lastLine = text.trim();
        },
        printErr: (text) => {
            console.warn(text);
            if (text.trim() !== '')
                lastLine = text.trim();
        },
    }).then((module) => {
        M = module;
        return run();
    }).catch((err) => {
        say('The page could not start: ' + err);
        console.error(err);
    });
})();
