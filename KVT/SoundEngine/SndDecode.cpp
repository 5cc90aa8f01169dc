// Whole-sample decoding.
#include "SoundEngine/SndDecode.h"

#include "SoundEngine/SndCodec.h"
#include "SoundEngine/Snd_local.h"

#include <cmath>

// Turns a whole sample into 16-bit output in one pass under the engine lock. The byte counts are
// first turned into a sample limit for each codec, which caps the requested length. A temporary
// codec node then fills a float buffer of that size, and the wanted range is converted and copied
// out. Node and buffer both come from the engine heap and are released before returning.
int64_t SND_decodecapacity(int codec, size_t bytes)
{
    const int64_t b = static_cast<int64_t>(bytes);
    switch (codec)
    {
        case 8:
            return b / 2;
        case 9:
            return b;
        case 10:
            return (b / 15) * 28;
        case 4:
        case 22:
            return ((b + 24) / 25) * 432;
        default:
            return 0;
    }
}

int16_t SND_decodeto16(float x)
{
    // NaN fails both comparisons below and would reach the integer cast, which is undefined for
    // it.
    if (std::isnan(x))
        return 0;
    if (x > 32767.0f)
        return 32767;
    if (x < -32768.0f)
        return -32768;
    return static_cast<int16_t>(std::trunc(x));
}

SNDERR SND_decodesample(const uint8_t* data, size_t bytes, const uint8_t* loopData, size_t loopBytes,
                        int codec, int32_t loopStart, int32_t loopEnd, int variant, int32_t length,
                        int16_t* out, size_t capacity, int format)
{
    if (SNDCODEC_index(codec) < 0 || !out || format != 8)
        return SNDERR_NOVOICE;
    if (!data || length <= 0)
        return 0;
    // The length in the data may lie: never decode more than the data can carry.
    int64_t carried = SND_decodecapacity(codec, bytes);
    // Separate loop data adds its own share: for codec 10, 30 + 15 bytes carry 56 + 28 = 84
    // samples.
    if (variant >= 2 && loopData && loopEnd > 0)
        carried += SND_decodecapacity(codec, loopBytes);
    const int32_t n = static_cast<int32_t>(length < carried ? length : carried);
    if (n <= 0)
        return 0;
    // Tested against the capped length, so a loop reaching past the decoded samples is dropped.
    const bool loop = loopEnd > 0 && loopStart >= 0 && loopStart <= loopEnd && loopEnd < n;
    SND_lock();
    SNDCODECPARAMS p{};
    p.data = data;
    p.dataBytes = bytes;
    p.loopData = loopData;
    p.loopBytes = loopData ? loopBytes : 0;
    p.channels = 1;
    p.length = n;
    p.loopStart = loop ? loopStart : 0;
    p.loopEnd = loop ? loopEnd : 0;
    p.features = SND_processfeatures();
    p.variant = variant;
    // PCM loops decode straight through; the copy below cuts out the loop part.
    const int mode = (codec == 8 || codec == 9 || !loop) ? kCodecOneShot : kCodecLooping;
    SNDERR err = SNDERR_OK;
    SNDNODE* node = SNDCODEC_create(codec, mode, &p, &err);
    float* buf = node ? static_cast<float*>(SNDHEAP_alloc(static_cast<uint32_t>(n) * 4)) : nullptr;
    if (!node || !buf)
    {
        SNDCODEC_destroy(node);
        SND_unlock();
        return SNDERR_NOVOICE;
    }
    const int32_t r = node->process(node, n, nullptr, buf, 0);
    SNDCODEC_destroy(node);
    const int32_t from = loop ? loopStart : 0;
    // loopEnd is inclusive: a loop of 10 to 19 writes 10 samples.
    const int32_t to = loop ? loopEnd + 1 : n;
    size_t written = 0;
    for (int32_t i = from; i < to && written < capacity; ++i)
        out[written++] = r > 0 ? SND_decodeto16(buf[i]) : 0;
    SNDHEAP_free(buf);
    SND_unlock();
    return static_cast<SNDERR>(written);
}
