// Sample banks: the tagged item reader, the zone reader and its checks, and the walk over a
// bank image's patches and zones.
#include "SoundEngine/SndBank.h"
#include "SoundEngine/SndBank_local.h"

#include "Common/ByteOrder.h"
#include "SoundEngine/SndCodec.h"
#include "SoundEngine/SndHw.h"
#include "SoundEngine/Snd_local.h"

#include <cstring>

namespace sndbank
{

namespace
{

// Whether [at, at + n) lies inside [0, size).
bool inside(int64_t at, uint64_t n, size_t size)
{
    // The order matters: once the position is known to be at most the size, the subtraction cannot
    // wrap, and comparing against the room left avoids an overflowing sum. With size 100, position
    // 90 takes 10 bytes but not 11, and position 100 takes 0.
    return at >= 0 && static_cast<uint64_t>(at) <= size && n <= size - static_cast<uint64_t>(at);
}

// Tag 26 is channel 0 and tags 38 to 42 are channels 1 to 5, so tag 40 gives 3.
int channelOfSecondTag(uint8_t tag)
{
    if (tag == 26)
        return 0;
    if (tag >= 38 && tag <= 42)
        return tag - 37;
    return -1;
}

// The six channels are split over two tag runs, so the second run adds 4: 0xA5 gives 0xA5 - 0xA4 +
// 4 = 5.
int channelOfStretchTag(uint8_t tag)
{
    if (tag >= 0x98 && tag <= 0x9B)
        return tag - 0x98;
    if (tag == 0xA4 || tag == 0xA5)
        return tag - 0xA4 + 4;
    return -1;
}

int channelOfDirectionTag(uint8_t tag)
{
    if (tag >= 0x9C && tag <= 0x9F)
        return tag - 0x9C;
    if (tag == 0xA6 || tag == 0xA7)
        return tag - 0xA6 + 4;
    return -1;
}

// Sets what a zone holds when no item says otherwise. The low velocity and note limits stay 0 from
// the memset, so with 127 as the high limits an unrestricted zone spans 0 to 127.
void defaults(SNDZONE* z)
{
    std::memset(z, 0, sizeof(*z));
    z->velHi = 127;
    z->noteHi = 127;
    z->root = 60;
    z->keep8 = -1;
    z->envCount = 1;
    z->pan = 64;
    z->volume = 127;
    z->initialEnv = 127;
    z->keep37 = 1;
    z->channels = 1;
    z->rate = 22050;
    z->loopStart = -1;
    z->loopLength = -1;
    z->codec = 10;
    // Position 0 would pass the bounds check, so a missing table is marked with -1 instead of 0.
    z->gainCurve = z->bendTable = z->tremolo = z->vibrato = z->envelope = z->blockAt = -1;
}

// Raw zone values before checks, wider than the record's fields.
struct RawZone
{
    // The fields are 64 bits wide so that sums of two item values, such as loop start plus length,
    // cannot overflow before they are checked. The starting values match those of defaults().
    int64_t channels = 1, rate = 22050, frames = 0, loopStart = -1, loopLength = -1;
    int64_t dataOffset[6] = {};
    // These are relative to the same channel's data offset, not to the image.
    int64_t secondOffset[6] = {};
    // The count starts at 1, so an envelope item without a count item describes a single entry.
    int64_t tremoloLength = 0, vibratoLength = 0, envCount = 1;
    int64_t gain = -1, bend = -1, tremolo = -1, vibrato = -1, envelope = -1;
};

// The checks after a zone's last item: counts and rates, the loop, the tables and the sample data
// against the image. The first failure names the reason.
void checkZone(const RawZone& r, size_t size, SNDZONE* z, bool* valid, std::string* reason)
{
    // Only the first failure is recorded; later ones leave the reason alone. SNDBANK_readheader
    // searches that text to tell missing sample data from a broken header.
    auto drop = [&](const char* why)
    {
        if (*valid)
        {
            *valid = false;
            *reason = why;
        }
    };
    if (r.channels < 1 || r.channels > 6)
        drop("channels outside 1..6");
    if (r.rate < 1 || r.rate > 65535)
        drop("rate outside 1..65535");
    if (r.frames < 0)
        drop("negative frame count");
    // The clamp applies even to a failed zone, because the channel count bounds loops and picks
    // table rows: a count of 9 is stored as 6 while the zone is marked invalid.
    z->channels = static_cast<uint8_t>(clampi(r.channels, 1, 6));
    z->rate = static_cast<uint16_t>(clampi(r.rate, 1, 65535));
    z->frames = static_cast<int32_t>(r.frames < 0 ? 0 : r.frames);
    z->loopStart = static_cast<int32_t>(r.loopStart);
    z->loopLength = static_cast<int32_t>(r.loopLength);
    if (z->loopLength > 0)
    {
        // The end is the last frame of the loop, inclusive: start 100 and length 50 end at 149, so
        // the sample needs at least 150 frames. A loop that does not fit is removed, but the zone
        // stays valid.
        const int64_t end = r.loopStart + r.loopLength - 1;
        if (r.loopStart < 0 || end >= r.frames)
        {
            SND_warn("bank zone loop %lld+%lld outside %lld frames: it plays once",
                     static_cast<long long>(r.loopStart), static_cast<long long>(r.loopLength),
                     static_cast<long long>(r.frames));
            z->loopLength = 0;
        }
    }
    // Tables.
    auto table = [&](int64_t at, uint64_t n, int64_t* out, const char* why)
    {
        // On failure the output keeps its -1 from defaults(), which the length and count steps
        // below test for.
        if (!inside(at, n, size))
            drop(why);
        else
            *out = at;
    };
    if (r.gain != -1)
        table(r.gain, 128, &z->gainCurve, "gain curve outside the image");
    if (r.bend != -1)
        table(r.bend, 128, &z->bendTable, "bend table outside the image");
    // The length is stored in 8 bits, so a longer table is cut to its first 255 bytes, and only
    // those have to lie in the image.
    const int64_t tl = r.tremoloLength > 255 ? 255 : r.tremoloLength;
    const int64_t vl = r.vibratoLength > 255 ? 255 : r.vibratoLength;
    if (r.tremolo != -1 && tl > 0)
    {
        table(r.tremolo, static_cast<uint64_t>(tl), &z->tremolo, "tremolo table outside the image");
        z->tremoloLength = static_cast<uint8_t>(tl);
    }
    if (r.vibrato != -1 && vl > 0)
    {
        table(r.vibrato, static_cast<uint64_t>(vl), &z->vibrato, "vibrato table outside the image");
        z->vibratoLength = static_cast<uint8_t>(vl);
    }
    // A table that failed its check must not keep a length, so that a nonzero length implies a
    // usable position.
    if (z->tremolo < 0)
        z->tremoloLength = 0;
    if (z->vibrato < 0)
        z->vibratoLength = 0;
    // Starts from 0 so that a count above 0 exists only together with an envelope that lies inside
    // the image.
    z->envCount = 0;
    if (r.envelope != -1 && r.envCount > 0)
    {
        // Each entry takes 8 bytes, so 3 entries need 24 bytes, and the cap of 127 needs 1016.
        const int64_t count = r.envCount > 127 ? 127 : r.envCount;
        table(r.envelope, static_cast<uint64_t>(count) * 8, &z->envelope, "envelope outside the image");
        if (z->envelope >= 0)
            z->envCount = static_cast<int32_t>(count);
    }
    // Sample data.
    const bool separateLoop = z->codec == 10 && z->variant >= 2 && z->loopLength > 0;
    // Does not run once an earlier check has failed, so such a zone keeps data positions of 0.
    for (int c = 0; c < z->channels && *valid; ++c)
    {
        const int64_t at = r.dataOffset[c];
        // With a separate loop the first run ends at the loop start: a start of 56 frames needs 2
        // groups of 28, which is 30 bytes.
        uint64_t need = SNDBANK_databytes(z->codec, separateLoop ? z->loopStart : z->frames);
        if (!inside(at, need, size))
        {
            drop("sample data outside the image");
            break;
        }
        z->data[c] = static_cast<size_t>(at);
        const int64_t second = at + r.secondOffset[c];
        if (separateLoop)
        {
            need = SNDBANK_databytes(z->codec, z->loopLength);
            if (!inside(second, need, size))
            {
                drop("loop data outside the image");
                break;
            }
        }
        // Without a separate loop this position had no check yet, so one beyond the image becomes
        // 0. A separate loop has already passed the stricter test above.
        z->second[c] = inside(second, 0, size) ? static_cast<size_t>(second) : 0;
    }
}

// Stores an integer or table item's value: in the zone when its field takes it as it stands (or
// clamped), in the raw values when the checks after the last item judge it.
void storeValue(uint8_t t, int32_t v, int64_t tablePos, SNDZONE* z, RawZone* raw)
{
    RawZone& r = *raw;
    switch (t)
    {
        case 1:
            // Values can be four bytes wide, and a plain cast would wrap: 40000 would turn into
            // -25536, while the clamp stores 32767.
            z->velLo = static_cast<int16_t>(clampi(v, -32768, 32767));
            break;
        case 2:
            z->velHi = static_cast<int16_t>(clampi(v, -32768, 32767));
            break;
        case 3:
            z->noteLo = static_cast<int16_t>(clampi(v, -32768, 32767));
            break;
        case 4:
            z->noteHi = static_cast<int16_t>(clampi(v, -32768, 32767));
            break;
        case 6:
            z->priority = static_cast<uint8_t>(clampi(v, 0, 255));
            break;
        case 7:
            z->root = static_cast<int16_t>(clampi(v, -32768, 32767));
            break;
        case 8:
            z->keep8 = static_cast<int8_t>(v);
            break;
        case 9:
            // Counts and lengths can come before or after the table they belong to, so they wait
            // in the raw values until checkZone can pair them.
            r.envCount = v;
            break;
        case 10:
            z->bendRange = static_cast<int16_t>(clampi(v, -327, 327));
            break;
        case 12:
            z->pan = static_cast<uint8_t>(clampi(v, 0, 127));
            break;
        case 13:
            z->panSpread = static_cast<uint8_t>(clampi(v, 0, 127));
            break;
        case 14:
            z->volume = static_cast<uint8_t>(clampi(v, 0, 127));
            break;
        case 15:
            z->volumeSpread = static_cast<uint8_t>(clampi(v, 0, 127));
            break;
        case 16:
            // Keeps the low 16 bits without clamping, unlike the velocity and note limits.
            z->pitchOffset = static_cast<int16_t>(v);
            break;
        case 17:
            z->pitchSpread = static_cast<int16_t>(v);
            break;
        case 18:
            // Table items store the computed image position, not the item's own value.
            r.gain = tablePos;
            break;
        case 19:
            z->fxSend = static_cast<uint8_t>(clampi(v, 0, 127));
            break;
        case 23:
            r.bend = tablePos;
            break;
        case 25:
            r.envelope = tablePos;
            break;
        case 28:
            z->initialEnv = static_cast<uint8_t>(clampi(v, 0, 127));
            break;
        case 29:
            r.tremolo = tablePos;
            break;
        case 30:
            r.tremoloLength = v;
            break;
        case 31:
            z->tremoloRandom = v;
            break;
        case 32:
            r.vibrato = tablePos;
            break;
        case 33:
            r.vibratoLength = v;
            break;
        case 34:
            z->vibratoDepth = static_cast<uint16_t>(v);
            break;
        case 35:
            z->vibratoRandom = v;
            break;
        case 36:
            z->playSpread = static_cast<int16_t>(v);
            break;
        case 37:
            z->keep37 = static_cast<int8_t>(v);
            break;
        case 0x80:
            z->variant = static_cast<uint8_t>(v);
            break;
        case 0x82:
            r.channels = v;
            break;
        case 0x84:
            r.rate = v;
            break;
        case 0x85:
            r.frames = v;
            break;
        case 0x86:
            r.loopStart = v;
            break;
        case 0x87:
            r.loopLength = v;
            break;
        case 0x8C:
            z->sampleFlags = static_cast<uint16_t>(v);
            break;
        case 0xA0:
            // Codec and variant decide how the data is measured, but that happens after the last
            // item, so their place among the items does not matter.
            z->codec = static_cast<uint8_t>(v);
            break;
        default:
            break;
    }
}

// Reads one zone's items from *pos into the zone and its raw values. Returns 0xFE or 0xFF (the
// mark that ended it), or -1 when the items run past the end.
int readZoneItems(const uint8_t* img, size_t size, size_t* pos, SNDZONE* z, RawZone* r)
{
    // Items may come in any order, and a repeated tag overwrites the earlier value, except for
    // user blocks, which add up.
    for (;;)
    {
        SNDTAGITEM it;
        const int k = SNDTAG_next(img, size, pos, &it);
        if (k < 0)
            return -1;
        if (k != 1)
            return k;
        const uint8_t t = it.tag;
        // Tags outside the known ranges are skipped whole, since SNDTAG_next has already moved
        // past their bytes.
        if (!(t < 43 || (t >= 0x80 && t <= 0xAD)))
            continue;
        // A table's value is an offset from where that value is stored: bytes at position 200
        // holding 40 point to 240. It is signed, so a table may also lie before its item.
        const int64_t tablePos = it.hasValue ? static_cast<int64_t>(it.valueAt) + it.value : -1;
        // Blocks are noted by position and length before the hasValue test, because they are often
        // longer than the four bytes a value can have.
        if (int c = channelOfStretchTag(t); c >= 0)
        {
            z->stretch[c] = it.valueAt;
            z->stretchBytes[c] = it.length;
            continue;
        }
        if (t == 20)
        {
            // Blocks beyond the array's capacity are dropped without failing the zone.
            if (z->userCount < kZoneUserBlocks)
            {
                z->userAt[z->userCount] = it.valueAt;
                z->userBytes[z->userCount] = it.length;
                ++z->userCount;
            }
            continue;
        }
        if (t == 0x8A)
        {
            z->blockAt = static_cast<int64_t>(it.valueAt);
            continue;
        }
        if (!it.hasValue)
            continue; // integer and table fields keep their defaults
        const int32_t v = it.value;
        // The per-channel tags have to be picked out here, since the switch in storeValue ignores
        // them.
        if (int c = channelOfDataTag(t); c >= 0)
        {
            r->dataOffset[c] = v;
            continue;
        }
        if (int c = channelOfSecondTag(t); c >= 0)
        {
            r->secondOffset[c] = v;
            continue;
        }
        if (int c = channelOfDirectionTag(t); c >= 0)
        {
            z->direction[c] = static_cast<int16_t>(v);
            continue;
        }
        storeValue(t, v, tablePos, z, r);
    }
}

} // namespace

// The six tags form three separate pairs, so they are listed one by one. SNDBANK_readheader uses
// the same mapping when it reads the offsets a second time.
int channelOfDataTag(uint8_t tag)
{
    switch (tag)
    {
        case 0x88:
            return 0;
        case 0x89:
            return 1;
        case 0x94:
            return 2;
        case 0x95:
            return 3;
        case 0xA2:
            return 4;
        case 0xA3:
            return 5;
        default:
            return -1;
    }
}

// Reads one zone's items from *pos. Returns 0xFE or 0xFF (the mark that ended it) with the zone
// filled, or -1 when the items run past the end (reason set). `valid` tells whether the zone
// passed its checks (reason set when not).
int readZone(const uint8_t* img, size_t size, size_t* pos, SNDZONE* z, bool* valid, std::string* reason)
{
    // Callers pass an uninitialised zone, so it is filled before any item is read.
    defaults(z);
    RawZone r;
    *valid = true;
    reason->clear();
    const int mark = readZoneItems(img, size, pos, z, &r);
    if (mark < 0)
    {
        *reason = "an item runs past the end of the image";
        *valid = false;
        return -1;
    }
    checkZone(r, size, z, valid, reason);
    // A zone that failed its checks still returns its mark, because the position is good and a
    // walk can go on to the next zone.
    return mark;
}

} // namespace sndbank

using namespace sndbank;

// Reads one item: a tag byte, a length byte and the value bytes. Returns 1 with the item filled,
// the mark itself for 0xFE or 0xFF, or -1 when the bytes run out. The position moves only on
// success, so after -1 it still points at the start of the failed read.
int SNDTAG_next(const uint8_t* base, size_t size, size_t* pos, SNDTAGITEM* out)
{
    size_t p = *pos;
    for (;;)
    {
        if (p >= size)
            return -1;
        const uint8_t tag = base[p++];
        // These two tags are single bytes with no length, so reading goes straight on to the next
        // tag.
        if (tag == 0xFC || tag == 0xFD)
            continue;
        // Marks have no length byte either; testing them first lets a mark be the very last byte.
        if (tag == 0xFE || tag == 0xFF)
        {
            *pos = p;
            return tag;
        }
        if (p >= size)
            return -1;
        uint64_t len = base[p++];
        // A length byte of 0xFF is an escape: the real length follows as four big-endian bytes, so
        // a block of 255 bytes needs this form too.
        if (len == 0xFF)
        {
            if (size - p < 4)
                return -1;
            len = LoadBE32(base + p);
            p += 4;
        }
        // Compares with the bytes left instead of adding to the position, so a huge length cannot
        // wrap around.
        if (len > size - p)
            return -1;
        out->tag = tag;
        out->valueAt = p;
        out->length = static_cast<size_t>(len);
        // Only one to four bytes count as an integer; an empty or longer item is described by
        // position and length, with value 0.
        out->hasValue = len >= 1 && len <= 4;
        out->value = 0;
        if (out->hasValue)
        {
            uint32_t v = 0;
            for (uint64_t i = 0; i < len; ++i)
                v = (v << 8) | base[p + i];
            const int shift = static_cast<int>(32 - 8 * len);
            // Shifting up and back down extends the sign: the single byte 0xF0 is shifted by 24
            // and becomes -16. As 0x80 reads as -128, the value 128 needs two bytes. Four bytes
            // need no shift.
            out->value = shift ? static_cast<int32_t>(v << shift) >> shift : static_cast<int32_t>(v);
        }
        p += static_cast<size_t>(len);
        *pos = p;
        return 1;
    }
}

// Gives the bytes that must be present for a number of frames; zero or negative frames need none.
// An unlisted codec also yields 0, so for it checkZone tests only the start position.
uint64_t SNDBANK_databytes(int codec, int64_t frames)
{
    if (frames <= 0)
        return 0;
    const uint64_t f = static_cast<uint64_t>(frames);
    switch (codec)
    {
        case 8:
            return f * 2;
        case 9:
            return f;
        case 10:
            // Each started group of 28 frames takes 15 bytes: 28 frames need 15, and 29 need 30.
            return (f + 27) / 28 * 15;
        case 4:
        case 22:
            // The size does not follow from the frame count here, so just the first byte is
            // required to exist.
            return 1;
        default:
            return 0;
    }
}

// Walks the patches and reports each zone to fn, which may be null. Errors in the header or patch
// table fail the call; a bad patch or zone is reported through fn only, and the walk goes on. The
// result is the number of table entries, missing patches included.
SNDERR SNDBANK_inspect(const uint8_t* image, size_t bytes, SNDZONEVISIT fn, void* ctx, std::string* reason)
{
    std::string dummy;
    if (!reason)
        reason = &dummy;
    reason->clear();
    if (!image || bytes < 20)
    {
        *reason = "image shorter than its 20-byte header";
        return SNDERR_BADHANDLE;
    }
    const uint32_t patches = uint32_t{image[6]} | (uint32_t{image[7]} << 8);
    // Added in 64 bits, as the sum of two 32-bit words could wrap and pass the test below.
    const uint64_t size = uint64_t{LoadLE32(image + 8)} + LoadLE32(image + 12);
    if (size > bytes)
    {
        *reason = "size words exceed the bytes given";
        return SNDERR_BADHANDLE;
    }
    // The table follows the 20-byte header with 4 bytes per patch, so 3 patches need at least 32
    // bytes.
    if (size < 20 + 4 * uint64_t{patches})
    {
        *reason = "patch table lies outside the image";
        return SNDERR_BADHANDLE;
    }
    for (uint32_t p = 0; p < patches; ++p)
    {
        const size_t at = 20 + 4 * size_t{p};
        const uint32_t off = LoadLE32(image + at);
        // An offset counts from its own table entry: patch 2 has its entry at 28, so an offset of
        // 100 starts the patch at 128.
        const uint64_t start = uint64_t{at} + off;
        if (off == 0 || start + 4 > size)
        {
            if (fn)
                fn(ctx, static_cast<int>(p), -1, nullptr, off == 0 ? "no patch" : "patch outside the image");
            continue;
        }
        // The first zone begins after the patch's first 4 bytes, which are not read here.
        size_t pos = static_cast<size_t>(start + 4);
        for (int zone = 0;; ++zone)
        {
            SNDZONE z;
            bool valid = false;
            std::string why;
            const int mark = readZone(image, static_cast<size_t>(size), &pos, &z, &valid, &why);
            // The zone and the reason text are locals of this pass, so fn must copy whatever it
            // wants to keep.
            if (fn)
                fn(ctx, static_cast<int>(p), zone, valid ? &z : nullptr, valid ? nullptr : why.c_str());
            // 0xFE says another zone follows. 0xFF ends the patch, and after -1 there is no
            // position to go on from.
            if (mark != 0xFE)
                break;
        }
    }
    return static_cast<SNDERR>(patches);
}
