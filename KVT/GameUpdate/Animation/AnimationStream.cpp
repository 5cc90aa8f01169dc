/*
 * Streams animation records from a file through a buffer of three slots, so memory stays fixed
 * however long the animation is. Open checks the header, loads the key offsets and makes the
 * buffer; SeekToTime turns a time into a target record, ReadToFrame brings records in, and GetKey
 * picks a key out of the window. The AnimSys code sees this state through view_, which is a copy:
 * RefreshView has to follow a change of window, table or buffer. SetHeap must come before Open.
 */
#include "GameUpdate/Animation/AnimationStream.h"

#include "Common/ByteOrder.h"
#include "Memory/IMemory.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{

constexpr const char* kTag = "GameUpdate\\Animation\\AnimationStream";
// Seek takes an int, so this is the furthest offset it can be given.
constexpr std::uint64_t kMaxSeek = 0x7FFFFFFF;

AnimationStream* g_current = nullptr;

} // namespace

AnimationStream::AnimationStream(const char* name) : cFileHandle(name) {}

AnimationStream::~AnimationStream()
{
    Close();
}

void AnimationStream::SetCurrent(AnimationStream* stream)
{
    g_current = stream;
    // Refreshed before it is installed, so the view never becomes current with old pointers.
    if (stream)
        stream->RefreshView();
    AnimSys_SetCurrentStream(stream ? &stream->view_ : nullptr);
}

AnimationStream* AnimationStream::Current()
{
    return g_current;
}

void AnimationStream::RefreshView()
{
    view_.keyOffsets = keyOffsets_;
    // Without the offset table the view reports no slots, whatever count the header gave.
    view_.tableCount = keyOffsets_ ? tableCount_ : 0;
    view_.windowFirst = windowFirst_;
    view_.recordSize = recordSize_;
    for (int d = 0; d < 3; ++d)
        view_.window[d] = window_[d];
}

void AnimationStream::EmptyWindow()
{
    for (int d = 0; d < 3; ++d)
    {
        window_[d] = nullptr;
        windowRecord_[d] = -1;
    }
}

void AnimationStream::Position(std::uint32_t frame)
{
    // Computed in 64 bits because 16-bit frame and record sizes multiply past the int range;
    // ReadToFrame tests position_ against kMaxSeek before it reads.
    position_ = std::uint64_t{dataStart_} + std::uint64_t{frame} * recordSize_;
    if (position_ <= kMaxSeek)
        Seek(static_cast<int>(position_), 0);
}

bool AnimationStream::Open()
{
    auto fail = [this]
    {
        // Close also clears heap_, so another attempt after a failure needs SetHeap again.
        Close();
        return false;
    };
    if (!IsValid() || !heap_)
        return fail();
    const int size = GetSize();
    fileSize_ = size > 0 ? static_cast<std::uint32_t>(size) : 0;
    std::uint8_t header[16];
    if (Seek(0, 0) < 0 || Read(header, 16) != 16 || std::memcmp(header, "SFA0", 4) != 0)
        return fail();
    const std::uint32_t tableOffset = LoadLE32(header + 4);
    tableCount_ = LoadLE16(header + 8);
    frameCount_ = LoadLE16(header + 10);
    dataStart_ = LoadLE16(header + 12);
    recordSize_ = LoadLE16(header + 14);
    if (frameCount_ == 0 || recordSize_ == 0 || tableOffset > kMaxSeek)
        return fail();
    const std::uint32_t tableBytes = std::uint32_t{tableCount_} * 2;
    // An empty table still gets 2 bytes, since a non-null keyOffsets_ is what SeekToTime takes as
    // already open.
    keyOffsets_ = static_cast<std::uint16_t*>(heap_->Alloc(tableBytes ? tableBytes : 2, kTag, __LINE__));
    if (!keyOffsets_)
        return fail();
    auto* raw = reinterpret_cast<std::uint8_t*>(keyOffsets_);
    if (Seek(static_cast<int>(tableOffset), 0) < 0 ||
        Read(raw, static_cast<int>(tableBytes)) != int(tableBytes))
        return fail();
    // Checking every offset here is what lets GetKey read 12 bytes without a bounds test; with
    // records of 24 bytes the largest offset accepted is 12.
    for (std::uint32_t s = 0; s < tableCount_; ++s)
    {
        // In place: entry s is made from its own two bytes.
        keyOffsets_[s] = LoadLE16(raw + 2 * s);
        // A key is 12 bytes inside every record.
        if (std::uint32_t{keyOffsets_[s]} + 12 > recordSize_)
            return fail();
    }
    buffer_ = static_cast<std::uint8_t*>(heap_->Alloc(3u * recordSize_, kTag, __LINE__));
    if (!buffer_)
        return fail();
    SeekFrame(0);
    RefreshView();
    return true;
}

void AnimationStream::Close()
{
    if (IsValid())
        cFileHandle::Close();
    if (heap_)
    {
        heap_->Free(keyOffsets_, kTag, __LINE__);
        heap_->Free(buffer_, kTag, __LINE__);
    }
    keyOffsets_ = nullptr;
    buffer_ = nullptr;
    heap_ = nullptr;
    // The window pointed into the buffer just freed, so it is emptied before the view is copied
    // again.
    EmptyWindow();
    RefreshView();
    if (g_current == this)
        SetCurrent(nullptr);
    else if (AnimSys_GetCurrentStream() == &view_)
        AnimSys_SetCurrentStream(nullptr);
}

bool AnimationStream::SeekFrame(std::uint32_t frame)
{
    if (frame >= frameCount_)
        return false;
    nextFrame_ = frame;
    Position(frame);
    EmptyWindow();
    return true;
}

bool AnimationStream::ReadToFrame(std::int32_t target)
{
    if (!buffer_)
        return false;
    // With nextFrame_ at 10, target 12 reads on from there, while target 13 seeks to 11 and
    // refills the window with 11, 12 and 13.
    if (std::abs(target - static_cast<std::int32_t>(nextFrame_)) > 2)
    {
        const std::int32_t start = target - 2 > 0 ? target - 2 : 0;
        if (start >= frameCount_)
            return false;
        ++seeks_;
        SeekFrame(static_cast<std::uint32_t>(start));
    }
    for (;;)
    {
        // A full window is required as well, so after a seek three records are read even when the
        // target is already passed.
        if (window_[0] && static_cast<std::int32_t>(nextFrame_) >= target)
            break;
        if (!IsValid() || position_ >= fileSize_ || position_ > kMaxSeek || nextFrame_ >= frameCount_)
            break;
        // Record n lives in slot n % 3, so a new record overwrites only the oldest of the three,
        // the one about to leave the window.
        const int slot = static_cast<int>(nextFrame_ % 3);
        std::uint8_t* at = buffer_ + std::size_t(slot) * recordSize_;
        if (Read(at, recordSize_) != recordSize_)
        {
            // The buffer position now holds part of a record: the entry that showed it is empty.
            for (int d = 0; d < 3; ++d)
                if (window_[d] == at)
                {
                    window_[d] = nullptr;
                    windowRecord_[d] = -1;
                }
            break;
        }
        window_[0] = window_[1];
        window_[1] = window_[2];
        window_[2] = at;
        windowRecord_[0] = windowRecord_[1];
        windowRecord_[1] = windowRecord_[2];
        windowRecord_[2] = static_cast<std::int32_t>(nextFrame_);
        ++nextFrame_;
        ++recordsRead_;
        position_ += recordSize_;
    }
    // This is a key frame number, one above the record in window_[0] when the window is full:
    // after records 9, 10 and 11 it is 10.
    windowFirst_ = static_cast<std::int32_t>(nextFrame_) - 2;
    return static_cast<std::int32_t>(nextFrame_) - 2 <= target &&
           target <= static_cast<std::int32_t>(nextFrame_);
}

bool AnimationStream::SeekToTime(float time)
{
    if (!IsValid())
        return false;
    if (!keyOffsets_ && !Open())
        return false;
    // floor(time) in 32 bits, kept to the 16-bit frame range (NaN counts as 0).
    const float fl = std::floor(time);
    const std::int32_t f = !(fl > 0.0f) ? 0 : (fl >= 65535.0f ? 65535 : static_cast<std::int32_t>(fl));
    // Time 5.4 gives target 6; frames 0 and 1 both give 2, which fills the first window. The clamp
    // below keeps short animations within their last record.
    std::int32_t target = f - 1 <= 0 ? 2 : f + 1;
    if (target > frameCount_ - 1)
        target = frameCount_ - 1;
    const bool ok = ReadToFrame(target);
    RefreshView();
    return ok;
}

bool AnimationStream::GetKey(std::uint32_t slot, std::int32_t keyFrame, Vec3& out) const
{
    if (slot == 0 || slot > tableCount_ || !keyOffsets_)
        return false;
    // With windowFirst_ 10, key frame 11 takes entry 1 and key frame 20 is held at entry 2. The
    // 64-bit difference cannot overflow.
    std::int64_t d = std::int64_t{keyFrame} - windowFirst_;
    d = d < 0 ? 0 : (d > 2 ? 2 : d);
    const std::uint8_t* record = window_[d];
    if (!record)
        return false;
    const std::uint8_t* p = record + keyOffsets_[slot - 1];
    out = Vec3{};
    out.x = std::bit_cast<float>(LoadLE32(p));
    out.y = std::bit_cast<float>(LoadLE32(p + 4));
    out.z = std::bit_cast<float>(LoadLE32(p + 8));
    return true;
}
