// The sound engine's public face: status codes, the configuration record, the play parameters,
// sound handles and the SND_ functions callers use.
//
// The engine lives inside one block of memory its caller hands to SND_init; it allocates nothing
// from the system while it runs. Every function returns a status (SNDERR, negative on failure) or a
// non-negative handle or value. Callers outside the engine bracket sequences of calls with
// SND_lock / SND_unlock; the service thread mixes under the same lock.
#pragma once

#include <cstddef>
#include <cstdint>

using SNDERR = int32_t;
using SNDHANDLE = int32_t;

constexpr SNDERR SNDERR_OK = 0;
constexpr SNDERR SNDERR_FAILED = -1;      // the request could not be made
constexpr SNDERR SNDERR_BADPARAM = -5;    // unknown parameter kind or unavailable output mode
constexpr SNDERR SNDERR_NOSTREAM = -6;    // a voice stream could not be set up
constexpr SNDERR SNDERR_MULTICHAN = -7;   // hardware voice with several channels; no position
constexpr SNDERR SNDERR_BADHANDLE = -8;   // stale or unknown handle
constexpr SNDERR SNDERR_NOVOICE = -9;     // no free voice, slot or memory
constexpr SNDERR SNDERR_NOTRUNNING = -10; // engine not running (also: no sound driver)
constexpr SNDERR SNDERR_NOBUFFER = -13;   // no data buffer, or the ring is full
constexpr SNDERR SNDERR_NOTSTARTED = -14; // shutdown while not running
constexpr SNDERR SNDERR_NOHWBUFFER = -15; // preloaded hardware kind without a prepared buffer
constexpr SNDERR SNDERR_ALLOCATED = -18;  // device held by another program; bank being prepared

// Configuration. Bytes 0..31 are the capability block (filled by the device probe, never taken from
// callers), bytes 32..191 the backed-up settings, bytes 192..211 five extra words.
struct SNDCONFIG
{
    uint16_t minRate;
    uint16_t maxRate;
    uint8_t minChannels;
    uint8_t maxChannels; // best output mode: 1, 2, 4 or 5 (five main + LFE)
    uint8_t maxSoftVoices;
    uint8_t reserved0[3];
    uint8_t maxHardVoices;
    uint8_t reserved1;
    uint8_t hardReverbAvailable;
    uint8_t reserved2[6];
    uint8_t capKindCount;
    uint16_t capKinds[4];
    uint8_t reserved3[4];
    // Settings.
    uint32_t reserved4;
    uint32_t randomSeed;
    uint16_t bankSlots;
    uint16_t outputRate; // Hz
    uint16_t reserved5;
    uint8_t softVoices;
    uint8_t reserved6[2];
    uint8_t hardVoices;
    uint8_t reserved7[2];
    float callbackPeriod; // milliseconds; -1.0 means 20
    uint8_t reserved8[4];
    uint8_t stealEqual;
    uint8_t useSSE;
    uint8_t useHardReverb;
    uint8_t reserved9;
    uint8_t quality; // resampling quality; 50 and above interpolates cubically
    uint8_t reserved10[5];
    uint8_t streamSlots;
    uint8_t channels; // main output channels
    uint8_t lfe;      // 1 when a low-frequency channel follows the main ones
    uint8_t reserved11[3];
    uint8_t poolKindCount;
    uint8_t reserved12;
    uint16_t poolKinds[21];
    uint16_t speakerAngles[6][6]; // row n-1: speaker directions of an n-channel layout
    uint32_t extra[5];
};
static_assert(sizeof(SNDCONFIG) == 212, "SNDCONFIG layout");
static_assert(offsetof(SNDCONFIG, reserved4) == 32, "SNDCONFIG capability block");
static_assert(offsetof(SNDCONFIG, callbackPeriod) == 52, "SNDCONFIG layout");
static_assert(offsetof(SNDCONFIG, poolKinds) == 78, "SNDCONFIG layout");
static_assert(offsetof(SNDCONFIG, extra) == 192, "SNDCONFIG settings end");

// Play parameters a caller fills (SND_defaultparams gives the defaults).
struct SNDPARAMS
{
    uint8_t volume; // 0..127
    uint8_t bend;   // 64 = none
    uint8_t note;   // 60 = middle
    uint8_t velocity;
    uint8_t dryLevel;
    uint8_t fxLevel;
    uint8_t priority;
    uint8_t reserved0;
    int16_t pan; // added to the zone's direction; 16-bit angle
    int16_t elevation;
    uint16_t pitch;     // 4.12
    uint16_t rateScale; // 4.12
    uint16_t pitch3;    // 4.12
    uint16_t reserved1;
    uint16_t lowpass;  // Hz, 0xFFFF = none
    uint16_t highpass; // Hz, 0 = none
};
static_assert(sizeof(SNDPARAMS) == 24, "SNDPARAMS layout");

struct SNDNODE;

// A caller-made processing node: each channel of a voice gets a node of `size` bytes, built by
// `construct` (node, data, channel index) and inserted into its chain at `rank`.
struct SNDNODEDESC
{
    void* data;
    uint32_t size; // bytes, at least sizeof(SNDNODE)
    uint16_t rank;
    void (*construct)(SNDNODE* node, void* data, int channel);
    int32_t (*process)(SNDNODE* node, int32_t n, float* work, float* out, int32_t flags);
    void (*destroy)(SNDNODE* node);
};

// Configuration and lifecycle.
SNDERR SND_getconfig(SNDCONFIG* out);
SNDERR SND_setconfig(const SNDCONFIG* in);
SNDERR SND_init(void* base, uint32_t size, uint32_t flags);
SNDERR SND_shutdown();
void SND_lock();
void SND_unlock();
// Replaceable lock functions (the defaults wait on and release the engine mutex).
extern void (*SND_lockfn)();
extern void (*SND_unlockfn)();
SNDERR SND_addtickcallback(void (*fn)());
SNDERR SND_removetickcallback(void (*fn)());
SNDERR SND_addservice(void (*fn)());
SNDERR SND_removeservice(void (*fn)());
void SND_service();
SNDERR SND_heapusage();
SNDERR SND_stopall();
void SND_hookplatform();

// Bridge functions of the audio library.
SNDERR SND_setbankcount(uint16_t n);
SNDERR SND_setstreamcount(uint8_t n);
SNDERR SND_setallocmode(uint8_t v);
SNDERR SND_querychannelmode(int mode, uint8_t* out);
SNDERR SND_setchannelmode(int mode);
SNDERR SND_setparam(int kind, uint32_t value);
SNDERR SND_setmemory(int kind, void* base, uint32_t size);
SNDERR SND_open(uint32_t flags);
SNDERR SND_close();

// Playing sounds.
SNDERR SND_stop(SNDHANDLE h);
SNDERR SND_volume(SNDHANDLE h, int volume);
SNDERR SND_getvolume(SNDHANDLE h);
SNDERR SND_fade(SNDHANDLE h, int ticks, int target);
SNDERR SND_pitch(SNDHANDLE h, uint16_t pitch);
// Playing speed in 4.12 (0x1000 = 1.0, held to 0.5 .. 2.0) without a change of pitch, through the
// time-stretch node of a sample that carries a stretch table; a sound without one plays on as it
// was. Applies to every sound of the handle's group. Returns the first voice, or -8 / -10.
SNDERR SND_setspeed(SNDHANDLE h, uint16_t speed);
SNDERR SND_fxlevel(SNDHANDLE h, int bus, int level);
SNDERR SND_drylevel(SNDHANDLE h, int level);
SNDERR SND_setdirection(SNDHANDLE h, int angle, int elevation);
SNDERR SND_timeleft(SNDHANDLE h);
SNDERR SND_defaultparams(SNDPARAMS* p);
SNDERR SND_voicecount(uint16_t out[6]);
SNDERR SND_setspeakerlevels(SNDHANDLE h, const int8_t* levels);
SNDERR SND_insertdsp(SNDHANDLE h, const SNDNODEDESC* desc);
// 1 when the handle no longer names a playing sound, 0 while it plays, -10 when not running.
SNDERR SND_hasended(SNDHANDLE h);
void SND_tick();

namespace host
{
class Sound;
class SoundClock;
} // namespace host
// The output device the engine opens, chosen by the program before SND_init (the game's main, a
// tool's set-up, a test's fixture); null takes it away.
void SNDOUT_sethost(host::Sound* sound);
// The device and the clock its output runs on (null: the system clock), set together.
void SND_sethost(host::Sound* sound, host::SoundClock* clock);

// Utilities.
uint8_t SND_cpufeatures();
int SND_hascpuid();
void SND_cpuid(uint32_t out[4], uint32_t leaf); // EAX, EBX, EDX, ECX
int32_t SND_sin16(int32_t angle);
float SND_sinf(float x);
float SND_cosf(float x);
void SND_position3d(uint16_t direction, uint16_t elevation, float* x, float* y, float* z);
void SND_randomseed(uint32_t seed);
uint32_t SND_random();
// One step of the six-word generator SND_random runs, on the state w; returns the new first word.
uint32_t SND_randomstep(uint32_t w[6]);
int32_t SND_randomrange(int32_t range);
float SND_sqrtseries(float x);
uint32_t SND_nextprime(uint32_t a, uint32_t b);
uint32_t SND_delaylength(uint32_t rate, uint32_t ms);
