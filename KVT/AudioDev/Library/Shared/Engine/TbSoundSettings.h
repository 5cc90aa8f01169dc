// TbSoundSettings: the settings and parameter record the library hands between the body, the sound
// manager and the engine module. A word of valid bits says which fields the sender filled; the
// receiver looks only at those. The listener fields point at one vector or at an array of them.
#pragma once

#include <cstdint>

struct TbVector3
{
    float x = 0, y = 0, z = 0;
};

namespace TbSettingsBit
{
constexpr uint32_t kWindow = 0x2;
constexpr uint32_t kListenerPosition = 0x4;
constexpr uint32_t kListenerOrientation = 0x8;
constexpr uint32_t kListenerVelocity = 0x10;
constexpr uint32_t kModuleValue = 0x20;
constexpr uint32_t kVoiceCount = 0x40;
constexpr uint32_t kHardwareVoices = 0x80;
constexpr uint32_t kVoicesInUse = 0x200;
constexpr uint32_t kDeviceGuid = 0x400;
constexpr uint32_t kSecondGuid = 0x2000;
constexpr uint32_t kEngineValueA = 0x4000;
constexpr uint32_t kEngineValueB = 0x8000;
constexpr uint32_t kListenerPositions = 0x10000;
constexpr uint32_t kListenerOrientations = 0x20000;
constexpr uint32_t kListenerVelocities = 0x40000;
} // namespace TbSettingsBit

struct TbSoundSettings
{
    uint32_t reserved0 = 0;
    uint32_t features = 0; // request bits: 0x4, 0x8, 0x100, 0x200 (one hardware voice kept), 0x1000, 0x2000
    uint32_t queries = 0;  // what a get-settings call fills: 0x1 module data, 0x200 voices in use
    uint32_t hardwareVoices = 0; // kHardwareVoices
    uint32_t valid = 0;
    uint32_t voiceCount = 1; // kVoiceCount
    void* window = nullptr;
    uint32_t engineValueA = 0x80000;
    uint32_t engineValueB = 0x2000000;
    const uint8_t* deviceGuid = nullptr; // 16 bytes
    const uint8_t* secondGuid = nullptr;
    const TbVector3* listenerPosition = nullptr;
    const TbVector3* listenerFront = nullptr;
    const TbVector3* listenerTop = nullptr;
    const TbVector3* listenerVelocity = nullptr;
    uint32_t moduleValue = 0;
    uint32_t listenerCount = 0;
    uint32_t reserved1 = 0;
    uint32_t voicesInUse = 0;
    uint32_t moduleData = 0; // what query bit 0x1 brought back

    // The vector setters refuse a vector (or array) with a component that is not finite and leave
    // the record unchanged.
    bool SetListenerPosition(const TbVector3* position);
    bool SetListenerOrientation(const TbVector3* front, const TbVector3* top);
    bool SetListenerVelocity(const TbVector3* velocity);
    bool SetListenerPositions(uint32_t count, const TbVector3* positions);
    bool SetListenerOrientations(uint32_t count, const TbVector3* fronts, const TbVector3* tops);
    bool SetListenerVelocities(uint32_t count, const TbVector3* velocities);
};

// Whether every component of the vectors is finite.
bool TbFinite(const TbVector3* v, uint32_t count = 1);
