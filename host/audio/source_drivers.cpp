// The sound systems the analyzer records through, in the order they are asked: a pulse
// server (PulseAudio, or PipeWire's), PipeWire through its own library, JACK, and SDL's
// capture (ALSA) where none of them answers.
#include "host/audio/source_driver.h"

extern const SourceDriver kPulseSource;
extern const SourceDriver kPipeWireSource;
extern const SourceDriver kJackSource;
extern const SourceDriver kSdlSource;

namespace {
const SourceDriver* const kDrivers[] = {&kPulseSource, &kPipeWireSource, &kJackSource, &kSdlSource};
}  // namespace

const SourceTable kSourceTable = {kDrivers, int(sizeof kDrivers / sizeof kDrivers[0])};
