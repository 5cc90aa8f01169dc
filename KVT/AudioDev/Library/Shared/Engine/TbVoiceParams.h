// TbVoiceParams: what a place holder asks of the engine module for one voice. The valid mask says
// which fields are filled; the module clears each bit as it consumes the field.
#pragma once

#include "AudioDev/Library/Shared/Engine/TbSoundSettings.h"

#include <cstdint>

namespace Bank
{
class CBank;
}

// What a library stream asks of the place holder that feeds it. Called on the engine's service
// thread under the engine lock: it must not take the library lock or allocate.
class ITbStreamOwner
{
public:
    virtual ~ITbStreamOwner() = default;
    // The next segment's sample number and bank; false when there is none.
    virtual bool NextSegment(uint32_t* sample, Bank::CBank** bank) = 0;
    // Whether the sequence has ended.
    virtual bool AtEndOfSequence() = 0;
};

namespace TbVoiceFlag
{
constexpr uint32_t kNonPositional = 0x1;
constexpr uint32_t kDoppler = 0x4;
constexpr uint32_t kResume = 0x200;
constexpr uint32_t kHold = 0x10000;
} // namespace TbVoiceFlag

namespace TbVoiceValid
{
constexpr uint32_t kPosition = 0x1; // position and velocity
constexpr uint32_t kVolume = 0x2;
constexpr uint32_t kPan = 0x10;
constexpr uint32_t kPitch = 0x20;
constexpr uint32_t kRange = 0x200;
constexpr uint32_t kOwner = 0x800;
} // namespace TbVoiceValid

struct TbVoiceParams
{
    uint32_t sample = 0; // 1-based
    Bank::CBank* bank = nullptr;
    uint32_t flags = 0;
    uint32_t valid = 0;
    float volume = 1.0f;    // factor
    int32_t pitchSteps = 0; // 1/96 octave
    float pan = 0.5f;       // 0 left, 0.5 centre, 1 right
    TbVector3 position;
    TbVector3 velocity;
    float minDistance = 2.0f;
    float maxDistance = 100.0f;
    ITbStreamOwner* owner = nullptr;
};
