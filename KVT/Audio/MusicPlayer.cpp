/*
 * Plays the game's music, one track at a time, through the PATH library. Start gives each track a
 * mixer channel, a control and a file request; when the file arrives the control subscribes to
 * game events. From then on the controls decide: they call Play and StopIfCurrent for their track
 * and SetEvent to move the music within it. Update runs the current track's control and passes on
 * its channel's volume when it changed. The player holds a single path handle, where 0 means that
 * no path is open and events are only remembered.
 */
#include "Audio/MusicPlayer.h"

#include "Audio/AudioTrace.h"
#include "Audio/GameAudio.h"
#include "Audio/SoundObjects_local.h"
#include "EventSystem/AudioEvents.h"
#include "EventSystem/EventChannel.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/RenderStateEvents.h"
#include "Resource/ResourceManager.h"
#include "SoundEngine/Pathx.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

using namespace audio_local;

namespace
{

struct TrackRow
{
    const char* name;
    const char* pathFile;
    const char* streamPath;
    int control; // 0 match, 1 front end, 2 challenge
};

// Rows with control 0 share one match control, whose owner is the track attached last.
const TrackRow kTrackRows[MusicPlayer::kTracks] = {{"INT", "KVTINT.mpf", "Audio/Music/KVTINT.mus", 0},
                                                   {"FE", "fe.mpf", "Audio/Music/kvtfe.mus", 1},
                                                   {"CH", "CHAL.mpf", "Audio/Music/chal.mus", 2},
                                                   {"KP", "KVT_KP.mpf", "Audio/Music/kvtkp.mus", 0},
                                                   {"MF", "KVT_MF.mpf", "Audio/Music/kvtmf.mus", 0}};

// The path layer's messages are formatted and dropped.
void DiscardMessage(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format ? format : "", args);
    va_end(args);
}

// The 64-bit game time latched on the bridge's time channel, in ms (0 before one).
std::uint64_t BridgeNow()
{
    const auto* latched = dynamic_cast<const LatchedEventChannel8*>(EventType<BridgeTimeEvent>::channel);
    return latched ? latched->Value() : 0;
}

} // namespace

void MusicTrack::OnLoad(void* d, std::uint32_t s)
{
    // A second load while data is held is ignored, so the control is not attached again.
    if (data != nullptr)
        return;
    // Data is stored before the control is attached, because Play, which the control's handlers
    // call, loads the path from it.
    data = d;
    size = s;
    if (control)
        control->Attach(this);
    if (player)
        player->OnTrackLoaded(this);
}

bool MusicTrack::OnUnload()
{
    if (data != nullptr)
    {
        // Detaching first keeps events from starting the track again while it goes. The player
        // then stops the path before the data pointer is cleared.
        if (control)
            control->Detach();
        if (player)
            player->OnTrackUnload(this);
        data = nullptr;
        size = 0;
    }
    return true;
}

MusicPlayer& MusicPlayer::Get()
{
    static MusicPlayer player;
    return player;
}

void MusicPlayer::Start()
{
    matchControl = MatchMusicControl{};
    frontEndControl = FrontEndMusicControl{};
    challengeControl = ChallengeMusicControl{};
    handle = 0;
    pendingEvent = appliedEvent = -1;
    current = nullptr;
    MixingDesk& desk = MixingDesk::Get();
    for (int i = 0; i < kTracks; ++i)
    {
        MusicTrack& t = tracks[i];
        const TrackRow& row = kTrackRows[i];
        // The lookup folds letter case and finds the desk's "Music" channel, so the desk must have
        // started before. Without it the track is not registered and the desk does not compute its
        // volume.
        if (MixerChannel* music = desk.FindChannel("music"))
        {
            t.channel.parent = music;
            desk.RegisterChannel(&t.channel, row.name);
        }
        t.name = row.name;
        t.pathFile = row.pathFile;
        t.player = this;
        t.control = row.control == 0   ? static_cast<MusicControl*>(&matchControl)
                    : row.control == 1 ? static_cast<MusicControl*>(&frontEndControl)
                                       : static_cast<MusicControl*>(&challengeControl);
        t.streamPath = row.streamPath;
        // No mixed volume is negative, so -1 makes the next Update send the volume even if it has
        // not changed.
        t.lastVolume = -1.0f;
        // Comes after the fields above are set, because OnLoad uses control and player.
        ResourceManager::SubmitRequest(&t, "music", row.pathFile);
    }
    PATHX_debugprint = &DiscardMessage;
}

void MusicPlayer::Stop()
{
    // The path is closed before the file it was loaded from is released.
    StopCurrent();
    for (MusicTrack& t : tracks)
    {
        MixingDesk::Get().UnregisterChannel(&t.channel);
        if (t.submitted)
            ResourceManager::ReleaseFile(&t);
        t.submitted = 0;
        // Data still set here means OnUnload has not run for this track, so its control is
        // detached now.
        if (t.data && t.control)
            t.control->Detach();
        t.data = nullptr;
        t.size = 0;
        t.control = nullptr;
        t.player = nullptr;
        t.streamPath = nullptr;
    }
    // StopCurrent leaves current alone when no path is open, so it is cleared here as well.
    current = nullptr;
}

void MusicPlayer::Update()
{
    if (current == nullptr)
        return;
    if (current->control)
        current->control->Update();
    // Tests current again because the control's Update may have stopped the track.
    if (current && current->player && current->channel.mixed != current->lastVolume)
    {
        current->lastVolume = current->channel.mixed;
        SetVolume(current->lastVolume);
    }
}

// Playing the current track again changes nothing, so repeated start events do not restart the
// music. Closing an open path also forgets the pending event, so a control that wants an event on
// the new track must send it after Play.
void MusicPlayer::Play(MusicTrack* track)
{
    if (track == nullptr || track == current)
        return;
    StopCurrent();
    current = track;
    if (AudioTrace* trace = AudioTrace::Get())
        trace->MusicPlay(track->name);
    const std::int32_t loaded = track->data ? PATH_load(track->data, track->size) : -1;
    // The music images carry path id 0 and load as instance 0: anything else leaves the track
    // current without a path.
    if (loaded < 0 || static_cast<std::uint32_t>(loaded) >> 24 != 0x11)
        return;
    handle = kPathHandle;
    GameAudio& audio = GameAudio::Instance();
    partObject = PATH_addpart(static_cast<std::int32_t>(handle), track->streamPath, 2000, nullptr,
                              audio.WorkBlock(), audio.WorkBlockSize());
    // Without its stream part the path is unloaded again and the handle returns to 0, so later
    // events are only remembered.
    if (partObject < 0)
    {
        PATH_unload(static_cast<std::int32_t>(kPathHandle));
        handle = 0;
    }
    // Sends an event that was requested while no path was open. After SetEvent(2) without a
    // handle, pending is 2 and applied is -1, so 2 goes out now; with both at -1 nothing is sent.
    if (appliedEvent != pendingEvent)
        SetEvent(pendingEvent);
}

void MusicPlayer::StopCurrent()
{
    if (handle == 0)
        return;
    PATH_stop(static_cast<std::int32_t>(handle));
    PATH_unload(static_cast<std::int32_t>(handle));
    // Reads the track's name, so it has to come before current is cleared.
    if (AudioTrace* trace = AudioTrace::Get(); trace && current)
        trace->MusicStop(current->name);
    handle = 0;
    pendingEvent = appliedEvent = -1;
    current = nullptr;
}

void MusicPlayer::StopIfCurrent(MusicTrack* track)
{
    // Lets a control or an unloading file ask for a stop without ending another track's music.
    if (track != nullptr && track == current)
        StopCurrent();
}

bool MusicPlayer::OnTrackUnload(MusicTrack* track)
{
    StopIfCurrent(track);
    return true;
}

void MusicPlayer::SetEvent(std::int32_t event)
{
    if (handle != 0)
    {
        const std::int32_t result =
            PATH_event(static_cast<std::int32_t>(handle), static_cast<std::uint32_t>(event));
        if (AudioTrace* trace = AudioTrace::Get())
            trace->MusicEvent(static_cast<std::uint32_t>(event), result);
        appliedEvent = pendingEvent = event;
    }
    else
        pendingEvent = event;
}

void MusicPlayer::SetVolume(float volume)
{
    // NaN and infinity become 0 before the conversion to an integer, which is undefined for them.
    // The percentage is truncated: 0.375 gives 37.
    float v = std::isfinite(volume) ? volume : 0.0f;
    v = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
    const std::int32_t percent = static_cast<std::int32_t>(v * 100.0f);
    PATH_setvolume(static_cast<std::int32_t>(handle), percent);
    if (AudioTrace* trace = AudioTrace::Get())
        trace->MusicVolume(percent);
}

void MatchMusicControl::Attach(MusicTrack* track)
{
    owner = track;
    currentEvent = -1;
    glintetCaught = 0;
    // Tracks that share this control can each attach it, and dropping the old subscriptions first
    // keeps one set of handlers.
    Subscribe(false);
    Subscribe(true);
}

void MatchMusicControl::Detach()
{
    Subscribe(false);
}

void MatchMusicControl::Subscribe(bool on)
{
    Hook<KickOffPlayerEvent>(on, this, &MatchMusicControl::OnKickOff);
    Hook<TeamControlEvent>(on, this, &MatchMusicControl::OnMatchReset);
    Hook<MatchEndEvent>(on, this, &MatchMusicControl::OnMatchEnd);
    Hook<GoalEvent>(on, this, &MatchMusicControl::OnGoal);
    Hook<BarStateEvent>(on, this, &MatchMusicControl::OnStage);
    Hook<GlintetEvent>(on, this, &MatchMusicControl::OnGlintet);
    Hook<NationLineEvent>(on, this, &MatchMusicControl::OnNationLine);
    Hook<ScoreCutsceneEvent>(on, this, &MatchMusicControl::OnScoreCutscene);
}

// Decides which event may follow the current one. Events 11 and 12 are accepted only from 10, and
// 10 gives way to nothing else: 10 to 12 passes, 6 to 12 is refused, and so is 10 to 0.
bool MatchMusicControl::Accepts(std::int32_t e) const
{
    const std::int32_t c = currentEvent;
    // Once the flag is set only 13 can pass, whatever the current event is.
    if (glintetCaught && e != 13)
        return false;
    if (e == c)
        return false;
    // Event 5 is not replaced by 1, nor 6 by 2, though the opposite changes are allowed.
    if ((c == 5 && e == 1) || (c == 6 && e == 2))
        return false;
    if (c == 10)
        return e == 11 || e == 12;
    return e != 11 && e != 12;
}

void MatchMusicControl::RequestEvent(std::int32_t e)
{
    if (!Accepts(e))
        return;
    currentEvent = e;
    if (owner && owner->player)
        owner->player->SetEvent(e);
}

void MatchMusicControl::OnKickOff(KickOffPlayerEvent*)
{
    // Only the first kick-off after a reset starts the track; later ones find resetPending cleared
    // and leave the music running.
    if (!resetPending || owner == nullptr || owner->player == nullptr)
        return;
    owner->player->Play(owner);
    owner->lastVolume = -1.0f;
    resetPending = 0;
    // Follows Play, which would otherwise discard the event when it closes another track's path.
    RequestEvent(0);
}

void MatchMusicControl::OnMatchReset(TeamControlEvent* e)
{
    if (e->reset != 0)
        resetPending = 1;
}

void MatchMusicControl::OnMatchEnd(MatchEndEvent*)
{
    if (owner && owner->player)
        owner->player->StopIfCurrent(owner);
}

void MatchMusicControl::OnGoal(GoalEvent* e)
{
    scoreA = e->score0;
    scoreB = e->score1;
    // Behind at 20 to 30, a goal by team 0 asks for 5 and one by the other team for 1. Level or
    // ahead, either team's goal asks for 6.
    if (scoreA < scoreB)
        RequestEvent(e->team == 0 ? 5 : 1);
    else
        RequestEvent(6);
}

void MatchMusicControl::OnStage(BarStateEvent* e)
{
    if (e->possessingTeam != 0)
        return;
    const std::uint64_t now = BridgeNow();
    if (e->zone == 1)
    {
        // Measures the time since team 0's last event in zone 1. After 5000 ms nothing is
        // requested, after 12000 event 4, after 25000 event 3. Each such event restarts the
        // measurement, even when it requests nothing.
        const std::uint32_t d = static_cast<std::uint32_t>(now - lastStageTime);
        if (d > 8000)
            RequestEvent(d < 20000 ? 4 : 3);
        lastStageTime = now;
    }
    // True on the first team 0 event outside zone 1 after one inside it. Events of the other team
    // return above and do not change previousStage.
    if (previousStage == 1 && e->zone != 1)
        RequestEvent(scoreA < scoreB ? 5 : 6);
    previousStage = e->zone;
}

void MatchMusicControl::OnGlintet(GlintetEvent* e)
{
    if (e->code == 9)
    {
        // Requested before the flag is set, since Accepts would refuse 7 afterwards.
        RequestEvent(7);
        glintetCaught = 1;
    }
    else if (e->code == 8)
        RequestEvent(13);
}

void MatchMusicControl::OnNationLine(NationLineEvent*)
{
    // Takes effect only while the current event is 10, which OnScoreCutscene requests for kind 2.
    RequestEvent(scoreA < scoreB ? 11 : 12);
}

void MatchMusicControl::OnScoreCutscene(ScoreCutsceneEvent* e)
{
    if (e->kind == 2)
        RequestEvent(10);
}

void FrontEndMusicControl::Attach(MusicTrack* track)
{
    owner = track;
    armed = 1;
    currentEvent = -1;
    state = 1;
    Hook<AudioNotifyEvent>(false, this, &FrontEndMusicControl::OnNotify);
    Hook<AudioNotifyEvent>(true, this, &FrontEndMusicControl::OnNotify);
}

void FrontEndMusicControl::Detach()
{
    Hook<AudioNotifyEvent>(false, this, &FrontEndMusicControl::OnNotify);
}

void FrontEndMusicControl::OnNotify(AudioNotifyEvent* e)
{
    MusicPlayer* player = owner ? owner->player : nullptr;
    switch (e->code)
    {
        case 12:
            // Code 12 starts the track once per Attach; code 24 shares the start below but does
            // not need armed.
            if (!armed)
                break;
            armed = 0;
            [[fallthrough]];
        case 24:
            if (player)
            {
                player->Play(owner);
                owner->lastVolume = -1.0f;
            }
            break;
        case 15:
            // State 3 is left alone here, so code 15 does not end it early.
            if (state != 3)
                state = 1;
            break;
        case 16:
        case 20:
            state = 2;
            break;
        case 19:
            state = 4;
            break;
        case 21:
            // The test keeps a second code 21 from saving state 3 over the state to return to.
            // From state 2, code 21 gives 3 and code 22 goes back to 2.
            if (state != 3)
            {
                savedState = state;
                state = 3;
            }
            break;
        case 22:
            state = savedState;
            break;
        case 23:
            if (player)
                player->StopIfCurrent(owner);
            // Forgetting the event makes Update send it again once the track plays anew.
            currentEvent = -1;
            break;
        default:
            break;
    }
}

// Runs only while this control's track is current. OnNotify just records the state, so several
// codes between two updates result in at most one event, that of the last state.
void FrontEndMusicControl::Update()
{
    static const std::int32_t kEvents[5] = {-1, 0, 2, 3, 4};
    if (state < 1 || state > 4)
        return;
    const std::int32_t event = kEvents[state];
    if (event != currentEvent)
    {
        currentEvent = event;
        if (owner && owner->player)
            owner->player->SetEvent(event);
    }
}

void ChallengeMusicControl::Attach(MusicTrack* track)
{
    owner = track;
    currentEvent = -1;
    Subscribe(false);
    Subscribe(true);
}

void ChallengeMusicControl::Detach()
{
    Subscribe(false);
}

void ChallengeMusicControl::Subscribe(bool on)
{
    Hook<MatchStartEvent>(on, this, &ChallengeMusicControl::OnMatchStart);
    Hook<MatchEndEvent>(on, this, &ChallengeMusicControl::OnMatchEnd);
    Hook<ChallengeCountdownEvent>(on, this, &ChallengeMusicControl::OnCountdown);
}

void ChallengeMusicControl::OnMatchStart(MatchStartEvent*)
{
    if (owner && owner->player)
    {
        owner->player->Play(owner);
        owner->lastVolume = -1.0f;
    }
}

void ChallengeMusicControl::OnMatchEnd(MatchEndEvent*)
{
    if (owner && owner->player)
        owner->player->StopIfCurrent(owner);
}

void ChallengeMusicControl::OnCountdown(ChallengeCountdownEvent* e)
{
    const std::int32_t number = static_cast<std::int32_t>(e->count);
    // A count that is sent repeatedly is handled once, and only a change to 0 can request event 1.
    if (number == lastCount)
        return;
    lastCount = number;
    if (number == 0 && currentEvent != 1)
    {
        currentEvent = 1;
        if (owner && owner->player)
            owner->player->SetEvent(1);
    }
}
