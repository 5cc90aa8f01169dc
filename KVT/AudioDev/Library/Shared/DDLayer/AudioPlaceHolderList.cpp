/*
 * Keeps place holders in pooled records and decides once a frame which of them may hold an engine
 * voice. Create takes a record from the free list, builds the place holder in its bytes and
 * returns a handle, which Find turns back into a pointer. Update calls Rank, which destroys
 * finished ones, gathers the audible ones and keeps those with the highest keys in array_; voices
 * outside that array are then stopped before the array's own are updated. A block, once added,
 * stays allocated until the list itself is destroyed.
 */
#include "AudioDev/Library/Shared/DDLayer/AudioPlaceHolderList.h"

#include "AudioDev/Library/Shared/Engine/TbDebug.h"
#include "AudioDev/Library/Shared/Engine/TbLock.h"
#include "AudioDev/Library/Shared/Engine/TbSoundManager.h"
#include "AudioDev/Library/Shared/Modules/Vesk/VeskStream.h"
#include "SoundEngine/Snd.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

namespace
{

constexpr char kTbSourceFile[] = "DDLayer\\Dev\\AudioPlaceHolderList";

} // namespace

AudioPlaceHlderLst::AudioPlaceHlderLst(int highPriority)
    : capacity_(std::clamp(highPriority, 1, kHighPriority))
{
}

AudioPlaceHlderLst::~AudioPlaceHlderLst()
{
    // Place holders live inside the blocks' bytes, so they must go before a block is freed.
    DestroyAll();
    for (CMemBlock*& b : blocks_)
    {
        if (b)
        {
            b->~CMemBlock();
            AudioFreeLocked(b);
        }
        b = nullptr;
    }
    blockCount_ = 0;
    free_ = nullptr;
}

void AudioPlaceHlderLst::Unlink(Record*& head, Record* r)
{
    if (r->prev)
        r->prev->next = r->next;
    else if (head == r)
        head = r->next;
    if (r->next)
        r->next->prev = r->prev;
    r->next = r->prev = nullptr;
}

void AudioPlaceHlderLst::Push(Record*& head, Record* r)
{
    r->prev = nullptr;
    r->next = head;
    if (head)
        head->prev = r;
    head = r;
}

bool AudioPlaceHlderLst::AddBlock()
{
    if (blockCount_ >= kMaxBlocks)
        return false;
    void* p = AudioAlloc(sizeof(CMemBlock), "AudioPlaceHlderLst::CMemBlock", 0);
    if (p == nullptr)
        return false;
    auto* block = new (p) CMemBlock();
    const int base = blockCount_ * kBlockRecords;
    // Pushed in reverse, so the lowest slot is taken first.
    for (int i = kBlockRecords - 1; i >= 0; --i)
    {
        block->records[i].slot = static_cast<uint16_t>(base + i);
        Push(free_, &block->records[i]);
    }
    blocks_[blockCount_++] = block;
    return true;
}

uint32_t AudioPlaceHlderLst::Create(CCategoryContainer* category, const TbSound* sound,
                                    const PlayRequest& request)
{
    if (category == nullptr || sound == nullptr)
        return 0;
    TbLockScope lock;
    if (free_ == nullptr && !AddBlock())
    {
        TbDebug::Print(0, "SOUND failed to add new PH block!\n");
        return 0;
    }
    Record* r = free_;
    Unlink(free_, r);
    Push(usedHead_, r);
    ++used_;
    peak_ = std::max(peak_, used_);
    // The generation wraps to 1, not 0, so a handle cannot equal the 0 returned on failure.
    // Generation 5 in slot 130 gives 0x00050082.
    generation_ = generation_ >= kMaxGeneration ? 1 : generation_ + 1;
    r->handle = generation_ << 16 | r->slot;
    r->ph = TbConstructPlaceHolder(TbPlaceHolderKind(*sound, request), r->bytes);
    r->ph->SetHandle(r->handle);
    r->ph->SetList(this);
    // A failed Init still yields a handle: the place holder is marked finished and the next Rank
    // destroys it.
    if (!r->ph->Init(category, sound, request))
        r->ph->AddState(PhState::kFinished);
    // Kept in the record so that Destroy takes off exactly what was added here, even if the state
    // bit changes in between.
    r->looping = (r->ph->State() & PhState::kLooping) != 0;
    looping_ += r->looping;
    return r->handle;
}

CAudioPlaceHolder* AudioPlaceHlderLst::Find(uint32_t handle)
{
    if (handle == 0 || (handle >> 16) == 0)
        return nullptr;
    const uint32_t slot = handle & 0xFFFF;
    // Blocks hold 128 records, so slot 130 is record 2 of block 1.
    const uint32_t block = slot >> 7;
    if (block >= static_cast<uint32_t>(blockCount_))
        return nullptr;
    Record& r = blocks_[block]->records[slot & 0x7F];
    if (!TB_CHECK(r.slot == slot, "AudioPlaceHlderLst::Find() : record in the wrong slot"))
        return nullptr;
    // Slots are reused, so the whole handle is compared: one from an earlier generation gives
    // null, as does a free record.
    return r.ph && r.handle == handle ? r.ph : nullptr;
}

void AudioPlaceHlderLst::Destroy(Record* r)
{
    // Called with the engine lock held. A place holder's library stream goes first, under that
    // lock, so the engine's thread cannot ask the record for a segment while it is destroyed.
    CAudioPlaceHolder* ph = r->ph;
    if (ph->Voice())
        ph->StopVoice();
    // The caller's engine lock is given up while the destructor runs and taken again before the
    // lists change, since the caller goes on relying on it.
    SND_unlock();
    ph->DestroyInPlace();
    SND_lock();
    looping_ -= r->looping;
    r->looping = false;
    r->ph = nullptr;
    r->handle = 0;
    Unlink(usedHead_, r);
    Push(free_, r);
    --used_;
}

void AudioPlaceHlderLst::DestroyAll()
{
    SND_lock();
    while (usedHead_)
        Destroy(usedHead_);
    SND_unlock();
    arrayCount_ = 0;
    array_[0] = nullptr;
}

void AudioPlaceHlderLst::AddCandidate(CAudioPlaceHolder* ph)
{
    const auto order = static_cast<uint32_t>(candidateCount_);
    // The key fills the high half and the inverted order the low half, so a descending sort puts
    // equal keys in list order: orders 0 and 3 get 0xFFFFFFFF and 0xFFFFFFFC.
    candidates_[candidateCount_] = (uint64_t{ph->Key()} << 32) | (0xFFFFFFFFu - order);
    candidateOf_[candidateCount_] = ph;
    ++candidateCount_;
}

// The array holds the capacity_ highest keys in descending order, equal keys in list order: what
// inserting each candidate in turn after every entry of at least its key, dropping the lowest
// when full, would leave.
void AudioPlaceHlderLst::SelectTop(uint64_t* words, int count, int kept)
{
    kept = std::clamp(kept, 0, count);
    if (kept == 0)
        return;
    // Moves the largest words to the front unsorted, so with 200 candidates and 64 kept only 64
    // need a full sort.
    if (count > kept)
        std::nth_element(words, words + kept - 1, words + count, std::greater<>());
    std::sort(words, words + kept, std::greater<>());
}

void AudioPlaceHlderLst::SelectCandidates()
{
    const int kept = std::min(candidateCount_, capacity_);
    SelectTop(candidates_, candidateCount_, kept);
    // The cast drops the key, and inverting the low half again gives back the candidate's index.
    for (int i = 0; i < kept; ++i)
        array_[i] = candidateOf_[0xFFFFFFFFu - static_cast<uint32_t>(candidates_[i])];
    arrayCount_ = kept;
    array_[arrayCount_] = nullptr;
    lowestKey_ = kept ? static_cast<uint32_t>(candidates_[kept - 1] >> 32) : 0;
    candidateCount_ = 0;
}

void AudioPlaceHlderLst::Rank(uint32_t now)
{
    arrayCount_ = 0;
    array_[0] = nullptr;
    lowestKey_ = 0;
    TbSoundManager* m = TbSoundManager::Current();
    SND_lock();
    for (Record* r = usedHead_; r;)
    {
        // Read first, because Destroy relinks the record into the free list and overwrites its
        // next pointer.
        Record* next = r->next;
        CAudioPlaceHolder* ph = r->ph;
        bool dead = (ph->State() & PhState::kFinished) != 0;
        if (!dead && ph->PastEnd(now))
        {
            // Expired once its voice, if any, is gone too.
            if (ph->Voice() == 0)
                dead = true;
            else
            {
                // An update with empty parameters serves as a probe: if the command fails, or
                // there is no manager, the voice is taken as gone.
                TbVoiceParams empty;
                UpdateVoiceCommand probe(ph->Voice(), &empty);
                if (m == nullptr || !m->RunLocked(probe))
                {
                    ph->VoiceEnded(ph->Voice(), false);
                    ph->AddState(PhState::kFinished);
                    dead = true;
                }
            }
        }
        if (dead)
            Destroy(r);
        else if (ph->State() & PhState::kSuperseded)
            ph->Stop();
        else if (ph->HasSample() && ph->CheckAudible(now))
            AddCandidate(ph);
        r = next;
    }
    SND_unlock();
    SelectCandidates();
}

void AudioPlaceHlderLst::Update()
{
    ++frame_;
    active_ = started_ = 0;
    const uint32_t now = TbNow();
    Rank(now);

    for (int i = 0; i < arrayCount_; ++i)
        array_[i]->arrayFrame = frame_;
    // Place holders that dropped out of the array give up their voices before the loop below can
    // start new ones.
    for (Record* r = usedHead_; r; r = r->next)
        if (r->ph->arrayFrame != frame_ && r->ph->Voice())
            r->ph->StopVoice();

    TbLockScope lock;
    SND_lock();
    for (int i = 0; i < arrayCount_; ++i)
    {
        CAudioPlaceHolder* ph = array_[i];
        // Noted before Update, so that started_ counts only voices gained in this frame.
        const bool had = ph->Voice() != 0;
        ph->ApplyChanges();
        ph->Update(now);
        if (ph->Voice() != 0 && (ph->State() & PhState::kActive))
        {
            ++active_;
            started_ += !had;
        }
    }
    SND_unlock();
}
