// The example speech set.
#include "SpchDemo.h"

#include "SndStreamWriter.h"
#include "SpchTableWriter.h"

#include <cmath>

namespace
{

constexpr uint32_t kRate = 22050;
constexpr uint32_t kAlign = 256; // (scale 0 + 1) x 256

// A tone lasts 6615 frames (22050 * 3 / 10). The peak is half of full scale, about 16384, so the
// rounded value fits int16_t for any pitch.
std::vector<int16_t> Sine(double hz)
{
    const uint32_t frames = kRate * 3 / 10;
    std::vector<int16_t> s(frames);
    for (uint32_t i = 0; i < frames; ++i)
        s[i] = static_cast<int16_t>(
            std::lround(0.5 * 32767.0 * std::sin(2.0 * 3.14159265358979323846 * hz * i / kRate)));
    return s;
}

SpchSlot Slot(uint16_t set, uint8_t kind = 0, uint8_t argument = 0)
{
    SpchSlot s;
    s.set = set;
    s.kind = kind;
    s.argument = argument;
    return s;
}

} // namespace

bool SpchDemoWrite(SpchDemoFiles* out, std::string* error)
{
    // One phrase set of the demo. Each entry of tones becomes one request in the samples file and
    // one variant of the phrase, in the same order.
    struct Set
    {
        uint16_t id, sub;
        std::vector<double> tones;
        uint8_t history;
        bool mask;
    };
    const std::vector<Set> sets = {{10, 0, {400, 500, 600}, 2, false},
                                   {20, 0, {700}, 0, false},
                                   {20, 1, {800}, 0, false},
                                   {30, 0, {900, 1000}, 0, false},
                                   {40, 0, {1100, 1200, 1300, 1400}, 0, true}};
    std::vector<SndStreamInput> inputs;
    for (const Set& s : sets)
    {
        for (double hz : s.tones)
        {
            SndStreamInput in;
            in.codec = 8;
            in.rate = kRate;
            in.channels = {Sine(hz)};
            inputs.push_back(in);
        }
    }
    SndStreamOptions options;
    // Variant starts are stored as offset / kAlign, so requests have to begin at multiples of
    // kAlign; a remainder would be dropped by the division.
    options.align = kAlign;
    std::vector<SndStreamRequestInfo> info;
    if (!SndStreamWrite(inputs, options, &out->samples, &info, error))
        return false;
    // The last set's total is taken from the file size. Without this padding the division would
    // round down and lose the final partial unit.
    while (out->samples.size() % kAlign != 0)
        out->samples.push_back(0);
    std::vector<std::vector<uint8_t>> images;
    // Index of the current set's first entry in info. It stays in step because inputs was filled
    // by the same walk over sets and tones.
    size_t request = 0;
    for (const Set& s : sets)
    {
        SpchPhraseDesc p;
        p.id = s.id;
        p.subId = s.sub;
        p.history = s.history;
        p.hasMask = s.mask;
        p.slices = s.mask ? 2 : 0;
        for (size_t k = 0; k < s.tones.size(); ++k)
            p.variants.push_back({static_cast<uint16_t>(info[request + k].offset / kAlign), {}});
        request += s.tones.size();
        // request now names the next set's first request, so its offset is where this set ends;
        // the last set ends at the file size. The total is therefore an end position in the
        // samples file, not a length.
        const size_t end = request < info.size() ? info[request].offset : out->samples.size();
        p.total = static_cast<uint16_t>(end / kAlign);
        images.push_back(SpchPhraseWrite(p));
    }
    out->phrases = SpchPhraseFileWrite(images);

    SpchTableDesc t;
    t.a = 1;
    t.b = 2;
    SpchEvent five;
    five.number = 5;
    five.priority = 10;
    five.flags = 0x04;
    five.argCount = 1;
    SpchVariant v5;
    v5.slots = {Slot(10), Slot(20, 1, 1), Slot(30)};
    five.variants = {v5};
    SpchEvent six;
    six.number = 6;
    six.priority = 10;
    SpchVariant v6;
    v6.slots = {Slot(40)};
    six.variants = {v6};
    t.events = {five, six};
    out->table = SpchTableWrite(t);
    // The hexadecimal word carries the table's a and b in its top bytes and the event number
    // below: 0x01020005 is a 1, b 2, event 5. The number after it is argument 1, so 1 picks the
    // 800 Hz phrase of set 20 and 0 the 700 Hz one.
    out->requests = "0 0x01020005 1\n0 0x01020005 0\n100 0x01020005 1\n200 0x01020006\n";
    return !out->table.empty();
}
