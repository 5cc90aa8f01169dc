// Stream file writer.
#include "SndStreamWriter.h"

#include "AdpcmEncoder.h"
#include "SndStreamStretch.h"

#include <algorithm>

namespace
{

// The caller picks the byte order; the chunk tables are big-endian only with a GSTR header.
void Put32(std::vector<uint8_t>& b, uint32_t v, bool bigEndian)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(bigEndian ? v >> (24 - 8 * i) : v >> (8 * i)));
}

// Item values are big-endian under either header, since SndBankValue makes them.
SndBankItem Item(uint8_t tag, int64_t value, int bytes)
{
    SndBankItem it;
    it.tag = tag;
    it.value = SndBankValue(value, bytes);
    return it;
}

} // namespace

// Checks the input, builds the header items, then cuts the samples into data chunks and closes
// with the end chunk. The output is cleared only after the checks, so a rejected request leaves it
// as it was.
bool SndStreamRequestChunks(const SndStreamInput& in, const SndStreamOptions& o,
                            std::vector<SndStreamChunk>* out, std::string* error)
{
    const size_t channels = in.channels.size();
    if (channels < 1 || channels > 6)
    {
        *error = "a request needs 1 to 6 channels";
        return false;
    }
    if (in.codec != 8 && in.codec != 9 && in.codec != 10)
    {
        *error = "codec must be 8 (PCM16), 9 (PCM8) or 10 (ADPCM)";
        return false;
    }
    const size_t frames = in.channels[0].size();
    for (const auto& c : in.channels)
        if (c.size() != frames)
        {
            *error = "channels differ in length";
            return false;
        }
    // Overrides change only what the header claims; the data chunks below follow the real input.
    std::vector<SndBankItem> items = {
        Item(0x82, o.channelsOverride >= 0 ? o.channelsOverride : static_cast<int64_t>(channels), 1),
        Item(0x84, o.rateOverride >= 0 ? o.rateOverride : in.rate, 4),
        Item(0x85, o.framesOverride >= 0 ? o.framesOverride : static_cast<int64_t>(frames), 4),
        Item(0xA0, o.codecOverride >= 0 ? o.codecOverride : in.codec, 1)};
    if (!o.gstr)
        items.push_back(Item(0x80, in.codec == 10 ? 0 : 0, 1));
    if (o.fxSend >= 0)
        items.push_back(Item(19, o.fxSend, 1));
    if (o.stretchH > 0)
    {
        // One table per channel, from the channel's own samples.
        for (size_t c = 0; c < channels; ++c)
        {
            SndBankItem st;
            st.tag = static_cast<uint8_t>(0x98 + std::min<size_t>(c, 3));
            // Each channel is stored on its own, not interleaved, hence the channel count of 1.
            st.value = StretchTableBuild(in.channels[c].data(), static_cast<uint32_t>(frames), 1, o.stretchH);
            items.push_back(st);
        }
    }
    items.insert(items.end(), o.extraItems.begin(), o.extraItems.end());
    out->clear();
    out->push_back({"SCHl", o.gstr ? SndHeaderGSTR(items) : SndHeaderPT(items), -1});
    // A zero step would keep the chunk loop from ever advancing.
    uint32_t step = std::max<uint32_t>(o.framesPerChunk, 1);
    // ADPCM blocks cover 28 frames, so only the last chunk may end in a partial block. A request
    // for 4096 becomes 4088, and 20 is raised to 28.
    if (in.codec == 10)
        step = std::max<uint32_t>(28, step / 28 * 28);
    // Encoder history per channel. It lives outside the loop because each chunk continues from the
    // one before.
    std::vector<float> s1(channels, 0.0f), s2(channels, 0.0f);
    // With no frames this loop is skipped, and the request holds just the header and end chunks.
    for (size_t at = 0; at < frames; at += step)
    {
        const size_t n = std::min<size_t>(step, frames - at);
        std::vector<std::vector<uint8_t>> data(channels);
        for (size_t c = 0; c < channels; ++c)
        {
            const int16_t* src = in.channels[c].data() + at;
            if (in.codec == 8)
                for (size_t i = 0; i < n; ++i)
                {
                    // PCM16 samples are low byte first even when the tables are big-endian.
                    data[c].push_back(static_cast<uint8_t>(src[i]));
                    data[c].push_back(static_cast<uint8_t>(static_cast<uint16_t>(src[i]) >> 8));
                }
            else if (in.codec == 9)
                for (size_t i = 0; i < n; ++i)
                    data[c].push_back(static_cast<uint8_t>(src[i] >> 8));
            else if (o.gstr)
            {
                // Layout 2 keeps its history across chunks: blocks only.
                AdpcmEncodeResult r;
                AdpcmEncodeBlocks(src, static_cast<int64_t>(n), &s1[c], &s2[c], false, &r);
                data[c] = r.bytes;
            }
            else
            {
                // The block history first, then the blocks continuing from it.
                const int16_t h1 = static_cast<int16_t>(std::clamp(s1[c], -32768.0f, 32767.0f));
                const int16_t h2 = static_cast<int16_t>(std::clamp(s2[c], -32768.0f, 32767.0f));
                data[c] = {static_cast<uint8_t>(h1), static_cast<uint8_t>(static_cast<uint16_t>(h1) >> 8),
                           static_cast<uint8_t>(h2), static_cast<uint8_t>(static_cast<uint16_t>(h2) >> 8)};
                AdpcmEncodeResult r;
                // Encoding resumes from the clamped whole numbers just stored, not from the float
                // history. A decoder that starts from those stored values then has the same state
                // as the encoder; keeping the fractions here would let the two drift apart.
                s1[c] = h1;
                s2[c] = h2;
                AdpcmEncodeBlocks(src, static_cast<int64_t>(n), &s1[c], &s2[c], false, &r);
                data[c].insert(data[c].end(), r.bytes.begin(), r.bytes.end());
            }
        }
        std::vector<uint8_t> body;
        Put32(body, static_cast<uint32_t>(n), o.gstr);
        // Offsets count from the end of the offset table. Two channels of 100 bytes each get 0 and
        // 100, with the ADPCM history bytes counted as part of a channel's data.
        uint32_t offset = 0;
        for (size_t c = 0; c < channels; ++c)
        {
            Put32(body, offset, o.gstr);
            offset += static_cast<uint32_t>(data[c].size());
        }
        for (const auto& d : data)
            body.insert(body.end(), d.begin(), d.end());
        // Padding comes after the last channel, so no offset changes, and the size word of the
        // chunk includes it.
        while (body.size() % 4 != 0)
            body.push_back(0);
        out->push_back({"SCDl", body, -1});
    }
    out->push_back({"SCEl", {}, -1});
    return true;
}

bool SndStreamWrite(const std::vector<SndStreamInput>& requests, const SndStreamOptions& o,
                    std::vector<uint8_t>* out, std::vector<SndStreamRequestInfo>* info, std::string* error)
{
    out->clear();
    if (info != nullptr)
        info->clear();
    for (const SndStreamInput& in : requests)
    {
        std::vector<SndStreamChunk> chunks;
        // On failure the requests already finished stay in the output and in the info list.
        if (!SndStreamRequestChunks(in, o, &chunks, error))
            return false;
        // Taken before the chunks are appended. It is a multiple of the alignment because the
        // previous request was padded and the first starts at 0.
        const uint32_t offset = static_cast<uint32_t>(out->size());
        for (const SndStreamChunk& c : chunks)
            SndStreamPutChunk(out, c);
        SndStreamAlign(out, o.align);
        // Reports the real input, not the overridden header fields. Reading channels[0] relies on
        // SndStreamRequestChunks having refused a request without channels.
        if (info != nullptr)
            info->push_back({offset, static_cast<uint32_t>(in.channels[0].size()), in.rate,
                             static_cast<uint32_t>(in.channels.size()), static_cast<uint32_t>(in.codec)});
    }
    return true;
}
