#include "tests/render/render_fixture.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdlib>

void RenderFolder::SetUp() {
    InTempFolder::SetUp();
    if (std::system("ffprobe -version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffprobe is not installed";
    dir.write("CONFIG.OSC", config_file());
    for (const char* page : {"hlp_eng.dat", "hlp_ita.dat"})
        dir.write(page, run_command("cat " + shell_quoted(binary_path(page))));
}

BinaryRun RenderFolder::vantori(const std::vector<std::string>& args, int timeout_s) {
    return run_binary(binary_path("vantori"), dir.path, args, {"DISPLAY", "WAYLAND_DISPLAY"},
                      timeout_s);
}

void write_sound_file(const std::string& path, int rate, int channels,
                      const std::vector<float>& samples, int format) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    const sf_count_t frames = sf_count_t(samples.size()) / channels;
    ASSERT_EQ(sf_writef_float(f, samples.data(), frames), frames);
    sf_close(f);
}
