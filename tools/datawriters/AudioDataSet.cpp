/*
 * Synthesises sine tones and writes them as two sets of sound data, a small one of two categories
 * and the game's larger one. Maps refer to tones by sample number counted from 1, so the order of
 * tones in a bank has to agree with the map that plays them. In the game's set the banks are
 * gathered in memory and packed into one data file near the end, while maps and text files are
 * saved as they are made. Both writers stop at the first failure and leave the files already saved
 * in place.
 */
#include "AudioDataSet.h"

#include "AudioFatWriter.h"
#include "AudioMapWriter.h"
#include "CommentaryDataWrite.h"
#include "MusicDataWrite.h"
#include "SndBankWriter.h"
#include "SndStreamWriter.h"

#include <cmath>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace
{

// Writes to a ".tmp" file beside the target and renames it over the target. A failure to create
// the folders is not reported here: it shows up when the temporary file cannot be written, and
// error then names that file.
bool Save(const fs::path& path, const std::vector<uint8_t>& bytes, std::string* error)
{
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    const fs::path temp = path.string() + ".tmp";
    {
        // The inner scope closes the stream before the rename, so that its buffered bytes reach
        // the file first.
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

// One variant with a single reference. Samples and banks count from 1, so the default bank is the
// first in the map's list.
audiomap::Variant Plays(uint32_t sample, uint16_t bank = 1)
{
    audiomap::Variant v;
    v.refs.push_back({sample, 0xFFFF, bank});
    return v;
}

// Seven sounds over two banks. Bank 1 is crowd.sdt, whose five tones cover samples 1 to 5 used
// here; bank 2 is the streamed crowdloop.sdt, which holds one request and so only sample 1. A
// variant that needs a higher number needs another tone in AudioDataSetWrite too.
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
        // Weights 10, 20 and 30, so the three variants differ in their share of the total of 60.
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
    // The one sound that uses the second bank, the streamed loop.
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
    // The two ranges, 0 to 49 and 50 to 100, meet without a gap or an overlap, and the targets 2
    // and 3 stay within the sound's three variants.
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
    // The sounds are copied into the group here, so changes to the locals have to come before this
    // line.
    g.sounds = {cheer, bed, chant, murmur, sw, swell, stand};
    m.groups.push_back(g);
    return m;
}

// Sound i plays sample i of the only bank, so gui.sdt has to hold at least four tones.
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

// Makes one patch with a single mono zone per pair of samples and codec, in the order given, which
// is the order the maps number them in. The rate is fixed at 22050, the default of
// AudioDataSetTone; samples made at another rate would play at the wrong pitch.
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

// Returns a mono sine of seconds * rate frames, rounded: 0.1 s at 22050 Hz is 2205 frames with
// ramps of 220.
std::vector<int16_t> AudioDataSetTone(double hz, double seconds, uint32_t rate)
{
    const uint32_t frames = static_cast<uint32_t>(std::lround(seconds * rate));
    const uint32_t ramp = rate / 100; // 10 ms attack and decay
    std::vector<int16_t> s(frames);
    for (uint32_t i = 0; i < frames; ++i)
    {
        double gain = 1.0;
        // The attack is tested first, so in a tone shorter than two ramps it wins where they
        // overlap. A rate below 100 makes the ramp 0; neither branch is then taken and nothing is
        // divided by it.
        if (i < ramp)
            gain = static_cast<double>(i) / ramp;
        else if (frames - i < ramp)
            gain = static_cast<double>(frames - i) / ramp;
        // The peak of 12000 stays well inside the 16-bit limit of 32767, so the cast cannot
        // overflow.
        s[i] = static_cast<int16_t>(std::lround(12000.0 * gain * std::sin(2.0 * M_PI * hz * i / rate)));
    }
    return s;
}

// Position, not id, picks the sample: ids {11, 12} make sound 11 play sample 1 and sound 12 play
// sample 2. The list therefore has to follow the order of the bank's tones and be no longer than
// the bank.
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

// The loops list may be shorter than hz; tones beyond its end are one-shots, so an empty list
// means no loops.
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
            // Replaces the ramped tone with one of constant level, since a fade would be heard at
            // each repeat. The join is smooth only if hz * seconds is a whole number: 220 Hz over
            // 1 s makes 220 cycles, while 220.5 Hz would jump by half a cycle.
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

// Writes each map and the bank it plays side by side in audio/banks. The one buffer, bytes, holds
// each bank image in turn, so an image has to be saved before the next is built.
bool AudioDataSetWrite(const std::string& dir, std::string* error)
{
    const fs::path banks = fs::path(dir) / "audio" / "banks";
    std::vector<uint8_t> bytes;
    if (!Save(banks / "crowd.map", audiomap::WriteCombinedMap(CrowdMap()), error) ||
        !Save(banks / "gui.map", audiomap::WriteCombinedMap(GuiMap()), error))
        return false;
    // The order is what CrowdMap relies on: samples 1 to 3 are the short tones shared by several
    // sounds, 4 and 5 the longer ones for the chant and the stand.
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
    // One request with two channels of equal length, 4 s or 88200 frames each.
    SndStreamInput loop;
    loop.rate = 22050;
    loop.channels = {AudioDataSetTone(220, 4.0), AudioDataSetTone(330, 4.0)};
    // Chunks small enough for the library's module stream, whose ring holds 32 KiB.
    SndStreamOptions chunks;
    // As plain 16-bit stereo, 1024 frames would be 4096 bytes, an eighth of the ring.
    chunks.framesPerChunk = 1024;
    if (!SndStreamedBankWrite({loop}, chunks, {}, &bytes, error) ||
        !Save(banks / "crowdloop.sdt", bytes, error))
        return false;
    return true;
}

// Banks collect in the game folder until audiofat::Write packs them, so each addBank or addMap
// call has to come before that step. Maps refer to their bank by name only and can be saved
// earlier.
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
    // Builds into the shared buffer and stores a copy under NAME.sdt, so the buffer is free for
    // the next bank. If the build fails, nothing is added to the folder.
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
        !addBank("seeker", {250, 375, 500, 625, 750, 875, 1000, 1125}, {true, true, true}, 1.0) ||
        !addBank("placeholder", {700, 800, 900, 1000, 1100, 1200, 1300, 1400}, {}, 0.2))
        return false;
    // The seeker ids start at 11 but still play samples 1 to 8 of their own bank.
    if (!Save(cats / "crowd.map", AudioDataSetSoundMap("crowd", {1, 2, 3, 4, 5, 6, 7, 8}), error) ||
        !Save(cats / "seeker.map", AudioDataSetSoundMap("seeker", {11, 12, 13, 14, 15, 16, 17, 18}), error))
        return false;
    // The maps of the players', balls' and interface sounds: each its own bank of short tones, one
    // per sound id the cues play, its pitch rising with the id (see the sound objects' headers).
    const auto addMap = [&](const fs::path& file, const std::string& bankName, double base,
                            const std::vector<uint32_t>& ids, double seconds = 0.3)
    {
        std::vector<double> hz;
        // The pitch follows the position in the list, not the id's value: interface ids 61, 63 and
        // 64 get 1500, 1610 and 1720 Hz. Reordering a list changes which tone an id plays.
        for (std::size_t i = 0; i < ids.size(); ++i)
            hz.push_back(base + 110.0 * static_cast<double>(i));
        // The same ids set the number of tones and the map, so the two cannot disagree. The empty
        // loop list makes them all one-shots.
        return addBank(bankName, hz, {}, seconds) && Save(file, AudioDataSetSoundMap(bankName, ids), error);
    };
    // The stadium's four crowd sounds, then the challenge buttons' and countdown's.
    if (!addMap(stadiumFolder / "stadium.map", "stadium", 1100, {1, 2, 3, 4, 18, 19, 20, 28, 71}, 1.0) ||
        !addMap(stadiumFolder / "ambience.map", "ambience", 180, {1, 86}) ||
        !addMap(cats / "gui.map", "guitones", 1500, {61, 63, 64, 77, 79, 80, 82, 26, 14}) ||
        !addMap(cats / "osd.map", "osd", 1300, {13, 18, 27, 28, 62, 66, 71, 73, 77, 79}) ||
        !addMap(cats / "chaser.map", "chaser", 400, {2, 5, 6, 7, 8, 9, 10, 12, 28, 35, 49, 59, 60}) ||
        !addMap(cats / "lobbet.map", "lobbet", 600, {7, 28}) ||
        !addMap(cats / "ramball.map", "ramball", 250, {9, 14, 26, 75}) ||
        !addMap(cats / "foley.map", "foley", 350, {75}) ||
        !addMap(cats / "glintet.map", "glintet", 1800, {12, 14, 72, 74}) ||
        !addMap(cats / "timer.map", "timer", 900, {71, 80, 85}))
        return false;
    // One sound each for the other slots of category "audio".
    const char* const kOthers[] = {"eghostm", "intro",  "outro",   "catchglt", "chlange",
                                   "UArden",  "UBrook", "UCorri",  "UDunma",   "UEng",
                                   "UUSA",    "UJapan", "UGerman", "UFrance",  "UAust",
                                   "UNordic", "UBulg",  "USpain",  "cutcrowd", "intromov"};
    // These maps all play the first tone of the placeholder bank, so they add no banks of their
    // own.
    for (const char* name : kOthers)
        if (!Save(cats / (std::string(name) + ".map"), AudioDataSetSoundMap("placeholder", {1}), error))
            return false;
    // The stadium's and the teams' names as the commentary reads them.
    if (!Save(stadiumFolder / "StadID.txt", {'B', 'r', 'e', 'n', '_', 'S', 'u', 'm'}, error))
        return false;
    // Each team's chant tone, and its emote, unit and impact maps as placeholders.
    for (std::size_t i = 0; i < teams.size(); ++i)
    {
        // The first team's tone is 300 Hz, the second's 320. Bank names and folders are built from
        // the team's name, so the names have to differ, or two banks would share one table name
        // and the later maps would replace the earlier ones. A team adds four banks to the 13
        // above; with the limit of 255 files in a folder, 60 teams fit (253 banks) and 61 do not.
        const std::string chant = "chant_" + teams[i];
        if (!addBank(chant, {300.0 + 20.0 * static_cast<double>(i)}, {}, 1.0))
            return false;
        const fs::path folder = audio / "Teams" / teams[i];
        if (!Save(folder / "Team.map", AudioDataSetSoundMap(chant, {1}), error) ||
            !Save(folder / "TeamID.txt", std::vector<uint8_t>(teams[i].begin(), teams[i].end()), error) ||
            !Save(folder / "uteam.map", AudioDataSetSoundMap("placeholder", {1}), error))
            return false;
        // Emotes and impacts, a bank per team so the two teams sound apart.
        const double base = 500.0 + 60.0 * static_cast<double>(i);
        // For the second team base is 560, so the first tones of the three banks are 560, 760 and
        // 280 Hz.
        if (!addMap(folder / "eteamm.map", "emotem_" + teams[i], base, {10, 49, 59}) ||
            !addMap(folder / "eteamf.map", "emotef_" + teams[i], base + 200, {10, 49, 59}) ||
            !addMap(folder / "iteam.map", "impact_" + teams[i], base / 2, {6, 8, 67}))
            return false;
    }
    std::vector<uint8_t> gui;
    if (!Bank({{AudioDataSetTone(1000, 0.1), 10}, {AudioDataSetTone(1200, 0.1), 10}}, &gui, error))
        return false;
    // Copies the folder as it stands, so a bank added to game after this line would not reach the
    // data file.
    std::vector<audiofat::Folder> folders{game};
    folders.emplace_back("Gui", std::vector<audiofat::File>(1, audiofat::File{"gui.sdt", gui}));
    audiofat::Image image;
    // The table holds offsets into this very data image, so the two files belong together and have
    // to be replaced as a pair.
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
        // Wrapping the name in std::string compares the text; comparing the pointer with a literal
        // would compare addresses. The match is exact, so "M-MUS" stays at 1.0.
        const std::string value = std::string(channel) == "Music" ? "0.8"
                                  : std::string(channel) == "GUI" ? "0.9"
                                                                  : "1.0";
        mix += "Audio.Mixingdesk.FaderSetValue " + std::string(channel) + " " + value + "\n";
    }
    if (!Save(fs::path(dir) / "root" / "audio" / "cli" / "mix.cli",
              std::vector<uint8_t>(mix.begin(), mix.end()), error))
        return false;
    // The music player's five tracks, each a path image over its stream of fourteen tones.
    const std::pair<const char*, const char*> kTracks[] = {{"KVTINT.mpf", "KVTINT.mus"},
                                                           {"fe.mpf", "kvtfe.mus"},
                                                           {"CHAL.mpf", "chal.mus"},
                                                           {"KVT_KP.mpf", "kvtkp.mus"},
                                                           {"KVT_MF.mpf", "kvtmf.mus"}};
    double base = 196.0;
    for (const auto& [path, stream] : kTracks)
    {
        // The path image goes to music/Intl and the stream one level higher, to music.
        std::vector<uint8_t> mpf, mus;
        if (!MusicTrackWrite(base, 4.0, &mpf, &mus, error) ||
            !Save(audio / "music" / "Intl" / path, mpf, error) || !Save(audio / "music" / stream, mus, error))
            return false;
        // Each track starts a quarter higher than the one before: 196, 245, 306.25, then about 383
        // and 479 Hz.
        base *= 1.25;
    }
    // The commentary: its tables, headers and speech, with the speech table.
    return CommentaryDataSetWrite(dir, error);
}
