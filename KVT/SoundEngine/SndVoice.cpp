// Voices: allocation and stealing, the 10 ms engine tick, gain and pitch, and the playback API.
#include "SoundEngine/SndFx.h"
#include "SoundEngine/SndRaw.h"
#include "SoundEngine/Snd_local.h"
#include "SoundEngine/SndHw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// Fractional-octave steps: T[i] = min(255, floor(256 (2^((i+1)/256) - 1))).
struct OctaveTable
{
    // Runs the engine's voices: picks or steals them, advances fades, envelopes, vibrato and
    // tremolo once per tick, and turns levels and pitches into values for the back-ends. A sound
    // owns one voice per channel; only the lowest one, the leader, has a handle, and it keeps the
    // list of the others and the back-end operations. Starting a sound means allocating, filling
    // in the voices and then starting the back-end. The API calls resolve a handle under the
    // engine lock and act on one sound or, if it belongs to a group, on all playing sounds of that
    // group.
    uint8_t t[256];
    OctaveTable()
    {
        for (int i = 0; i < 256; ++i)
        {
            const double v = std::floor(256.0 * (std::pow(2.0, (i + 1) / 256.0) - 1.0));
            // The cap matters for the last entry, where the formula gives exactly 256 and would
            // wrap to 0 in a byte.
            t[i] = static_cast<uint8_t>(v > 255.0 ? 255.0 : v);
        }
    }
};
const OctaveTable kOctave;

// Hundredths of a decibel for a level 0..127.
struct AttenuationTable
{
    int16_t t[128];
    AttenuationTable()
    {
        // Set apart because the logarithm of 0 is undefined.
        t[0] = -10000;
        for (int i = 1; i < 128; ++i)
            t[i] = static_cast<int16_t>(std::lround(2000.0 * std::log10(i / 127.0)));
        // These entries replace the formula's results and so must be assigned after the loop: it
        // gives -595 for level 64, for example, where the table holds -601.
        t[1] = -4200;
        t[2] = -3700;
        t[10] = -2175;
        t[64] = -601;
        t[100] = -210;
        t[126] = -7;
        t[127] = 0;
    }
};
const AttenuationTable kAttenuation;

int clampi(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

SNDVOICE& voice(int i)
{
    return g_snd.voices[i];
}

SNDBACKEND* backend(int first)
{
    return &g_snd.backends[first];
}

// Calls fn(first) for the sound of `first`, or for every playing sound of its group.
template <typename F> void forEachSound(int first, F fn)
{
    const uint8_t group = voice(first).group;
    if (group == 0)
    {
        fn(first);
        return;
    }
    for (int i = 0; i < g_snd.totalVoices; ++i)
    {
        const SNDVOICE& v = voice(i);
        if (v.group == group && v.state == 1 && v.handle >= 0)
            fn(i);
    }
}

// Tells whether the group still has a playing sound besides its representative; `except` leaves
// out the voice being released.
bool otherSoundsPlay(uint8_t group, int except)
{
    for (int i = 0; i < g_snd.totalVoices; ++i)
    {
        const SNDVOICE& v = voice(i);
        if (i != except && v.group == group && v.state == 1 && v.handle >= 0 && !v.groupLast)
            return true;
    }
    return false;
}

void freeVoice(int index)
{
    SNDVOICE& v = voice(index);
    v.state = 0;
    v.group = 0;
    v.groupLast = 0;
    v.fading = 0;
    // Stamped with the time of release, so that allocation can pick the voice that has been idle
    // longest.
    v.startTick = g_snd.tickCounter;
}

// Expects a leader's index. The back-end's own stop is used when there is one; otherwise the
// voices are released directly.
void stopSound(int first)
{
    SNDVOICE& v = voice(first);
    if (v.state == 2)
    {
        // A kept representative has no channels left: only its voices remain to be freed.
        for (int c = 0; c < v.channelCount && c < 15; ++c)
            freeVoice(v.voiceList[c]);
        return;
    }
    SNDBACKEND* be = backend(first);
    if (be->ops.stop)
        be->ops.stop(be);
    else
    {
        for (int c = 0; c < v.channelCount && c < 15; ++c)
            SNDVOICE_release(v.voiceList[c]);
    }
}

// Maps any channel's voice to its sound's leader; a leader stores -1 and so maps to itself.
int firstOf(int index)
{
    const SNDVOICE& v = voice(index);
    return v.leader >= 0 ? v.leader : index;
}

bool running()
{
    return g_snd.running.load() && g_snd.voices;
}

} // namespace

uint8_t SNDVOICE_octavetable(int index)
{
    return kOctave.t[clampi(index, 0, 255)];
}

uint16_t SNDVOICE_attenuation(int index)
{
    // The negative level comes back as its 16-bit pattern, so -601 is returned as 0xFDA7 and must
    // be read as signed.
    return static_cast<uint16_t>(kAttenuation.t[clampi(index, 0, 127)]);
}

// Converts cents to a 4.12 ratio. Whole octaves are taken out by doubling or halving the base, and
// the table covers the rest: 1200 gives 0x2000 and -1200 gives 0x800.
uint16_t SNDVOICE_ratio(int32_t cents)
{
    int64_t base = 0x1000;
    int32_t c = cents;
    while (c > 1199)
    {
        base *= 2;
        c -= 1200;
    }
    while (c < -1199)
    {
        base /= 2;
        c += 1200;
    }
    // 0x369D / 65536 is about 256 / 1200, turning cents into 1/256 octave steps. For 700 cents f
    // is 149, the table gives 128, and (128 + 256) * 0x1000 >> 8 is 0x1800, a ratio of 1.5.
    int32_t f = (c * 0x369D) >> 16;
    if (f < -255)
        f = -255;
    int64_t r;
    if (f >= 0)
        r = ((kOctave.t[f] + 256) * base) >> 8;
    else
        r = ((kOctave.t[256 + f] + 256) * base) >> 9;
    return static_cast<uint16_t>(r > 0xFFFF ? 0xFFFF : r);
}

// Matches a pool kind against a sample's flags, one bit field at a time. A field without flags
// accepts whatever the kind offers; otherwise they must share a bit. Kind 0x64 with flags 0x20 and
// one channel gives 0x24, but with flags 0x80 it gives 0, meaning no fit.
uint16_t SNDVOICE_kindfit(uint16_t kind, uint16_t flags, int channels)
{
    uint16_t kept = 0;
    const bool hardware = (kind & 0x10) != 0;
    const uint16_t fields[3] = {0x71C, 0xE0, 0x03};
    // The third field counts only for kinds with bit 0x10, so bits 0x03 never appear in the result
    // for other kinds.
    for (int k = 0; k < (hardware ? 3 : 2); ++k)
    {
        const uint16_t field = fields[k];
        const uint16_t f = flags & field;
        if (f == 0)
            kept |= kind & field;
        else
        {
            const uint16_t shared = f & kind & field;
            if (shared == 0)
                return 0;
            kept |= shared;
        }
    }
    if (kept == 0)
        return 0;
    // Bit 0x80 is accepted for single-channel sounds only.
    if ((kept & 0x80) && channels != 1)
        return 0;
    return kept;
}

int SNDVOICE_resolve(SNDHANDLE h)
{
    if (h < 0 || !g_snd.voices)
        return SNDERR_BADHANDLE;
    // The low byte of a handle is the voice index and the rest is the serial: 0x305 is voice 5
    // with serial 0x300. Comparing the whole handle rejects one whose voice has since been given
    // to another sound.
    const int index = h & 0xFF;
    if (index >= g_snd.totalVoices)
        return SNDERR_BADHANDLE;
    const SNDVOICE& v = voice(index);
    if (v.state == 0 || v.handle != h)
        return SNDERR_BADHANDLE;
    return index;
}

// Chooses n voices in [lo, hi), free ones first and then stolen ones, and returns the new sound's
// handle. Nothing is stopped until all n are found, so a failed call leaves the playing sounds
// untouched.
SNDHANDLE SNDVOICE_allocate(int n, int priority, int lo, int hi, int* taken)
{
    if (n < 1 || n > 15 || lo < 0 || hi > g_snd.totalVoices || hi - lo < n)
        return SNDERR_NOVOICE;
    int got = 0;
    bool isTaken[kMaxVoices] = {};
    for (; got < n; ++got)
    {
        int best = -1;
        for (int i = lo; i < hi; ++i)
        {
            // Among free voices the one released earliest wins.
            if (!isTaken[i] && voice(i).state == 0 &&
                (best < 0 || voice(i).startTick < voice(best).startTick))
                best = i;
        }
        if (best < 0)
            break;
        isTaken[best] = true;
        taken[got] = best;
    }
    // With stealEqual off, a request of priority 50 can take voices up to 49; with it on, up to
    // 50. Voices of priority 101 or more are passed over either way.
    const int limit = g_config.stealEqual ? priority : priority - 1;
    for (; got < n; ++got)
    {
        int best = -1;
        for (int i = lo; i < hi; ++i)
        {
            const SNDVOICE& v = voice(i);
            if (isTaken[i] || v.priority >= 101 || v.priority > limit)
                continue;
            // Lowest priority goes first and the older voice breaks a tie.
            if (best < 0 || v.priority < voice(best).priority ||
                (v.priority == voice(best).priority && v.startTick < voice(best).startTick))
                best = i;
        }
        if (best < 0)
            return SNDERR_NOVOICE;
        isTaken[best] = true;
        taken[got] = best;
    }
    g_snd.serial += 0x100;
    if (g_snd.serial < 0)
        g_snd.serial = 0;
    // Sorting makes the lowest index the leader and gives the channels ascending voices.
    std::sort(taken, taken + n);
    for (int k = 0; k < n; ++k)
    {
        // Stealing one channel ends the whole sound it belongs to. The state is tested each time
        // because an earlier stop may already have freed this voice.
        if (voice(taken[k]).state != 0)
            stopSound(firstOf(taken[k]));
    }
    const int first = taken[0];
    const SNDHANDLE handle = first | g_snd.serial;
    for (int k = 0; k < n; ++k)
    {
        SNDVOICE& v = voice(taken[k]);
        // Everything not set below starts at zero, including the group, envelope and modulation
        // tables, so callers fill in only what they need.
        std::memset(&v, 0, sizeof(v));
        v.state = 1;
        v.startTick = g_snd.tickCounter;
        v.priority = static_cast<uint8_t>(priority);
        // The -1 on the other channels is what makes loops over sounds visit each one once.
        v.handle = k == 0 ? handle : -1;
        v.leader = static_cast<int16_t>(k == 0 ? -1 : first);
        v.speed = 0x1000;
    }
    SNDVOICE& lead = voice(first);
    for (int k = 0; k < 15; ++k)
        lead.voiceList[k] = static_cast<int16_t>(k < n ? taken[k] : -1);
    return handle;
}

// Frees one voice, except that a group's representative (groupLast) is kept in state 2 while other
// sounds of the group play. Its handle then still resolves and can be used to control the group.
void SNDVOICE_release(int index)
{
    if (!g_snd.voices || index < 0 || index >= g_snd.totalVoices)
        return;
    SNDVOICE& v = voice(index);
    if (v.state == 0)
        return;
    const int first = firstOf(index);
    // Read before freeVoice, which clears the group that the cleanup below still needs.
    const uint8_t group = voice(first).group;
    if (group != 0 && voice(first).groupLast)
    {
        if (otherSoundsPlay(group, first))
        {
            v.state = 2;
            return;
        }
    }
    freeVoice(index);
    if (group != 0 && index == first && !voice(first).groupLast && !otherSoundsPlay(group, first))
    {
        // The last other sound of the group ended: its kept representative goes too.
        for (int i = 0; i < g_snd.totalVoices; ++i)
        {
            if (voice(i).group == group && voice(i).state == 2)
                freeVoice(i);
        }
    }
}

// Accepts any voice of the sound and ends all its channels through the leader.
void SNDVOICE_finished(int slot)
{
    if (!g_snd.voices || slot < 0 || slot >= g_snd.totalVoices || voice(slot).state == 0)
        return;
    stopSound(firstOf(slot));
}

// Multiplies envelope, volume and velocity, each 0..127, into a 0..1 gain, then applies tremolo,
// the optional curve and the master volume. With volume 64 and the rest at 127, the result is 64 /
// 127, about 0.504. The dry level and speaker gains are not part of it.
float SNDVOICE_computegain(const SNDVOICE& v)
{
    const int env = clampi(v.envLevel >> 16, 0, 127);
    const int vol = clampi(v.volume >> 16, 0, 127);
    const int vel = clampi(v.velocityVolume, 0, 127);
    float g = static_cast<float>(env * vol * vel) / static_cast<float>(127 * 127 * 127);
    if (v.tremoloTable && v.tremoloLength)
        g = static_cast<float>(clampi(v.tremoloTable[v.tremoloPos % v.tremoloLength], 0, 127)) * g / 127.0f;
    if (v.gainCurve)
    {
        // Limited to 0..1 so that the rounded index stays within the curve's 128 entries.
        const float c = g < 0.0f ? 0.0f : (g > 1.0f ? 1.0f : g);
        g = static_cast<float>(clampi(v.gainCurve[std::lround(c * 127.0f)], 0, 127)) / 127.0f;
    }
    if (g_snd.masterVolume != 127)
        g = static_cast<float>(g_snd.masterVolume) * g / 127.0f;
    return g;
}

void SNDVOICE_applygain(int first)
{
    SNDVOICE& v = voice(first);
    v.gain = SNDVOICE_computegain(v);
    // Without bit 0x04 the per-output mixing below does not apply; kinds with bit 0x10 pass the
    // volume on through SNDHW_volume instead.
    if (!(v.poolKind & 0x04))
    {
        if (v.poolKind & 0x10)
            SNDHW_volume(first);
        return;
    }
    const float g = v.gain < 0.0f ? 0.0f : (v.gain > 1.0f ? 1.0f : v.gain);
    const float dry = static_cast<float>(clampi(v.dryLevel, 0, 127));
    for (int c = 0; c < v.channelCount && c < 6; ++c)
    {
        const int slot = v.voiceList[c];
        if (slot < 0)
            continue;
        // Speaker gains come from each channel's own back-end record, unlike the operations, which
        // come from the leader's.
        const SNDBACKEND& rec = g_snd.backends[slot];
        for (int j = 0; j < g_mix.outChannels; ++j)
            SNDCHAN_settarget(slot, j, dry * g / 127.0f * rec.gains[j]);
    }
}

void SNDVOICE_settlepitch(SNDVOICE& v)
{
    // A ratio of 0 marks it as out of date. Whatever changes bend, vibrato or base pitch has to
    // clear it; a change of userPitch alone can reuse the stored ratio.
    if (v.pitchRatio == 0)
    {
        int32_t c = v.basePitch;
        if (v.bendDepth != 0)
        {
            const int b = clampi(v.bend, 0, 127);
            const int value = v.bendTable ? v.bendTable[b] : b;
            // Bend is centred on 64 with the depth in cents: bend 96 at depth 200 adds (32 * 200)
            // >> 6 = 100 cents. Vibrato works the same way.
            c += ((value - 64) * v.bendDepth) >> 6;
        }
        if (v.vibratoTable && v.vibratoLength)
            c += ((v.vibratoTable[v.vibratoPos % v.vibratoLength] - 64) * v.vibratoDepth) >> 6;
        v.pitchRatio = SNDVOICE_ratio(c);
    }
    const uint32_t fp = (uint32_t{v.userPitch} * v.pitchRatio) >> 12;
    v.finalPitch = static_cast<uint16_t>(fp > 0xFFFF ? 0xFFFF : fp);
}

void SNDVOICE_applypitch(int first)
{
    SNDVOICE& v = voice(first);
    SNDVOICE_settlepitch(v);
    uint16_t p = v.finalPitch;
    // Bit 0x02 limits the back-end to twice the normal rate. Only the local copy is cut, so
    // finalPitch keeps the full value.
    if ((v.poolKind & 0x02) && p > 0x2000)
        p = 0x2000;
    SNDBACKEND* be = backend(first);
    if (be->ops.pitch)
        be->ops.pitch(be, p);
}

void SNDVOICE_applyfx(int first)
{
    SNDVOICE& v = voice(first);
    const int busLevel = SNDFX_buslevel();
    // With all three levels at 127 the shift leaves 32005, just inside a signed 16-bit value.
    v.fxSend =
        static_cast<int16_t>((clampi(v.fxLevel, 0, 127) * clampi(v.zoneFxLevel, 0, 127) * busLevel) >> 6);
    SNDBACKEND* be = backend(first);
    if (be->ops.fxsend)
        be->ops.fxsend(be, v.fxSend);
}

void SNDVOICE_applyposition(int first)
{
    SNDVOICE& v = voice(first);
    SNDBACKEND* be = backend(first);
    if (be->ops.pan)
        be->ops.pan(be, static_cast<uint16_t>(v.panAngle), static_cast<uint16_t>(v.elevation));
    // Comes after the pan call because the gain step reads the back-end's speaker gains, so any
    // that the pan call changed reach the mixer at once.
    SNDVOICE_applygain(first);
}

// Advances every sound by one tick. It takes no lock itself, unlike the API calls further down.
void SND_tick()
{
    if (!running())
        return;
    g_snd.tickCounter += 1;
    // Registered functions run before the voice loop, so what they change takes effect in this
    // same tick.
    for (int k = 0; k < g_snd.tickCount; ++k)
        g_snd.tickFns[k]();
    for (int i = 0; i < g_snd.totalVoices; ++i)
    {
        SNDVOICE& v = voice(i);
        if (v.state != 1 || v.handle < 0)
            continue;
        bool gainChanged = false;
        if (v.vibratoTable && v.vibratoLength)
        {
            v.vibratoPos = static_cast<uint8_t>((v.vibratoPos + 1) % v.vibratoLength);
            // Forces the ratio to be worked out again with the new vibrato position.
            v.pitchRatio = 0;
            SNDVOICE_applypitch(i);
        }
        if (v.tremoloTable && v.tremoloLength)
        {
            v.tremoloPos = static_cast<uint8_t>((v.tremoloPos + 1) % v.tremoloLength);
            gainChanged = true;
        }
        if (v.fading)
        {
            // The sum is made in 64 bits so that a large step cannot overflow before it is
            // compared with the target.
            const int64_t next = int64_t{v.volume} + v.fadeStep;
            const bool up = v.fadeStep >= 0;
            // Snapping to the target absorbs the rounding of the step. From 127 to 0 in 100 ticks
            // the step is -83230, which leaves 72 after 100 ticks; the next tick lands on exactly
            // 0.
            if ((up && next >= v.fadeTarget) || (!up && next <= v.fadeTarget))
            {
                v.volume = v.fadeTarget;
                v.fading = 0;
                v.fadeStep = 0;
            }
            else
                v.volume = static_cast<int32_t>(next);
            gainChanged = true;
            // A fade to a negative target is how a sound fades out and ends: it stops as soon as
            // the volume drops below zero, even before the target is reached.
            if (v.volume < 0)
            {
                stopSound(i);
                // The voice may already be free here, so the envelope and gain steps must be
                // skipped.
                continue;
            }
        }
        // A segment set to hold is left alone, so its level stays until something else changes the
        // envelope fields.
        if (v.envSegs && v.envTicksLeft != 0x7FFFFFFF)
        {
            v.envTicksLeft -= 1;
            if (v.envStep != 0)
            {
                v.envLevel += v.envStep;
                gainChanged = true;
            }
            if (v.envTicksLeft <= 0)
            {
                v.envSeg = static_cast<int8_t>(v.envSeg + 1);
                // Running past the last segment ends the sound.
                if (v.envSeg >= v.envSegCount)
                {
                    stopSound(i);
                    continue;
                }
                const SNDENVSEG& s = v.envSegs[v.envSeg];
                // Negative ticks mean hold forever, and 0 becomes 1 so that the division below
                // stays valid.
                v.envTicksLeft = s.ticks < 0 ? 0x7FFFFFFF : (s.ticks == 0 ? 1 : s.ticks);
                // Step per tick towards the segment's level: from 0 to 127 in 10 ticks it is
                // 832307. For a held segment the division gives 0, so the current level is kept.
                v.envStep = (clampi(s.level, 0, 127) * 65536 - v.envLevel) / v.envTicksLeft;
            }
        }
        // Applied once after all changes of the tick rather than once for each of them.
        if (gainChanged && v.state == 1 && v.handle >= 0)
            SNDVOICE_applygain(i);
    }
}

// ---- API ----

namespace
{

// Resolves under the lock; returns the first voice or an error.
int enter(SNDHANDLE h)
{
    // Call with the lock held, and keep holding it while using the index, since the voice could
    // otherwise be given to another sound.
    if (!running())
        return SNDERR_NOTRUNNING;
    return SNDVOICE_resolve(h);
}

} // namespace

// Stops the sound or its whole group. On success it returns the leader's voice index, which need
// not be 0, so callers should test for a negative value.
SNDERR SND_stop(SNDHANDLE h)
{
    SND_lock();
    const int first = enter(h);
    if (first >= 0)
    {
        int list[kMaxVoices];
        int count = 0;
        // Collected before anything is stopped, because stopping changes the state and group that
        // the search tests.
        forEachSound(first, [&](int i) { list[count++] = i; });
        bool self = false;
        for (int k = 0; k < count; ++k)
            self = self || list[k] == first;
        // A kept representative is not found by the search and has to be added by hand.
        if (!self)
            list[count++] = first;
        for (int k = 0; k < count; ++k)
        {
            // Stopping the group's last other sound may already have freed the representative.
            if (voice(list[k]).state != 0)
                stopSound(list[k]);
        }
    }
    SND_unlock();
    return first;
}

SNDERR SND_volume(SNDHANDLE h, int volume)
{
    SND_lock();
    int first = enter(h);
    if (first >= 0)
    {
        const int value = clampi(volume, 0, 127);
        // Returns 0 without touching any sound when the whole-number level already matches.
        if ((voice(first).volume >> 16) == value)
            first = 0;
        else
        {
            forEachSound(first,
                         [&](int i)
                         {
                             SNDVOICE& v = voice(i);
                             // Setting a volume cancels a fade in progress, which would otherwise
                             // overwrite it on the next tick.
                             v.fading = 0;
                             v.fadeStep = 0;
                             v.volume = value << 16;
                             SNDVOICE_applygain(i);
                             if (v.fxSend > 0)
                                 SNDVOICE_applyfx(i);
                         });
        }
    }
    SND_unlock();
    return first;
}

SNDERR SND_getvolume(SNDHANDLE h)
{
    SND_lock();
    const int first = enter(h);
    const SNDERR r = first >= 0 ? (voice(first).volume >> 16) : first;
    SND_unlock();
    return r;
}

SNDERR SND_fade(SNDHANDLE h, int ticks, int target)
{
    SND_lock();
    const int first = enter(h);
    if (first >= 0)
    {
        const int n = ticks < 1 ? 1 : ticks;
        // target x 65536 must fit in 32 bits; a volume never exceeds 127.
        const int t = clampi(target, -32768, 127);
        forEachSound(first,
                     [&](int i)
                     {
                         SNDVOICE& v = voice(i);
                         v.fadeTarget = t * 65536;
                         // Worked out per sound, so group members at different volumes reach the
                         // target at about the same time.
                         v.fadeStep = static_cast<int32_t>((int64_t{v.fadeTarget} - v.volume) / n);
                         v.fading = 1;
                         v.fadeStops = t < 0 ? 1 : 0;
                     });
    }
    SND_unlock();
    return first;
}

SNDERR SND_pitch(SNDHANDLE h, uint16_t pitch)
{
    SND_lock();
    int first = enter(h);
    if (first >= 0)
    {
        if (voice(first).userPitch == pitch)
            first = 0;
        else
            forEachSound(first,
                         [&](int i)
                         {
                             voice(i).userPitch = pitch;
                             SNDVOICE_applypitch(i);
                         });
    }
    SND_unlock();
    return first;
}

SNDERR SND_setspeed(SNDHANDLE h, uint16_t speed)
{
    SND_lock();
    const int first = enter(h);
    if (first >= 0)
        forEachSound(first,
                     [&](int i)
                     {
                         // Stored even when the back-end has no speed operation.
                         voice(i).speed = speed;
                         SNDBACKEND* be = backend(i);
                         if (be->ops.speed)
                             be->ops.speed(be, speed);
                     });
    SND_unlock();
    return first;
}

SNDERR SND_fxlevel(SNDHANDLE h, int bus, int level)
{
    SND_lock();
    const int first = enter(h);
    // Only bus 0 is handled; another bus changes nothing, yet the call still returns the voice
    // index.
    if (first >= 0 && bus == 0)
    {
        const int value = clampi(level, 0, 127);
        forEachSound(first,
                     [&](int i)
                     {
                         voice(i).fxLevel = static_cast<int8_t>(value);
                         SNDVOICE_applyfx(i);
                     });
    }
    SND_unlock();
    return first;
}

SNDERR SND_drylevel(SNDHANDLE h, int level)
{
    SND_lock();
    const int first = enter(h);
    if (first >= 0)
    {
        const int value = clampi(level, 0, 127);
        forEachSound(first,
                     [&](int i)
                     {
                         voice(i).dryLevel = static_cast<int8_t>(value);
                         SNDVOICE_applygain(i);
                     });
    }
    SND_unlock();
    return first;
}

SNDERR SND_setdirection(SNDHANDLE h, int angle, int elevation)
{
    SND_lock();
    const int first = enter(h);
    if (first >= 0)
    {
        const int e = clampi(elevation, -0x4000, 0x3FFF);
        forEachSound(first,
                     [&](int i)
                     {
                         SNDVOICE& v = voice(i);
                         v.elevation = static_cast<int16_t>(e);
                         // The caller's angle is added to the zone's own, and the sum wraps at 16
                         // bits: 0x7000 + 0x2000 becomes -0x7000.
                         v.panAngle = static_cast<int16_t>(v.zonePanAngle + angle);
                         SNDVOICE_applyposition(i);
                     });
    }
    SND_unlock();
    return first;
}

// Returns the longest remaining time over the channels, in hundredths of a second. Looping sounds
// and back-ends that cannot report a position give SNDERR_MULTICHAN.
SNDERR SND_timeleft(SNDHANDLE h)
{
    SND_lock();
    int first = enter(h);
    if (first >= 0)
    {
        int64_t best = -1;
        const SNDVOICE& lead = voice(first);
        SNDBACKEND* be = backend(first);
        const int32_t position = be->ops.position ? be->ops.position(be) : -1;
        for (int c = 0; c < lead.channelCount && c < 15; ++c)
        {
            const SNDVOICE& v = voice(lead.voiceList[c]);
            const SNDVOICE& p = voice(first);
            if (p.loopLength > 0 || position < 0 || v.sampleRate == 0 || p.rateScale == 0)
                continue;
            int64_t t;
            // Almost stopped: a pitch this small, including 0, counts as endless and never reaches
            // the division.
            if (p.finalPitch < 0x11)
                t = 0x7FFFFFFF;
            else
            {
                const int64_t remaining = int64_t{p.totalSamples} - position;
                // Time at the source rate, divided by two 4.12 factors: 44100 samples left at
                // 44100 Hz is 100, and with pitch 0x2000 and rate scale 0x1000 the result is 50.
                t = ((((remaining > 0 ? remaining : 0) * 100 / v.sampleRate) << 12) / p.finalPitch << 12) /
                    p.rateScale;
                if (t > 0x7FFFFFFF)
                    t = 0x7FFFFFFF;
            }
            best = std::max(best, t);
        }
        first = best < 0 ? SNDERR_MULTICHAN : static_cast<SNDERR>(best);
    }
    SND_unlock();
    return first;
}

// Neutral settings: full levels, centred bend, note 60 for no transposition and 0x1000 as a factor
// of 1 for the three pitch values.
SNDERR SND_defaultparams(SNDPARAMS* p)
{
    if (!p)
        return SNDERR_FAILED;
    p->volume = 127;
    p->bend = 64;
    p->note = 60;
    p->velocity = 127;
    p->dryLevel = 127;
    p->fxLevel = 127;
    p->pan = 0;
    p->elevation = 0;
    p->pitch = p->rateScale = p->pitch3 = 0x1000;
    p->reserved1 = 0;
    p->lowpass = 0xFFFF;
    p->highpass = 0;
    return SNDERR_OK;
}

// Counts occupied voices rather than sounds, so a stereo sound adds 2 and kept representatives
// count as well. The array may be null when only the total is wanted.
SNDERR SND_voicecount(uint16_t out[6])
{
    if (!running())
        return SNDERR_NOTRUNNING;
    SND_lock();
    uint16_t soft = 0, hard = 0;
    for (int i = 0; i < g_snd.totalVoices; ++i)
    {
        if (voice(i).state == 0)
            continue;
        if (i < g_snd.softVoices)
            ++soft;
        else
            ++hard;
    }
    SND_unlock();
    if (out)
    {
        std::memset(out, 0, 12);
        out[0] = soft;
        out[4] = hard;
    }
    return soft + hard;
}

SNDERR SND_setspeakerlevels(SNDHANDLE h, const int8_t* levels)
{
    SND_lock();
    const int first = enter(h);
    // For a sound without bit 0x04 nothing is changed, but the voice index is still returned.
    if (first >= 0 && (voice(first).poolKind & 0x04))
        SNDBACK_setlevels(first, levels);
    SND_unlock();
    return first;
}

SNDERR SND_insertdsp(SNDHANDLE h, const SNDNODEDESC* desc)
{
    SND_lock();
    int first = enter(h);
    if (first >= 0)
        first = (voice(first).poolKind & 0x04) ? SNDBACK_attach(first, desc) : SNDERR_MULTICHAN;
    SND_unlock();
    return first;
}

SNDERR SND_hasended(SNDHANDLE h)
{
    if (!running())
        return SNDERR_NOTRUNNING;
    SND_lock();
    const int first = SNDVOICE_resolve(h);
    SND_unlock();
    // Any handle that does not resolve counts as ended, while a kept representative does not,
    // since its handle still resolves.
    return first < 0 ? 1 : 0;
}

SNDERR SND_stopall()
{
    if (!running())
        return SNDERR_NOTRUNNING;
    SND_lock();
    for (int i = 0; i < g_snd.totalVoices; ++i)
    {
        // State and handle are read afresh at each step, because stopping one sound of a group
        // frees others further on. SND_stop takes the lock again inside this one.
        if (voice(i).state != 0 && voice(i).handle >= 0)
            SND_stop(voice(i).handle);
    }
    SND_unlock();
    return SNDERR_OK;
}

int SNDRAW_resamplerdelay()
{
    return g_snd.quality > 49 ? 3 : 4;
}

SNDHANDLE SNDRAW_play(const SNDPARAMS* params, int channels, uint32_t sourceRate, uint32_t length,
                      const SNDNODEDESC* nodes, int32_t (*position)(SNDNODE* source))
{
    if (!running())
        return SNDERR_NOTRUNNING;
    // The rate must fit in the 16-bit field it is stored in. `nodes` must hold one description per
    // channel.
    if (!params || !nodes || channels < 1 || channels > 6 || sourceRate == 0 || sourceRate > 0xFFFF)
        return SNDERR_FAILED;
    SND_lock();
    SNDHANDLE result = SNDERR_NOVOICE;
    // Pool kinds are tried in configured order until one starts; if none does, the last error is
    // returned.
    for (int k = 0; k < g_config.poolKindCount && k < 21; ++k)
    {
        const uint16_t fit = SNDVOICE_kindfit(g_config.poolKinds[k], 0, channels);
        if (fit == 0)
            continue;
        const bool software = (fit & 0x04) != 0;
        const int lo = software ? 0 : g_snd.softVoices;
        const int hi = software ? g_snd.softVoices : g_snd.totalVoices;
        int taken[15];
        const SNDHANDLE h = SNDVOICE_allocate(channels, params->priority, lo, hi, taken);
        if (h < 0)
        {
            result = h;
            continue;
        }
        const int first = taken[0];
        for (int c = 0; c < channels; ++c)
        {
            SNDVOICE& v = voice(taken[c]);
            v.pitchScale2 = params->rateScale;
            v.pitchScale3 = params->pitch3;
            v.bankIndex = 0xFFFF;
            v.totalSamples = length;
            v.loopLength = 0;
            v.zonePanAngle = 0;
            v.panAngle = params->pan;
            v.elevation = static_cast<int16_t>(clampi(params->elevation, -0x4000, 0x3FFF));
            v.sampleRate = static_cast<uint16_t>(sourceRate);
            v.codec = 0;
            v.channelCount = static_cast<uint8_t>(channels);
            v.poolKind = fit;
            v.velocityVolume = static_cast<int8_t>(clampi(params->velocity, 0, 127));
            v.volume = clampi(params->volume, 0, 127) << 16;
            v.envLevel = 127 << 16;
            v.envTicksLeft = 0x7FFFFFFF;
            v.dryLevel = static_cast<int8_t>(clampi(params->dryLevel, 0, 127));
            v.zoneFxLevel = 127;
            v.fxLevel = static_cast<int8_t>(clampi(params->fxLevel, 0, 127));
            v.bend = static_cast<int8_t>(clampi(params->bend, 0, 127));
            // A hundred cents per semitone from note 60: note 72 gives 1200 and so a ratio of
            // 0x2000.
            v.basePitch = static_cast<int16_t>((params->note - 60) * 100);
            v.userPitch = params->pitch;
            v.rateScale = params->rateScale;
            v.lowpass = params->lowpass;
            v.highpass = params->highpass;
            for (int j = 0; j < 6; ++j)
                v.channelAngles[j] = g_snd.channelDirections[channels - 1][j];
        }
        SNDVOICE& lead = voice(first);
        lead.gain = SNDVOICE_computegain(lead);
        lead.pitchRatio = 0;
        {
            // Pitch ratio and final pitch before the back-end starts.
            int32_t c = lead.basePitch;
            lead.pitchRatio = SNDVOICE_ratio(c);
            const uint32_t fp = (uint32_t{lead.userPitch} * lead.pitchRatio) >> 12;
            lead.finalPitch = static_cast<uint16_t>(fp > 0xFFFF ? 0xFFFF : fp);
        }
        SNDSTART start{};
        start.sampleRate = static_cast<uint16_t>(sourceRate);
        start.leader = static_cast<int16_t>(first);
        start.channelCount = static_cast<uint8_t>(channels);
        start.length = length;
        start.position = position;
        for (int c = 0; c < channels; ++c)
        {
            start.channel[c].source = &nodes[c];
            start.channel[c].direction = static_cast<uint16_t>(g_snd.channelDirections[channels - 1][c]);
        }
        SNDBACKEND* be = backend(first);
        be->voice = static_cast<int16_t>(first);
        const SNDERR r = SNDBACK_start(be, fit, start);
        if (r < 0)
        {
            // The back-end did not start, so the voices are freed directly instead of through its
            // stop operation.
            for (int c = 0; c < channels; ++c)
                freeVoice(taken[c]);
            std::memset(&be->ops, 0, sizeof(be->ops));
            result = r;
            continue;
        }
        // Follows the start, because the send level is passed on through the back-end's
        // operations.
        SNDVOICE_applyfx(first);
        result = h;
        break;
    }
    SND_unlock();
    return result;
}
