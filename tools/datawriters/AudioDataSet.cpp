#include "AudioDataSet.h"

#include "AudioMapWriter.h"
#include "SndBankWriter.h"
#include "SndStreamWriter.h"

#include <cmath>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace
{

bool Save(const fs::path& path, const std::vector<uint8_t>& bytes, std::string* error)
{
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    const fs::path temp = path.string() + ".tmp";
    {
        std::ofstream f(temp, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!f)
        {
            *error = temp.string();
            return false;
        }
    }
    fs::rename(temp, path, ec);
    if (ec)
    {
        *error = path.string();
        return false;
    }
    return true;
}

audiomap::Variant Plays(uint32_t sample, uint16_t bank = 1)
{
    audiomap::Variant v;
    v.refs.push_back({sample, 0xFFFF, bank});
    return v;
}

audiomap::Map CrowdMap()
{
    audiomap::Map m;
    m.banks = {{"sound\\Banks\\crowd", 0}, {"sound\\Banks\\crowdloop", 0x02}};
    audiomap::Group g;
    audiomap::Sound cheer;
    cheer.id = 1;
    for (uint32_t i = 1; i <= 3; ++i)
    {
        audiomap::Variant v = Plays(i);
        v.weight = 10 * i;
        v.volumeMin = 80;
        v.volumeMax = 100;
        v.pitchMin = -4;
        v.pitchMax = 4;
        v.panMin = 40;
        v.panMax = 60;
        v.distance = 200;
        cheer.variants.push_back(v);
    }
    audiomap::Sound bed;
    bed.id = 2;
    bed.flags = 0x0208;
    bed.priority = 40;
    bed.variants = {Plays(1, 2)};
    audiomap::Sound chant;
    chant.id = 3;
    chant.flags = 0x0014;
    chant.variants = {Plays(4), Plays(5)};
    audiomap::Sound murmur;
    murmur.id = 4;
    murmur.flags = 0x0006;
    murmur.variants = {Plays(1), Plays(2), Plays(3)};
    audiomap::Sound sw;
    sw.id = 5;
    sw.flags = 0x0406;
    sw.control = 1;
    sw.variants = {Plays(1), Plays(2), Plays(3)};
    sw.variants[0].links = {{2, 0, 49}, {3, 50, 100}};
    audiomap::Sound swell;
    swell.id = 6;
    swell.flags = 0x0004;
    swell.variants = {Plays(1)};
    swell.variants[0].delayMin = 100;
    swell.variants[0].delayMax = 300;
    audiomap::Sound stand;
    stand.id = 7;
    stand.flags = 0x0008;
    stand.variants = {Plays(4)};
    stand.variants[0].distance = 1000;
    g.sounds = {cheer, bed, chant, murmur, sw, swell, stand};
    m.groups.push_back(g);
    return m;
}

audiomap::Map GuiMap()
{
    audiomap::Map m;
    m.banks = {{"sound\\Banks\\gui", 0}};
    audiomap::Group g;
    for (uint32_t i = 1; i <= 4; ++i)
    {
        audiomap::Sound s;
        s.id = i;
        s.flags = 0x0201;
        s.variants = {Plays(i)};
        g.sounds.push_back(s);
    }
    m.groups.push_back(g);
    return m;
}

bool Bank(const std::vector<std::pair<std::vector<int16_t>, int>>& samples, std::vector<uint8_t>* out,
          std::string* error)
{
    std::vector<SndBankPatch> patches;
    for (const auto& [s, codec] : samples)
    {
        SndBankZone z;
        z.codec = codec;
        z.rate = 22050;
        z.channels = {s};
        patches.push_back({{z}});
    }
    return SndBankWrite(patches, {}, out, error);
}

} // namespace

std::vector<int16_t> AudioDataSetTone(double hz, double seconds, uint32_t rate)
{
    const uint32_t frames = static_cast<uint32_t>(std::lround(seconds * rate));
    const uint32_t ramp = rate / 100; // 10 ms attack and decay
    std::vector<int16_t> s(frames);
    for (uint32_t i = 0; i < frames; ++i)
    {
        double gain = 1.0;
        if (i < ramp)
            gain = static_cast<double>(i) / ramp;
        else if (frames - i < ramp)
            gain = static_cast<double>(frames - i) / ramp;
        s[i] = static_cast<int16_t>(std::lround(12000.0 * gain * std::sin(2.0 * M_PI * hz * i / rate)));
    }
    return s;
}

std::vector<uint8_t> AudioDataSetSoundMap(const std::string& bank, const std::vector<uint32_t>& ids)
{
    audiomap::Map m;
    m.banks = {{"sound\\Banks\\" + bank, 0}};
    audiomap::Group g;
    for (std::size_t i = 0; i < ids.size(); ++i)
    {
        audiomap::Sound s;
        s.id = ids[i];
        s.variants = {Plays(static_cast<uint32_t>(i + 1))};
        g.sounds.push_back(s);
    }
    m.groups.push_back(g);
    return audiomap::WriteCombinedMap(m);
}

bool AudioDataSetToneBank(const std::vector<double>& hz, const std::vector<bool>& loops, double seconds,
                          std::vector<uint8_t>* out, std::string* error)
{
    std::vector<SndBankPatch> patches;
    for (std::size_t i = 0; i < hz.size(); ++i)
    {
        SndBankZone z;
        z.codec = 10;
        z.rate = 22050;
        z.channels = {AudioDataSetTone(hz[i], seconds)};
        if (i < loops.size() && loops[i])
        {
            // A loop of whole cycles needs no ramps at its ends.
            std::vector<int16_t>& s = z.channels[0];
            for (std::size_t k = 0; k < s.size(); ++k)
                s[k] =
                    static_cast<int16_t>(std::lround(12000.0 * std::sin(2.0 * M_PI * hz[i] * k / 22050.0)));
            z.loopStart = 0;
            z.loopLength = static_cast<int64_t>(z.channels[0].size());
        }
        patches.push_back({{z}});
    }
    return SndBankWrite(patches, {}, out, error);
}

bool AudioDataSetWrite(const std::string& dir, std::string* error)
{
    const fs::path banks = fs::path(dir) / "audio" / "banks";
    std::vector<uint8_t> bytes;
    if (!Save(banks / "crowd.map", audiomap::WriteCombinedMap(CrowdMap()), error) ||
        !Save(banks / "gui.map", audiomap::WriteCombinedMap(GuiMap()), error))
        return false;
    if (!Bank({{AudioDataSetTone(330, 0.5), 10},
               {AudioDataSetTone(440, 0.5), 10},
               {AudioDataSetTone(550, 0.5), 10},
               {AudioDataSetTone(660, 1.0), 8},
               {AudioDataSetTone(880, 1.0), 8}},
              &bytes, error) ||
        !Save(banks / "crowd.sdt", bytes, error))
        return false;
    if (!Bank({{AudioDataSetTone(1000, 0.1), 10},
               {AudioDataSetTone(1200, 0.1), 10},
               {AudioDataSetTone(1400, 0.1), 10},
               {AudioDataSetTone(1600, 0.1), 10}},
              &bytes, error) ||
        !Save(banks / "gui.sdt", bytes, error))
        return false;
    SndStreamInput loop;
    loop.rate = 22050;
    loop.channels = {AudioDataSetTone(220, 4.0), AudioDataSetTone(330, 4.0)};
    // Chunks small enough for the library's module stream, whose ring holds 32 KiB.
    SndStreamOptions chunks;
    chunks.framesPerChunk = 1024;
    if (!SndStreamedBankWrite({loop}, chunks, {}, &bytes, error) ||
        !Save(banks / "crowdloop.sdt", bytes, error))
        return false;
    return true;
}
