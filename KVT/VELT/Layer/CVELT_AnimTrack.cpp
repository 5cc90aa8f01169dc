/*
 * Starts, steps and frees the animation tracks of layer objects. Begin builds a track in the
 * layer's heap and links it into the lists of both layer and object; StepAll then advances the
 * running ones by a tick, through Evaluate or, at the length, through End. A track leaves through
 * Release, which takes it off both lists before freeing it. Because end scripts run in the middle
 * of a step and may stop tracks of the same object, freeing waits until the walk is over.
 */
#include "VELT/Layer/CVELT_AnimTrack.h"

#include "VELT/CVELT_Heap.h"
#include "VELT/Layer/CVELT_Layer.h"
#include "VELT/Layer/CVELT_LayerObj.h"

#include <cstring>

namespace
{
// The single-precision value just below 0.024: 24 ticks a second, 1000 ms give 23.
constexpr float kTicksPerMs = 0.023999998f;

// Set while an object's tracks are being stepped: a track stopped meanwhile (by an end script) is
// only marked ended, and the step frees it, so the step never follows a freed link.
const CVELT_LayerObj* g_stepping = nullptr;

// Unlinks before freeing so that neither list keeps a dead pointer. The destructor is called by
// hand because the object was built in place in heap memory.
void Release(CVELT_AnimTrack* track)
{
    CVELT_LayerObj* object = track->target;
    object->tracks.Unlink(track);
    track->state = CVELT_AnimTrack::kStopped;
    track->OnStop();
    if (object->layer)
        object->layer->tracks.Unlink(track);
    track->~CVELT_AnimTrack();
    CVELT_Heap::FreeOwned(track);
}
} // namespace

CVELT_AnimTrack::Hooks& CVELT_AnimTrack::TrackHooks()
{
    static Hooks hooks;
    return hooks;
}

std::uint32_t CVELT_AnimTrack::KeyFloats(Kind kind)
{
    switch (kind)
    {
        case kObjectPath:
            return 2;
        case kCameraPath:
        case kPuppetPath:
            return 9;
        case kModelSpline:
        case kCardSpline:
        case kPuppetSpline:
            return 7;
        default:
            return 0;
    }
}

// The least number that leaves one segment to travel. The kinds' Evaluate methods subtract up to 3
// from the unsigned key count, which would wrap for shorter lists.
std::uint32_t CVELT_AnimTrack::MinKeys(Kind kind)
{
    switch (kind)
    {
        case kCameraPath:
        case kPuppetPath:
            return 2;
        case kModelSpline:
        case kCardSpline:
            return 3;
        case kObjectPath:
        case kPuppetSpline:
            return 4;
        default:
            return 0;
    }
}

const char* CVELT_AnimTrack::KindName(Kind kind)
{
    static const char* const kNames[kKinds] = {"alpha",        "colour",      "move",        "size",
                                               "timer",        "frames",      "object-path", "camera-path",
                                               "model-spline", "card-spline", "puppet-path", "puppet-spline"};
    return kind < kKinds ? kNames[kind] : "?";
}

std::uint32_t CVELT_AnimTrack::LengthOf(std::uint32_t durationMs)
{
    // The fraction is dropped, so 41 ms give a length of 0 and the track ends on its first step.
    return static_cast<std::uint32_t>(static_cast<float>(durationMs) * kTicksPerMs);
}

CVELT_AnimTrack* CVELT_AnimTrack::Begin(CVELT_LayerObj* object, const Start& start)
{
    if (!object || !object->layer || start.kind >= kKinds)
        return nullptr;
    const std::uint32_t need = MinKeys(start.kind);
    if (need && (start.keyCount < need || start.keyCount > kMaxKeys || !start.keys))
        return nullptr;
    void* at = object->layer->AllocObject(AnimTrackBytes(start.kind, start.keyCount));
    if (!at)
        return nullptr;
    CVELT_AnimTrack* t = AnimTrackConstruct(at, start.kind);
    // Kind and target come before Capture and Store, which read them.
    t->kind = start.kind;
    t->target = object;
    object->layer->tracks.Append(t);
    object->tracks.Append(t);
    // Until the state is running, Find does not return the track and StepAll passes over it.
    t->state = kSettingUp;
    t->Capture();
    t->Store(start);
    t->id = start.id;
    t->duration = start.durationMs;
    t->endScript = start.endScript;
    t->frame = 0;
    t->length = LengthOf(start.durationMs);
    t->state = kRunning;
    t->OnStart();
    const Hooks& hooks = TrackHooks();
    if (hooks.started)
        hooks.started(hooks.user, *t);
    return t;
}

void CVELT_AnimTrack::End(bool silent)
{
    // A true answer means another round: the frame starts again from 0, and neither the ended hook
    // nor the end script runs.
    if (OnEnd())
    {
        frame = 0;
        length = LengthOf(duration);
        state = kRunning;
        OnStart();
        return;
    }
    if (!silent)
    {
        const Hooks& hooks = TrackHooks();
        if (hooks.ended)
            hooks.ended(hooks.user, *this);
        if (endScript && target->layer && target->layer->GetModule())
        {
            std::uint32_t words[1] = {target->handle};
            target->RunScript(kEndScriptKind, endScript, words);
        }
    }
    state = kEnded;
}

void CVELT_AnimTrack::StepAll(CVELT_LayerObj* object)
{
    if (!object->tracks.first)
        return;
    // An end script may cause another object to be stepped inside this step; the outer object is
    // put back at the end.
    const CVELT_LayerObj* outer = g_stepping;
    g_stepping = object;
    for (CVELT_AnimTrack* t = object->tracks.first; t;)
    {
        // Read before End, whose script can change the list.
        CVELT_AnimTrack* next = t->nextInObject;
        if (t->state == kRunning)
        {
            ++t->frame;
            if (t->frame >= t->length && t->Wraps())
                t->frame = 0;
            if (t->frame >= t->length)
                t->End(false);
            else
                t->Evaluate(static_cast<float>(t->frame) / static_cast<float>(t->length));
        }
        t = next;
    }
    // Ended tracks go now, those stopped by a script while the list was walked included.
    for (CVELT_AnimTrack* t = object->tracks.first; t;)
    {
        CVELT_AnimTrack* next = t->nextInObject;
        if (t->state == kEnded)
            Release(t);
        t = next;
    }
    g_stepping = outer;
}

void CVELT_AnimTrack::FreeAll(CVELT_LayerObj* object)
{
    // Release takes the first track off the list, so the loop moves on. No final values are
    // applied and no end script runs.
    while (CVELT_AnimTrack* t = object->tracks.first)
        Release(t);
}

CVELT_AnimTrack* CVELT_AnimTrack::Find(const CVELT_LayerObj* object, std::uint32_t id)
{
    if (!object)
        return nullptr;
    for (CVELT_AnimTrack* t = object->tracks.first; t; t = t->nextInObject)
        if (t->id == id && t->state == kRunning)
            return t;
    return nullptr;
}

CVELT_AnimTrack* CVELT_AnimTrack::First(const CVELT_LayerObj* object)
{
    return object ? object->tracks.first : nullptr;
}

void CVELT_AnimTrack::Stop(CVELT_AnimTrack* track)
{
    if (!track || track->state != kRunning)
        return;
    // Called for its final values. A looping kind may ask for a restart, but the track is marked
    // ended all the same.
    if (track->OnEnd())
    {
        track->frame = 0;
        track->length = LengthOf(track->duration);
        track->OnStart();
    }
    track->state = kEnded;
    const Hooks& hooks = TrackHooks();
    if (hooks.stopped)
        hooks.stopped(hooks.user, *track);
    // Outside a step of its object the track is freed here, so the caller's pointer is dead
    // afterwards.
    if (g_stepping != track->target)
        Release(track);
}
