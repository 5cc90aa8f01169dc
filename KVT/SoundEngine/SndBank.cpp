// Sample banks: the bank table, registering and removing banks, and playing a patch.
#include "SoundEngine/SndBank.h"
#include "SoundEngine/SndBank_local.h"

#include "Common/ByteOrder.h"
#include "SoundEngine/SndCodec.h"
#include "SoundEngine/SndHw.h"
#include "SoundEngine/Snd_local.h"

#include <cstring>

using sndbank::clampi;

namespace
{

// Index 64 is the centre with angle 0; the ends are -16384 at 0 and 16383 at 127, so the right
// side stops one short of the left. An index must already lie within 0..127: zoneLevels and
// SNDBANK_pan clamp before they read.
constexpr int16_t kPanTable[128] = {
    -16384, -16377, -16362, -16337, -16302, -16258, -16203, -16139, -16065, -15982, -15889, -15786, -15674,
    -15552, -15421, -15281, -15132, -14973, -14806, -14629, -14444, -14250, -14047, -13836, -13617, -13389,
    -13154, -12910, -12659, -12400, -12134, -11860, -11579, -11292, -10997, -10696, -10388, -10074, -9755,
    -9429,  -9097,  -8760,  -8418,  -8071,  -7719,  -7362,  -7001,  -6635,  -6266,  -5893,  -5516,  -5136,
    -4753,  -4367,  -3978,  -3587,  -3194,  -2799,  -2402,  -2004,  -1605,  -1204,  -803,   -401,   0,
    408,    816,    1223,   1630,   2036,   2440,   2843,   3244,   3643,   4040,   4434,   4826,   5215,
    5600,   5982,   6360,   6734,   7104,   7470,   7831,   8187,   8538,   8884,   9224,   9559,   9887,
    10210,  10526,  10835,  11138,  11434,  11723,  12004,  12279,  12545,  12804,  13054,  13297,  13531,
    13757,  13975,  14183,  14383,  14574,  14756,  14929,  15092,  15246,  15391,  15526,  15652,  15767,
    15873,  15969,  16055,  16132,  16198,  16254,  16300,  16336,  16362,  16377,  16383};

// Stands in for the envelope of a zone with no segments. loadVoice takes negative ticks as a hold
// with step 0, so the level stays at the zone's initialEnv and the 127 here is not approached.
constexpr SNDENVSEG kHeldEnvelope[1] = {{-1, 127}};

// The zones of a patch are a run in the bank's single zone array. A count of 0 differs from -1:
// the patch exists but all its zones were dropped, so SNDBANK_haspatch answers 1 while
// SNDBANK_patchinfo refuses it.
struct BankPatch
{
    int32_t firstZone;
    int32_t zoneCount; // -1: no patch at this index
};

// An entry owns two heap blocks: itself and the one `patches` points to. Zones, envAt and
// envelopes are carved from that same block and must not be freed on their own. The image belongs
// to the caller, is not copied, and must stay in place until the bank is removed or moved.
struct BankEntry
{
    const uint8_t* image;
    // Taken from the image's own header, not from the byte count the caller passed.
    size_t size;
    // Set while SNDBANK_add fills the tables; status() then refuses the entry.
    uint8_t busy;
    int32_t patchCount;
    BankPatch* patches;
    SNDZONE* zones;
    SNDENVSEG* envelopes; // per zone, envCount each, at envAt[zone]
    int32_t* envAt;
};

// The engine's bank block holds a pointer to this table, made on first use with the slot count
// configured then.
struct BankTable
{
    int32_t count;
    BankEntry* entries[1];
};

// g_snd.banks points to a cell that holds the table pointer, hence the double indirection. The
// count is stored when the table is made, so a later change of bankSlots does not affect an
// existing table. Returns null without a bank block, or when the allocation fails.
BankTable* table(bool create)
{
    if (!g_snd.banks)
        return nullptr;
    BankTable** root = static_cast<BankTable**>(g_snd.banks);
    if (!*root && create)
    {
        const int32_t n = g_config.bankSlots;
        *root = static_cast<BankTable*>(SNDHEAP_calloc(
            static_cast<uint32_t>(sizeof(BankTable) + sizeof(BankEntry*) * static_cast<size_t>(n))));
        if (*root)
            (*root)->count = n;
    }
    return *root;
}

// Does not create the table, so it gives 0 until slots() has run. Callers fetch slots() first and
// then loop up to this count.
int slotCount()
{
    const BankTable* t = table(false);
    return t ? t->count : 0;
}

BankEntry** slots()
{
    BankTable* t = table(true);
    return t ? t->entries : nullptr;
}

// Null for an empty slot as well as for a handle out of range, so callers need just one test.
BankEntry* entry(int32_t h)
{
    BankEntry** s = slots();
    if (!s || h < 0 || h >= slotCount())
        return nullptr;
    return s[h];
}

// -8 outside the table or empty, -18 while busy.
SNDERR status(int32_t h)
{
    BankEntry* e = entry(h);
    if (!e)
        return SNDERR_BADHANDLE;
    return e->busy ? SNDERR_ALLOCATED : SNDERR_OK;
}

bool running()
{
    return g_snd.running.load() && g_snd.voices;
}

// Has to run before the bank's image or tables go away: a playing voice keeps raw pointers to
// bend, gain, tremolo and vibrato tables in the image and to envelope segments in the bank's heap
// block.
void stopBankVoices(int32_t h)
{
    for (int i = 0; i < g_snd.totalVoices; ++i)
    {
        const SNDVOICE& v = g_snd.voices[i];
        if (v.state != 0 && v.handle >= 0 && v.bankIndex == static_cast<uint16_t>(h))
            SND_stop(v.handle);
    }
    // Kept representatives of the bank's groups go too.
    for (int i = 0; i < g_snd.totalVoices; ++i)
    {
        SNDVOICE& v = g_snd.voices[i];
        if (v.state == 2 && v.bankIndex == static_cast<uint16_t>(h))
            SNDVOICE_release(i);
    }
}

// Zones the bank's patches hold (they lie one after another in the zone array).
int32_t zoneTotal(const BankEntry* e)
{
    int32_t n = 0;
    for (int32_t p = 0; p < e->patchCount; ++p)
    {
        const BankPatch& bp = e->patches[p];
        if (bp.zoneCount > 0 && bp.firstZone + bp.zoneCount > n)
            n = bp.firstZone + bp.zoneCount;
    }
    return n;
}

// Expects the bank's voices to be stopped already. The caller's image is left alone.
void freeEntry(int32_t h)
{
    BankEntry** s = slots();
    if (!s || h < 0 || h >= slotCount() || !s[h])
        return;
    // The hardware side is given the zone array, so this comes before the block holding it is
    // freed.
    SNDHW_bankremove(s[h]->zones, zoneTotal(s[h]), s[h]->image);
    // Also releases zones, envAt and envelopes, which share this block.
    SNDHEAP_free(s[h]->patches);
    SNDHEAP_free(s[h]);
    s[h] = nullptr;
}

// Installed by SNDBANK_add. With -1 the table goes too, after its entries, so the next use makes a
// new one with the slot count configured at that time.
void removeHook(int32_t h)
{
    SNDBANK_remove(h);
    if (h == -1 && g_snd.banks)
    {
        BankTable** root = static_cast<BankTable**>(g_snd.banks);
        SNDHEAP_free(*root);
        *root = nullptr;
    }
}

struct Counter
{
    int32_t patches = 0;
    int32_t zones = 0;
    int32_t envSegs = 0;
};

// First inspection pass: counts the kept zones and their envelope segments, from which SNDBANK_add
// sizes the block. Dropped zones arrive as null and empty patch slots as zone -1; neither adds
// anything.
void countZone(void* ctx, int, int zone, const SNDZONE* z, const char*)
{
    Counter* c = static_cast<Counter*>(ctx);
    if (zone >= 0 && z)
    {
        ++c->zones;
        c->envSegs += z->envCount;
    }
}

// State of the second pass. `zone` and `env` are the next free places in the bank's arrays and run
// on across patches, which keeps each patch's zones together.
struct Filler
{
    BankEntry* e;
    const uint8_t* image;
    int32_t zone = 0;
    int32_t env = 0;
};

// Must see the same zones in the same order as countZone did, since it writes without checking
// against the counted sizes.
void fillZone(void* ctx, int patch, int zone, const SNDZONE* z, const char* reason)
{
    Filler* f = static_cast<Filler*>(ctx);
    BankPatch& p = f->e->patches[patch];
    if (zone < 0)
        return;
    // The first zone visited marks the patch as present, even if that zone is then dropped. This
    // is what leaves a patch with count 0 instead of -1.
    if (p.zoneCount < 0)
    {
        p.zoneCount = 0;
        p.firstZone = f->zone;
    }
    if (!z)
    {
        SND_warn("bank patch %d zone %d dropped: %s", patch, zone, reason ? reason : "malformed");
        return;
    }
    f->e->zones[f->zone] = *z;
    f->e->envAt[f->zone] = f->env;
    // Each segment is 8 bytes in the image, two big-endian 32-bit words. They are converted once
    // here, so voices read them in native order from the heap and do not depend on the image for
    // them.
    for (int k = 0; k < z->envCount; ++k)
    {
        const uint8_t* q = f->image + z->envelope + 8 * k;
        f->e->envelopes[f->env + k] =
            SNDENVSEG{static_cast<int32_t>(LoadBE32(q)), static_cast<int32_t>(LoadBE32(q + 4))};
    }
    f->env += z->envCount;
    ++f->zone;
    ++p.zoneCount;
}

// Limits the spread to 0..0x10000 before the draw. A spread of 0 returns without using the
// generator, while a negative one still goes through SND_randomrange with 0.
int32_t spread(int32_t s)
{
    if (s == 0)
        return 0;
    if (s < 0)
        s = 0;
    if (s > 0x10000)
        s = 0x10000;
    return SND_randomrange(s);
}

// What a zone draws at random when it starts: the pan, pitch and volume spread, and the tremolo
// and vibrato start positions, drawn in that order.
struct ZoneDraws
{
    int pan = 0;
    int pitch = 0;
    int volume = 0;
    uint8_t tremoloStart = 0;
    uint8_t vibratoStart = 0;
};

// Called once per startZone, before any pool kind is tried, so a retry on another kind and every
// channel of the zone use the same values.
ZoneDraws drawZone(const SNDZONE& z)
{
    ZoneDraws d;
    d.pan = z.panSpread ? spread(z.panSpread) : 0;
    d.pitch = z.pitchSpread ? spread(z.pitchSpread) : 0;
    d.volume = z.volumeSpread ? spread(z.volumeSpread) : 0;
    if (z.tremoloRandom != 0)
    {
        const uint32_t r = SND_random();
        d.tremoloStart = static_cast<uint8_t>(r % static_cast<uint32_t>(z.tremoloRandom));
    }
    if (z.vibratoRandom != 0)
    {
        const uint32_t r = SND_random();
        // vibratoRandom only switches the draw on; the range is the table length. With a length of
        // 50, r = 123 starts at 23. The length test prevents a division by zero. For the tremolo,
        // tremoloRandom itself is the modulus.
        d.vibratoStart = z.vibratoLength ? static_cast<uint8_t>(r % z.vibratoLength) : 0;
    }
    return d;
}

// The levels every channel voice of one start shares.
struct ZoneLevels
{
    int pan;
    int32_t cents;
    int velocity;
    int zoneVolume;
};

// Combines the zone's settings, the caller's parameters and the random draws. Pitch is in cents:
// note 72 on root 60 with offset 25 and no spread gives 25 + 12 * 100 = 1225. It is not limited
// here; loadVoice clamps it to 16 bits. Pan must end within 0..127 because it indexes kPanTable.
ZoneLevels zoneLevels(const SNDZONE& z, const SNDPARAMS& P, const ZoneDraws& d, int32_t playSpread)
{
    ZoneLevels l;
    l.pan = clampi(int64_t{z.pan} + d.pan, 0, 127);
    l.cents =
        int32_t{z.pitchOffset} + (int32_t{clampi(P.note, 0, 127)} - z.root) * 100 + playSpread + d.pitch;
    l.velocity = clampi(P.velocity, 0, 127);
    l.zoneVolume = clampi(int64_t{z.volume} + d.volume, 0, 127);
    return l;
}

// Loads one channel voice with the zone's sample, levels, modulation tables and envelope.
void loadVoice(SNDVOICE& v, const BankEntry& e, int32_t zi, const SNDPARAMS& P, const ZoneDraws& d,
               const ZoneLevels& l, int32_t bank, uint16_t fit)
{
    const SNDZONE& z = e.zones[zi];
    const uint8_t* img = e.image;
    const int channels = z.channels;
    v.pitchScale2 = P.rateScale;
    v.pitchScale3 = P.pitch3;
    v.bankIndex = static_cast<uint16_t>(bank);
    v.totalSamples = static_cast<uint32_t>(z.frames);
    v.loopLength = z.loopLength > 0 ? z.loopLength : 0;
    v.zonePanAngle = kPanTable[l.pan];
    v.panAngle = static_cast<int16_t>(v.zonePanAngle + P.pan);
    v.elevation = static_cast<int16_t>(clampi(P.elevation, -0x4000, 0x3FFF));
    v.sampleRate = z.rate;
    v.codec = z.codec;
    v.channelCount = static_cast<uint8_t>(channels);
    v.poolKind = fit;
    v.basePitch = static_cast<int16_t>(clampi(l.cents, -32768, 32767));
    v.userPitch = P.pitch;
    v.rateScale = P.rateScale;
    // Kept with 16 fraction bits, so 100 is stored as 6553600.
    v.volume = clampi(P.volume, 0, 127) << 16;
    // Both factors are 0..127, so the result is too and fits the signed byte: volume 100 at
    // velocity 64 gives 6400 / 127 = 50.
    v.velocityVolume = static_cast<int8_t>(l.zoneVolume * l.velocity / 127);
    v.bend = static_cast<int8_t>(clampi(P.bend, 0, 127));
    // The zone gives whole semitones and the voice takes cents: a range of 2 becomes 200.
    v.bendDepth = static_cast<int16_t>(z.bendRange * 100);
    // Table positions are offsets into the image and -1 means none, which becomes null. The
    // pointers made here and below go stale when the image moves, which is why SNDBANK_move stops
    // the voices.
    v.bendTable = z.bendTable >= 0 ? reinterpret_cast<const int8_t*>(img + z.bendTable) : nullptr;
    v.gainCurve = z.gainCurve >= 0 ? reinterpret_cast<const int8_t*>(img + z.gainCurve) : nullptr;
    v.tremoloTable = z.tremolo >= 0 ? reinterpret_cast<const int8_t*>(img + z.tremolo) : nullptr;
    v.tremoloLength = z.tremoloLength;
    v.tremoloPos = d.tremoloStart;
    v.vibratoTable = z.vibrato >= 0 ? reinterpret_cast<const int8_t*>(img + z.vibrato) : nullptr;
    v.vibratoLength = z.vibratoLength;
    v.vibratoPos = d.vibratoStart;
    v.vibratoDepth = static_cast<int16_t>(z.vibratoDepth);
    v.dryLevel = static_cast<int8_t>(clampi(P.dryLevel, 0, 127));
    v.fxLevel = static_cast<int8_t>(clampi(P.fxLevel, 0, 127));
    v.zoneFxLevel = static_cast<int8_t>(z.fxSend);
    v.lowpass = P.lowpass;
    v.highpass = P.highpass;
    // Envelope: the first segment loaded as the tick loads the next ones.
    v.envSegs = z.envCount > 0 ? e.envelopes + e.envAt[zi] : kHeldEnvelope;
    // The held envelope counts as one segment, so reading envSegs[0] below is valid for every
    // zone.
    v.envSegCount = static_cast<uint8_t>(z.envCount > 0 ? z.envCount : 1);
    v.envSeg = 0;
    v.envLevel = int32_t{z.initialEnv} << 16;
    const SNDENVSEG& s = v.envSegs[0];
    // Negative ticks hold the level. Zero ticks count as one, which also keeps the division below
    // from dividing by zero.
    v.envTicksLeft = s.ticks < 0 ? 0x7FFFFFFF : (s.ticks == 0 ? 1 : s.ticks);
    // Per-tick change with 16 fraction bits. From level 0 to 127 in 10 ticks this is 8323072 / 10
    // = 832307, truncated.
    v.envStep = s.ticks < 0 ? 0 : (clampi(s.level, 0, 127) * 65536 - v.envLevel) / v.envTicksLeft;
    // The direction table is indexed by channel count minus one, so a zone needs at least one
    // channel.
    const uint8_t ch = static_cast<uint8_t>(channels);
    for (int j = 0; j < 6; ++j)
        v.channelAngles[j] = static_cast<int16_t>(g_snd.channelDirections[ch - 1][j] + z.direction[j]);
}

// The lead voice's first pitch (base pitch, bend and the vibrato's start) and gain, so the voice
// starts at its place before the first tick.
void primeLead(SNDVOICE& lead)
{
    lead.pitchRatio = 0;
    SNDVOICE_settlepitch(lead);
    lead.gain = SNDVOICE_computegain(lead);
}

// What the back end is handed to start the zone's sample on the voices led by `first`.
SNDSTART startRecord(const BankEntry& e, const SNDZONE& z, int first)
{
    const uint8_t* img = e.image;
    const int channels = z.channels;
    SNDSTART start{};
    start.sampleRate = z.rate;
    start.leader = static_cast<int16_t>(first);
    start.channelCount = static_cast<uint8_t>(channels);
    start.codec = z.codec;
    start.variant = z.variant;
    start.loopStart = z.loopLength > 0 ? static_cast<uint32_t>(z.loopStart) : 0;
    // The loop end is inclusive: start 1000 and length 500 give 1499. Without a loop both ends are
    // 0.
    start.loopEnd = static_cast<uint32_t>(z.loopLength > 0 ? z.loopStart + z.loopLength - 1 : 0);
    start.length = static_cast<uint32_t>(z.frames);
    start.position = nullptr;
    for (int c = 0; c < channels; ++c)
    {
        SNDSTARTCHANNEL& sc = start.channel[c];
        sc.data = img + z.data[c];
        // The bytes from the channel's data to the end of the image, an upper bound for reading
        // and not the length of the sample.
        sc.dataBytes = e.size - z.data[c];
        // A position of 0 means the channel has no separate loop data.
        sc.loopData = z.second[c] ? img + z.second[c] : nullptr;
        sc.loopBytes = z.second[c] ? e.size - z.second[c] : 0;
        sc.stretchTable = z.stretchBytes[c] ? img + z.stretch[c] : nullptr;
        sc.stretchBytes = z.stretchBytes[c];
        // For a two-channel zone when g_config.channels is also 2, the zone's own direction
        // offsets are left out and the standard directions apply alone.
        sc.direction =
            static_cast<uint16_t>(g_snd.channelDirections[channels - 1][c] +
                                  ((g_config.channels == 2 && channels == 2) ? 0 : z.direction[c]));
        sc.source = nullptr;
    }
    return start;
}

// Gives back the voices of a start the back end refused.
void releaseVoices(const int* taken, int channels, SNDBACKEND* be)
{
    for (int c = 0; c < channels; ++c)
    {
        SNDVOICE& v = g_snd.voices[taken[c]];
        v.state = 0;
        v.group = 0;
        v.groupLast = 0;
        v.startTick = g_snd.tickCounter;
    }
    std::memset(&be->ops, 0, sizeof(be->ops));
}

// Starts one zone on the first pool kind that fits it and has voices free and a back end that
// takes it; returns the handle or the last failure.
SNDHANDLE startZone(int32_t bank, const BankEntry& e, int32_t zi, const SNDPARAMS& P, int32_t playSpread)
{
    const SNDZONE& z = e.zones[zi];
    const ZoneDraws draws = drawZone(z);
    const int channels = z.channels;
    // Remains the answer when no configured kind fits the zone; otherwise the latest allocation or
    // back-end error replaces it.
    SNDERR result = SNDERR_NOVOICE;
    for (int k = 0; k < g_config.poolKindCount && k < 21; ++k)
    {
        const uint16_t fit = SNDVOICE_kindfit(g_config.poolKinds[k], z.sampleFlags, channels);
        if (fit == 0)
            continue;
        // Bit 0x04 of the fit selects the software voices. They lie below softVoices, and the rest
        // run from there up to totalVoices.
        const bool software = (fit & 0x04) != 0;
        const int lo = software ? 0 : g_snd.softVoices;
        const int hi = software ? g_snd.softVoices : g_snd.totalVoices;
        int taken[15];
        const SNDHANDLE h = SNDVOICE_allocate(channels, z.priority, lo, hi, taken);
        if (h < 0)
        {
            result = h;
            continue;
        }
        // The first voice taken leads: its index selects the back end and is the leader in the
        // start record.
        const int first = taken[0];
        const ZoneLevels levels = zoneLevels(z, P, draws, playSpread);
        for (int c = 0; c < channels; ++c)
            loadVoice(g_snd.voices[taken[c]], e, zi, P, draws, levels, bank, fit);
        // Needs the fields loadVoice has just set, and comes before SNDBACK_start so the voice has
        // its pitch and gain when the back end takes it.
        primeLead(g_snd.voices[first]);
        SNDBACKEND* be = &g_snd.backends[first];
        be->voice = static_cast<int16_t>(first);
        const SNDERR r = SNDBACK_start(be, fit, startRecord(e, z, first));
        if (r < 0)
        {
            releaseVoices(taken, channels, be);
            result = r;
            continue;
        }
        // Effects are applied only once the back end has accepted the start; a refused one has
        // already moved on to the next kind.
        SNDVOICE_applyfx(first);
        return h;
    }
    return result;
}
} // namespace

// Out-of-range values are clamped, so -5 reads entry 0 and 200 reads entry 127.
int16_t SNDBANK_pan(int p)
{
    return kPanTable[p < 0 ? 0 : (p > 127 ? 127 : p)];
}

// Registers an image in the lowest free slot. It inspects the image twice: once to validate and
// count, then, after one allocation of the exact need, to fill the tables. On success *handle gets
// the slot index; once the engine is known to run, a failure puts the error code there instead.
SNDERR SNDBANK_add(int32_t* handle, const void* image, size_t bytes)
{
    if (!running())
        return SNDERR_NOTRUNNING;
    SND_lock();
    BankEntry** s = slots();
    int32_t h = -1;
    // A full table and a table that could not be allocated end the same way, with no slot found.
    for (int i = 0; s && i < slotCount(); ++i)
    {
        if (!s[i])
        {
            h = i;
            break;
        }
    }
    if (h < 0)
    {
        if (handle)
            *handle = SNDERR_NOVOICE;
        SND_unlock();
        return SNDERR_NOVOICE;
    }
    const uint8_t* img = static_cast<const uint8_t*>(image);
    Counter count;
    std::string reason;
    const SNDERR patches = SNDBANK_inspect(img, bytes, countZone, &count, &reason);
    if (patches < 0)
    {
        SND_warn("SNDBANK_add: %s", reason.c_str());
        if (handle)
            *handle = SNDERR_BADHANDLE;
        SND_unlock();
        return SNDERR_BADHANDLE;
    }
    BankEntry* e = static_cast<BankEntry*>(SNDHEAP_calloc(sizeof(BankEntry)));
    // Summed in 64 bits so large counts cannot wrap before the limit check below. The minimum of
    // one patch and the extra zone and segment keep every area non-empty. The final 64 bytes cover
    // the alignment of the four areas, at most 15 bytes each, 60 in all.
    const uint64_t tableBytes =
        sizeof(BankPatch) * uint64_t(patches ? patches : 1) + sizeof(SNDZONE) * uint64_t(count.zones + 1) +
        sizeof(int32_t) * uint64_t(count.zones + 1) + sizeof(SNDENVSEG) * uint64_t(count.envSegs + 1) + 64;
    uint8_t* block = tableBytes < 0x7FFFFFFF
                         ? static_cast<uint8_t*>(SNDHEAP_calloc(static_cast<uint32_t>(tableBytes)))
                         : nullptr;
    // Either allocation may have failed alone, so both pointers are handed back.
    if (!e || !block)
    {
        SNDHEAP_free(e);
        SNDHEAP_free(block);
        if (handle)
            *handle = SNDERR_NOVOICE;
        SND_unlock();
        return SNDERR_NOVOICE;
    }
    e->image = img;
    // The sum of two little-endian header words, added in 64 bits. Bytes the caller passes beyond
    // it are not part of the bank: SNDBANK_size reports this value and SNDBANK_move copies this
    // much.
    e->size = static_cast<size_t>(uint64_t{LoadLE32(img + 8)} + LoadLE32(img + 12));
    e->busy = 1;
    e->patchCount = patches;
    size_t at = 0;
    // Hands out the next area and rounds the following start up to 16 bytes: a request for 20
    // advances by 32. The order and sizes must match the sum in tableBytes.
    auto carve = [&](size_t n)
    {
        uint8_t* p = block + at;
        at += (n + 15) & ~size_t{15};
        return p;
    };
    e->patches = reinterpret_cast<BankPatch*>(carve(sizeof(BankPatch) * size_t(patches ? patches : 1)));
    e->zones = reinterpret_cast<SNDZONE*>(carve(sizeof(SNDZONE) * size_t(count.zones + 1)));
    e->envAt = reinterpret_cast<int32_t*>(carve(sizeof(int32_t) * size_t(count.zones + 1)));
    e->envelopes = reinterpret_cast<SNDENVSEG*>(carve(sizeof(SNDENVSEG) * size_t(count.envSegs + 1)));
    // The zeroed block would read as patches that exist without zones, so each is marked absent
    // until fillZone meets it.
    for (int p = 0; p < patches; ++p)
        e->patches[p] = BankPatch{0, -1};
    s[h] = e;
    Filler f{e, img};
    // No reason string is needed, as the first pass has already accepted this image. The image
    // must not change between the passes.
    SNDBANK_inspect(img, bytes, fillZone, &f, nullptr);
    // Runs after the fill because both the zone array and zoneTotal depend on it.
    SNDHW_bankadd(e->zones, zoneTotal(e), img, e->size);
    e->busy = 0;
    g_snd.bankHook = removeHook;
    if (handle)
        *handle = h;
    SND_unlock();
    // Success is the positive value 8, not the slot; the slot is in *handle.
    return 8;
}

// A handle of -1 removes every bank that is not busy and succeeds even if there are none. For a
// single bank, busy and unknown handles give the same error. In both cases voices stop before the
// tables they read are freed.
SNDERR SNDBANK_remove(int32_t handle)
{
    if (!running())
        return SNDERR_NOTRUNNING;
    SND_lock();
    if (handle == -1)
    {
        BankEntry** s = slots();
        for (int i = 0; s && i < slotCount(); ++i)
        {
            if (s[i] && !s[i]->busy)
            {
                stopBankVoices(i);
                freeEntry(i);
            }
        }
        SND_unlock();
        return SNDERR_OK;
    }
    if (status(handle) != SNDERR_OK)
    {
        SND_unlock();
        return SNDERR_BADHANDLE;
    }
    stopBankVoices(handle);
    freeEntry(handle);
    SND_unlock();
    return SNDERR_OK;
}

// Returns 1 or 0, or an error for a bad or busy bank. A patch whose zones were all dropped still
// counts as present, although playing it starts nothing.
SNDERR SNDBANK_haspatch(int32_t handle, int32_t patch)
{
    SND_lock();
    SNDERR r = status(handle);
    if (r == SNDERR_OK)
    {
        const BankEntry* e = entry(handle);
        r = (patch >= 0 && patch < e->patchCount && e->patches[patch].zoneCount >= 0) ? 1 : 0;
    }
    else
        r = SNDERR_BADHANDLE;
    SND_unlock();
    return r;
}

int64_t SNDBANK_size(int32_t handle)
{
    SND_lock();
    const BankEntry* e = status(handle) == SNDERR_OK ? entry(handle) : nullptr;
    const int64_t r = e ? static_cast<int64_t>(e->size) : SNDERR_BADHANDLE;
    SND_unlock();
    return r;
}

// Relocates a bank to a buffer of the caller, who then has to keep that buffer alive. Zones hold
// offsets and envelopes are heap copies, so only the base pointer changes. A buffer that is too
// small is refused before any voice is stopped.
SNDERR SNDBANK_move(void* buffer, int32_t handle, size_t capacity)
{
    SND_lock();
    if (status(handle) != SNDERR_OK || !buffer)
    {
        SND_unlock();
        return SNDERR_BADHANDLE;
    }
    BankEntry* e = entry(handle);
    if (capacity < e->size)
    {
        SND_unlock();
        return SNDERR_NOVOICE;
    }
    // The bank's voices read the old image: they stop before it goes away.
    stopBankVoices(handle);
    // The new place may overlap the old one, hence memmove. Moving onto the same address skips the
    // copy.
    if (buffer != e->image)
        std::memmove(buffer, e->image, e->size);
    // Told both addresses, so this has to come before the entry's old base is overwritten.
    SNDHW_bankmove(e->zones, zoneTotal(e), e->image, static_cast<const uint8_t*>(buffer));
    e->image = static_cast<const uint8_t*>(buffer);
    SND_unlock();
    return SNDERR_OK;
}

// Starts every zone whose velocity and note ranges contain the played values and returns the
// handle of the last one started. If one zone fails, those already started are stopped and its
// error is returned. When no zone matches, the result is SNDERR_NOVOICE.
SNDHANDLE SNDBANK_play(int32_t handle, int32_t patch, const SNDPARAMS* params)
{
    if (!running())
        return SNDERR_NOTRUNNING;
    SND_lock();
    const BankEntry* e = status(handle) == SNDERR_OK ? entry(handle) : nullptr;
    if (!e || !params || patch < 0 || patch >= e->patchCount)
    {
        SND_unlock();
        return SNDERR_BADHANDLE;
    }
    const BankPatch& bp = e->patches[patch];
    if (bp.zoneCount < 0)
    {
        SND_unlock();
        return SNDERR_BADHANDLE;
    }
    // A new group number, skipping 0 and every number a voice still uses.
    uint8_t group = 0;
    // 256 steps of an 8-bit counter pass through every number once. If all 255 usable ones are
    // taken, group stays 0 and the zones play ungrouped.
    for (int tries = 0; tries < 256; ++tries)
    {
        g_snd.nextGroup = static_cast<uint8_t>(g_snd.nextGroup + 1);
        if (g_snd.nextGroup == 0)
            continue;
        bool used = false;
        for (int i = 0; i < g_snd.totalVoices && !used; ++i)
            used = g_snd.voices[i].state != 0 && g_snd.voices[i].group == g_snd.nextGroup;
        if (!used)
        {
            group = g_snd.nextGroup;
            break;
        }
    }
    const int note = clampi(params->note, 0, 127);
    const int velocity = clampi(params->velocity, 0, 127);
    int32_t playSpread = 0;
    // Drawn once from the patch's first zone and added to each zone's pitch, so layered zones
    // shift together and keep their intervals.
    if (bp.zoneCount > 0 && e->zones[bp.firstZone].playSpread != 0)
        playSpread = spread(e->zones[bp.firstZone].playSpread);
    SNDHANDLE started[64];
    int count = 0;
    SNDHANDLE last = SNDERR_NOVOICE;
    for (int k = 0; k < bp.zoneCount; ++k)
    {
        const SNDZONE& z = e->zones[bp.firstZone + k];
        // Both ends are inclusive: with layers 0..63 and 64..127, velocity 64 starts only the
        // second.
        if (velocity < z.velLo || velocity > z.velHi || note < z.noteLo || note > z.noteHi)
            continue;
        SNDPARAMS p = *params;
        p.note = static_cast<uint8_t>(note);
        p.velocity = static_cast<uint8_t>(velocity);
        const SNDHANDLE h = startZone(handle, *e, bp.firstZone + k, p, playSpread);
        if (h < 0)
        {
            for (int i = 0; i < count; ++i)
                SND_stop(started[i]);
            SND_unlock();
            return h;
        }
        last = h;
        if (count < 64)
            started[count++] = h;
    }
    int alive = 0;
    SNDHANDLE kept[64];
    // A zone started earlier may have ended by now, so only the survivors are grouped.
    for (int i = 0; i < count; ++i)
    {
        if (SND_hasended(started[i]) == 0)
            kept[alive++] = started[i];
    }
    // A single surviving zone needs no group.
    if (alive > 1 && group != 0)
    {
        for (int i = 0; i < alive; ++i)
        {
            const int first = SNDVOICE_resolve(kept[i]);
            if (first < 0)
                continue;
            SNDVOICE& v = g_snd.voices[first];
            // The number goes to every channel voice of the zone, reached through the lead's voice
            // list.
            for (int c = 0; c < v.channelCount && c < 15; ++c)
            {
                if (v.voiceList[c] >= 0)
                    g_snd.voices[v.voiceList[c]].group = group;
            }
            // Only the lead of the last surviving zone carries the mark.
            v.groupLast = i == alive - 1 ? 1 : 0;
        }
    }
    SND_unlock();
    return last;
}

// Describes a patch by its first kept zone alone, so a patch without kept zones is refused here
// even though SNDBANK_haspatch finds it. Each output is optional and none is written on failure.
SNDERR SNDBANK_patchinfo(int32_t handle, int32_t patch, SNDFORMAT* format, SNDPATCHRECORD* record,
                         SNDSAMPLEINFO* info)
{
    SND_lock();
    const BankEntry* e = status(handle) == SNDERR_OK ? entry(handle) : nullptr;
    if (!e || patch < 0 || patch >= e->patchCount || e->patches[patch].zoneCount <= 0)
    {
        SND_unlock();
        return SNDERR_BADHANDLE;
    }
    const SNDZONE& z = e->zones[e->patches[patch].firstZone];
    SNDFORMAT fmt{z.rate, z.channels, z.codec};
    SNDPATCHRECORD rec{};
    // The pitch in cents at note 60, without random spread: root 48 and offset 0 give 1200.
    rec.basePitch = static_cast<int16_t>(clampi(int32_t{z.pitchOffset} + (60 - z.root) * 100, -32768, 32767));
    rec.priority = z.priority;
    // Level and pan are fixed at full and centre and do not reflect the zone's own volume and pan.
    rec.velocityVolume = 127;
    rec.pan = 64;
    rec.fxSend = z.fxSend;
    rec.bendRange = z.bendRange;
    rec.variant = z.variant;
    rec.sampleFlags = z.sampleFlags;
    for (int c = 0; c < 6; ++c)
        rec.direction[c] = static_cast<uint16_t>(g_snd.channelDirections[z.channels - 1][c] + z.direction[c]);
    SNDSAMPLEINFO inf{};
    inf.frames = static_cast<uint32_t>(z.frames);
    // With no flags, or with either bit of 0x14 set, positions are memory addresses in the image
    // and stop being valid once the bank is moved or removed. Otherwise they are offsets from the
    // image start.
    const bool absolute = z.sampleFlags == 0 || (z.sampleFlags & 0x14);
    for (int c = 0; c < z.channels; ++c)
        inf.position[c] = absolute ? reinterpret_cast<uint64_t>(e->image + z.data[c]) : z.data[c];
    if (format)
        *format = fmt;
    if (record)
        *record = rec;
    if (info)
        *info = inf;
    SND_unlock();
    return SNDERR_OK;
}
