// FFmpeg's own words for one of its error codes, as the messages of the video file and of
// the sound decoder give them.
#pragma once

extern "C" {
#include <libavutil/error.h>
}

#include <string>

inline std::string av_message(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}
