// CVELT_AnimTrack: a small object that drives one field group of one layer object (alpha, colour,
// position, size, sprite frame, a keyframed path) from its value at the start to a target over a
// duration, then runs an end script or loops.
//
// Tracks are started by the script natives, allocated from their object's layer heap and linked
// into the layer's track list and at the end of the object's list. Each update of the object
// (CVELT_LayerObj::UpdateFrame) steps them once; a track that ends is unlinked and freed. Lengths
// count front-end ticks: trunc(duration x 0.023999998), so 1000 ms give 23 ticks.
//
// A keyframed track copies its keys into its own block when it starts, so it never reads script
// memory afterwards; a track given fewer keys than its kind needs is not started. Main thread only.
#pragma once

#include <cstdint>

class CVELT_LayerObj;
class CVELT_Layer;

class CVELT_AnimTrack
{
public:
    enum State : std::uint32_t
    {
        kStopped = 0,
        kSettingUp = 1,
        kRunning = 2,
        kEnded = 3,
    };
    enum Kind : std::uint32_t
    {
        kAlpha,
        kColour,
        kMove,
        kSize,
        kTimer,
        kFrames,
        kObjectPath,
        kCameraPath,
        kModelSpline,
        kCardSpline,
        kPuppetPath,
        kPuppetSpline,
        kKinds,
    };
    // The hook kind end scripts report under (LayerHooks).
    static constexpr std::uint32_t kEndScriptKind = 48;
    // Keys a keyframed track may copy.
    static constexpr std::uint32_t kMaxKeys = 1024;

    // What a starting native hands over: the kind's arguments as words (floats as their bits) and
    // the keys of a keyframed kind (count x its floats per key, little-endian, already checked).
    struct Start
    {
        Kind kind = kAlpha;
        std::uint32_t id = 0;
        std::uint32_t durationMs = 0;
        std::uint32_t endScript = 0;
        std::uint32_t words[6] = {};
        const void* keys = nullptr;
        std::uint32_t keyCount = 0;
    };

    virtual ~CVELT_AnimTrack() = default;
    CVELT_AnimTrack(const CVELT_AnimTrack&) = delete;
    CVELT_AnimTrack& operator=(const CVELT_AnimTrack&) = delete;

    // The floats per key of a kind (0 for the kinds without keys), and the keys it needs at least.
    static std::uint32_t KeyFloats(Kind kind);
    static std::uint32_t MinKeys(Kind kind);
    static const char* KindName(Kind kind);
    static std::uint32_t LengthOf(std::uint32_t durationMs);

    // Makes, links and starts a track on the object: null when the object has no layer heap or
    // the heap is full (nothing starts), or when a keyframed kind has too few keys.
    static CVELT_AnimTrack* Begin(CVELT_LayerObj* object, const Start& start);
    // One update of every track of the object.
    static void StepAll(CVELT_LayerObj* object);
    // Stops and frees every track of the object (its destruction).
    static void FreeAll(CVELT_LayerObj* object);
    // The first running track of the object with the id, or null.
    static CVELT_AnimTrack* Find(const CVELT_LayerObj* object, std::uint32_t id);
    // Ends the track at once, applying its final values, without its end script; it is freed.
    static void Stop(CVELT_AnimTrack* track);
    // The first track of the object (then nextInObject), or null.
    static CVELT_AnimTrack* First(const CVELT_LayerObj* object);

    // Ends the track: a looping kind restarts; otherwise, unless silent, the end script runs with
    // the object, and the state becomes ended.
    void End(bool silent);

    virtual void Capture() {}
    virtual void OnStop() {}
    virtual void OnStart() {}
    virtual void Evaluate(float) {}
    virtual bool OnEnd() { return false; }
    // A looping object path never reaches its length: its frame restarts at 0.
    virtual bool Wraps() const { return false; }
    // The last frame shown by a frames track, -999 before the first (others: 0).
    virtual std::int32_t ShownFrame() const { return 0; }

    Kind kind = kAlpha;
    std::uint32_t state = kStopped;
    CVELT_AnimTrack* nextInLayer = nullptr;
    CVELT_AnimTrack* nextInObject = nullptr;
    std::uint32_t id = 0;
    std::uint32_t frame = 0;
    std::uint32_t length = 0;
    std::uint32_t duration = 0;
    CVELT_LayerObj* target = nullptr;
    std::uint32_t endScript = 0;

    // What a run shows of the tracks (kvt-layer run --events); each may be null.
    struct Hooks
    {
        void (*started)(void* user, const CVELT_AnimTrack& track) = nullptr;
        void (*ended)(void* user, const CVELT_AnimTrack& track) = nullptr;
        void (*stopped)(void* user, const CVELT_AnimTrack& track) = nullptr;
        void* user = nullptr;
    };
    static Hooks& TrackHooks();

protected:
    CVELT_AnimTrack() = default;
    // The kind's arguments and keys once the common part is set.
    virtual void Store(const Start&) {}
};

// The kinds' objects, placed in a block of bytes (AnimTrackKinds.cpp): the bytes a kind needs with
// its keys, and the construction.
std::uint32_t AnimTrackBytes(CVELT_AnimTrack::Kind kind, std::uint32_t keyCount);
CVELT_AnimTrack* AnimTrackConstruct(void* at, CVELT_AnimTrack::Kind kind);
