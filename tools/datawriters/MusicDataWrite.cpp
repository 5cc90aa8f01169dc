// The music player's tracks.
#include "MusicDataWrite.h"

#include "AudioDataSet.h"
#include "PathxWriter.h"
#include "SndStreamWriter.h"

#include <cmath>

bool MusicTrackWrite(double baseHz, double seconds, std::vector<uint8_t>* mpf, std::vector<uint8_t>* mus,
                     std::string* error)
{
    constexpr uint32_t kRate = 22050;
    std::vector<SndStreamInput> inputs;
    // The divisor is a double, so the fraction survives; integer division would give the first
    // twelve events one pitch. At k = 12 the tone is at twice baseHz.
    for (int k = 0; k < kMusicEvents; ++k)
        inputs.push_back({8, kRate, {AudioDataSetTone(baseHz * std::pow(2.0, k / 12.0), seconds, kRate)}});
    SndStreamOptions options;
    options.align = 128;
    std::vector<SndStreamRequestInfo> info;
    if (!SndStreamWrite(inputs, options, mus, &info, error))
        return false;
    PathxWriterPath path;
    path.pathId = 0;
    path.parts[0].volume = 127;
    path.parts[0].requests = 2;
    path.parts[0].buffers = 16;
    for (int16_t k = 0; k < kMusicEvents; ++k)
    {
        PathxWriterNode n;
        n.kind = 1;
        // Segments count 128-byte units, so options.align must stay a multiple of 128 or the
        // division drops bytes. Offset 384 becomes 3.
        n.segment = info[static_cast<size_t>(k)].offset / 128;
        // A node that is its own successor repeats until an event moves the path on.
        n.successor = k;
        n.sync = 0;
        n.beats = 4;
        n.bars = 1;
        path.nodes.push_back(n);
    }
    const uint32_t noGroup = 0xFFu << 16;
    path.events.resize(kMusicEvents);
    for (uint8_t e = 0; e < kMusicEvents; ++e)
    {
        path.events[e].number = e;
        // Mask 1 picks part 0, and the low bits of the operand name the target node: event 5 gives
        // 0x00FF0005.
        path.events[e].actions = {{1, 4, 0, e | noGroup}};
    }
    *mpf = PathxWrite(path);
    return !mpf->empty();
}
