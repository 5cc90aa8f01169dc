/*
 * Turns the key records of a loaded block into native tracks and evaluates those tracks at the
 * time held in a shared context. Each codec supplies a fix-up, a decode and a size function, which
 * Register places in the decompressor registry. Fix-up validates offsets and rejects empty tracks,
 * and the decoders rely on that instead of checking again. A decode reads its time, scale and loop
 * end from the context, so these must be set first; streamed tracks also need the current stream
 * view. Native tracks point into the block, which must outlive them.
 */
#include "GameUpdate/Animation/AnimSys/Code/KeyCodecs.h"

#include "GameUpdate/Animation/AnimSys/Code/AnimStreamView.h"
#include "GameUpdate/Animation/AnimSys/Code/DecompressionManager.h"

#include <cmath>

namespace
{

// Shared by all decoders and handed out by reference through AnimSys_EvalContext. It is one plain
// global, so evaluations at different times must not overlap.
KeyEvalContext g_context;
// Borrowed, not owned. While it is null, streamed vectors fall back to their static value and
// streamed scalars to 0.
const AnimStreamView* g_stream = nullptr;

// Whether [offset, offset + bytes) lies inside the block, with a non-zero offset.
bool InBlock(std::span<const std::uint8_t> block, std::uint32_t offset, std::uint64_t bytes)
{
    // Comparing against the remaining size, rather than adding offset and bytes, keeps a huge
    // offset from wrapping around.
    return offset != 0 && offset <= block.size() && bytes <= block.size() - offset;
}

Vec3 Read3F(const std::uint8_t* p, bool negate)
{
    Vec3 v;
    v.x = KeyTrack_F32(p);
    v.y = KeyTrack_F32(p + 4);
    v.z = KeyTrack_F32(p + 8);
    if (negate)
    {
        v.x = -v.x;
        v.y = -v.y;
        v.z = -v.z;
    }
    return v;
}

// i16 keys converted exactly to float; negation happens in float, so -32768 becomes 32768.
Vec3 Read3I(const std::uint8_t* p, bool negate)
{
    Vec3 v;
    v.x = static_cast<float>(KeyTrack_I16(p));
    v.y = static_cast<float>(KeyTrack_I16(p + 2));
    v.z = static_cast<float>(KeyTrack_I16(p + 4));
    if (negate)
    {
        v.x = -v.x;
        v.y = -v.y;
        v.z = -v.z;
    }
    return v;
}

Vec3 Lerp(const Vec3& a, const Vec3& b, float u)
{
    Vec3 v;
    const float r = 1.0f - u;
    v.x = a.x * r + b.x * u;
    v.y = a.y * r + b.y * u;
    v.z = a.z * r + b.z * u;
    return v;
}

Vec3 Scaled(const Vec3& a, float s)
{
    Vec3 v;
    v.x = a.x * s;
    v.y = a.y * s;
    v.z = a.z * s;
    return v;
}

// Frame number k of a track whose frame numbers are W bytes wide.
template <int W> std::uint32_t FrameAt(const KeyTrack& t, std::uint32_t k)
{
    if constexpr (W == 1)
        return t.frames[k];
    else
        return KeyTrack_U16(t.frames + 2 * k);
}

// The first k in 1 .. n-1 with frame[k] >= f (unsigned 16-bit compare), or 0 when none.
std::uint32_t LinearSearch(const KeyTrack& t, std::uint32_t f)
{
    for (std::uint32_t k = 1; k < t.keyCount; ++k)
        if (FrameAt<2>(t, k) >= f)
            return k;
    // 0 is free to mean "none" because the search starts at key 1; key k always has a predecessor
    // k - 1 to blend from.
    return 0;
}

// The same position by the binary search over 1 .. n-1.
template <int W> std::uint32_t BinarySearch(const KeyTrack& t, std::uint32_t f)
{
    // Needs ascending frame numbers and at least one key. With frames 0, 4, 8, 12, 20 and f = 9,
    // mid 3 (12) becomes found, mid 2 (8) raises lo to 2, and the result is 3.
    std::uint32_t lo = 1;
    std::uint32_t hi = t.keyCount;
    std::uint32_t found = 0;
    while (hi - lo > 1)
    {
        const std::uint32_t mid = (lo + hi) / 2;
        if (FrameAt<W>(t, mid) >= f)
        {
            hi = mid;
            found = mid;
        }
        else
            lo = mid;
    }
    // The loop never tests its lower bound, so position 1 would be missed without this check, as
    // would the only candidate of a two-key track.
    if (lo < t.keyCount && FrameAt<W>(t, lo) >= f)
        found = lo;
    return found;
}

// u between frames a = frame[k-1] and b = frame[k]; false when b <= a (take key[k]).
template <int W> bool Between(const KeyTrack& t, std::uint32_t k, float time, float& u)
{
    const std::uint32_t a = FrameAt<W>(t, k - 1);
    const std::uint32_t b = FrameAt<W>(t, k);
    // Equal or descending frame numbers would make the divisor below zero or negative.
    if (b <= a)
        return false;
    u = (time - static_cast<float>(a)) / (static_cast<float>(b) - static_cast<float>(a));
    return true;
}

// --- NoCompress3 ---------------------------------------------------------------------------

bool DecodeNoCompress3(const KeyTrack& t, Vec3& out)
{
    const float time = g_context.time;
    const std::uint32_t n = t.keyCount;
    const std::uint32_t i = KeyTrack_WholeFrame(time);
    const bool neg = t.negate != 0;
    // Keys sit one per frame, so the whole frame is the key index. At time 2.25 keys 2 and 3 blend
    // with u = 0.25; from the last key on, that key is held. A key count of 0 would wrap n - 1,
    // which fix-up rules out.
    if (i >= n - 1)
        out = Read3F(t.keys + 12 * (n - 1), neg);
    else
        out = Lerp(Read3F(t.keys + 12 * i, neg), Read3F(t.keys + 12 * (i + 1), neg),
                   time - static_cast<float>(i));
    return true;
}

bool FixUpNoCompress3(std::span<const std::uint8_t> block, std::uint32_t at, bool negate, KeyTrack& out)
{
    // The record's own 8 bytes are read before any check, so the caller must already know that
    // they lie inside the block.
    const std::uint8_t* r = block.data() + at;
    out = KeyTrack{};
    out.keyCount = KeyTrack_U16(r + 2);
    const std::uint32_t keys = KeyTrack_U32(r + 4);
    if (out.keyCount == 0 || !InBlock(block, keys, 12ull * out.keyCount))
        return false;
    out.keys = block.data() + keys;
    out.negate = negate;
    return true;
}

std::uint32_t SizeNoCompress3(const KeyTrack& t)
{
    return 8 + 12u * t.keyCount;
}

// --- NoCompressFrameSafe3 and CEDHAT_3 ------------------------------------------------------

bool DecodeFrameSafe3(const KeyTrack& t, Vec3& out)
{
    const float time = g_context.time;
    const bool neg = t.negate != 0;
    // Searching for the next whole frame makes a key that lies exactly on the time the start of
    // its segment. With frames 0, 4, 8 and time 5.5, f is 6, k is 2 and u is (5.5 - 4) / 4 =
    // 0.375; at time 4 the same k gives u = 0.
    const std::uint32_t f = (KeyTrack_WholeFrame(time) + 1) & 0xFFFFu;
    const std::uint32_t k = LinearSearch(t, f);
    float u;
    // No key lies ahead, so the last key is held; unlike the CEDHAT decoders, this one does not
    // wrap to the first key.
    if (k == 0)
        out = Read3F(t.keys + 12 * (t.keyCount - 1), neg);
    else if (!Between<2>(t, k, time, u))
        out = Read3F(t.keys + 12 * k, neg);
    else
        out = Lerp(Read3F(t.keys + 12 * (k - 1), neg), Read3F(t.keys + 12 * k, neg), u);
    return true;
}

// Checks the keys (key bytes each) and u16 frames of a frame-searched record.
bool FixUpFramed(std::span<const std::uint8_t> block, std::uint32_t at, bool negate, std::uint32_t keyBytes,
                 KeyTrack& out)
{
    const std::uint8_t* r = block.data() + at;
    out = KeyTrack{};
    out.frameCount = KeyTrack_U16(r);
    out.keyCount = KeyTrack_U16(r + 2);
    const std::uint32_t keys = KeyTrack_U32(r + 4);
    const std::uint32_t frames = KeyTrack_U32(r + 8);
    // Both arrays are checked for keyCount entries because the searches index frames by key.
    // frameCount enters only the size calculation of these codecs.
    if (out.keyCount == 0 || !InBlock(block, keys, std::uint64_t(keyBytes) * out.keyCount) ||
        !InBlock(block, frames, 2ull * out.keyCount))
        return false;
    out.keys = block.data() + keys;
    out.frames = block.data() + frames;
    out.frameWidth = 2;
    out.negate = negate;
    return true;
}

bool FixUpFrameSafe3(std::span<const std::uint8_t> block, std::uint32_t at, bool negate, KeyTrack& out)
{
    return FixUpFramed(block, at, negate, 12, out);
}

std::uint32_t SizeFrameSafe3(const KeyTrack& t)
{
    return 12 + 2u * t.frameCount + 12u * t.keyCount;
}

// The CEDHAT search result, scaled; the end rule wraps to the first key unless the last key
// lies on the loop end.
template <int W> Vec3 DecodeCedhat(const KeyTrack& t, std::uint32_t k, bool neg)
{
    const float time = g_context.time;
    const float s = g_context.scale;
    const std::uint32_t n = t.keyCount;
    float u;
    if (k != 0)
    {
        if (!Between<W>(t, k, time, u))
            return Scaled(Read3I(t.keys + 6 * k, neg), s);
        // Blending happens on the unscaled integer keys, and the scale is applied once to the
        // result.
        return Scaled(Lerp(Read3I(t.keys + 6 * (k - 1), neg), Read3I(t.keys + 6 * k, neg), u), s);
    }
    const std::uint32_t last = FrameAt<W>(t, n - 1);
    // Past the last key, the value runs back to the first key over the rest of the loop: with last
    // = 20, loop end 30 and time 25, u is 0.5. A last key on the loop end would make the divisor
    // zero, so it is held instead, as is a single key.
    if (n > 1 && last != g_context.loopEnd)
    {
        u = (time - static_cast<float>(last)) /
            (static_cast<float>(g_context.loopEnd) - static_cast<float>(last));
        return Scaled(Lerp(Read3I(t.keys + 6 * (n - 1), neg), Read3I(t.keys, neg), u), s);
    }
    return Scaled(Read3I(t.keys + 6 * (n - 1), neg), s);
}

bool DecodeCEDHAT3(const KeyTrack& t, Vec3& out)
{
    const std::uint32_t f = (KeyTrack_WholeFrame(g_context.time) + 1) & 0xFFFFu;
    out = DecodeCedhat<2>(t, LinearSearch(t, f), t.negate != 0);
    return true;
}

bool FixUpCEDHAT3(std::span<const std::uint8_t> block, std::uint32_t at, bool negate, KeyTrack& out)
{
    return FixUpFramed(block, at, negate, 6, out);
}

std::uint32_t SizeCEDHAT3(const KeyTrack& t)
{
    return 12 + 2u * t.frameCount + 6u * t.keyCount;
}

// --- CEDHAT_3.2 -----------------------------------------------------------------------------

bool DecodeCEDHAT32(const KeyTrack& t, Vec3& out)
{
    const std::uint32_t f = KeyTrack_WholeFrame(g_context.time) + 1;
    // The search value is masked to the width of the stored frame numbers, so the two are compared
    // in the same range.
    if (t.frameWidth == 1)
        out = DecodeCedhat<1>(t, BinarySearch<1>(t, f & 0xFFu), false);
    else
        out = DecodeCedhat<2>(t, BinarySearch<2>(t, f & 0xFFFFu), false);
    return true;
}

// The negate flag is ignored: this codec postdates the files that needed it.
bool FixUpCEDHAT32(std::span<const std::uint8_t> block, std::uint32_t at, bool, KeyTrack& out)
{
    const std::uint8_t* r = block.data() + at;
    out = KeyTrack{};
    // Bit 0 of the first byte selects 16-bit frame numbers; otherwise they take one byte each.
    out.frameWidth = (r[0] & 1u) ? 2 : 1;
    out.keyCount = KeyTrack_U16(r + 2);
    const std::uint32_t data = KeyTrack_U32(r + 4);
    // Keys and frame numbers share one run, so a single check covers both: 10 keys with one-byte
    // frames need 70 bytes, with the frames starting at byte 60.
    if (out.keyCount == 0 || !InBlock(block, data, std::uint64_t(6 + out.frameWidth) * out.keyCount))
        return false;
    out.keys = block.data() + data;
    out.frames = out.keys + 6u * out.keyCount;
    return true;
}

std::uint32_t SizeCEDHAT32(const KeyTrack& t)
{
    return 8 + 6u * t.keyCount + std::uint32_t(t.frameWidth) * t.keyCount;
}

// --- Streamed3 ------------------------------------------------------------------------------

// Where the stream holds slot's value for frame f, or null (no stream, an unknown slot, a key
// past the record, an empty window entry).
const std::uint8_t* StreamKey(std::uint16_t slot, std::uint32_t f, std::uint32_t bytes)
{
    const AnimStreamView* s = g_stream;
    // Slots count from 1, and 0 means that the track has no stream data.
    if (!s || slot == 0 || slot > s->tableCount || !s->keyOffsets)
        return nullptr;
    const std::uint32_t offset = s->keyOffsets[slot - 1];
    // A full 12-byte vector must fit at the offset even when a scalar asks for 4 bytes, which is
    // why larger requests are refused.
    if (offset + 12u > s->recordSize || bytes > 12)
        return nullptr;
    std::int64_t w = std::int64_t(f) - s->windowFirst;
    // The window holds three consecutive frames, and a frame outside it takes the nearest entry.
    // With windowFirst 10, frame 11 reads entry 1 and frame 15 reads entry 2. The subtraction is
    // done in 64 bits so that earlier frames come out negative.
    w = w < 0 ? 0 : (w > 2 ? 2 : w);
    const std::uint8_t* record = s->window[w];
    return record ? record + offset : nullptr;
}

Vec3 StreamValue(const KeyTrack& t, std::uint32_t f)
{
    const std::uint8_t* p = StreamKey(t.streamSlot, f, 12);
    // The fallback is decided per frame, so one side of a blend may come from the stream and the
    // other from the static value.
    return p ? Read3F(p, false) : t.staticValue;
}

bool DecodeStreamed3(const KeyTrack& t, Vec3& out)
{
    const float time = g_context.time;
    // Streamed tracks carry no keys in the block and keep keyCount at 0, so their range comes from
    // frameCount, which fix-up requires to be non-zero.
    const std::uint32_t n = t.frameCount;
    const std::uint32_t i = KeyTrack_WholeFrame(time);
    if (i >= n - 1)
        out = StreamValue(t, n - 1);
    else
        out = Lerp(StreamValue(t, i), StreamValue(t, i + 1), time - static_cast<float>(i));
    return true;
}

bool FixUpStreamed3(std::span<const std::uint8_t> block, std::uint32_t at, bool, KeyTrack& out)
{
    const std::uint8_t* r = block.data() + at;
    out = KeyTrack{};
    out.streamSlot = KeyTrack_U16(r);
    out.frameCount = KeyTrack_U16(r + 6);
    out.keyCount = 0;
    out.staticValue = Read3F(r + 8, false);
    return out.frameCount != 0;
}

std::uint32_t SizeStreamed3(const KeyTrack&)
{
    // The values live in the stream records, so the track counts no key data of its own.
    return 0;
}

// Fix-up allocates nothing and only points into the block, so there is nothing to free.
void ReleaseNothing(KeyTrack&) {}

struct CodecEntry
{
    const char* name;
    KeyDecodeFn decode;
    KeyFixUpFn fixUp;
    KeySizeFn size;
    std::uint32_t recordBytes;
    bool registered;
    std::uint32_t id;
};

// The registration functions below pick entries by position, so reordering this table means
// changing their indices too.
CodecEntry g_codecs[] = {
    {kCodecNoCompress3, DecodeNoCompress3, FixUpNoCompress3, SizeNoCompress3, 8, false, 0},
    {kCodecNoCompressFrameSafe3, DecodeFrameSafe3, FixUpFrameSafe3, SizeFrameSafe3, 12, false, 0},
    {kCodecCEDHAT3, DecodeCEDHAT3, FixUpCEDHAT3, SizeCEDHAT3, 12, false, 0},
    {kCodecCEDHAT32, DecodeCEDHAT32, FixUpCEDHAT32, SizeCEDHAT32, 8, false, 0},
    {kCodecStreamed3, DecodeStreamed3, FixUpStreamed3, SizeStreamed3, 20, false, 0},
};

bool Register(CodecEntry& c)
{
    if (c.registered)
        return true;
    c.id = AnimSys_CodecId(c.name);
    // The registry record keeps a pointer to this entry, which stays valid because the table is
    // static.
    const DecompressorInfo info{c.id, &c, c.decode, nullptr, c.fixUp, c.size, ReleaseNothing, c.recordBytes};
    if (!CDecompressionManager::RegisterDecompressor(info))
        return false;
    // Set only after success, so a registration that failed for lack of memory can be tried again.
    c.registered = true;
    return true;
}

} // namespace

KeyEvalContext& AnimSys_EvalContext()
{
    return g_context;
}

void AnimSys_SetCurrentStream(const AnimStreamView* view)
{
    g_stream = view;
}

const AnimStreamView* AnimSys_GetCurrentStream()
{
    return g_stream;
}

bool AnimSys_RegisterNoCompress3()
{
    return Register(g_codecs[0]);
}

bool AnimSys_RegisterNoCompressFrameSafe3()
{
    return Register(g_codecs[1]);
}

bool AnimSys_RegisterCEDHAT3()
{
    return Register(g_codecs[2]);
}

bool AnimSys_RegisterCEDHAT32()
{
    return Register(g_codecs[3]);
}

bool AnimSys_RegisterStreamed3()
{
    return Register(g_codecs[4]);
}

// Belongs with releasing the registry: while a flag stays set, Register reports success without
// adding a record, so a rebuilt registry would lack that codec.
void AnimSys_ClearCodecFlags()
{
    for (CodecEntry& c : g_codecs)
        c.registered = false;
}

float StreamedScalarDecode(std::uint16_t slot, std::uint16_t frameCount, float time)
{
    auto value = [&](std::int64_t f) -> float
    {
        // Negative frames read frame 0. This covers times before the start and a frameCount of 0,
        // where n - 1 is -1.
        const std::uint8_t* p = StreamKey(slot, static_cast<std::uint32_t>(f < 0 ? 0 : f), 4);
        return p ? KeyTrack_F32(p) : 0.0f;
    };
    const float fl = std::floor(time);
    // Limits the value before the cast, since converting an out-of-range float to an integer is
    // undefined. NaN fails the first comparison and ends up at the last frame.
    const std::int64_t i = fl < 1.0e9f ? (fl > -1.0e9f ? static_cast<std::int64_t>(fl) : 0) : 0x7FFFFFFF;
    const std::int64_t n = frameCount;
    if (i >= n - 1)
        return value(n - 1);
    const float a = value(i);
    // At time -0.5 the floor is -1 and both ends read frame 0, so the result stays at that value
    // instead of extrapolating.
    return a + (value(i + 1) - a) * (time - fl);
}
