// Engine lifecycle: configuration and its validation, start and stop inside the caller's block,
// the engine lock, the tick and service tables, and the audio library's bridge functions.
#include "SoundEngine/SndFx.h"
#include "SoundEngine/SndPlatform_local.h"
#include "SoundEngine/Snd_local.h"

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <thread>

// Keeps the engine's configuration and run state, and brings the sound system up and down. The
// first SND_getconfig probes the device and writes defaults; SND_setconfig copies a caller's
// settings in, validates them and keeps a backup that is put back when a change arrives while
// running. SND_init builds the voice and bank tables from the validated settings, then starts
// output and panning, and SND_shutdown undoes this. The bridge functions near the end collect
// mode, hardware count and memory block, which SND_open turns into one configuration before it
// calls SND_init.
SNDENGINE g_snd;
SNDCONFIG g_config;

namespace
{

// Only fields from reserved4 on are taken from a caller. Those before it stay as the engine wrote
// them.
constexpr size_t kSettingsStart = offsetof(SNDCONFIG, reserved4);
// The backup stops before extra, so a change to extra goes through even while the engine runs.
constexpr size_t kSettingsEnd = offsetof(SNDCONFIG, extra);

// Recursive, so a thread that holds the lock may take it again; each lock needs its own unlock.
std::recursive_timed_mutex g_mutex;

bool g_configured = false; // SND_getconfig's first call has run
bool g_probed = false;
// Kept from the one probe and returned by every later SND_getconfig call.
SNDERR g_probeStatus = 0;
uint8_t g_backup[kSettingsEnd - kSettingsStart];
uint8_t g_avail[4];
uint8_t g_features = 0; // the processor's, or a test's
// Worked out in validate and copied to g_snd.cpuFeatures by SND_init, so a change shows only after
// both have run.
uint8_t g_masked = 0;   // after the useSSE setting
bool g_featuresSet = false;
int g_channelMode = 1;
uint32_t g_hardCount = 0;
void* g_block = nullptr;
uint32_t g_blockSize = 0;
bool g_hooked = false;

// Row n - 1 serves n channels. The used entries of each row from the second on rise strictly, as
// checkSpeakerRows demands, so a default row can always replace a bad one.
constexpr uint16_t kDefaultAngles[6][6] = {
    {0, 0, 0, 0, 0, 0},
    {0x4000, 0xC000, 0, 0, 0, 0},
    {0x2AAA, 0x8000, 0xD555, 0, 0, 0},
    {0x2000, 0x6000, 0xA000, 0xE000, 0, 0},
    {0, 0x2000, 0x6000, 0xA000, 0xE000, 0},
    {0, 0x2000, 0x6000, 0xA000, 0xE000, 0},
};

void defaultLock()
{
    g_mutex.lock();
}

void defaultUnlock()
{
    g_mutex.unlock();
}

void takeBackup()
{
    std::memcpy(g_backup, reinterpret_cast<const uint8_t*>(&g_config) + kSettingsStart, sizeof(g_backup));
}

void restoreBackup()
{
    std::memcpy(reinterpret_cast<uint8_t*>(&g_config) + kSettingsStart, g_backup, sizeof(g_backup));
}

// Queries the processor once and caches the answer. A value set by SND_setfeatures_fortest also
// raises the flag, so the query is then skipped.
uint8_t engineFeatures()
{
    if (!g_featuresSet)
    {
        g_features = SND_processfeatures();
        g_featuresSet = true;
    }
    return g_features;
}

void writeDefaults(uint32_t hard3D, int32_t eax, uint8_t bestMode)
{
    SNDCONFIG& c = g_config;
    std::memset(&c, 0, sizeof(c));
    c.minRate = 11025;
    c.maxRate = 48000;
    c.minChannels = 1;
    // A probe that reports no best mode still leaves one channel, which keeps the range
    // minChannels to maxChannels from being empty.
    c.maxChannels = bestMode ? bestMode : 1;
    c.maxSoftVoices = 128;
    // The probe's count goes into a byte: saturate rather than wrap.
    c.maxHardVoices = static_cast<uint8_t>(hard3D > 255 ? 255 : hard3D);
    c.hardReverbAvailable = eax ? 1 : 0;
    // The hardware kinds are listed only when the probe found hardware voices; otherwise just the
    // first entry counts.
    c.capKindCount = c.maxHardVoices ? 3 : 1;
    c.capKinds[0] = 0x24;
    if (c.maxHardVoices)
    {
        c.capKinds[1] = 0x91;
        c.capKinds[2] = 0x92;
    }
    c.randomSeed = 0;
    c.bankSlots = 16;
    c.outputRate = 44100;
    c.softVoices = 32;
    c.hardVoices = 0;
    c.callbackPeriod = -1.0f;
    c.stealEqual = 1;
    c.useSSE = 1;
    c.useHardReverb = c.hardReverbAvailable;
    c.quality = 25;
    c.streamSlots = 16;
    c.channels = 2;
    c.lfe = 0;
    c.poolKindCount = 1;
    c.poolKinds[0] = 0x24;
    std::memcpy(c.speakerAngles, kDefaultAngles, sizeof(kDefaultAngles));
    (void)engineFeatures();
}

// A speaker row must rise strictly (the pan law divides by neighbouring differences).
void checkSpeakerRows(SNDCONFIG& c)
{
    for (int n = 2; n <= 6; ++n)
    {
        // At most five entries are compared, so the sixth entry of the last row may hold anything.
        const int used = n < 5 ? n : 5;
        bool ok = true;
        for (int k = 0; k + 1 < used; ++k)
            ok = ok && c.speakerAngles[n - 1][k] < c.speakerAngles[n - 1][k + 1];
        // A bad row is replaced whole, not repaired: 0x2AAA, 0x2AAA, 0xD555 in the third row fails
        // on its first pair and brings back all six defaults.
        if (!ok)
            std::memcpy(c.speakerAngles[n - 1], kDefaultAngles[n - 1], sizeof(kDefaultAngles[n - 1]));
    }
}

// Brings g_config into a state SND_init can use, correcting values silently instead of rejecting
// them. The order matters, since later steps rely on counts that earlier ones have clamped.
void validate()
{
    SNDCONFIG& c = g_config;
    // Set before the running test, so quality is the one setting here that reaches g_snd while the
    // engine runs.
    g_snd.quality = c.quality;
    if (g_snd.running.load())
    {
        restoreBackup();
        return;
    }
    // Six main channels are five and a low-frequency channel, before the clamp to the device.
    if (c.channels >= 6)
    {
        c.channels = 5;
        c.lfe = 1;
    }
    if (c.channels < c.minChannels)
        c.channels = c.minChannels;
    if (c.channels > c.maxChannels)
        c.channels = c.maxChannels;
    // Three channels are not kept. This follows the device clamp, so a request for 5 on a device
    // limited to 3 also ends at 2.
    if (c.channels == 3)
        c.channels = 2;
    // Derived again from the final count: a request for 6 gives 5 with lfe 1, but on a stereo
    // device it ends as 2 with lfe 0.
    c.lfe = c.channels == 5 ? 1 : 0;
    if (c.outputRate < c.minRate)
        c.outputRate = c.minRate;
    if (c.outputRate > c.maxRate)
        c.outputRate = c.maxRate;
    if (c.softVoices > c.maxSoftVoices)
        c.softVoices = c.maxSoftVoices;
    if (c.hardVoices > c.maxHardVoices)
        c.hardVoices = c.maxHardVoices;
    if (c.streamSlots > 32)
        c.streamSlots = 32;
    if (!c.hardReverbAvailable)
        c.useHardReverb = 0;
    // Software voices have priority; the hardware count gives way when the sum exceeds kMaxVoices.
    if (c.softVoices + c.hardVoices > kMaxVoices)
        c.hardVoices = static_cast<uint8_t>(kMaxVoices - c.softVoices);
    if (c.poolKindCount > 21)
        c.poolKindCount = 21;
    // Drops empty kinds, and kinds with bit 0x10 when there are no hardware voices, closing the
    // gaps. With hardVoices 0, the list 0x31, 0x32, 0x24 loses its first entry twice and ends as
    // 0x24 alone. Each removal shortens the list, so restarting at 0 still terminates.
    for (int i = 0; i < c.poolKindCount;)
    {
        if (c.hardVoices == 0 && (c.poolKinds[i] & 0x10))
            c.poolKinds[i] = 0;
        if (c.poolKinds[i] == 0)
        {
            for (int k = i; k + 1 < c.poolKindCount; ++k)
                c.poolKinds[k] = c.poolKinds[k + 1];
            c.poolKinds[--c.poolKindCount] = 0;
            i = 0;
            continue;
        }
        ++i;
    }
    bool hardware = false;
    for (int i = 0; i < c.poolKindCount; ++i)
        hardware = hardware || (c.poolKinds[i] & 0x10);
    // The reverse rule: hardware voices without a kind that has bit 0x10 are given up. It must
    // look at the list after the removal above.
    if (!hardware)
        c.hardVoices = 0;
    float period = c.callbackPeriod;
    // -1 asks for the default of 20. The negated comparison after it also catches NaN, which
    // becomes 10.
    if (period == -1.0f)
        period = 20.0f;
    else if (!(period >= 10.0f))
        period = 10.0f;
    else if (period > 100.0f)
        period = 100.0f;
    c.callbackPeriod = period;
    g_snd.callbackPeriod = period;
    // A period of 20 gives 0.5; the clamp keeps the result between 0.1 and 1.
    g_snd.periodFraction = 10.0f / period;
    const uint8_t f = engineFeatures();
    // Bit 2 survives only when the setting asks for it and the processor has it. Otherwise useSSE
    // is cleared too, so the configuration shows what is in effect.
    if (c.useSSE && (f & 2))
        g_masked = f;
    else
    {
        g_masked = static_cast<uint8_t>(f & ~2);
        c.useSSE = 0;
    }
    checkSpeakerRows(c);
}

// Fills one row of directions per channel count from the validated configuration. The casts keep
// the 16 bits and make upper-half values negative: 0xC000 becomes -16384.
void fillChannelDirections()
{
    int16_t(&d)[6][6] = g_snd.channelDirections;
    std::memset(d, 0, sizeof(d));
    d[0][0] = 0;
    // The pair sits wide apart only when the output really is stereo; any other channel count uses
    // the narrower pair.
    if (g_config.channels == 2)
    {
        d[1][0] = static_cast<int16_t>(0xC000);
        d[1][1] = 0x4000;
    }
    else
    {
        d[1][0] = static_cast<int16_t>(0xE000);
        d[1][1] = 0x2000;
    }
    const uint16_t* three = g_config.speakerAngles[2];
    // The configured row rises, but this table wants its last entry first; the default row becomes
    // 0xD555, 0x2AAA, 0x8000.
    d[2][0] = static_cast<int16_t>(three[2]);
    d[2][1] = static_cast<int16_t>(three[0]);
    d[2][2] = static_cast<int16_t>(three[1]);
    const int16_t four[4] = {static_cast<int16_t>(0xE000), 0x2000, static_cast<int16_t>(0xA000), 0x6000};
    std::memcpy(d[3], four, sizeof(four));
    const int16_t five[5] = {static_cast<int16_t>(0xE000), 0, 0x2000, static_cast<int16_t>(0xA000), 0x6000};
    std::memcpy(d[4], five, sizeof(five));
    std::memcpy(d[5], five, sizeof(five));
    d[5][5] = 0;
}

// Also serves the failure paths of SND_init, where one of the tables may not have been allocated.
// Clearing the pointers under the lock means that nobody taking the lock later finds a freed
// table.
void freeTables()
{
    SND_lock();
    SNDHEAP_free(g_snd.voices);
    SNDHEAP_free(g_snd.banks);
    g_snd.voices = nullptr;
    g_snd.banks = nullptr;
    SND_unlock();
}

void closeOnExit()
{
    SND_close();
}

} // namespace

// Replace both pointers together, and not while the lock is held, or a lock would be released by
// the wrong function.
void (*SND_lockfn)() = defaultLock;
void (*SND_unlockfn)() = defaultUnlock;

void SND_lock()
{
    SND_lockfn();
    // Counted after the lock is taken, and uncounted before it is released, so the counter changes
    // under the lock.
    ++g_snd.lockCount;
}

void SND_unlock()
{
    --g_snd.lockCount;
    SND_unlockfn();
}

// Success leaves lockCount unchanged, unlike SND_lock. With a replaced lock function there is no
// timed form, so the call blocks and ms is ignored.
bool SND_trylockfor(uint32_t ms)
{
    if (SND_lockfn != defaultLock)
    {
        SND_lockfn();
        return true;
    }
    // Short tries rather than one timed wait, so the caller can look at its stop flag in between.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Tests the time after the try, so even ms = 0 makes one attempt.
    do
    {
        if (g_mutex.try_lock())
            return true;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

void SND_warn(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    SNDPLAT_vprint(fmt, args);
    va_end(args);
}

SNDERR SND_getconfig(SNDCONFIG* out)
{
    if (!g_configured)
    {
        g_configured = true;
        g_config.bankSlots = 16;
        g_config.stealEqual = 1;
        g_config.callbackPeriod = -1.0f;
        if (!g_probed)
        {
            g_probed = true;
            uint32_t hard3D = 0;
            int32_t eax = 0;
            uint8_t best = 0;
            // The defaults are written even when the probe fails; callers learn of the failure
            // from the returned status.
            g_probeStatus = SNDOUT_probe(&hard3D, &eax, &best, g_avail);
            writeDefaults(hard3D, eax, best);
        }
        g_config.bankSlots = 16;
        g_config.stealEqual = 1;
        g_config.callbackPeriod = -1.0f;
        takeBackup();
    }
    if (out)
        *out = g_config;
    return g_probeStatus;
}

SNDERR SND_setconfig(const SNDCONFIG* in)
{
    if (!in)
        return SNDERR_FAILED;
    std::memcpy(reinterpret_cast<uint8_t*>(&g_config) + kSettingsStart,
                reinterpret_cast<const uint8_t*>(in) + kSettingsStart, sizeof(SNDCONFIG) - kSettingsStart);
    // While running, this puts the previous settings back and the call still returns SNDERR_OK, so
    // the result does not tell whether the change was taken.
    validate();
    takeBackup();
    return SNDERR_OK;
}

// Makes the next SND_getconfig probe again and the next feature request ask the processor again,
// dropping a test's value.
void SND_resetconfig_fortest()
{
    g_configured = false;
    g_probed = false;
    g_probeStatus = 0;
    std::memset(&g_config, 0, sizeof(g_config));
    std::memset(g_avail, 0, sizeof(g_avail));
    g_channelMode = 1;
    g_hardCount = 0;
    g_featuresSet = false;
}

void SND_setfeatures_fortest(uint8_t features)
{
    g_features = features;
    g_featuresSet = true;
}

SNDERR SND_init(void* base, uint32_t size, uint32_t)
{
    if (g_snd.running.load())
        return SNDERR_OK;
    if (!SNDOUT_host())
        return SNDERR_NOTRUNNING; // the program installed no output device
    if (base && size)
        std::memset(base, 0, size);
    SNDHEAP_init(base, size);
    // No voices at all means that nothing was configured yet, so the defaults are fetched and
    // validated here.
    if (g_config.softVoices + g_config.hardVoices == 0)
    {
        SNDCONFIG c;
        const SNDERR r = SND_getconfig(&c);
        if (r < 0)
            return r;
        SND_setconfig(&c);
    }
    const uint8_t quality = g_snd.quality;
    const float period = g_config.callbackPeriod;
    g_snd.voices = nullptr;
    g_snd.backends = nullptr;
    g_snd.banks = nullptr;
    // Empties the callback tables, so anything registered before a start has to be added again
    // after it.
    g_snd.tickCount = g_snd.serviceCount = g_snd.periodicCount = 0;
    g_snd.lockCount = 0;
    g_snd.quality = quality;
    g_snd.callbackPeriod = period;
    g_snd.periodFraction = 10.0f / period;
    g_snd.cpuFeatures = g_masked;
    g_snd.serial = 0;
    g_snd.nextGroup = 0;
    SND_randomseed(g_config.randomSeed);
    g_snd.softVoices = g_config.softVoices;
    g_snd.totalVoices = g_config.softVoices + g_config.hardVoices;

    g_snd.running = true;
    SND_lock();
    g_snd.voices =
        static_cast<SNDVOICE*>(SNDHEAP_calloc(static_cast<uint32_t>(g_snd.totalVoices * sizeof(SNDVOICE))));
    // At least one slot is allocated, so a null result means failure even with bankSlots 0.
    g_snd.banks = SNDHEAP_calloc(uint32_t{g_config.bankSlots ? g_config.bankSlots : 1u} * 8);
    const bool tables = (g_snd.voices || g_snd.totalVoices == 0) && g_snd.banks;
    SND_unlock();
    if (!tables)
    {
        freeTables();
        g_snd.running = false;
        return SNDERR_NOVOICE;
    }
    g_snd.tickCounter = 0;
    g_snd.masterVolume = 127;
    g_snd.lastPhase = 0;

    SNDERR r = SNDOUT_start();
    // Each failure from here on stops the output before the tables are freed and clears running
    // last, so a later SND_init can start afresh.
    if (r < 0)
    {
        SNDOUT_stop();
        freeTables();
        g_snd.running = false;
        return r;
    }
    fillChannelDirections();
    r = SNDPAN_init();
    if (r < 0)
    {
        SNDOUT_stop();
        freeTables();
        g_snd.running = false;
        return r;
    }
    return SNDERR_OK;
}

SNDERR SND_shutdown()
{
    if (!g_snd.running.load())
        return SNDERR_NOTSTARTED;
    if (SNDOUT_onservicethread())
    {
        // From inside a pass (a tick function, or cleanup after a fatal error on this thread): the
        // thread cannot wait for itself, so it only stops its sounds and its loop. The tables stay
        // until a shutdown from another thread joins it.
        SND_stopall();
        // g_snd.running stays set, which lets a later call from another thread get past the first
        // test and do the full teardown.
        g_out.running = false;
        return SNDHEAP_peakpercent();
    }
    // The software graph goes; the hardware request stays remembered for the next open.
    SND_setfxbus(SNDFX_SOFTWARE, 0, 0, -1, -1);
    if (g_snd.streamHook)
        g_snd.streamHook();
    SND_stopall();
    if (g_snd.bankHook)
        g_snd.bankHook(-1);
    // Output has to end before panning and the tables go, because its service thread may still be
    // using them.
    SNDOUT_stop();
    SNDPAN_free();
    freeTables();
    const int32_t peak = SNDHEAP_peakpercent();
    g_snd.running = false;
    // Success returns the heap's peak percentage, not SNDERR_OK.
    return peak;
}

SNDERR SND_addtickcallback(void (*fn)())
{
    if (!g_snd.running.load())
        return SNDERR_NOTRUNNING;
    if (g_snd.tickCount >= kTickSlots)
    {
        SND_warn("SND_addtickcallback: the tick table is full (%d places)", kTickSlots);
        return SNDERR_NOVOICE;
    }
    g_snd.tickFns[g_snd.tickCount++] = fn;
    return SNDERR_OK;
}

SNDERR SND_removetickcallback(void (*fn)())
{
    if (!g_snd.running.load())
        return SNDERR_NOTRUNNING;
    SND_lock();
    for (int i = 0; i < g_snd.tickCount; ++i)
    {
        if (g_snd.tickFns[i] == fn)
        {
            // Shifting down keeps the call order. Only the first match goes, so a function added
            // twice needs two removals, and an unknown one is ignored.
            for (int k = i; k + 1 < g_snd.tickCount; ++k)
                g_snd.tickFns[k] = g_snd.tickFns[k + 1];
            --g_snd.tickCount;
            break;
        }
    }
    SND_unlock();
    return SNDERR_OK;
}

SNDERR SND_addservice(void (*fn)())
{
    if (g_snd.serviceCount >= kServiceSlots)
    {
        SND_warn("SND_addservice: the service list is full (%d places)", kServiceSlots);
        return SNDERR_NOVOICE;
    }
    g_snd.services[g_snd.serviceCount++] = fn;
    return SNDERR_OK;
}

SNDERR SND_removeservice(void (*fn)())
{
    for (int i = 0; i < g_snd.serviceCount; ++i)
    {
        if (g_snd.services[i] == fn)
        {
            for (int k = i; k + 1 < g_snd.serviceCount; ++k)
                g_snd.services[k] = g_snd.services[k + 1];
            --g_snd.serviceCount;
            break;
        }
    }
    return SNDERR_OK;
}

void SND_service()
{
    if (!g_snd.running.load())
        return;
    // The count is read again each round, so a service added by another one still runs in the same
    // pass.
    for (int i = 0; i < g_snd.serviceCount; ++i)
        g_snd.services[i]();
}

SNDERR SND_addperiodic(void (*fn)())
{
    if (g_snd.periodicCount >= kPeriodicSlots)
        return SNDERR_NOVOICE;
    g_snd.periodic[g_snd.periodicCount++] = fn;
    return SNDERR_OK;
}

void SND_runperiodic(int32_t phase)
{
    // Runs the functions once per change of phase: after a start, which sets lastPhase to 0, the
    // phases 0, 1, 1, 2 cause two runs.
    if (phase == g_snd.lastPhase)
        return;
    g_snd.lastPhase = phase;
    for (int i = 0; i < g_snd.periodicCount; ++i)
        g_snd.periodic[i]();
}

SNDERR SND_heapusage()
{
    if (!g_snd.running.load())
        return SNDERR_NOTRUNNING;
    return SNDHEAP_peakpercent();
}

SNDERR SND_setbankcount(uint16_t n)
{
    SNDCONFIG c;
    SND_getconfig(&c);
    c.bankSlots = n;
    return SND_setconfig(&c);
}

SNDERR SND_setstreamcount(uint8_t n)
{
    SNDCONFIG c;
    SND_getconfig(&c);
    c.streamSlots = n;
    return SND_setconfig(&c);
}

SNDERR SND_setallocmode(uint8_t v)
{
    SNDCONFIG c;
    SND_getconfig(&c);
    c.stealEqual = v;
    return SND_setconfig(&c);
}

SNDERR SND_querychannelmode(int mode, uint8_t* out)
{
    // Called only for its side effect: the first call probes the device and fills g_avail.
    SND_getconfig(nullptr);
    // Modes outside 0..3 have no availability byte: they are unavailable.
    const uint8_t a = (mode >= 0 && mode <= 3) ? g_avail[mode] : 0;
    if (out)
        *out = a;
    return SNDERR_OK;
}

SNDERR SND_setchannelmode(int mode)
{
    SND_getconfig(nullptr);
    if (mode < 0 || mode > 3 || !g_avail[mode])
        return SNDERR_BADPARAM;
    // Only remembered here; SND_open turns it into a channel count.
    g_channelMode = mode;
    return SNDERR_OK;
}

SNDERR SND_setparam(int kind, uint32_t value)
{
    if (kind == 0)
    {
        SNDCONFIG c;
        SND_getconfig(&c);
        // Saturates before narrowing, since 256 would otherwise wrap to 0. A value of 300 becomes
        // 255 and validate then lowers it to maxSoftVoices.
        c.softVoices = static_cast<uint8_t>(value > 255 ? 255 : value);
        return SND_setconfig(&c);
    }
    if (kind == 3)
    {
        // Held until SND_open, which saturates it and chooses the pool kinds by it.
        g_hardCount = value;
        return SNDERR_OK;
    }
    return SNDERR_BADPARAM;
}

SNDERR SND_setmemory(int kind, void* base, uint32_t size)
{
    if (kind != 0)
        return SNDERR_BADPARAM;
    // The block is only noted; SND_init clears and uses it, so its contents are lost at the next
    // successful open.
    g_block = base;
    g_blockSize = size;
    return SNDERR_OK;
}

SNDERR SND_open(uint32_t flags)
{
    SNDCONFIG c;
    SND_getconfig(&c);
    if (g_hardCount < 1)
    {
        c.poolKindCount = 1;
        c.poolKinds[0] = 0x24;
    }
    else
    {
        // Asking for hardware is only a request: if the device has none, validate clamps
        // hardVoices to 0 and strips the first two kinds.
        c.poolKindCount = 3;
        c.poolKinds[0] = 0x31;
        c.poolKinds[1] = 0x32;
        c.poolKinds[2] = 0x24;
        c.hardVoices = static_cast<uint8_t>(g_hardCount > 255 ? 255 : g_hardCount);
    }
    switch (g_channelMode)
    {
        case 0:
            c.channels = 1;
            break;
        case 1:
            c.channels = 2;
            break;
        case 2:
            c.channels = 4;
            break;
        case 3:
            c.channels = 5;
            c.lfe = 1;
            break;
        default:
            break;
    }
    SND_setconfig(&c);
    return SND_init(g_block, g_blockSize, flags);
}

SNDERR SND_close()
{
    SND_shutdown();
    // Forgets the caller's block, so a new one must be given through SND_setmemory before the next
    // open if it is to be used.
    g_block = nullptr;
    g_blockSize = 0;
    return SNDERR_OK;
}

void SND_hookplatform()
{
    // The guard covers only the service task, which would otherwise run several times per round;
    // the cleanup is registered on every call.
    if (!g_hooked)
    {
        g_hooked = true;
        SNDPLAT_synctaskadd(SND_service, 0, 1);
    }
    SNDPLAT_cleanupadd(closeOnExit);
}

int SND_mode_fortest()
{
    return g_channelMode;
}
