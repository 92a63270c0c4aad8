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

}  // namespace pc
