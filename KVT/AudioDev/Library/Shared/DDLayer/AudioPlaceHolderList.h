// AudioPlaceHlderLst: the place holders of the body, at most 256 in two blocks of 128 records.
//
// Handles carry a generation (1..0x3FFF) in the high half and the slot in the low half; a slot's
// generation is cleared when its place holder goes, so old handles stop matching. Each frame the
// update collects finished and expired place holders, ranks the audible ones by key into the
// high-priority array, takes voices from the rest and drives the voices of the ranked ones.
// Main thread; the walk runs under the engine lock, driving voices under the library lock too.
#pragma once

#include "AudioDev/Library/Shared/DDLayer/AudioPlaceHolder.h"

#include <cstdint>

class AudioPlaceHlderLst
{
public:
    static constexpr int kBlockRecords = 128;
    static constexpr int kMaxBlocks = 2;
    static constexpr int kMaxPlaceHolders = kBlockRecords * kMaxBlocks;
    static constexpr int kHighPriority = 64;
    static constexpr uint32_t kMaxGeneration = 0x3fff;

    explicit AudioPlaceHlderLst(int highPriority = kHighPriority);
    ~AudioPlaceHlderLst();
    AudioPlaceHlderLst(const AudioPlaceHlderLst&) = delete;
    AudioPlaceHlderLst& operator=(const AudioPlaceHlderLst&) = delete;

    // A new place holder for the sound (under the library lock): its handle, 0 when the list is full.
    uint32_t Create(CCategoryContainer* category, const TbSound* sound, const PlayRequest& request);
    CAudioPlaceHolder* Find(uint32_t handle);
    // The frame's update: collection, ranking, voices.
    void Update();
    // Destroys every place holder (their streams stopped first).
    void DestroyAll();

    int Used() const { return used_; }
    int Peak() const { return peak_; }
    int Looping() const { return looping_; }
    int Blocks() const { return blockCount_; }
    uint32_t Frame() const { return frame_; }
    int Audible() const { return arrayCount_; }
    // Puts the kept largest of words[0, count) first, in descending order (the selection of the
    // ranking; the rest are left in no order).
    static void SelectTop(uint64_t* words, int count, int kept);
    int ActiveVoices() const { return active_; }
    int StartedVoices() const { return started_; }
    uint32_t LowestKey() const { return lowestKey_; }
    CAudioPlaceHolder* Ranked(int i) const { return i >= 0 && i < arrayCount_ ? array_[i] : nullptr; }
    // The generation counter (tests set it to see it wrap).
    uint32_t Generation() const { return generation_; }
    void SetGeneration(uint32_t g) { generation_ = g; }

    // The ranking pass alone (collection and insertion into the array, no voices driven).
    void Rank(uint32_t now);

private:
    struct Record
    {
        alignas(kPlaceHolderSlotAlign) unsigned char bytes[kPlaceHolderSlotSize];
        Record* next = nullptr;
        Record* prev = nullptr;
        CAudioPlaceHolder* ph = nullptr; // constructed in bytes while used
        uint32_t handle = 0;             // 0 while free
        uint16_t slot = 0;
        bool looping = false; // counted among the looping ones
    };
    struct CMemBlock
    {
        Record records[kBlockRecords];
    };

    bool AddBlock();
    // Takes an audible place holder into the array, kept sorted by key, largest first.
    void AddCandidate(CAudioPlaceHolder* ph);
    void SelectCandidates();
    void Destroy(Record* r);
    static void Unlink(Record*& head, Record* r);
    static void Push(Record*& head, Record* r);

    CMemBlock* blocks_[kMaxBlocks] = {};
    int blockCount_ = 0;
    Record* free_ = nullptr;
    Record* usedHead_ = nullptr;
    int used_ = 0, peak_ = 0, looping_ = 0;
    uint32_t generation_ = 0;
    int capacity_;
    CAudioPlaceHolder* array_[kHighPriority + 1] = {};
    // A frame's audible place holders before the selection: key above, ~order below, so that one
    // descending order of these words ranks by key and keeps equal keys in list order.
    uint64_t candidates_[kMaxPlaceHolders] = {};
    CAudioPlaceHolder* candidateOf_[kMaxPlaceHolders] = {};
    int candidateCount_ = 0;
    int arrayCount_ = 0;
    uint32_t lowestKey_ = 0;
    uint32_t frame_ = 0;
    int active_ = 0, started_ = 0;
};
