// Starting a sound straight from caller-made source nodes, one per channel, through the voices, the
// mixer and the output. This is the narrowest way in until sample banks and codecs exist; the
// returned handle is accepted by every SND_ function.
#pragma once

#include "SoundEngine/Snd.h"

#include <cstdint>

// `nodes` holds one description per channel (rank 240); `position` (optional) reports the source
// position of the first channel in frames. Takes the engine lock. Returns a handle or SNDERR.
SNDHANDLE SNDRAW_play(const SNDPARAMS* params, int channels, uint32_t sourceRate, uint32_t length,
                      const SNDNODEDESC* nodes, int32_t (*position)(SNDNODE* source));

// Delay in samples that the resampler adds at the current resampling quality.
int SNDRAW_resamplerdelay();
