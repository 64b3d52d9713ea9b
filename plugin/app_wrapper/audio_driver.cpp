// The shell's audio driver factory: each driver kind on its backend.
#include "plugin/app_wrapper/audio_driver.h"

std::unique_ptr<AudioDriver> MakeAudioDriver(int kind)
{
    return kind == kDriverJACK ? MakeJackDriver() : MakeRtAudioDriver(kind);
}
