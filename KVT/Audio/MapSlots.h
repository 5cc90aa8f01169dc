// MapSlot and MapSlotContainer: the 48 slots through which the game's sound maps reach the
// library.
//
// Each slot is a standing request for one ".map" file (the stadium's and the library's in
// category "audio", the two playing teams' in "team1" and "team2"). When the file arrives the
// slot registers it with the library as a preloaded category and keeps the library's id; before
// the file goes it stops every cue attached to it and unloads the category, so no handle outlives
// its map. A slot without a map (id -1) leaves its cues silent. While the library still streams
// bank data after a map arrived, a queued operation keeps the resource manager's loading
// unfinished. Main thread only.
#pragma once

#include "Audio/SoundObject.h"
#include "Resource/ResourceManager.h"

#include <cstdint>

class SoundCue;

class MapSlot final : public ResourceRequest
{
public:
    void OnLoad(void* data, std::uint32_t size) override;
    bool OnUnload() override;
    // Stops the slot's cues and unloads its map from the library (nothing when it has none).
    void ReleaseMap();
    // Withdraws the request (unloading first) and the map.
    void Withdraw();

    int index = 0;
    std::int32_t mapId = -1; // the library's category id of the loaded map
    SoundCue* cues = nullptr;
    std::uint8_t streamed = 0;
    std::uint8_t requested = 0;

private:
    // Waits for the library's bank streaming after a map arrived.
    class StreamWait final : public ResourceOperation
    {
    public:
        void Start() override;
        void Poll() override;
        void Release() override { queued = 0; }
        std::uint8_t queued = 0;
    };
    StreamWait wait;
    friend class MapSlotContainer;
};

class MapSlotContainer final : public SoundObject
{
public:
    static constexpr int kSlots = 48;

    // The container the sound objects reach (set by Start).
    static MapSlotContainer* Current();

    void Start() override;
    void Stop() override;

    // Releases the slot's request and map, then requests fileName in the slot table's category.
    void SetSlot(int index, const char* fileName, const char* tag, bool streamed);
    // The first slot whose tag is tag (any letter case), or -1.
    int FindByTag(const char* tag) const;
    MapSlot* Slot(int index) { return index >= 0 && index < kSlots ? &slots[index] : nullptr; }
    // Forgets queued waits (a fresh resource manager).
    void ResetWaits();

private:
    MapSlot slots[kSlots];
    NameNode* tags[kSlots] = {};
};
