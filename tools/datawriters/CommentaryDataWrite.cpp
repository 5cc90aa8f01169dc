// The commentary's data.
#include "CommentaryDataWrite.h"

#include "AudioFatWriter.h"
#include "SndStreamWriter.h"
#include "SpchTableWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;

namespace
{

constexpr uint32_t kRate = 22050;
constexpr uint32_t kAlign = 256; // phrase starts are in 256-byte units (scale 0)

bool Save(const fs::path& path, const std::vector<uint8_t>& bytes, std::string* error)
{
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!f)
    {
        *error = path.string() + ": cannot be written";
        return false;
    }
    return true;
}

// Formants (F1, F2, F3) of the vowel letters.
struct Vowel
{
    char letter;
    double f1, f2, f3;
};
const Vowel kVowels[] = {{'a', 730, 1090, 2440}, {'e', 530, 1840, 2480}, {'i', 390, 1990, 2550},
                         {'o', 570, 840, 2410},  {'u', 440, 1020, 2240}, {'y', 390, 1990, 2550}};

const Vowel* VowelOf(char c)
{
    for (const Vowel& v : kVowels)
        if (v.letter == c)
            return &v;
    return nullptr;
}

// A two-pole resonator at f with bandwidth bw.
struct Resonator
{
    double a1 = 0, a2 = 0, gain = 0, y1 = 0, y2 = 0;
    Resonator(double f, double bw)
    {
        const double r = std::exp(-M_PI * bw / kRate);
        a1 = 2.0 * r * std::cos(2.0 * M_PI * f / kRate);
        a2 = -r * r;
        gain = 1.0 - r;
    }
    double Run(double x)
    {
        const double y = gain * x + a1 * y1 + a2 * y2;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// One of the speech table's lines: the header it is in and its words.
struct Line
{
    const char* header;
    std::vector<const char*> words;
};

const Line kMcLines[] = {
    {"Intro.hdr", {"welcome to the match", "hello and welcome"}},
    {"MC_MatST.hdr", {"and they are off"}},
    {"MCg_Pass.hdr", {"a fine pass", "lovely passing"}},
    {"MCg_Goal.hdr", {"goal", "what a goal"}},
    {"MCp_Goal.hdr", {"they score"}},
    {"MCn_Goal.hdr", {"a fine goal", "he scores again"}},
    {"MCnGoalF.hdr", {"first goal"}},
    {"MCgSave.hdr", {"what a save"}},
    {"MCg_Tack.hdr", {"a strong tackle"}},
    {"MCg_Ramo.hdr", {"hit by the ramball"}},
    {"MC_hotup.hdr", {"it is hotting up", "the crowd is on its feet"}},
    {"MC_SekCl.hdr", {"the seekers are close"}},
    {"MC_Matrl.hdr", {"the match is over"}},
    {"MC_pnts.hdr", {"in possession"}},
    {"MCNames04.hdr", {"dunmarsh"}},
    {"MCNames06.hdr", {"england"}},
    {"intteama.hdr", {"welcome to the international match"}},
    {"Int_CC.hdr", {"a full house at home tonight"}},
    {"intteamb.hdr", {"a long way from home"}},
    {"MC_RefN.hdr", {"what weather for it"}},
    {"MC_Ref.hdr", {"a fine day for the match"}},
    {"MCgxPass.hdr", {"a long ball up the pitch"}},
    {"MCnxPass.hdr", {"the first pass of the match"}},
    {"MCn_Pass.hdr", {"and on it goes"}},
    {"MCp_Tack.hdr", {"the visitors go in hard"}},
    {"MCn_Ramo.hdr", {"they string the passes together"}},
    {"MCaItrpt.hdr", {"intercepted"}},
    {"MCpSmove.hdr", {"keep it going"}},
    {"MC_Smove.hdr", {"they have it now"}},
    {"MC_SekSl.hdr", {"no seeker near it"}},
    {"MC_GlntS.hdr", {"the seeker has the small ball"}},
    {"MC_SekF.hdr", {"the small ball flies on"}},
    {"MC_Slead.hdr", {"the seeker leads the chase"}},
    {"MC_Glnt1.hdr", {"caught for the home side"}},
    {"MC_Glnt2.hdr", {"caught for the visitors"}},
    {"MC_Matr.hdr", {"the visitors take the match"}},
    {"MCt_pos1.hdr", {"the visitors have it"}},
    {"MCt_pos2.hdr", {"the home side keep it"}},
    {"MCt_pos3.hdr", {"the visitors keep it"}},
    {"MCgSzone.hdr", {"the chaser picks it up"}},
    {"MCnSzone.hdr", {"the keeper has it"}},
    {"MCpTrvw06.hdr", {"a player from england"}},
};
const Line kChallengeLines[] = {
    {"CHAL.hdr", {"choose your challenge"}},
    {"FEKP.hdr", {"keeper practice"}},
    {"CS.hdr", {"a card for you"}},
    {"HELP.hdr", {"press a button"}},
    {"FEWC.hdr", {"well done"}},
    {"RSLT.hdr", {"a fine result"}},
    {"PLAT.hdr", {"ready when you are"}},
    {"CTCR.hdr", {"try the next challenge"}},
    {"UNLK.hdr", {"a rare card"}},
};

// A speech event of a table and the lines that say it. `argument` names the request word that
// chooses the line (0: none, one variant). By default a variant is taken when its word shares a
// bit with that request word; the words share no bit, so the masks pick one variant whatever the
// weights' order, and a request matching none says nothing. With `byPresence` the choice is
// whether the request word is 0 (the variant of word 0) or not (the variant of word 1).
struct SpeechEventLines
{
    uint16_t number;
    uint16_t priority;
    uint8_t argument;
    bool byPresence;
    std::pair<uint32_t, const char*> variants[2];
};

constexpr bool kBits = false, kPresence = true;
constexpr uint32_t kSeeker = 0x20; // the seeker's position bit

// The match's speech events (table b 0), as the commentary and the cut-scene speech request them.
// The intro's three lines are ordered by priority, so each is said after the one before it.
const SpeechEventLines kGameEvents[] = {
    // Intro: the home commentator's welcome (a voice bit) or the international one (none).
    {0, 30, 4, kPresence, {{1, "Intro.hdr"}, {0, "intteama.hdr"}}},
    // The stadium: the house stadiums (Bren_Sum, Marrowfen) or any other.
    {16, 25, 2, kBits, {{0x401, "Int_CC.hdr"}, {0xFFFFFBFEu, "intteamb.hdr"}}},
    // The weather code: some weather, or none.
    {20, 22, 1, kPresence, {{1, "MC_RefN.hdr"}, {0, "MC_Ref.hdr"}}},
    {8, 10, 0, kBits, {{0, "MC_MatST.hdr"}}},
    // The pass's direction code: a long pass (1), or a short, back or forward one.
    {3, 10, 4, kBits, {{1, "MCgxPass.hdr"}, {0xE, "MCg_Pass.hdr"}}},
    {39, 10, 1, kBits, {{0x80, "MCnxPass.hdr"}}},
    {40, 10, 0, kBits, {{0, "MCn_Pass.hdr"}}},
    {43, 10, 0, kBits, {{0, "MCg_Pass.hdr"}}},
    // The side code: the first team's goal (2), the second team's (1).
    {4, 20, 1, kBits, {{2, "MCg_Goal.hdr"}, {1, "MCp_Goal.hdr"}}},
    // The situation: the first goal (1); a goal that closes, levels or widens the margin.
    {15, 10, 5, kBits, {{1, "MCnGoalF.hdr"}, {0x1E, "MCn_Goal.hdr"}}},
    // A save (1) or an interception (4).
    {7, 10, 1, kBits, {{1, "MCgSave.hdr"}, {4, "MCaItrpt.hdr"}}},
    // The tackler's side code.
    {5, 10, 2, kBits, {{2, "MCg_Tack.hdr"}, {1, "MCp_Tack.hdr"}}},
    // A ramball hit (2) or a passing move (8).
    {38, 10, 1, kBits, {{2, "MCg_Ramo.hdr"}, {8, "MCn_Ramo.hdr"}}},
    {10, 10, 0, kBits, {{0, "MC_hotup.hdr"}}},
    {12, 10, 0, kBits, {{0, "MC_hotup.hdr"}}},
    {18, 10, 0, kBits, {{0, "MC_hotup.hdr"}}},
    // The special line's cue: a pass or the excitement (2, 0x10), possession or a catch (8, 4).
    {41, 10, 3, kBits, {{0x12, "MCpSmove.hdr"}, {0xC, "MC_Smove.hdr"}}},
    // The small ball's lines: the subject a seeker, or another player.
    {9, 10, 1, kBits, {{kSeeker, "MC_SekCl.hdr"}, {~kSeeker, "MC_SekSl.hdr"}}},
    {13, 10, 0, kBits, {{0, "MC_SekCl.hdr"}}},
    {22, 10, 1, kBits, {{kSeeker, "MC_GlntS.hdr"}, {~kSeeker, "MC_SekF.hdr"}}},
    {23, 10, 1, kBits, {{kSeeker, "MC_Slead.hdr"}, {~kSeeker, "MC_SekSl.hdr"}}},
    {24, 10, 1, kBits, {{kSeeker, "MC_Slead.hdr"}, {~kSeeker, "MC_SekCl.hdr"}}},
    // The catching team's side code: the first team (2), the second or none (1, 4).
    {21, 10, 1, kBits, {{2, "MC_Glnt1.hdr"}, {5, "MC_Glnt2.hdr"}}},
    // The outro's code: the first team won (1), the second (2).
    {31, 10, 2, kBits, {{1, "MC_Matrl.hdr"}, {2, "MC_Matr.hdr"}}},
    // Possession by side code.
    {14, 10, 1, kBits, {{2, "MC_pnts.hdr"}, {1, "MCt_pos1.hdr"}}},
    {30, 10, 1, kBits, {{2, "MCt_pos2.hdr"}, {1, "MCt_pos3.hdr"}}},
    // The new holder's position bit: a chaser, or a beater, the seeker or the keeper.
    {44, 10, 3, kBits, {{0x7, "MCgSzone.hdr"}, {0x78, "MCnSzone.hdr"}}},
    // The nation line: of the team (0x80, no player) or of a player.
    {35, 10, 3, kBits, {{0x80, "MCNames06.hdr"}, {0x7F, "MCpTrvw06.hdr"}}},
};

// The front end's and the challenges' speech events (table b 1).
const SpeechEventLines kFrontEndEvents[] = {
    // The screen bit: the lower screens and items, or the upper.
    {9, 10, 2, kBits, {{0xFFFF, "CHAL.hdr"}, {0xFFFF0000u, "HELP.hdr"}}},
    {10, 10, 2, kBits, {{0xFFFF, "FEKP.hdr"}, {0xFFFF0000u, "CTCR.hdr"}}},
    // The card group: the common cards (1), the rare ones (0x20).
    {11, 10, 3, kBits, {{1, "CS.hdr"}, {0x20, "UNLK.hdr"}}},
    // The voice bit: a commentator (voices 2 to 5), or the two others.
    {12, 10, 1, kBits, {{0xF, "HELP.hdr"}, {0x30, "PLAT.hdr"}}},
    // The speaker bit: the main commentator, or another speaker.
    {13, 10, 2, kBits, {{4, "FEWC.hdr"}, {0x38, "RSLT.hdr"}}},
    // The house bit of the countdown's line.
    {14, 10, 1, kBits, {{0x18, "RSLT.hdr"}, {0x6, "FEWC.hdr"}}},
    {15, 10, 2, kBits, {{0x10000000, "PLAT.hdr"}}},
};

// The header lists of the three kinds of group, as the commentary requests them.
std::vector<std::string> McNames()
{
    std::vector<std::string> n = {
        "MCg_Ramo.hdr", "MCn_Ramo.hdr", "MCp_Ramo.hdr", "MCt_Ramo.hdr",  "MCnGoalF.hdr", "MCtGoalF.hdr",
        "MCxGoalF.hdr", "MC_pnts.hdr",  "Intro.hdr",    "intteama.hdr",  "intteamb.hdr", "Int_CC.hdr",
        "MC_MatST.hdr", "MC_Ref.hdr",   "MC_RefN.hdr",  "MCaItrpt.hdr",  "MCItrptF.hdr", "MCgSzone.hdr",
        "MCg_Goal.hdr", "MCnSzone.hdr", "MCn_Goal.hdr", "MCpSzone.hdr",  "MCp_Goal.hdr", "MCxMatrl.hdr",
        "MC_Matr.hdr",  "MC_Matrl.hdr", "MCgxPass.hdr", "MCg_Pass.hdr",  "MCnxPass.hdr", "MCn_Pass.hdr",
        "MCt_pos1.hdr", "MCt_pos2.hdr", "MCt_pos3.hdr", "MC_hotup.hdr",  "MCgSave.hdr",  "MCnSave.hdr",
        "MCpSave.hdr",  "MCg1Shot.hdr", "MCg2Shot.hdr", "MCg_1on1.hdr",  "MCn1Shot.hdr", "MCn2Shot.hdr",
        "MCn_1on1.hdr", "MCp1Shot.hdr", "MCp2Shot.hdr", "MCp_1on1.hdr",  "MCgGlntC.hdr", "MCnBarg.hdr",
        "MCnGlntC.hdr", "MCpBarg.hdr",  "MCpGlntC.hdr", "MCp_boost.hdr", "MC_SekCl.hdr", "MC_SekF.hdr",
        "MC_SekSl.hdr", "MC_Slead.hdr", "MC_Glnt1.hdr", "MC_Glnt2.hdr",  "MC_GlntS.hdr", "MCpSmove.hdr",
        "MC_Smove.hdr", "MCg_IntR.hdr", "MCg_Tack.hdr", "MCg_TacR.hdr",  "MCn_IntR.hdr", "MCn_Tack.hdr",
        "MCp_Tack.hdr", "MCaTrvw.hdr",  "MCnNegLk.hdr", "MCnTrvw.hdr",   "Silences.hdr"};
    char b[24];
    for (int k = 1; k <= 13; ++k)
        for (const char* f : {"MCNames", "MCsNames", "MCtNames", "MCpTrvw", "MCtTrvw"})
        {
            std::snprintf(b, sizeof b, "%s%02d.hdr", f, k);
            n.push_back(b);
        }
    return n;
}

std::vector<std::string> CcNames()
{
    std::vector<std::string> n = {
        "CCa1Trvw.hdr", "CCa2trvw.hdr", "CCaGoalC.hdr", "CCaGoalM.hdr", "CCaGoalN.hdr", "CCaItrpF.hdr",
        "CCaMatRL.hdr", "CCaMatRW.hdr", "CCa_Ramo.hdr", "CCa_Pass.hdr", "CCa_Pos1.hdr", "CCgBarg.hdr",
        "CCgBoost.hdr", "CCgGoalF.hdr", "CCgSave.hdr",  "CCgSekcl.hdr", "CCgSlead.hdr", "CCgTrvw.hdr",
        "CCg_Ramo.hdr", "CCg_tack.hdr", "CCg_Pass.hdr", "CCgGlntC.hdr", "CCIntroR.hdr", "CCnBarg.hdr",
        "CCnBoost.hdr", "CCnGoalF.hdr", "CCnItrpF.hdr", "CCnNegLk.hdr", "CCnPass.hdr",  "CCnSave.hdr",
        "CCnSlead.hdr", "CCnSmove.hdr", "CCnGlntC.hdr", "CCnTrvwF.hdr", "CCn_Ramo.hdr", "CCn_Pos1.hdr",
        "CCn_Pos2.hdr", "CCn_Pos3.hdr", "CCn_tack.hdr", "CCpGoalF.hdr", "CCpSave.hdr",  "CCp_Ramo.hdr",
        "CCtGoalN.hdr", "CCtMatRL.hdr", "CCtMatRW.hdr", "CCt_Pass.hdr", "CCt_Pos1.hdr", "CCt_Pos2.hdr",
        "CCt_Pos3.hdr", "CCWaxl.hdr",   "CCxSave.hdr",  "CC_Hotup.hdr", "CC_SekCl.hdr", "CC_SekF.hdr",
        "CC_Glnt1.hdr", "CC_Glnt2.hdr", "CC_GlntS.hdr", "Int_Stad.hdr"};
    char b[24];
    for (int k = 1; k <= 13; ++k)
        for (const char* f : {"CCtNames", "CCsNames"})
        {
            std::snprintf(b, sizeof b, "%s%02d.hdr", f, k);
            n.push_back(b);
        }
    return n;
}

const std::vector<std::string> kChallengeNames = {"CHAL.hdr", "FEKP.hdr", "FEWC.hdr", "CS.hdr",  "RSLT.hdr",
                                                  "HELP.hdr", "PLAT.hdr", "CTCR.hdr", "UNLK.hdr"};

// The stream file of a header in the speech table's folder "dat": its name without ".hdr".
std::string StreamName(const std::string& header)
{
    return header.substr(0, header.size() - 4);
}

// One group kind's headers: each a phrase set of id base + its entry, over its lines (or one
// short silence), its stream file added to the speech folder.
bool WriteHeaders(const fs::path& folder, const std::vector<std::string>& names, const Line* lines,
                  std::size_t lineCount, uint16_t base, std::vector<audiofat::File>* streams,
                  std::map<std::string, uint16_t>* ids, std::string* error)
{
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        const std::string& name = names[i];
        std::vector<std::vector<int16_t>> said;
        for (std::size_t k = 0; k < lineCount; ++k)
            if (name == lines[k].header)
                for (const char* w : lines[k].words)
                    said.push_back(SpeechSynthesize(w));
        if (said.empty())
            said.push_back(std::vector<int16_t>(kRate / 20, 0));
        std::vector<SndStreamInput> inputs;
        for (std::vector<int16_t>& s : said)
            inputs.push_back({8, kRate, {s}});
        SndStreamOptions options;
        options.align = kAlign;
        std::vector<uint8_t> stream;
        std::vector<SndStreamRequestInfo> info;
        if (!SndStreamWrite(inputs, options, &stream, &info, error))
            return false;
        while (stream.size() % kAlign != 0)
            stream.push_back(0);
        SpchPhraseDesc p;
        p.id = static_cast<uint16_t>(base + i + 1);
        for (const SndStreamRequestInfo& r : info)
            p.variants.push_back({static_cast<uint16_t>(r.offset / kAlign), {}});
        p.total = static_cast<uint16_t>(stream.size() / kAlign);
        (*ids)[name] = p.id;
        const std::string file = StreamName(name);
        bool have = false;
        for (const audiofat::File& f : *streams)
            have = have || f.name == file;
        if (!have)
            streams->push_back(audiofat::File{file, stream});
        if (!Save(folder / name, SpeechHeaderWrite("audio\\SpeechData\\dat\\" + file, SpchPhraseWrite(p)),
                  error))
            return false;
    }
    return true;
}

std::vector<uint8_t> EventTable(uint8_t b, const SpeechEventLines* events, std::size_t count,
                                const std::map<std::string, uint16_t>& ids)
{
    SpchTableDesc t;
    t.a = 0;
    t.b = b;
    for (std::size_t i = 0; i < count; ++i)
    {
        const SpeechEventLines& lines = events[i];
        SpchEvent e;
        e.number = lines.number;
        e.priority = lines.priority;
        e.maxAge = 400; // hundredths: a line not said within 4 s is dropped
        const int variants = lines.argument == 0 || lines.variants[1].second == nullptr ? 1 : 2;
        if (lines.argument != 0 && lines.byPresence)
        {
            e.flags = 0x08;
            e.codes = 1u << (2 * (lines.argument - 1)); // code 1: set when the word is not 0
        }
        else if (lines.argument != 0)
            e.patternArgs = {lines.argument};
        for (int k = 0; k < variants; ++k)
        {
            const auto& [word, header] = lines.variants[k];
            SpchSlot slot;
            slot.set = ids.at(header);
            SpchVariant v;
            v.slots = {slot};
            if (lines.argument != 0 && lines.byPresence)
                e.patternValues.push_back(word != 0 ? static_cast<uint16_t>(1u << (lines.argument - 1)) : 0);
            else if (lines.argument != 0)
                v.patternWords = {word};
            e.variants.push_back(v);
        }
        t.events.push_back(e);
    }
    return SpchTableWrite(t);
}

} // namespace

std::vector<uint8_t> SpeechHeaderWrite(const std::string& streamName, const std::vector<uint8_t>& table)
{
    const std::size_t named = 4 + streamName.size() + 1;
    const uint32_t offset = static_cast<uint32_t>((named + 3) / 4 * 4);
    std::vector<uint8_t> out(offset + table.size(), 0);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(offset >> (8 * i));
    for (std::size_t i = 0; i < streamName.size(); ++i)
        out[4 + i] = static_cast<uint8_t>(streamName[i]);
    for (std::size_t i = 0; i < table.size(); ++i)
        out[offset + i] = table[i];
    return out;
}

std::vector<int16_t> SpeechSynthesize(const std::string& text)
{
    std::vector<int16_t> out;
    const double pitch = 120.0;
    double phase = 0.0;
    uint32_t noise = 12345;
    auto segment = [&](const Vowel* v, double seconds, bool voiced)
    {
        Resonator r1(v->f1, 90), r2(v->f2, 110), r3(v->f3, 170);
        const uint32_t frames = static_cast<uint32_t>(seconds * kRate);
        for (uint32_t i = 0; i < frames; ++i)
        {
            double x;
            if (voiced)
            {
                // A glottal pulse train with a gently falling pitch.
                phase += (pitch - 20.0 * i / frames) / kRate;
                x = phase >= 1.0 ? 1.0 : 0.0;
                if (phase >= 1.0)
                    phase -= 1.0;
            }
            else
            {
                noise = noise * 1103515245u + 12345u;
                x = (static_cast<double>((noise >> 16) & 0x7FFF) / 16384.0 - 1.0) * 0.15;
            }
            const double ramp = std::min(1.0, std::min(i, frames - i) / (0.01 * kRate));
            const double y = (r1.Run(x) + 0.6 * r2.Run(x) + 0.3 * r3.Run(x)) * ramp;
            out.push_back(static_cast<int16_t>(std::lround(std::clamp(y * 9000.0, -30000.0, 30000.0))));
        }
    };
    const Vowel fricative = {'s', 2500, 3000, 3300};
    for (std::size_t i = 0; i < text.size();)
    {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        if (const Vowel* v = VowelOf(c))
        {
            std::size_t j = i;
            while (j < text.size() &&
                   VowelOf(static_cast<char>(std::tolower(static_cast<unsigned char>(text[j])))))
                ++j;
            segment(v, 0.09 + 0.04 * static_cast<double>(j - i), true);
            i = j;
        }
        else if (c == ' ')
        {
            out.insert(out.end(), kRate / 25, 0);
            ++i;
        }
        else
        {
            // Consonants: a short hiss for the sibilants, a voiced murmur for the rest.
            const bool hiss = c == 's' || c == 'f' || c == 'h' || c == 'z' || c == 'c' || c == 't';
            segment(hiss ? &fricative : &kVowels[4], 0.045, !hiss);
            ++i;
        }
    }
    return out;
}

bool CommentaryDataSetWrite(const std::string& dir, std::string* error)
{
    const fs::path audio = fs::path(dir) / "audio";
    std::vector<audiofat::File> streams;
    std::map<std::string, uint16_t> ids;
    const std::vector<std::string> mc = McNames(), cc = CcNames();
    // Two main-commentator voices (house and international stadiums), four second voices, the
    // challenges; each voice kind's ids its own, so no two registered sets share one.
    for (const char* voice : {"MC1", "MC2"})
        if (!WriteHeaders(audio / "Speech" / "Voice" / voice, mc, kMcLines, std::size(kMcLines), 1000,
                          &streams, &ids, error))
            return false;
    for (const char* voice : {"CC1", "CC2", "CC3", "CC4"})
        if (!WriteHeaders(audio / "Speech" / "Voice" / voice, cc, nullptr, 0, 2000, &streams, &ids, error))
            return false;
    if (!WriteHeaders(audio / "Speech" / "Chall", kChallengeNames, kChallengeLines,
                      std::size(kChallengeLines), 3000, &streams, &ids, error))
        return false;
    const std::vector<uint8_t> game = EventTable(0, kGameEvents, std::size(kGameEvents), ids);
    const std::vector<uint8_t> fe = EventTable(1, kFrontEndEvents, std::size(kFrontEndEvents), ids);
    if (game.empty() || fe.empty())
    {
        *error = "the speech-event tables could not be written";
        return false;
    }
    audiofat::Image speech;
    return Save(audio / "SpchCmn" / "Game" / "Events.evt", game, error) &&
           Save(audio / "SpchCmn" / "FE" / "Events.evt", fe, error) &&
           audiofat::Write({audiofat::Folder("dat", streams)}, &speech, error) &&
           Save(audio / "Speech" / "dat.fat", speech.table, error) &&
           Save(audio / "SpeechData" / "dat.dat", speech.data, error);
}

std::vector<std::string> CommentaryDataSetFiles()
{
    std::vector<std::string> files = {"audio/SpchCmn/Game/Events.evt", "audio/SpchCmn/FE/Events.evt",
                                      "audio/Speech/dat.fat", "audio/SpeechData/dat.dat"};
    for (const char* voice : {"MC1", "MC2"})
        for (const std::string& n : McNames())
            files.push_back(std::string("audio/Speech/Voice/") + voice + "/" + n);
    for (const char* voice : {"CC1", "CC2", "CC3", "CC4"})
        for (const std::string& n : CcNames())
            files.push_back(std::string("audio/Speech/Voice/") + voice + "/" + n);
    for (const std::string& n : kChallengeNames)
        files.push_back("audio/Speech/Chall/" + n);
    return files;
}
