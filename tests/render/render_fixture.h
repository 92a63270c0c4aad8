// What the render tests share: a temporary folder with CONFIG.OSC (45454 samples/s) and the
// help pages, the real vantori run there without a display, and sound files written for
// it.  Without ffprobe the tests are skipped.
#pragma once

#include <string>
#include <vector>

#include "tests/support/config_image.h"
#include "tests/support/in_temp_folder.h"

constexpr double kCardRate = 45454.0;  // time constant 234

class RenderFolder : public InTempFolder {
  protected:
    void SetUp() override;
    // vantori ARGS in the folder, without a display.
    BinaryRun vantori(const std::vector<std::string>& args, int timeout_s = 120);
};

// A sound file of interleaved float samples at rate, written with libsndfile in format (a
// SF_FORMAT_ value: WAV, FLAC...) with 16-bit samples.
void write_sound_file(const std::string& path, int rate, int channels,
                      const std::vector<float>& samples, int format);
