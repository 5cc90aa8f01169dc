// AnimationStream: a streamed animation file ("SFA0") read frame by frame into a window of three
// frame records, for the streamed key codec. The owner names and opens the file through the
// handle (OpenFile), sets the heap, makes the stream current while its animations are evaluated,
// moves it with SeekToTime every step and closes it at the end. Reads are sequential; a jump of
// more than two frames re-seeks. Nothing is allocated after Open.
#pragma once

#include "Common/Vector.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimStreamView.h"
#include "Platform/FileStream.h"

#include <cstdint>

class IMemory;

class AnimationStream : public cFileHandle
{
public:
    explicit AnimationStream(const char* name = nullptr);
    ~AnimationStream();

    // Opens the named file for reading through the handle.
    bool OpenFile() { return cFileHandle::Open(); }
    void SetHeap(IMemory* heap) { heap_ = heap; }

    // Reads and checks the header and the key-offset table, allocates the window and seeks to
    // frame 0; on any failure closes the stream and answers false.
    bool Open();
    // Closes the file, frees the buffers and uninstalls the stream when it is current.
    void Close();
    bool SeekFrame(std::uint32_t frame);
    bool ReadToFrame(std::int32_t target);
    // Time in animation frames: reads so that the window covers frame floor(time) + 1.
    bool SeekToTime(float time);
    // The key of stream slot `slot` at key frame k (record k - 1, clamped to the window); false
    // for slot 0, a slot past the table or an empty window entry.
    bool GetKey(std::uint32_t slot, std::int32_t keyFrame, Vec3& out) const;

    static void SetCurrent(AnimationStream* stream);
    static AnimationStream* Current();

    // For tests and tools.
    std::uint32_t RecordsRead() const { return recordsRead_; }
    std::uint32_t Seeks() const { return seeks_; }
    std::int32_t WindowFirst() const { return windowFirst_; }
    std::uint32_t NextFrame() const { return nextFrame_; }
    // The record number at window position d (0..2), -1 when that entry is empty.
    std::int32_t WindowRecord(int d) const { return d >= 0 && d < 3 ? windowRecord_[d] : -1; }
    std::uint16_t TableCount() const { return tableCount_; }
    std::uint16_t FrameCount() const { return frameCount_; }

private:
    void EmptyWindow();
    void RefreshView();
    // Positions the file at frame record `frame`; a position past what a seek can reach counts
    // as the end of the file.
    void Position(std::uint32_t frame);

    IMemory* heap_ = nullptr;
    std::uint16_t* keyOffsets_ = nullptr;
    std::uint16_t tableCount_ = 0, frameCount_ = 0, recordSize_ = 0, dataStart_ = 0;
    std::uint32_t fileSize_ = 0;
    std::uint32_t nextFrame_ = 0;
    std::int32_t windowFirst_ = 0;
    std::uint8_t* buffer_ = nullptr;
    const std::uint8_t* window_[3] = {};
    std::int32_t windowRecord_[3] = {-1, -1, -1};
    std::uint64_t position_ = 0; // of the next record read
    std::uint32_t recordsRead_ = 0;
    std::uint32_t seeks_ = 0;
    AnimStreamView view_;
};
