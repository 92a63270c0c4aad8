// The sound card's inputs as the host feeds them.  The wiring set here (devices, rings,
// test samples) is kept across machine_reset, which only rewinds the test samples.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

enum CardInput : uint8_t { kCardMicrophone = 0, kCardCd = 1, kCardLine = 2 };

// Whether a host device feeds this input.  Without one, the line input carries the
// built-in test signal and the microphone the quiet noise of an open input; CD always
// carries the built-in signal.
void sb_set_input_device(CardInput input, bool has_device);
// The host device of this input failed or went away: until a device is set again the
// input carries the quiet noise of an open input, whatever it carried before.
void sb_input_device_lost(CardInput input);
// Unsigned 8-bit samples (128 = silence) from a host capture thread: a lock-free
// single-producer ring per input, read by the card as it records.  Feed at the rate of
// sb_recording_rate(), in fragments of about the size given to sb_set_feed_fragment.  A ring
// that holds more than two and a half fragments after a catch-up of the card (a stall of
// the process, a burst from the server) loses its oldest samples down to half a fragment at
// once, and one whose backlog stayed above a quarter of a fragment for half a second loses
// them down to that quarter: the delay comes back to normal within a second.  A full ring
// drops the newest samples that do not fit.
void sb_feed_samples(CardInput input, const uint8_t* samples, size_t count);
// The host's fragment in samples (1 to 4096; 256 until set).
void sb_set_feed_fragment(size_t samples);
// While hold is on, an input fed by a host device (not by a refill or test samples) whose
// ring is empty holds the card's recording: the card's clock waits for the host's next
// samples instead of recording silence, no block ends meanwhile, and nothing is due
// (next_device_event).  For a host that stops its stream while nothing looks at the samples
// (a still picture): the recording goes on from the samples it had when the stream comes
// back, without a gap.  Off until set.
void sb_set_input_hold(bool on);
// The samples an input's ring holds now, fed and not yet recorded.
size_t sb_input_backlog(CardInput input);
// Samples dropped from the rings by the backlog cap since the process started.
uint64_t sb_samples_dropped();
// Samples given by a test, played in order (and again from the start when loop is set);
// they take the place of the device or built-in signal until cleared with count 0.
void sb_set_test_samples(CardInput input, const uint8_t* samples, size_t count, bool loop);
// The rate the DSP records at now, 0 when it does not record.
int32_t sb_recording_rate();
// The input the mixer selects: the one the card records while sb_recording_rate() is not
// 0, the only one a host needs to feed.
CardInput sb_recording_input();
// How many samples the card has recorded since power-on (a host can tell new data).
uint64_t sb_samples_recorded();

// A host source that feeds an input as the card records it (a sound file): whenever the
// card is about to record the input, has `wanted` samples still to record in this catch-up
// and finds the input's ring empty, it calls refill on the program's thread, which feeds
// (sb_feed_samples) up to `wanted` samples before it returns; what it does not feed is
// silence.  Fed this way the ring never holds a backlog.  The input also needs a device
// (sb_set_input_device).  A null refill removes the source.
using InputRefillFn = void (*)(void* ctx, CardInput input, size_t wanted);
void sb_set_input_refill(CardInput input, InputRefillFn refill, void* ctx);

// A host copy of what the card records: while the tap is on, every sample the card
// records (the selected input after its level, in the order the DMA request takes them)
// goes also into a lock-free single-consumer ring of kRecordTapSize samples, which the host
// drains with sb_take_recorded often enough (a full ring drops the newest samples and
// counts them).  Turning the tap on empties the ring.
constexpr size_t kRecordTapSize = size_t(1) << 17;
void sb_set_recording_tap(bool on);
// Moves up to capacity tapped samples, oldest first, to out; returns how many.
size_t sb_take_recorded(uint8_t* out, size_t capacity);
// Samples the full tap ring dropped since the tap was turned on.
uint64_t sb_tap_dropped();

}  // namespace pc
