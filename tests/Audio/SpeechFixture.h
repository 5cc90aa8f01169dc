// The game audio fixture with the commentary's data: "StadID.txt" in "audio", "TeamID.txt" in both
// teams, one main-commentator header "MCg_Goal.hdr" (category "MCSpeech1") over a one-sample
// table, a small DataStore, and every event type the speech, music and player sounds hear. The
// match has started (mode 0) when a test begins. PlayFixture adds the maps of the players', balls'
// and interface sounds (one bank of twelve 1-second tones) and the five music tracks.
#pragma once

#include "Audio/Commentary.h"
#include "Audio/CommentaryEvents.h"
#include "Audio/GameAudioFixture.h"
#include "Audio/SpeechCues.h"
#include "Core/GameServices.h"
#include "datawriters/CommentaryDataWrite.h"
#include "datawriters/SpchTableWriter.h"
#include "SoundEngine/Spch.h"

#include <map>

// Keeps the fields in a map that tests fill and read directly. A missing field reads as 0 and the
// second argument of GetU32 is ignored, so only HasField tells a missing field from a stored 0.
class TestDataStore final : public DataStoreService
{
public:
    std::map<std::uint32_t, std::uint32_t> fields;
    std::uint32_t Open(void*, std::uint32_t) override { return 0; }
    using DataStoreService::SetU32;
    // Overriding this one overload would hide the base class's others, which is why the using
    // declaration stands before it.
    void SetU32(std::uint32_t id, std::uint32_t value) override { fields[id] = value; }
    std::uint32_t GetU32(std::uint32_t id, std::uint32_t) override
    {
        // Looked up with find, since operator[] would add the field and make HasField true after a
        // mere read.
        const auto at = fields.find(id);
        return at == fields.end() ? 0 : at->second;
    }
    bool HasField(std::uint32_t id) override { return fields.count(id) != 0; }
    void Close() override {}
};

// SetUp works in a fixed order: event types, files, data store, the derived fixture's files, then
// Bring, the speech mount and the match start. A derived fixture adds data through WriteMore
// rather than after SetUp, when the system is already running.
class SpeechFixture : public GameAudioFixture
{
protected:
    TestDataStore store;
    CommentarySystem& commentary = CommentarySystem::Get();

    void SetUp() override
    {
        GameAudioFixture::SetUp();
        // Done before Bring and before the first Raise, so the types are known to the router when
        // they are first used.
        RegisterPlayTypes();
        // The three ID files end differently: with CR LF, with a space and a line feed, and with
        // no line end, so reading them has to cope with each.
        folder.Write("cats/StadID.txt", "Bren_Sum\r\n");
        folder.Write("team1/TeamID.txt", "dunmarsh \n");
        folder.Write("team2/TeamID.txt", "England");
        folder.Write("mc1/MCg_Goal.hdr", SpeechHeaderWrite("audio\\Speech\\dat\\goal", OneSample()));
        audio.SetDataStore(&store);
        // Stored although a missing field also reads as 0, because this makes HasField true for
        // it.
        store.fields[0x0131D63E] = 0;
        WriteMore();
        Bring();
        Mount("MCSpeech1", "mc1");
        Router::Raise(MatchStartEvent{0});
        // Drops the lines of the start-up, so a test counts only what it causes itself.
        trace.lines.clear();
    }
    // More data of a derived fixture, written before the system starts.
    virtual void WriteMore() {}
    void TearDown() override
    {
        // The store is a member of this fixture, so the audio system's pointer to it is cleared
        // before the rest is taken down.
        audio.SetDataStore(nullptr);
        GameAudioFixture::TearDown();
    }

    // A sample table of one phrase set with one variant.
    static std::vector<std::uint8_t> OneSample()
    {
        SpchPhraseDesc p;
        p.id = 1;
        p.variants = {{0, {}}};
        p.total = 1;
        return SpchPhraseWrite(p);
    }

    static void RegisterPlayTypes()
    {
        Router::RegisterEventType<SelectedPlayerEvent>();
        Router::RegisterEventType<BarFillEvent>();
        Router::RegisterEventType<LobbetTakenEvent>();
        Router::RegisterEventType<KickOffCueEvent>();
        Router::RegisterEventType<KickOffPlayerEvent>();
        Router::RegisterEventType<PlayerMoveEvent>();
        Router::RegisterEventType<TeamActionEvent>();
        Router::RegisterEventType<PassEvent>();
        Router::RegisterEventType<AnimAudioTriggerEvent>();
        Router::RegisterEventType<FlyerRenderStateEvent>();
        Router::RegisterEventType<BallRenderStateEvent>();
        // The one registration here that names its channel type; the others take the router's
        // default.
        Router::RegisterEventType<BridgeTimeEvent, LatchedEventChannel8>();
        Router::RegisterEventType<SpecialMoveEvent>();
        Router::RegisterEventType<RamballStrikeEvent>();
        Router::RegisterEventType<PowerUpPickupEvent>();
        Router::RegisterEventType<ChallengeProgressEvent>();
        Router::RegisterEventType<ChallengeRingEvent>();
        Router::RegisterEventType<ChallengeTargetEvent>();
        Router::RegisterEventType<PassFlightEvent>();
        Router::RegisterEventType<TackleEvent>();
        Router::RegisterEventType<DodgeEvent>();
        Router::RegisterEventType<MoveFailedEvent>();
        Router::RegisterEventType<RamballLaunchEvent>();
        Router::RegisterEventType<RamballReadyEvent>();
        Router::RegisterEventType<NationLineEvent>();
    }

    // Returns only the speech lines, in trace order, so sounds and music playing alongside do not
    // affect a comparison.
    std::vector<std::string> Speech() const
    {
        std::vector<std::string> out;
        for (const std::string& l : trace.lines)
            if (l.rfind("speech ", 0) == 0)
                out.push_back(l);
        return out;
    }
};

#include "datawriters/MusicDataWrite.h"

// Its files are written from WriteMore, which SpeechFixture::SetUp calls before Bring, so the maps
// and their bank exist when the system starts. The music files are written too, but stay unmounted
// until a test calls MountMusic.
class PlayFixture : public SpeechFixture
{
protected:
    void WriteMore() override
    {
        std::vector<std::uint8_t> bank;
        std::string error;
        std::vector<double> hz;
        // Twelve tones 50 Hz apart, from 300 to 850 Hz.
        for (int i = 0; i < 12; ++i)
            hz.push_back(300.0 + 50.0 * i);
        ASSERT_TRUE(AudioDataSetToneBank(hz, {}, 1.0, &bank, &error)) << error;
        folder.Write("Audio/Banks/tplay.sdt", bank);
        // Every map refers to the one bank "tplay". The longest list below has ten ids, fewer than
        // the bank's twelve tones.
        const auto map = [](std::vector<std::uint32_t> ids) { return AudioDataSetSoundMap("tplay", ids); };
        // These ids are what the tests look for in the trace: 61 and 64 appear only in this map,
        // 60 only in chaser.map and 85 only in timer.map. A test for another sound needs its id
        // added to the right list.
        folder.Write("cats/gui.map", map({61, 63, 64, 77, 79, 80, 82, 26, 14}));
        folder.Write("cats/osd.map", map({28, 62, 66, 71, 73, 77, 79, 13, 27, 18}));
        folder.Write("cats/chaser.map", map({6, 5, 12, 60, 35, 9}));
        folder.Write("cats/timer.map", map({71, 80, 85}));
        folder.Write("cats/stadium.map", map({1, 2, 3, 4, 18, 19, 20, 28, 71}));
        for (const char* team : {"team1", "team2"})
        {
            // Both teams get the same lists, and eteamm and eteamf are alike, so the choice
            // between them does not change which ids are found.
            folder.Write(std::string(team) + "/eteamm.map", map({59, 10, 49}));
            folder.Write(std::string(team) + "/eteamf.map", map({59, 10, 49}));
            folder.Write(std::string(team) + "/iteam.map", map({8, 6, 67}));
        }
        // The first name of each pair goes into the folder that is mounted, the second into the
        // audio data beside it.
        const char* const tracks[5][2] = {{"KVTINT.mpf", "KVTINT.mus"},
                                          {"fe.mpf", "kvtfe.mus"},
                                          {"CHAL.mpf", "chal.mus"},
                                          {"KVT_KP.mpf", "kvtkp.mus"},
                                          {"KVT_MF.mpf", "kvtmf.mus"}};
        for (const auto& t : tracks)
        {
            std::vector<std::uint8_t> mpf, mus;
            // Each track is made with the same arguments, so tests tell them apart by name, not by
            // sound.
            ASSERT_TRUE(MusicTrackWrite(220.0, 0.5, &mpf, &mus, &error)) << error;
            // Only the .mpf lies under "music"; the .mus stays in "Audio/Music", so unmounting the
            // music folder does not remove it.
            folder.Write(std::string("music/") + t[0], mpf);
            folder.Write(std::string("Audio/Music/") + t[1], mus);
        }
    }
    // Left to the test, so that some can run with no track present, as the volume checks do before
    // their kick-off.
    void MountMusic() { Mount("music", "music"); }
};
