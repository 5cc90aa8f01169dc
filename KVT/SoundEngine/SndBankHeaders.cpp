// Sample banks: the sample headers of streams, read through the zone reader.
#include "SoundEngine/SndBank.h"
#include "SoundEngine/SndBank_local.h"

#include "SoundEngine/SndCodec.h"
#include "SoundEngine/SndHw.h"
#include "SoundEngine/Snd_local.h"

#include <cstring>

using namespace sndbank;

// Turns a sample header held in memory into a format, a patch record and sample info. A header
// that opens with GSTR is a flat list of tagged items from byte 8; any other is read as one zone
// from byte 4 by readZone, then walked again for its data offsets. Results are built in locals and
// reach the non-null outputs only at the end, so a failed call leaves them untouched. User blocks
// stay pointers into the header, which must outlive the record, while stretch blocks are heap
// copies that SNDBANK_freepatch releases.
SNDERR SNDBANK_readheader(const void* header, size_t bytes, const uint8_t* base, SNDFORMAT* format,
                          SNDPATCHRECORD* patch, SNDSAMPLEINFO* info)
{
    const uint8_t* h = static_cast<const uint8_t*>(header);
    SNDFORMAT fmt{22050, 1, 10};
    SNDPATCHRECORD rec{};
    SNDSAMPLEINFO inf{};
    rec.velocityVolume = 127;
    rec.pan = 64;
    if (!h || bytes < 4)
        return SNDERR_BADHANDLE;
    const bool gstr = bytes >= 8 && std::memcmp(h, "GSTR", 4) == 0;
    if (gstr)
    {
        fmt.rate = 48000;
        size_t pos = 8;
        int64_t channels = 1, rate = 48000, frames = 0, codec = 10;
        for (;;)
        {
            SNDTAGITEM it;
            const int k = SNDTAG_next(h, bytes, &pos, &it);
            if (k < 0)
                return SNDERR_BADHANDLE;
            if (k != 1)
                break;
            if (it.tag == 20 && rec.userCount < kZoneUserBlocks)
            {
                rec.user[rec.userCount] = h + it.valueAt;
                rec.userBytes[rec.userCount] = static_cast<uint32_t>(it.length);
                ++rec.userCount;
                continue;
            }
            if (!it.hasValue)
                continue;
            if (it.tag == 0x82)
                channels = it.value;
            else if (it.tag == 0x84)
                rate = it.value;
            else if (it.tag == 0x85)
                frames = it.value;
            else if (it.tag == 0xA0)
                codec = it.value;
        }
        // The channel count picks a row of channelDirections below and the rate is stored in 16
        // bits, so both must be in range before they are narrowed.
        if (channels < 1 || channels > 6 || rate < 1 || rate > 65535 || frames < 0)
            return SNDERR_BADHANDLE;
        fmt.channels = static_cast<uint8_t>(channels);
        fmt.rate = static_cast<uint16_t>(rate);
        fmt.codec = static_cast<uint8_t>(codec);
        rec.sampleFlags = 4;
        rec.variant = 2;
        for (int c = 0; c < 6; ++c)
            rec.direction[c] = static_cast<uint16_t>(g_snd.channelDirections[fmt.channels - 1][c]);
        inf.frames = static_cast<uint32_t>(frames);
        if (format)
            *format = fmt;
        // This path makes no heap copies, so a null patch needs no cleanup here, unlike at the end
        // of the zone path.
        if (patch)
            *patch = rec;
        if (info)
            *info = inf;
        return kHeaderGSTR;
    }
    size_t pos = 4;
    SNDZONE z;
    bool valid = false;
    std::string why;
    // Table positions of a header are checked against the header itself; sample data is elsewhere.
    const int mark = readZone(h, bytes, &pos, &z, &valid, &why);
    // checkZone keeps only its first failure and tests sample and loop data last, so these two
    // reasons also prove that the earlier checks passed.
    if (mark < 0 || (!valid && why.find("sample data") == std::string::npos &&
                     why.find("loop data") == std::string::npos))
        return SNDERR_BADHANDLE;
    fmt.rate = z.rate;
    fmt.channels = z.channels;
    fmt.codec = z.codec;
    // Root 60 adds nothing and each step above it takes off 100: root 72 with offset 0 gives
    // -1200. A far-off root would overflow 16 bits, hence the clamp.
    rec.basePitch = static_cast<int16_t>(clampi(int32_t{z.pitchOffset} + (60 - z.root) * 100, -32768, 32767));
    rec.priority = z.priority;
    rec.fxSend = z.fxSend;
    rec.bendRange = z.bendRange;
    rec.variant = z.variant;
    rec.sampleFlags = z.sampleFlags;
    const int n = z.channels;
    for (int c = 0; c < 6; ++c)
    {
        // With two output channels and a two-channel sample, the zone's own direction offsets are
        // ignored and the table's directions stand alone.
        const int16_t off = (g_config.channels == 2 && n == 2) ? 0 : z.direction[c];
        rec.direction[c] = static_cast<uint16_t>(g_snd.channelDirections[n - 1][c] + off);
    }
    for (int c = 0; c < 6; ++c)
    {
        if (!z.stretchBytes[c])
            continue;
        void* copy = SNDHEAP_alloc(static_cast<uint32_t>(z.stretchBytes[c]));
        // A failed allocation leaves this channel's pointer null and its size 0, and the rest of
        // the header still loads.
        if (!copy)
            continue;
        std::memcpy(copy, h + z.stretch[c], z.stretchBytes[c]);
        rec.stretch[c] = copy;
        rec.stretchBytes[c] = static_cast<uint32_t>(z.stretchBytes[c]);
    }
    for (int u = 0; u < z.userCount; ++u)
    {
        rec.user[u] = h + z.userAt[u];
        rec.userBytes[u] = static_cast<uint32_t>(z.userBytes[u]);
    }
    rec.userCount = z.userCount;
    inf.frames = static_cast<uint32_t>(z.frames);
    // Offsets become absolute for flags 0 or with bit 2 or bit 4 when a base is given.
    const bool absolute = base && (z.sampleFlags == 0 || (z.sampleFlags & 0x14));
    // Data offsets are re-read raw: the zone record keeps only checked positions.
    {
        // Starts where readZone started, so it meets the same items and stops at the same mark.
        size_t p2 = 4;
        for (;;)
        {
            SNDTAGITEM it;
            const int k = SNDTAG_next(h, bytes, &p2, &it);
            if (k != 1)
                break;
            const int c = channelOfDataTag(it.tag);
            if (c >= 0 && it.hasValue)
                inf.position[c] = absolute
                                      ? reinterpret_cast<uint64_t>(base) + static_cast<uint64_t>(it.value)
                                      : static_cast<uint64_t>(static_cast<uint32_t>(it.value));
        }
    }
    if (format)
        *format = fmt;
    // A caller that takes the record also takes over the stretch copies; without one they are
    // freed here, or they would leak.
    if (patch)
        *patch = rec;
    else
        SNDBANK_freepatch(&rec);
    if (info)
        *info = inf;
    return kHeaderPT;
}

void SNDBANK_freepatch(SNDPATCHRECORD* patch)
{
    if (!patch)
        return;
    for (int c = 0; c < 6; ++c)
    {
        if (patch->stretch[c])
            SNDHEAP_free(patch->stretch[c]);
        patch->stretch[c] = nullptr;
        patch->stretchBytes[c] = 0;
    }
}
