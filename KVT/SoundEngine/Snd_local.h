// The engine's own records and module functions, shared by its source files and its tests.
#pragma once

#include "SoundEngine/Snd.h"
#include "SoundEngine/SndHeap.h"
#include "SoundEngine/SndNode.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace host
{
class Sound;
class SoundClock;
} // namespace host

constexpr int kMaxVoices = 256;
constexpr int kTickSlots = 6;
constexpr int kServiceSlots = 8;
constexpr int kPeriodicSlots = 8;
constexpr int kMaxOutChannels = 6;
constexpr int kBlockFrames = 256;
constexpr int kRampFrames = 16;

// ---- Voices ----

struct SNDENVSEG
{
    int32_t ticks; // negative: hold
    int32_t level; // 0..127
};

struct SNDVOICE
{
    int32_t handle; // the sound's handle on its first voice, -1 on the others
    int16_t voiceList[15];
    uint16_t pitchScale2, pitchScale3;
    uint16_t bankIndex;
    uint32_t totalSamples;
    int32_t loopLength;
    int16_t panAngle;
    int16_t elevation;
    uint16_t sampleRate;
    uint8_t codec;
    uint8_t channelCount;
    uint16_t poolKind;
    uint8_t group;
    uint8_t groupLast;
    int16_t leader; // index of the sound's first voice; -1 on the first voice itself
    uint8_t priority;
    int8_t velocityVolume;
    uint32_t startTick;
    int32_t fadeStep;   // 16.16 per tick
    int32_t fadeTarget; // 16.16
    int32_t volume;     // 16.16
    int32_t envStep;
    int32_t envLevel;
    int32_t envTicksLeft; // 0x7FFFFFFF = hold
    float gain;
    int16_t zonePanAngle;
    int16_t channelAngles[6];
    uint8_t envSegCount;
    int8_t envSeg;
    int8_t dryLevel;
    int8_t zoneFxLevel;
    int8_t fxLevel;
    int16_t fxSend;
    int8_t bend;
    uint8_t tremoloLength, vibratoLength;
    uint8_t tremoloPos, vibratoPos;
    uint8_t state; // 0 free, 1 playing, 2 kept as a group's representative
    uint16_t rateScale;
    const SNDENVSEG* envSegs;
    const int8_t* gainCurve;
    const int8_t* bendTable;
    const int8_t* tremoloTable;
    const int8_t* vibratoTable;
    int16_t vibratoDepth;
    int16_t bendDepth;
    int16_t basePitch;
    uint16_t pitchRatio;
    uint16_t userPitch;
    uint16_t finalPitch;
    uint16_t lowpass;
    uint16_t highpass;
    uint8_t fading;    // 1 while a fade runs
    uint8_t fadeStops; // 1 when the fade's end stops the sound
    uint16_t speed;    // 4.12 time-stretch speed (0x1000 at allocation), passed to the back end at start
};

// Voice allocation over [lo, hi): returns the handle or SNDERR_NOVOICE; the voices taken are listed
// in `taken` (ascending).
SNDHANDLE SNDVOICE_allocate(int n, int priority, int lo, int hi, int* taken);
void SNDVOICE_release(int index);
// Resolves a handle to its first voice index, or SNDERR_BADHANDLE.
int SNDVOICE_resolve(SNDHANDLE h);
void SNDVOICE_applygain(int first);
void SNDVOICE_applypitch(int first);
void SNDVOICE_applyfx(int first);
void SNDVOICE_applyposition(int first);
float SNDVOICE_computegain(const SNDVOICE& v);
uint16_t SNDVOICE_ratio(int32_t cents);
// Works out the pitch ratio when it is 0 (base pitch, bend and the vibrato's current step), then
// the final pitch from the ratio and the user pitch.
void SNDVOICE_settlepitch(SNDVOICE& v);
uint16_t SNDVOICE_attenuation(int index);
uint8_t SNDVOICE_octavetable(int index);
// Stops the sound that owns voice `index` (the mixer calls this when a channel's source ends).
void SNDVOICE_finished(int slot);
// Pool kind fit: returns the kept bits, or 0 when the kind does not fit.
uint16_t SNDVOICE_kindfit(uint16_t kind, uint16_t sampleFlags, int channels);

// ---- Back-ends ----

struct SNDBACKEND;
struct SNDBACKENDOPS
{
    void (*stop)(SNDBACKEND*);
    void (*pitch)(SNDBACKEND*, uint16_t pitch);
    void (*speed)(SNDBACKEND*, uint16_t factor);
    void (*fxsend)(SNDBACKEND*, int16_t level);
    void (*pan)(SNDBACKEND*, uint16_t direction, uint16_t elevation);
    void (*lowpass)(SNDBACKEND*, int32_t cutoff);
    void (*highpass)(SNDBACKEND*, int32_t cutoff);
    void (*latency)(SNDBACKEND*, int32_t ms);
    int32_t (*writable)(SNDBACKEND*);
    int32_t (*position)(SNDBACKEND*);
    int32_t (*poll)(SNDBACKEND*);
};

struct SNDSWGROUP
{
    uint8_t channelCount;
    int16_t slot[6];
    uint16_t direction[6];
    float rateFactor; // sample rate x 16 / output rate
};

struct SNDBACKEND
{
    float gains[6]; // pan gains per output channel, before volume
    SNDNODE* hwNodes[5];
    void* object;
    void* hwChain;
    void* targets[11];
    SNDNODE* hwHead;
    SNDBACKENDOPS ops;
    SNDSWGROUP group;
    int16_t voice; // voice slot this record belongs to
};

// Start record of a voice.
struct SNDSTARTCHANNEL
{
    const void* data;
    const void* loopData;
    const void* stretchTable;
    uint16_t direction;
    const SNDNODEDESC* source; // caller-made source node standing in for a decoder
    size_t dataBytes;          // bytes readable behind data, loopData and stretchTable
    size_t loopBytes;
    size_t stretchBytes;
};
struct SNDSTART
{
    uint16_t sampleRate;
    int16_t leader;
    uint8_t channelCount;
    uint8_t codec;
    uint8_t variant;
    uint32_t loopStart;
    uint32_t loopEnd;
    uint32_t length;
    int32_t (*position)(SNDNODE* source); // position of a caller-made source, or null
    SNDSTARTCHANNEL channel[6];
};

SNDERR SNDBACK_start(SNDBACKEND* be, uint16_t kind, const SNDSTART& start);
void SNDBACK_setlevels(int voice, const int8_t* levels);
SNDERR SNDBACK_attach(int voice, const SNDNODEDESC* desc);

// ---- Software channels ----

struct SNDCHANNEL
{
    uint8_t state; // 0 free, 1 set up, 2 playing
    uint8_t changed;
    float current[6];
    float target[6];
    float currentFx;
    float targetFx;
    float last; // last output sample, for the de-click
    SNDNODE* head;
    int32_t (*position)(SNDNODE*);
    SNDNODE* decoder;
    SNDNODE* stretch;
    SNDNODE* resampler;
    SNDNODE* lowpass;
    SNDNODE* highpass;
};

SNDERR SNDCHAN_setup(int slot, const SNDSTART& start, int channelIndex);
void SNDCHAN_start(int slot);
void SNDCHAN_release(int slot);
void SNDCHAN_settarget(int slot, int out, float gain);
void SNDCHAN_setfx(int slot, int bus, float gain);
// Mixes the 16-frame ramp block of a channel whose gains changed; returns 16 or 0.
int32_t SNDCHAN_rampblock(int slot);
void SNDCHAN_declick(float* out, float* residue);
void SNDCHAN_ramp(const float* in, float* out, float g0, float g1);
SNDNODE* SNDCHAN_newnode(uint32_t size);
void SNDCHAN_freenode(SNDNODE* node);

// ---- Mixer ----

using SNDSCALEDADD = void (*)(int32_t n, float gain, const float* src, float* dst);
using SNDTOFLOAT = void (*)(int32_t n, const int16_t* src, float* dst);

struct SNDOUTSINK
{
    SNDNODE node;
    int channel;
};

struct SNDMIXPARAMS
{
    uint32_t outputRate;
    uint8_t softVoices;
    uint8_t outChannels;
    uint8_t interleave;
    void (*voiceFinished)(int slot);
};

struct SNDMIXSTATE
{
    uint32_t outputRate;
    uint8_t softVoices;
    uint8_t outChannels;
    uint8_t interleave;
    void (*voiceFinished)(int slot);
    void* workABlock;
    void* workBBlock;
    float* workA;
    float* workB;
    void* channelBlock[kMaxOutChannels];
    float* channelBuffer[kMaxOutChannels];
    int16_t* interleaveScratch;
    uint16_t blockStride;
    float declickResidue[kMaxOutChannels];
    float sendResidue;
    SNDOUTSINK sinks[kMaxOutChannels];
    SNDNODE* outputSink[kMaxOutChannels];
    int16_t* sinkOut[kMaxOutChannels];
    float sendBuffer[kBlockFrames];
    uint8_t sendActive;
    int32_t sendIdle;
    void (*postMixHook)(int32_t frames);
    SNDSCALEDADD scaledAdd;
    SNDTOFLOAT toFloat;
    uint8_t cpuFeatures;
    SNDCHANNEL* channels;
    uint8_t ready;
    uint64_t framesMixed;    // frames rendered since set-up
    int64_t firstVoiceFrame; // frame of the first block that carried a channel, -1 before
};

extern SNDMIXSTATE g_mix;

SNDERR SNDMIX_init(const SNDMIXPARAMS& p);
void SNDMIX_teardown();
void SNDMIX_render(void** out, int32_t frames);
void SNDMIX_block(int16_t** out, int32_t frames);
// Routine choice by features: bit 2 two-lane, bit 1 SSE, else scalar.
void SNDMIX_chooseroutines(uint8_t features, SNDSCALEDADD* add, SNDTOFLOAT* conv);
void SNDMIX_scaledadd_scalar(int32_t n, float gain, const float* src, float* dst);
void SNDMIX_scaledadd_sse(int32_t n, float gain, const float* src, float* dst);
void SNDMIX_scaledadd_pair(int32_t n, float gain, const float* src, float* dst);
void SNDMIX_tofloat_scalar(int32_t n, const int16_t* src, float* dst);
void SNDMIX_tofloat_pair(int32_t n, const int16_t* src, float* dst);
// Float to clamped 16-bit with round-half-to-even.
int16_t SNDMIX_tosample(float x);
void SNDMIX_interleave(const int16_t* planar, int16_t* out, int channels, int32_t frames);
// Interleave map: device slot k takes internal channel map[k].
const uint8_t* SNDMIX_map(int channels);

// Pan tables.
SNDERR SNDPAN_init();
void SNDPAN_free();
void SNDPAN_gains(uint16_t direction, float* gains);
// The table bytes for main channel c at index i (0 when the tables are not built).
uint8_t SNDPAN_entry(int c, int i);
// Builds pan tables of N main channels over the speaker row A into `tables` (N x 256 bytes).
void SNDPAN_build(int n, const uint16_t* a, uint8_t* tables);
// Channel gains of a software voice's channel c (of n), toward every output channel.
void SNDPAN_voicegains(int n, int c, uint16_t direction, float* gains);

struct SNDLAYOUT
{
    int16_t offset;
    int16_t level;
};
const SNDLAYOUT* SNDPAN_layoutrow(int mainChannels, int lfe, int soundChannels);

// ---- Output ----

struct SNDOUTSTATS
{
    std::atomic<uint64_t> passes;
    uint64_t ticksTotal;
    uint64_t framesMixed;
    uint32_t maxIntervalMs;
    uint32_t maxIntervalAtMs; // when the longest interval ended, from the start of output
    // Where the service thread's time went, the longest of each over the run (microseconds):
    // waiting for the engine lock, the device's cursor read, the whole fill (mixing included),
    // and sleeping past the wake-up asked for.
    uint32_t maxLockWaitUs;
    uint32_t maxPositionsUs;
    uint32_t maxFillUs;
    uint32_t maxOversleepUs;
    int64_t firstVoiceFrame; // output frame of the first block that carried a channel, -1 before
    float latencyMs;
    uint64_t lateRefills;
};

SNDERR SNDOUT_probe(uint32_t* maxHard3D, int32_t* eaxAvailable, uint8_t* bestMode, uint8_t avail[4]);
SNDERR SNDOUT_start();
SNDERR SNDOUT_stop();
SNDERR SNDOUT_open();
void SNDOUT_close();
int32_t SNDOUT_setformat(int channels, uint32_t rate);
void SNDOUT_fill();
void SNDOUT_render(void* ptr, int32_t frames);
SNDERR SNDOUT_environment(int32_t environment, int32_t decay, int32_t damping);
void SND_servicethread();
// Whether the caller is the service thread.
bool SNDOUT_onservicethread();
// The process-exit handler: shuts a running engine down, except from the service thread itself.
void SNDOUT_exithandler();
uint32_t SNDOUT_timeGetTime();

// Back end and clock the output uses. The program installs the back end (SNDOUT_sethost, in Snd.h);
// without one SND_init fails with SNDERR_NOTRUNNING. The clock defaults to the system clock.
host::Sound* SNDOUT_host();
void SNDOUT_setclock(host::SoundClock* clock);
host::SoundClock* SNDOUT_clock();
// Whether SNDOUT_start creates the service thread (tests drive SNDOUT_fill themselves without it).
void SNDOUT_usethread(bool use);
// Figures of the last run; read them once the service thread has stopped (passes: any time).
const SNDOUTSTATS& SNDOUT_stats();
uint64_t SNDOUT_passes();
// One pass of the service thread (timing, lock, fill), for callers that drive it themselves.
void SNDOUT_pass();

struct SNDOUTSTATE
{
    int32_t bufferFrames;
    int32_t halfFrames;
    int32_t bufferBytes;
    uint8_t blockAlign;
    int32_t writeFrame;
    float latencyMs;
    float latencyMax;
    uint16_t latencyPeak;
    uint32_t intervalPeak;
    int16_t latencyCountdown;
    int32_t tickBudget;
    int32_t tickCount;
    int32_t framesScheduled;
    float callbackPhase;
    int32_t phaseNumber;
    std::atomic<bool> running;
    std::atomic<bool> threadAlive;
    uint32_t passStart;
    uint32_t previousPassStart;
    uint8_t eaxAvailable;
    int32_t environment[3];
    uint8_t avail[4];
    uint8_t bestMode;
    uint32_t hard3D;
    uint8_t emulatedDriver;
    uint8_t open;
};

extern SNDOUTSTATE g_out;

// ---- Engine ----

struct SNDENGINE
{
    std::atomic<bool> running;
    uint8_t masterVolume;
    uint8_t lockCount;
    uint32_t tickCounter;
    void (*tickFns[kTickSlots])();
    int tickCount;
    void (*services[kServiceSlots])();
    int serviceCount;
    void (*periodic[kPeriodicSlots])();
    int periodicCount;
    int32_t lastPhase;
    void (*streamHook)();
    void (*bankHook)(int32_t);
    SNDVOICE* voices;
    SNDBACKEND* backends;
    void* banks;
    int totalVoices;
    int softVoices;
    uint8_t cpuFeatures;
    int32_t serial;
    uint8_t quality; // live resampling quality
    float callbackPeriod;
    float periodFraction; // 10 / period
    int16_t channelDirections[6][6];
    uint8_t nextGroup;
};

extern SNDENGINE g_snd;
extern SNDCONFIG g_config;

// Engine mutex, waited for in slices by the service thread.
bool SND_trylockfor(uint32_t ms);
// Adds a function to the periodic callback list (tests only).
SNDERR SND_addperiodic(void (*fn)());
void SND_runperiodic(int32_t phase);
// Forgets the once-per-process probe and every setting, so a test can probe again.
void SND_resetconfig_fortest();
// Process-wide copy of the processor features, taken once on first use.
uint8_t SND_processfeatures();
// Warning on the engine's print channel.
void SND_warn(const char* fmt, ...);
// Replaces the processor features the configuration masks (tests only).
void SND_setfeatures_fortest(uint8_t features);
// The output mode SND_open will use.
int SND_mode_fortest();
