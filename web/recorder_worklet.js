// The recording's samples, first channel, from the audio thread to the page in blocks of
// 512 (about 11 ms at 48 kHz): more than one block for each picture.
class OstrevanRecorder extends AudioWorkletProcessor {
    constructor() {
        super();
        this.block = new Float32Array(512);
        this.filled = 0;
    }
    process(inputs) {
        const input = inputs[0];
        if (input && input.length > 0) {
            const samples = input[0];
            let i = 0;
            while (i < samples.length) {
                const n = Math.min(samples.length - i, this.block.length - this.filled);
                this.block.set(samples.subarray(i, i + n), this.filled);
                this.filled += n;
                i += n;
                if (this.filled === this.block.length) {
                    this.port.postMessage(this.block, [this.block.buffer]);
                    this.block = new Float32Array(512);
                    this.filled = 0;
                }
            }
        }
        return true;
    }
}
registerProcessor('ostrevan-recorder', OstrevanRecorder);
