// Event records of the seven types the game audio system registers.
//
// They live in the core because the front end and the match raise or hear them and neither links
// the audio library. GameAudio::Init registers them in this order; FESpeechEventD has no
// subscriber.
#pragma once

#include <cstdint>

// The commentary's speech stream: state 1 when speech starts, any other value when it ends.
struct SpeechStreamEvent
{
    std::uint32_t state = 0;
};

// A front-end sound, music or speech request by code.
struct AudioNotifyEvent
{
    std::uint32_t code = 0;
};

// The four front-end speech requests.
struct FESpeechEventA
{
    std::uint32_t k = 0;
    std::uint32_t kind = 0;
    std::uint32_t m = 0;
};
struct FESpeechEventB
{
    std::uint32_t k = 0;
    std::uint32_t card = 0;
};
struct FESpeechEventC
{
    std::uint32_t voice = 0;
    std::uint32_t kind = 0;
    std::uint32_t m = 0;
};
struct FESpeechEventD
{
    std::uint32_t a = 0;
    std::uint32_t b = 0;
};

// Heard by the mixing desk, which changes nothing on it.
struct MixingDeskEvent
{
    std::uint32_t value = 0;
    std::uint8_t channel = 0;
};
