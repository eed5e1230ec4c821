#include "sound/mixer.h"

namespace larkspin {

void start_effect(VoiceBank& bank, EffectId effect, int player) {
    (void)bank;
    (void)effect;
    (void)player;
}

void mix_audio(VoiceBank& bank, std::int16_t (&out)[frames_per_mix * 2]) {
    (void)bank;
    (void)out;
}

}  // namespace larkspin
