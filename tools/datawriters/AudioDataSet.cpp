#include "AudioDataSet.h"

#include "AudioFatWriter.h"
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

bool AudioDataSetWriteGame(const std::string& dir, const std::vector<std::string>& teams, std::string* error)
{
    const fs::path audio = fs::path(dir) / "audio";
    const fs::path cats = audio / "cats";
    // The stadium's maps come with its loadset, after "banks.fat" has installed the table the
    // library reads every bank through.
    const fs::path stadiumFolder = audio / "Stadium" / "Bren_Sum";
    // Every bank the game's maps name sits in the table's first folder: the library asks for
    // "Audio\Banks\NAME.sdt", and a name without a folder is looked up there.
    audiofat::Folder game("Crowd", {});
    std::vector<uint8_t> bank;
    const auto addBank = [&](const std::string& name, const std::vector<double>& hz,
                             const std::vector<bool>& loops, double seconds)
    {
        if (!AudioDataSetToneBank(hz, loops, seconds, &bank, error))
            return false;
        game.files.push_back(audiofat::File{name + ".sdt", bank});
        return true;
    };
    // The crowd: three loops and five one-shots; the stadium's four; the seeker duel's eight (three
    // loops), sounds 11 to 18; one placeholder bank of eight short tones for every other map.
    if (!addBank("crowd", {220, 330, 440, 550, 660, 770, 880, 990}, {true, true, true}, 1.0) ||
        !addBank("stadium", {1100, 1210, 1320, 1430}, {}, 1.0) ||
        !addBank("seeker", {250, 375, 500, 625, 750, 875, 1000, 1125}, {true, true, true}, 1.0) ||
        !addBank("placeholder", {700, 800, 900, 1000, 1100, 1200, 1300, 1400}, {}, 0.2))
        return false;
    if (!Save(cats / "crowd.map", AudioDataSetSoundMap("crowd", {1, 2, 3, 4, 5, 6, 7, 8}), error) ||
        !Save(stadiumFolder / "stadium.map", AudioDataSetSoundMap("stadium", {1, 2, 3, 4}), error) ||
        !Save(stadiumFolder / "ambience.map", AudioDataSetSoundMap("placeholder", {1}), error) ||
        !Save(cats / "seeker.map", AudioDataSetSoundMap("seeker", {11, 12, 13, 14, 15, 16, 17, 18}), error) ||
        !Save(cats / "gui.map", AudioDataSetSoundMap("placeholder", {1, 2, 3, 4, 5, 6, 7, 8}), error) ||
        !Save(cats / "osd.map", AudioDataSetSoundMap("placeholder", {1, 2, 3, 4, 5, 6, 7, 8}), error))
        return false;
    // One sound each for the other slots of category "audio".
    const char* const kOthers[] = {
        "chaser",   "lobbet",  "foley",  "ramball", "glintet", "timer",  "eghostm",  "intro",   "outro",
        "catchglt", "chlange", "UArden", "UBrook",  "UCorri",  "UDunma", "UEng",     "UUSA",    "UJapan",
        "UGerman",  "UFrance", "UAust",  "UNordic", "UBulg",   "USpain", "cutcrowd", "intromov"};
    for (const char* name : kOthers)
        if (!Save(cats / (std::string(name) + ".map"), AudioDataSetSoundMap("placeholder", {1}), error))
            return false;
    // Each team's chant tone, and its emote, unit and impact maps as placeholders.
    for (std::size_t i = 0; i < teams.size(); ++i)
    {
        const std::string chant = "chant_" + teams[i];
        if (!addBank(chant, {300.0 + 20.0 * static_cast<double>(i)}, {}, 1.0))
            return false;
        const fs::path folder = audio / "Teams" / teams[i];
        if (!Save(folder / "Team.map", AudioDataSetSoundMap(chant, {1}), error))
            return false;
        static const char* const kTeamMaps[] = {"eteamm", "eteamf", "uteam", "iteam"};
        for (const char* name : kTeamMaps)
            if (!Save(folder / (std::string(name) + ".map"), AudioDataSetSoundMap("placeholder", {1}), error))
                return false;
    }
    std::vector<uint8_t> gui;
    if (!Bank({{AudioDataSetTone(1000, 0.1), 10}, {AudioDataSetTone(1200, 0.1), 10}}, &gui, error))
        return false;
    std::vector<audiofat::Folder> folders{game};
    folders.emplace_back("Gui", std::vector<audiofat::File>(1, audiofat::File{"gui.sdt", gui}));
    audiofat::Image image;
    if (!audiofat::Write(folders, &image, error) || !Save(audio / "banks.dat", image.data, error) ||
        !Save(cats / "banks.fat", image.table, error))
        return false;

    // The desk's faders: every built-in channel at 1.0 but the music and the interface.
    std::string mix = "# The mixing desk's faders.\n";
    static const char* const kChannels[] = {"Master",    "M-SPCH", "M-MUS",  "M-SFX",  "Music",
                                            "Speech",    "Crowd",  "Chaser", "Beater", "Seeker",
                                            "Animation", "SFX",    "OSD",    "GUI"};
    for (const char* channel : kChannels)
    {
        const std::string value = std::string(channel) == "Music" ? "0.8"
                                  : std::string(channel) == "GUI" ? "0.9"
                                                                  : "1.0";
        mix += "Audio.Mixingdesk.FaderSetValue " + std::string(channel) + " " + value + "\n";
    }
    if (!Save(fs::path(dir) / "root" / "audio" / "cli" / "mix.cli",
              std::vector<uint8_t>(mix.begin(), mix.end()), error))
        return false;
    // The speech table: one folder without files until the commentary brings its speech.
    audiofat::Image speech;
    const std::vector<audiofat::Folder> speechFolders{audiofat::Folder("dat", std::vector<audiofat::File>())};
    const std::vector<uint8_t> empty;
    return audiofat::Write(speechFolders, &speech, error) &&
           Save(audio / "Speech" / "dat.fat", speech.table, error) &&
           Save(audio / "Speech" / "dat.dat", empty, error);
}
