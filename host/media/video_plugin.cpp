#include "host/media/video_plugin.h"

namespace {

const VideoPlugin kPlugin{
    kVideoPluginVersion, video_known_kinds,   video_check,          video_open,
    video_is_open,       video_add_picture,   video_repeat_picture, video_add_sound,
    video_error,         video_close,         video_hold_encoder,   sound_decoder_open,
    sound_decoder_read,  sound_decoder_fault, sound_decoder_rewind, sound_decoder_close,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const VideoPlugin* ostrevan_video_plugin() {
    return &kPlugin;
}
