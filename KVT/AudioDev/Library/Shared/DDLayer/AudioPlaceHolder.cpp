/*
 * Runs single playing sounds and the sequences built from them, from the choice of a sample to the
 * end of its voice. TbPlaceHolderKind picks a class, TbConstructPlaceHolder builds it in a list
 * slot, and Init, which must succeed before any other use, picks a variant and a sample.
 * CheckAudible and Update then decide when a voice may run, ApplyChanges passes on movement,
 * volume and pauses, and VoiceEnded or LoseVoice decide whether the sound goes on or is finished.
 * The bits of state_ tie these steps together. Sequence kinds replace the choice of the next
 * segment, while the concurrent sentence plays nothing itself and spawns children through the
 * list.
 */
#include "AudioDev/Library/Shared/DDLayer/AudioPlaceHolder.h"

#include "AudioDev/Library/Shared/DDLayer/AudioBody.h"
#include "AudioDev/Library/Shared/DDLayer/AudioPlaceHolderList.h"
#include "AudioDev/Library/Shared/Engine/TbDebug.h"
#include "AudioDev/Library/Shared/Engine/TbSoundManager.h"
#include "AudioDev/Library/Shared/Modules/Vesk/VeskStream.h"
#include "Common/Random.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{

constexpr char kTbSourceFile[] = "DDLayer\\Dev\\AudioPlaceHolder";

// Distances are clamped so the key's low half stays 1..0xFFFF.
constexpr float kFarthest = 65534.0f;

// Both observers are shared by all place holders and null means nobody listens, so each call tests
// first.
TbVoiceObserver g_voiceObserver = nullptr;
TbSegmentObserver g_segmentObserver = nullptr;

// A range draw: low + draw modulo the width, low when the width is 0.
int Draw(int low, int width)
{
    // The high end of a range is not reached: with low 40 and width 20, a draw of 65 gives 40 + 65
    // % 20 = 45, and 60 can't come up. The width test also keeps the modulo from dividing by zero.
    return width > 0 ? low + Random_Next() % width : low;
}

} // namespace

void TbSetPlaceHolderObservers(TbVoiceObserver voice, TbSegmentObserver segment)
{
    g_voiceObserver = voice;
    g_segmentObserver = segment;
}

// The voice is stopped first because StopVoice notifies the observer, which still finds the
// controls and the category in place. The category reference taken in Init is given back last.
CAudioPlaceHolder::~CAudioPlaceHolder()
{
    if (voice_)
        StopVoice();
    ReleaseControls();
    if (category_)
        category_->Release();
    category_ = nullptr;
}

// Runs the destructor and leaves the memory alone: the object was built with placement new in a
// slot that belongs to the caller.
void CAudioPlaceHolder::DestroyInPlace()
{
    this->~CAudioPlaceHolder();
}

// A plain sound has one segment, so there is never a next one and AtEndOfSequence is true from the
// start. The sequence kinds override both.
bool CAudioPlaceHolder::NextSegment(uint32_t*, Bank::CBank**)
{
    return false;
}

bool CAudioPlaceHolder::AtEndOfSequence()
{
    return true;
}

void CAudioPlaceHolder::NoteVoice()
{
    if (g_voiceObserver)
        g_voiceObserver(*this);
}

// Handles a voice the engine no longer knows. A looping sound stays unfinished, so a later Update
// can start a fresh voice, unless its sequence has already ended.
void CAudioPlaceHolder::LoseVoice()
{
    voice_ = 0;
    state_ &= ~PhState::kActive;
    if (!(state_ & PhState::kLooping) || (state_ & PhState::kSequenceEnded))
        state_ |= PhState::kFinished;
    NoteVoice();
}

// An end reported for another voice is ignored, since this place holder may have moved on to a new
// one. A sound that loops, waits to be audible, has no sample or was cut off by force stays alive
// without a voice; an ended sequence finishes in spite of all these.
void CAudioPlaceHolder::VoiceEnded(uint32_t voice, bool forced)
{
    if (voice == 0 || voice != voice_)
        return;
    voice_ = 0;
    state_ &= ~PhState::kActive;
    const bool goesOn =
        forced || (state_ & PhState::kLooping) || !hasSample_ || (state_ & PhState::kWaitAudible);
    if (!goesOn || (state_ & PhState::kSequenceEnded))
        state_ |= PhState::kFinished;
    NoteVoice();
}

// May be called more than once: Init asks for the block for the sound's control and again for the
// variant's, and the second call keeps the first block with its values.
bool CAudioPlaceHolder::CreateControls()
{
    if (controls_)
        return true;
    void* p = AudioAllocLocked(sizeof(TbControls), "CAudioPlaceHolder::mpExtraData", 1);
    if (p == nullptr)
        return false;
    controls_ = new (p) TbControls();
    return true;
}

// The block is freed without a destructor call, so TbControls must stay plain data that owns
// nothing.
void CAudioPlaceHolder::ReleaseControls()
{
    if (controls_)
        AudioFreeLocked(controls_);
    controls_ = nullptr;
}

// Takes a reference on the category, maps the flags to state bits, then picks variant, random
// values and sample in that order, as each step reads what the one before it set. On false the
// category reference is already returned, and any controls are left for the destructor.
bool CAudioPlaceHolder::Init(CCategoryContainer* category, const TbSound* sound, const PlayRequest& request)
{
    if (category == nullptr || sound == nullptr)
        return false;
    category->AddRef();
    category_ = category;
    sound_ = sound;
    priority_ = sound->priority;
    if (const TbVector3* p = request.Position(); p && TbFinite(p))
        position_ = *p;

    auto fail = [this]
    {
        category_->Release();
        category_ = nullptr;
        return false;
    };
    // The low byte of control is the control id, and 0 means none. Slot 0 holds the sound's own
    // control, whose value ControlledVariant compares with the ranges of the links.
    if ((sound->control & 0xFF) != 0)
    {
        if (!CreateControls())
            return fail();
        controls_->ids[0] = static_cast<uint8_t>(sound->control);
        controls_->values[0] = 0;
    }

    // kLooping keeps the place holder alive when a voice ends, while kLoop lets an ordered
    // sequence start over. A sequence gets just the first, so it lasts across segments but can run
    // out; a request with kSingle plays one segment as an ordinary sound.
    const uint16_t f = sound->flags;
    if (f & SoundFlag::kLooping)
        state_ |= PhState::kLooping | PhState::kLoop;
    if ((f & SoundFlag::kSequence) && !(request.flags & PlayFlag::kSingle))
        state_ |= PhState::kLooping;
    if ((f & SoundFlag::kNonPositional) || (request.flags & PlayFlag::kNonPositional))
        state_ |= PhState::kNonPositional;
    if (f & SoundFlag::kDoppler)
        state_ |= PhState::kDoppler;

    variant_ = ChooseVariant(false);
    if (variant_ == nullptr)
        return fail();
    // Slots 1 and 2 belong to the variant's two controls. They must be filled before the random
    // values are drawn, because ControlValue looks there to see whether a control replaces the
    // draw.
    if (variant_->controlA != 0 || variant_->controlB != 0)
    {
        if (!CreateControls())
            return fail();
        controls_->ids[1] = static_cast<uint8_t>(variant_->controlA);
        controls_->ids[2] = static_cast<uint8_t>(variant_->controlB);
    }
    else if (controls_)
    {
        controls_->ids[1] = controls_->ids[2] = 0;
    }
    RandomiseVolume();
    RandomisePitch();
    RandomisePan();

    if (!ChooseSample(false))
        return fail();
    TbSoundManager* m = TbSoundManager::Current();
    // A length of 0 stands for unknown, and kUnknownLength takes its place in the timing. If the
    // bank is not ready, Update reads the length again and sets the end time once it is.
    length_ = m ? m->GetSampleLength(sample_.bankSlot, sample_.sample) : 0;
    if (m && m->IsBankReady(sample_.bankSlot))
    {
        endTime_ = TbNow() + (length_ ? length_ : kUnknownLength);
        state_ &= ~PhState::kWaitBank;
    }
    else
    {
        state_ |= PhState::kWaitBank;
    }
    return true;
}

// A positive audible_ overrides the data; otherwise the variant's distance is scaled by the
// manager's factor, or by 1 with no manager.
float CAudioPlaceHolder::AudibleDistance() const
{
    if (audible_ > 0)
        return audible_;
    const TbSoundManager* m = TbSoundManager::Current();
    return (m ? m->DistanceScale() : 1.0f) * (variant_ ? variant_->distance : 0.0f);
}

// Distance to the nearest listener, or to the origin when there are none. Squares are compared and
// one root is taken at the end: from (7,4,0), listeners at (0,0,0) and (10,0,0) give 65 and 25, so
// the result is 5.
float CAudioPlaceHolder::Distance() const
{
    static const TbVector3 origin;
    const TbSoundManager* m = TbSoundManager::Current();
    const TbVector3* listeners = m ? m->ListenerPositions() : nullptr;
    uint32_t count = m ? m->ListenerCount() : 0;
    if (listeners == nullptr || count == 0)
    {
        listeners = &origin;
        count = 1;
    }
    count = std::min<uint32_t>(count, TbAudioBody::kListeners);
    float best = INFINITY;
    for (uint32_t i = 0; i < count; ++i)
    {
        const float dx = position_.x - listeners[i].x;
        const float dy = position_.y - listeners[i].y;
        const float dz = position_.z - listeners[i].z;
        best = std::min(best, dx * dx + dy * dy + dz * dz);
    }
    return std::sqrt(best);
}

// Priority fills the upper 16 bits and nearness the lower, so distance decides only between equal
// priorities. Priority 50 at distance 10.4 gives low 0xFFFF - 10 = 0xFFF5 and key 0x0032FFF5. A
// non-positional sound ranks as if it were at distance 0.
uint32_t CAudioPlaceHolder::KeyFor(float distance)
{
    uint32_t low = 0xFFFF;
    if (!(state_ & PhState::kNonPositional))
    {
        // Far, or not a number: the farthest key, never 0.
        if (!(distance <= kFarthest))
            distance = kFarthest;
        // Rounded half away from zero, as lround does: in double, x + 0.5 is exact for these x.
        low = 0xFFFF - static_cast<uint32_t>(static_cast<double>(distance) + 0.5);
    }
    key_ = ((priority_ & 0xFFFF) << 16) | low;
    TB_CHECK(key_ != 0, "CAudioPlaceHolder::Priority() : key of 0");
    return key_;
}

uint32_t CAudioPlaceHolder::Priority()
{
    return KeyFor((state_ & PhState::kNonPositional) ? 0.0f : Distance());
}

// Returns whether the sound may hold a voice now. The distance measured here also refreshes key_,
// which saves computing it twice.
bool CAudioPlaceHolder::CheckAudible(uint32_t now)
{
    const bool positional = !(state_ & PhState::kNonPositional);
    const float distance = positional ? Distance() : 0.0f;
    if (!positional || distance <= AudibleDistance())
    {
        if (state_ & PhState::kWaitAudible)
        {
            // Back in range, the sound starts from its beginning, so its end is counted from now
            // and not from the first start.
            endTime_ = now + (length_ ? length_ : kUnknownLength);
            state_ &= ~PhState::kWaitAudible;
        }
        KeyFor(distance);
        return true;
    }
    if (!(state_ & PhState::kWaitAudible))
    {
        // The flag goes up before the voice is stopped: VoiceEnded treats a waiting sound as going
        // on, so an end reported during the stop does not finish it.
        state_ |= PhState::kWaitAudible;
        StopVoice();
    }
    return false;
}

// A null or non-finite vector leaves the stored one as it was, so position and velocity can be
// updated separately and a NaN never reaches the distance.
void CAudioPlaceHolder::SetPosition(const TbVector3* position, const TbVector3* velocity)
{
    if (position && TbFinite(position))
        position_ = *position;
    if (velocity && TbFinite(velocity))
        velocity_ = *velocity;
}

// Sets the value in every slot that carries the id, as one control may drive both the switch and a
// variant range. The result says whether the id was found, even if the value stayed the same. An
// id of 0 is refused because it marks an empty slot.
bool CAudioPlaceHolder::SetControl(uint32_t id, uint32_t value)
{
    if (controls_ == nullptr || id == 0)
        return false;
    const uint8_t v = static_cast<uint8_t>(std::min<uint32_t>(value, 100));
    bool matched = false, changed = false;
    for (int k = 0; k < 4; ++k)
    {
        if (controls_->ids[k] != id)
            continue;
        matched = true;
        changed = changed || controls_->values[k] != v;
        controls_->values[k] = v;
    }
    // New random values are drawn only on a real change; otherwise a game that sends the same
    // value each frame would make volume and pitch jump.
    if (changed)
        Rerandomise();
    return matched;
}

// Pan keeps its first draw. The volume bit makes ApplyChanges send the pitch as well, so this one
// flag covers both values.
void CAudioPlaceHolder::Rerandomise()
{
    RandomiseVolume();
    RandomisePitch();
    state_ |= PhState::kVolumeChanged;
}

// Finds the control that drives a target: 0x1 is volume, 0x2 pitch and 0x4 delay, as the callers
// use them. The first control wins if both claim the target, and -1 tells the caller to draw at
// random.
int CAudioPlaceHolder::ControlValue(uint32_t target) const
{
    if (controls_ == nullptr || variant_ == nullptr)
        return -1;
    if (controls_->ids[1] != 0 && (variant_->targetsA & target))
        return controls_->values[1];
    if (controls_->ids[2] != 0 && (variant_->targetsB & target))
        return controls_->values[2];
    return -1;
}

void CAudioPlaceHolder::RandomiseVolume()
{
    int lo = variant_->volumeMin, hi = variant_->volumeMax;
    if (lo > hi)
        std::swap(lo, hi);
    lo = std::min(lo, 100);
    hi = std::min(hi, 100);
    // A control picks a fixed point in the range: 40 to 80 with control 25 gives 40 + 40 * 25 /
    // 100 = 50. Without one the value is drawn.
    const int c = ControlValue(0x1);
    volume_ = static_cast<uint8_t>(c >= 0 ? lo + (hi - lo) * c / 100 : Draw(lo, hi - lo));
}

void CAudioPlaceHolder::RandomisePitch()
{
    int lo = variant_->pitchMin, hi = variant_->pitchMax;
    if (lo > hi)
        std::swap(lo, hi);
    // Works as for volume but with signed bounds: -200 to 200 with control 75 gives -200 + 400 *
    // 75 / 100 = 100.
    const int c = ControlValue(0x2);
    pitch_ = static_cast<int16_t>(c >= 0 ? lo + (hi - lo) * c / 100 : Draw(lo, hi - lo));
}

uint32_t CAudioPlaceHolder::DrawDelay()
{
    int lo = variant_ ? variant_->delayMin : 0, hi = variant_ ? variant_->delayMax : 0;
    if (lo == 0 && hi == 0)
        return 0;
    // The controlled case comes before the swap, so reversed bounds keep their direction and the
    // delay shrinks as the control rises: 3000 to 1000 with control 25 gives 3000 - 500 = 2500.
    // The random case needs ordered bounds for its width.
    const int c = ControlValue(0x4);
    if (c >= 0)
        return static_cast<uint32_t>(std::max(0, lo + (hi - lo) * c / 100));
    if (lo > hi)
        std::swap(lo, hi);
    return static_cast<uint32_t>(Draw(lo, hi - lo));
}

void CAudioPlaceHolder::RandomisePan()
{
    const int lo = variant_->panMin, hi = variant_->panMax;
    // Equal bounds give the low bound (the draw's width would be 0).
    pan_ = static_cast<uint32_t>(Draw(lo, std::abs(hi - lo)));
}

// Plain pointer arithmetic, so v must point into the variants of the current sound_.
uint32_t CAudioPlaceHolder::VariantIndex(const TbVariant* v) const
{
    return sound_ && v ? static_cast<uint32_t>(v - sound_->variants) : kNone;
}

// Picks by running total of the weights against one 16-bit draw. With weights 20000, 30000 and
// 15535 a draw of 35000 passes the first total and stops at 50000, index 1. If the weights add up
// to less than the draw, index 0 stays chosen.
const TbVariant* CAudioPlaceHolder::WeightedVariant(const TbSound* sound, bool next)
{
    const uint32_t n = sound ? sound->variantCount : 0;
    if (n == 0)
        return nullptr;
    uint32_t chosen = 0;
    if (n > 1)
    {
        const uint32_t r = TbRandom_Next16();
        uint64_t sum = 0;
        for (uint32_t i = 0; i < n; ++i)
        {
            sum += sound->variants[i].weight;
            if (sum >= r)
            {
                chosen = i;
                break;
            }
        }
    }
    // Avoids playing the same variant twice in a row by moving on to its neighbour. With two
    // variants this would turn the random choice into strict alternation, so it needs at least
    // three.
    if (next && n > 2 && chosen == lastVariant_)
        chosen = (chosen + 1) % n;
    lastVariant_ = static_cast<uint8_t>(std::min<uint32_t>(chosen, kNone));
    return &sound->variants[chosen];
}

const TbVariant* CAudioPlaceHolder::ChooseVariant(bool next)
{
    return WeightedVariant(sound_, next);
}

// Follows the links of a variant that admit the current control value, which is 0 when there are
// no controls. The first pass adds up the weights of the usable targets and the second finds the
// one drawn. A link whose target index is out of range is skipped in both.
const TbVariant* CAudioPlaceHolder::ControlledVariant(const TbVariant* from)
{
    if (from == nullptr || from->linkCount == 0 || sound_ == nullptr)
        return nullptr;
    const uint32_t v = controls_ ? controls_->values[0] : 0;
    auto holds = [&](const TbLink& l)
    { return l.low <= v && v <= l.high && l.target < sound_->variantCount; };
    uint64_t sum = 0;
    const TbLink* first = nullptr;
    for (uint32_t i = 0; i < from->linkCount; ++i)
    {
        const TbLink& l = from->links[i];
        if (!holds(l))
            continue;
        if (first == nullptr)
            first = &l;
        sum += sound_->variants[l.target].weight;
    }
    if (first == nullptr)
    {
        // SetControl stores at most 100, so after this any value it receives for this slot counts
        // as a change.
        if (controls_)
            controls_->values[0] = 127;
        state_ |= PhState::kNoSample;
        return nullptr;
    }
    const TbLink* chosen = first; // weights that sum to 0 leave the first candidate
    if (sum > 0)
    {
        // The draw is taken modulo the sum, so the running total always reaches it. With weights
        // 30 and 70 a draw of 45 passes the first total, 30, and stops at 100, the second
        // candidate.
        const uint64_t r = TbRandom_Next() % sum;
        uint64_t run = 0;
        for (uint32_t i = 0; i < from->linkCount; ++i)
        {
            const TbLink& l = from->links[i];
            if (!holds(l))
                continue;
            run += sound_->variants[l.target].weight;
            if (run >= r)
            {
                chosen = &l;
                break;
            }
        }
    }
    lastVariant_ = static_cast<uint8_t>(std::min<uint32_t>(chosen->target, kNone));
    return &sound_->variants[chosen->target];
}

// Picks the first reference whose threshold is not below a 16-bit draw, so thresholds are expected
// in rising order: with 0x7FFF and 0xFFFF a draw of 0x9000 takes the second. If no threshold
// reaches the draw there is no sample and the choice fails. A lone reference is taken without
// looking at its threshold.
bool CAudioPlaceHolder::ChooseSample(bool next)
{
    const TbVariant* v = variant_;
    const uint32_t n = v ? v->refCount : 0;
    hasSample_ = false;
    if (n == 0)
        return false;
    uint32_t chosen = 0;
    if (n > 1)
    {
        const uint32_t r = TbRandom_Next16();
        chosen = n;
        for (uint32_t i = 0; i < n; ++i)
        {
            if (v->refs[i].threshold >= r)
            {
                chosen = i;
                break;
            }
        }
        if (chosen == n)
            return false;
    }
    if (next && n > 2 && chosen == lastSample_)
        chosen = (chosen + 1) % n;
    lastSample_ = static_cast<uint8_t>(std::min<uint32_t>(chosen, kNone));
    sample_ = v->refs[chosen];
    // Sample number 0 means silence, so the choice can land on a reference and still report that
    // there is nothing to play.
    hasSample_ = sample_.sample != 0;
    return hasSample_;
}

bool CAudioPlaceHolder::Stop()
{
    StopVoice();
    state_ |= PhState::kFinished;
    return true;
}

// Leaves the sound unfinished, which is why Stop adds kFinished itself: CheckAudible uses this to
// drop the voice of a sound that may come back. The place holder forgets its voice even when there
// is no manager to stop it.
void CAudioPlaceHolder::StopVoice()
{
    if (voice_ == 0)
        return;
    if (TbSoundManager* m = TbSoundManager::Current())
    {
        StopVoiceCommand stop(voice_);
        m->RunLocked(stop);
    }
    voice_ = 0;
    state_ &= ~PhState::kActive;
    NoteVoice();
}

bool CAudioPlaceHolder::Pause()
{
    // The state asked for is the paused flag flipped by a pending request.
    const bool pausing = ((state_ & PhState::kPaused) != 0) != ((state_ & PhState::kPauseRequest) != 0);
    // Flipping the request covers both cases: for a playing sound it asks for a pause, and for a
    // paused one with a resume pending it cancels the resume. Pause followed by Resume before the
    // next update therefore leaves nothing to do.
    if (!pausing)
        state_ ^= PhState::kPauseRequest;
    return true;
}

bool CAudioPlaceHolder::Resume()
{
    const bool pausing = ((state_ & PhState::kPaused) != 0) != ((state_ & PhState::kPauseRequest) != 0);
    if (pausing)
        state_ ^= PhState::kPauseRequest;
    return true;
}

void CAudioPlaceHolder::SetVolumeScale(uint32_t percent)
{
    volumeScale_ = static_cast<uint8_t>(std::min<uint32_t>(percent, 200));
    // Without a voice no flag is needed, as FillVoice reads the scale when the next one starts.
    if (voice_)
        state_ |= PhState::kVolumeChanged;
}

// The difference is read as signed so that the test survives the clock wrapping: an end at 0x10
// seen from 0xFFFFFFF0 is 32 ahead, not long past. Looping sounds and those waiting for a bank
// have no end yet.
bool CAudioPlaceHolder::PastEnd(uint32_t now) const
{
    return !(state_ & (PhState::kLooping | PhState::kWaitBank)) && static_cast<int32_t>(endTime_ - now) < 0;
}

// Works out how far into the sample the sound would be by now, and says whether too little is left
// to be worth a voice. With length 5000, end 12000 and now 11500 the start was 7000, the position
// is 4500 and 500 remain, so it ran out. Looping sounds and those of 1000 or less never do.
bool CAudioPlaceHolder::RanOut(uint32_t now)
{
    const uint32_t length = length_ ? length_ : kUnknownLength;
    const int32_t since = static_cast<int32_t>(now - (endTime_ - length));
    timeline_ = since < 0 ? 0 : static_cast<uint32_t>(since) % length;
    return !(state_ & PhState::kLooping) && length > 1000 && timeline_ > 1000 && length - timeline_ < 1000;
}

void CAudioPlaceHolder::Update(uint32_t now)
{
    TbSoundManager* m = TbSoundManager::Current();
    // A pause asked for while no voice plays takes effect at once.
    if ((state_ & PhState::kPauseRequest) && voice_ == 0)
        state_ = (state_ ^ PhState::kPaused) & ~PhState::kPauseRequest;
    // A sound that already has a voice, is finished or is paused needs no start. Pauses were
    // settled just above, so a resumed sound gets through here in the same call.
    if (m == nullptr || variant_ == nullptr || !hasSample_ ||
        (state_ & (PhState::kActive | PhState::kFinished | PhState::kPaused)))
        return;
    if (state_ & PhState::kWaitBank)
    {
        if (!m->IsBankReady(sample_.bankSlot))
            return;
        // The bank has just arrived, so the length can be trusted from here on and the end is
        // counted from now, not from the time of the request.
        length_ = m->GetSampleLength(sample_.bankSlot, sample_.sample);
        endTime_ = now + (length_ ? length_ : kUnknownLength);
        state_ &= ~PhState::kWaitBank;
    }
    if (RanOut(now))
        return;
    StartVoiceNow(now);
}

// Two failures are kept apart: a record that can't be filled finishes the sound, while a manager
// that gives no voice just clears kActive, so the next Update tries again.
bool CAudioPlaceHolder::StartVoiceNow(uint32_t now)
{
    TbSoundManager* m = TbSoundManager::Current();
    state_ |= PhState::kActive;
    TbVoiceParams record;
    if (!FillVoiceStart(record, now))
    {
        state_ = (state_ & ~PhState::kActive) | PhState::kFinished;
        return false;
    }
    uint32_t voice = 0;
    // The manager needs no null test here, because FillVoiceStart has already returned false
    // without one.
    m->StartVoice(record, &voice);
    voice_ = voice;
    if (voice_ == 0)
        state_ &= ~PhState::kActive;
    NoteVoice();
    return voice_ != 0;
}

bool CAudioPlaceHolder::FillVoiceStart(TbVoiceParams& record, uint32_t)
{
    TbSoundManager* m = TbSoundManager::Current();
    Bank::CBank* bank = m ? m->GetOrLoadBank(sample_.bankSlot, false) : nullptr;
    if (bank == nullptr || !hasSample_)
        return false;
    record.sample = sample_.sample;
    record.bank = bank;
    return FillVoice(record);
}

bool CAudioPlaceHolder::FillVoice(TbVoiceParams& record)
{
    // Both factors are percentages, hence the 10000: volume 80 with scale 150 gives 1.2, so the
    // result may exceed 1.
    record.volume = static_cast<float>(volume_) * static_cast<float>(volumeScale_) / 10000.0f;
    record.pitchSteps = pitch_;
    record.valid |= TbVoiceValid::kVolume | TbVoiceValid::kPitch;
    if (state_ & PhState::kNonPositional)
    {
        record.flags |= TbVoiceFlag::kNonPositional;
        record.position = {};
        record.velocity = {};
        record.pan = pan_ != 50 ? static_cast<float>(pan_) / 100.0f : 0.5f;
        record.valid |= TbVoiceValid::kPan;
    }
    else
    {
        // The near distance is a tenth of the audible one: audible at 640 gives a range of 64 to
        // 640. It is the same limit that CheckAudible uses.
        const float audible = AudibleDistance();
        record.minDistance = 0.1f * audible;
        record.maxDistance = audible;
        record.position = position_;
        record.velocity = velocity_;
        record.valid |= TbVoiceValid::kRange | TbVoiceValid::kPosition;
    }
    if (state_ & PhState::kDoppler)
        record.flags |= TbVoiceFlag::kDoppler;
    return true;
}

// Sends volume, position and any pending pause to the running voice as one update. Pan is left
// out, as it is set at the start and not changed later.
void CAudioPlaceHolder::ApplyChanges()
{
    TbSoundManager* m = TbSoundManager::Current();
    if (!(state_ & PhState::kActive) || voice_ == 0 || m == nullptr)
        return;
    TbVoiceParams r;
    r.volume = static_cast<float>(volume_) * static_cast<float>(volumeScale_) / 10000.0f;
    r.valid = TbVoiceValid::kVolume;
    if (state_ & PhState::kNonPositional)
    {
        r.flags |= TbVoiceFlag::kNonPositional;
    }
    else
    {
        const float audible = AudibleDistance();
        r.minDistance = 0.1f * audible;
        r.maxDistance = audible;
        r.position = position_;
        r.velocity = velocity_;
        r.valid |= TbVoiceValid::kRange | TbVoiceValid::kPosition;
    }
    // While paused the pitch is held back, and a resume always sends it. That is why the changed
    // flag may be cleared below even if the pitch has not gone out yet.
    const bool paused = (state_ & PhState::kPaused) != 0;
    if (!paused)
    {
        if (state_ & PhState::kVolumeChanged)
            r.valid |= TbVoiceValid::kPitch;
        if (state_ & PhState::kDoppler)
        {
            r.flags |= TbVoiceFlag::kDoppler;
            r.valid |= TbVoiceValid::kPitch;
        }
    }
    r.pitchSteps = pitch_;
    state_ &= ~PhState::kVolumeChanged;
    if (state_ & PhState::kPauseRequest)
    {
        if (paused)
        {
            r.flags |= TbVoiceFlag::kResume;
            r.valid |= TbVoiceValid::kPitch;
        }
        else
        {
            r.flags |= TbVoiceFlag::kHold;
        }
        // The request is used up and the paused state flipped here, in the same step that puts the
        // hold or resume flag into the record, so the two stay in line.
        state_ = (state_ ^ PhState::kPaused) & ~PhState::kPauseRequest;
    }
    UpdateVoiceCommand update(voice_, &r);
    // A refused update means the voice is gone, and LoseVoice decides whether the sound may start
    // again.
    if (!m->Run(update))
        LoseVoice();
}

// The switch.

const TbVariant* CSwitchPlaceHolder::ChooseVariant(bool)
{
    // Variant 0 serves as the table of links, and what plays is the variant its matching link
    // points to. With no match this returns null and Init fails.
    return sound_ && sound_->variantCount ? ControlledVariant(&sound_->variants[0]) : nullptr;
}

// The sequence kinds.

bool CSequencePlaceHolder::FillVoice(TbVoiceParams& record)
{
    if (!CAudioPlaceHolder::FillVoice(record))
        return false;
    // Naming the place holder as owner ties the voice to the object that can supply further
    // segments through NextSegment.
    record.owner = this;
    record.valid |= TbVoiceValid::kOwner;
    if (g_segmentObserver)
        g_segmentObserver(handle_, sample_.sample, sample_.bankSlot);
    return true;
}

// Moves to another variant and sample but draws no new volume or pitch, so the segments of one
// voice share the values from Init.
bool CSequencePlaceHolder::Advance()
{
    variant_ = ChooseVariant(true);
    return variant_ != nullptr && ChooseSample(true);
}

// Supplies the following segment while the voice runs, so it can't wait: a bank that is not loaded
// yet ends the sequence, just as running out of variants does. The outputs are written only on
// success, and the ended flag later turns the end of the voice into a finished sound.
bool CSequencePlaceHolder::NextSegment(uint32_t* sample, Bank::CBank** bank)
{
    if (state_ & (PhState::kFinished | PhState::kSequenceEnded))
        return false;
    TbSoundManager* m = TbSoundManager::Current();
    Bank::CBank* b = nullptr;
    if (m && Advance())
        b = m->GetOrLoadBank(sample_.bankSlot, false);
    if (b == nullptr || !b->Loaded())
    {
        state_ |= PhState::kSequenceEnded;
        return false;
    }
    *sample = sample_.sample;
    *bank = b;
    if (g_segmentObserver)
        g_segmentObserver(handle_, sample_.sample, sample_.bankSlot);
    return true;
}

bool CSequencePlaceHolder::AtEndOfSequence()
{
    return (state_ & PhState::kSequenceEnded) != 0;
}

const TbVariant* COrderedSequence::ChooseVariant(bool next)
{
    const uint32_t n = sound_ ? sound_->variantCount : 0;
    if (n == 0)
        return nullptr;
    // Starts at 0 and then steps by one from the last index. Three variants play as 0, 1, 2, after
    // which the sequence ends, or returns to 0 if kLoop is set.
    uint32_t i = next && lastVariant_ != kNone ? lastVariant_ + 1u : 0u;
    if (i >= n)
    {
        if (!(state_ & PhState::kLoop))
            return nullptr;
        i = 0;
    }
    lastVariant_ = static_cast<uint8_t>(std::min<uint32_t>(i, kNone));
    return &sound_->variants[i];
}

const TbVariant* CSwitchChain::ChooseVariant(bool)
{
    if (sound_ == nullptr || sound_->variantCount == 0)
        return nullptr;
    // The first choice, made in Init while variant_ is still null, starts at variant 0; later ones
    // start at the variant now playing, so each link leads on from the last.
    return ControlledVariant(variant_ ? variant_ : &sound_->variants[0]);
}

bool CSwitchChain::Advance()
{
    // A variant without links ends the chain.
    const TbVariant* v = ChooseVariant(true);
    if (v == nullptr)
        return false;
    // Stored only once a link was found, so at the end of the chain variant_ still names the last
    // segment.
    variant_ = v;
    return ChooseSample(true);
}

// The list sentence.

CLstSntnc::~CLstSntnc()
{
    if (pairs_)
        AudioFreeLocked(pairs_);
    pairs_ = nullptr;
}

// The list is checked and copied because the request belongs to the caller and need not outlive
// the call. The base Init then starts with the first pair, which ListPlayRequest has set as its
// category and sound. If it fails, the destructor frees the copy.
bool CLstSntnc::Init(CCategoryContainer* category, const TbSound* sound, const PlayRequest& request)
{
    const auto* list = request.Kind() == 1 ? static_cast<const ListPlayRequest*>(&request) : nullptr;
    if (list == nullptr || list->pairs == nullptr || list->count == 0 || list->count > kMaxPairs)
        return false;
    void* p = AudioAllocLocked(sizeof(List), "CLstSntnc::mpExtraData->mpData", 1);
    if (p == nullptr)
        return false;
    pairs_ = new (p) List();
    pairs_->count = list->count;
    std::copy(list->pairs, list->pairs + list->count, pairs_->pairs);
    return CSequencePlaceHolder::Init(category, sound, request);
}

bool CLstSntnc::Advance()
{
    // next is the index of the pair now playing, so the first Advance goes to pair 1. With three
    // pairs it succeeds twice and then ends the sentence.
    if (pairs_ == nullptr || pairs_->next + 1 >= pairs_->count)
        return false;
    const Pair& pair = pairs_->pairs[++pairs_->next];
    CCategoryContainer* c = TbMapStreamer::Instance().Category(pair.category);
    if (c == nullptr || (!c->HasMap() && !c->OneToOne()))
        return false;
    const TbSound* s = c->FindSound(pair.sound);
    if (s == nullptr)
        return false;
    sound_ = s;
    // The remembered indexes belong to the previous sound, so they are cleared before choosing
    // from the new one.
    lastVariant_ = lastSample_ = kNone;
    variant_ = WeightedVariant(s, false);
    return variant_ != nullptr && ChooseSample(false);
}

// The concurrent sentence.

CConcurrentSentence::~CConcurrentSentence()
{
    if (children_)
        AudioFreeLocked(children_);
    children_ = nullptr;
}

bool CConcurrentSentence::Init(CCategoryContainer* category, const TbSound* sound, const PlayRequest& request)
{
    void* p = AudioAllocLocked(sizeof(uint32_t) * kChildren, "CConcurrentSentence", 1);
    if (p == nullptr)
        return false;
    // The empty parentheses zero the array, and a handle of 0 marks a free place.
    children_ = new (p) uint32_t[kChildren]();
    if (!CAudioPlaceHolder::Init(category, sound, request))
        return false;
    spawnAt_ = TbNow() + DrawDelay();
    return true;
}

// Children are separate place holders in the list, so they must be stopped one by one; those
// already gone are skipped because Find returns null.
bool CConcurrentSentence::Stop()
{
    for (int i = 0; i < kChildren && list_; ++i)
        if (CAudioPlaceHolder* child = list_->Find(children_[i]))
            child->Stop();
    return CAudioPlaceHolder::Stop();
}

void CConcurrentSentence::SetPosition(const TbVector3* position, const TbVector3* velocity)
{
    CAudioPlaceHolder::SetPosition(position, velocity);
    for (int i = 0; i < kChildren && list_; ++i)
        if (CAudioPlaceHolder* child = list_->Find(children_[i]))
            child->SetPosition(position, velocity);
}

// Called for its side effects: it settles pauses, forgets children that have ended and spawns the
// next one when its time comes. A pause takes effect at once, as there is no voice to send it to,
// and it stops new children without holding those already playing.
bool CConcurrentSentence::CheckAudible(uint32_t now)
{
    if (state_ & PhState::kPauseRequest)
        state_ = (state_ ^ PhState::kPaused) & ~PhState::kPauseRequest;
    for (int i = 0; i < kChildren; ++i)
        if (children_[i] && (list_ == nullptr || list_->Find(children_[i]) == nullptr))
            children_[i] = 0;
    const bool audible = (state_ & PhState::kNonPositional) || Distance() <= AudibleDistance();
    if (audible && !(state_ & (PhState::kFinished | PhState::kPaused)) &&
        static_cast<int32_t>(now - spawnAt_) >= 0)
        Spawn(now);
    // The sentence itself never takes a voice.
    return false;
}

void CConcurrentSentence::Spawn(uint32_t now)
{
    // The next time is set before anything can fail, so a failed spawn waits out a full delay and
    // is not retried at once.
    spawnAt_ = now + DrawDelay();
    if (list_ == nullptr || category_ == nullptr)
        return;
    // kSingle makes TbPlaceHolderKind return a plain sound for the child. Without it the same
    // sound would give another concurrent sentence, which would spawn in its turn.
    const uint32_t flags =
        PlayFlag::kSingle | ((state_ & PhState::kNonPositional) ? PlayFlag::kNonPositional : 0);
    const PlayRequest request(category_->Id(), sound_->id, position_, flags);
    const uint32_t child = list_->Create(category_, sound_, request);
    if (child == 0)
        return;
    for (int i = 0; i < kChildren; ++i)
    {
        if (children_[i] == 0)
        {
            children_[i] = child;
            return;
        }
    }
    // All places are taken, and a child without a place could not be stopped or moved with the
    // sentence, so it is stopped right away.
    if (CAudioPlaceHolder* ph = list_->Find(child))
        ph->Stop();
}

// Kinds.

PhKind TbPlaceHolderKind(const TbSound& sound, const PlayRequest& request)
{
    if (request.Kind() == 1)
        return PhKind::List;
    const uint16_t f = sound.flags;
    if (!(f & SoundFlag::kSequence) || (request.flags & PlayFlag::kSingle))
        return PhKind::Single;
    if (f & SoundFlag::kOrdered)
        return PhKind::Ordered;
    if (!(f & SoundFlag::kRandom))
        return PhKind::Concurrent;
    if (!(f & SoundFlag::kSwitch))
        return PhKind::Random;
    if (sound.variantCount > 0)
    {
        // A switch is a chain if some variant reached from the first one has links of its own;
        // otherwise one choice settles it and the plain switch will do.
        const TbVariant& first = sound.variants[0];
        for (uint32_t i = 0; i < first.linkCount; ++i)
        {
            const uint32_t t = first.links[i].target;
            if (t < sound.variantCount && sound.variants[t].linkCount > 0)
                return PhKind::SwitchChain;
        }
    }
    return PhKind::Switch;
}

// Every kind is built in the same size of slot, so a field added to any of these classes may break
// the build here, and the slot constants must then grow.
template <typename T>
constexpr bool kFitsSlot = sizeof(T) <= kPlaceHolderSlotSize && alignof(T) <= kPlaceHolderSlotAlign;
static_assert(kFitsSlot<CAudioPlaceHolder> && kFitsSlot<CSwitchPlaceHolder> && kFitsSlot<COrderedSequence> &&
                  kFitsSlot<CRandomSequence> && kFitsSlot<CSwitchChain> && kFitsSlot<CLstSntnc> &&
                  kFitsSlot<CConcurrentSentence>,
              "a place-holder record holds the largest kind");

// The slot must be free storage of the slot size and alignment, as nothing is destroyed first. The
// object still needs Init, and DestroyInPlace is its counterpart at the end.
CAudioPlaceHolder* TbConstructPlaceHolder(PhKind kind, void* slot)
{
    switch (kind)
    {
        case PhKind::Ordered:
            return new (slot) COrderedSequence();
        case PhKind::Concurrent:
            return new (slot) CConcurrentSentence();
        case PhKind::Random:
            return new (slot) CRandomSequence();
        case PhKind::SwitchChain:
            return new (slot) CSwitchChain();
        case PhKind::Switch:
            return new (slot) CSwitchPlaceHolder();
        case PhKind::List:
            return new (slot) CLstSntnc();
        case PhKind::Single:
            break;
    }
    return new (slot) CAudioPlaceHolder();
}
