/*
 * Plays bank samples as engine voices and chains samples into one continuous voice.
 * VeskStream_StartVoice sends streamed banks to the module stream; for other banks it creates a
 * CVeskStream, links it into the list at g_head and starts it. Start allocates the memory, opens
 * the engine stream and submits the first sample, after which the engine's consumed callback
 * drives DataConsumed and NextSegment. When no further segment can be submitted, the stream is
 * marked ended and VeskStream_Bookkeeping stops it after its deadline. Stop unlinks and frees the
 * object, so nothing may use it afterwards.
 */
#include "AudioDev/Library/Shared/Modules/Vesk/VeskStream.h"

#include "AudioDev/Library/Shared/Engine/TbDebug.h"
#include "AudioDev/Library/Shared/Modules/Vesk/VeskModule.h"
#include "SoundEngine/SndVStrm.h"
#include "SoundEngine/Snd_local.h"

#include <atomic>
#include <cstring>
#include <new>

namespace
{

constexpr int32_t kPacketEntries = 25;
constexpr uint32_t kLastBuffer = 0x80000000u;
constexpr uint32_t kHistory = 4; // zero bytes in front of ADPCM channel data

CVeskStream* g_head = nullptr; // newest first; under the engine lock
std::atomic<uint32_t> g_serial{0};
std::atomic<TbTimeSource> g_time{nullptr};

struct EngineLock
{
    EngineLock() { SND_lock(); }
    ~EngineLock() { SND_unlock(); }
};

void OnDone(int32_t, const uint8_t*, uintptr_t user)
{
    reinterpret_cast<CVeskStream*>(user)->BufferDone();
}

void OnConsumed(int32_t, int32_t frames, uintptr_t user)
{
    reinterpret_cast<CVeskStream*>(user)->DataConsumed(frames);
}

void Link(CVeskStream* s)
{
    EngineLock lock;
    s->next = g_head;
    s->prev = nullptr;
    if (g_head)
        g_head->prev = s;
    g_head = s;
}

// The object was built by placement new in library memory, so its destructor is called by hand,
// which frees the packet and copy memory, before its own block goes back.
void Destroy(CVeskStream* s)
{
    s->~CVeskStream();
    AudioFreeLocked(s);
}

bool IsAdpcm(uint32_t flags)
{
    return (flags & TbFormat::kAdpcm) && !(flags & TbFormat::kCodec15);
}

// Where a channel's data starts: the engine gives addresses or offsets into the image.
const uint8_t* ChannelData(const Bank::CBank* bank, const SNDPATCHRECORD& rec, uint64_t position)
{
    const bool absolute = rec.sampleFlags == 0 || (rec.sampleFlags & 0x14);
    return absolute ? reinterpret_cast<const uint8_t*>(position) : bank->Data() + position;
}

} // namespace

// Values without a flag set no bit. Stereo, 44100, codec 10, mode 0 gives 0x2 + 0x8 + 0x80 + 0x800
// = 0x88a; a rate of 48000 leaves the rate bits clear, and Start then refuses the sample.
uint32_t TbFormatFlags(const SNDFORMAT& f, uint16_t mode)
{
    uint32_t flags = 0;
    if (f.channels == 1)
        flags |= TbFormat::kMono;
    else if (f.channels == 2)
        flags |= TbFormat::kStereo;
    if (f.rate == 22050)
        flags |= TbFormat::kRate22050;
    else if (f.rate == 32000)
        flags |= TbFormat::kRate32000;
    else if (f.rate == 44100)
        flags |= TbFormat::kRate44100;
    switch (f.codec)
    {
        case 8:
            flags |= TbFormat::kPcm16;
            break;
        case 15:
            flags |= TbFormat::kCodec15;
            break;
        case 10:
            flags |= TbFormat::kAdpcm;
            break;
        case 5:
            flags |= TbFormat::kCodec5;
            break;
        case 1:
            flags |= TbFormat::kCodec1;
            break;
        default:
            break;
    }
    if (mode == 0x100)
        flags |= TbFormat::kMode100;
    else if (mode == 4)
        flags |= TbFormat::kMode4;
    else if (mode == 0)
        flags |= TbFormat::kMode0;
    return flags;
}

SNDFORMAT TbFormatOf(uint32_t flags)
{
    SNDFORMAT f{};
    f.channels = (flags & TbFormat::kMono) ? 1 : ((flags & TbFormat::kStereo) ? 2 : 0);
    f.rate = (flags & TbFormat::kRate22050)   ? 22050
             : (flags & TbFormat::kRate32000) ? 32000
             : (flags & TbFormat::kRate44100) ? 44100
                                              : 0;
    f.codec = (flags & TbFormat::kPcm16)     ? 8
              : (flags & TbFormat::kCodec15) ? 15
              : (flags & TbFormat::kAdpcm)   ? 10
              : (flags & TbFormat::kCodec1)  ? 1
                                             : 0;
    return f;
}

void TbSetTimeSource(TbTimeSource source)
{
    g_time = source;
}

uint32_t TbNow()
{
    // The source is loaded once, so a change between the test and the call cannot leave a null
    // pointer to call.
    if (TbTimeSource t = g_time.load())
        return t();
    return SNDOUT_timeGetTime();
}

CVeskStream::CVeskStream() : serial_(++g_serial) {}

CVeskStream::~CVeskStream()
{
    if (packets_)
        AudioFreeLocked(packets_);
    for (uint8_t*& area : copy_)
    {
        if (area)
            AudioFreeLocked(area);
        area = nullptr;
    }
}

void CVeskStream::SetSource(Bank::CBank* bank, uint32_t sample)
{
    bank_ = bank;
    sample_ = sample;
}

void CVeskStream::ResetCounters()
{
    consumed_ = 0;
    segmentFrames_ = 0;
    half_ = 0;
}

// Sizing for the worst case at the start spares Submit from allocating later. Two channels of 1000
// bytes need 2 * (4 + 1000) = 2008 bytes. With no ADPCM sample found it succeeds without areas; on
// failure the destructor frees what was allocated.
bool CVeskStream::CopyAreasFor(Bank::CBank* bank)
{
    // Room for the bank's largest ADPCM sample, every channel behind its own history.
    uint64_t largest = 0;
    const auto* sync = dynamic_cast<const Bank::CSyncBank*>(bank);
    const int32_t patches = sync ? sync->PatchCount() : 0;
    for (int32_t p = 0; p < patches; ++p)
    {
        SNDFORMAT f{};
        SNDPATCHRECORD rec{};
        SNDSAMPLEINFO info{};
        if (SNDBANK_patchinfo(bank->Handle(), p, &f, &rec, &info) < 0 || f.codec != 10)
            continue;
        const uint64_t bytes = uint64_t{f.channels} * (kHistory + SNDBANK_databytes(10, info.frames));
        if (bytes > largest)
            largest = bytes;
    }
    if (largest == 0)
        return true;
    if (largest > UINT32_MAX)
        return false;
    copyBytes_ = static_cast<uint32_t>(largest);
    for (uint8_t*& area : copy_)
    {
        area = static_cast<uint8_t*>(AudioAllocLocked(copyBytes_, "CVeskStream::mpCopy", 0));
        if (area == nullptr)
            return false;
    }
    return true;
}

// A false return leaves partly built state behind; the caller must call Stop, which closes the
// engine stream if it was opened and frees the rest.
bool CVeskStream::Start(TbVoiceParams& record, VeskModule* module)
{
    SetSource(record.bank, record.sample);
    if (bank_ == nullptr || !bank_->InMemory() || bank_->Handle() < 0)
        return false;
    flags_ = bank_->GetSampleFlags(sample_);
    const SNDFORMAT format = TbFormatOf(flags_);
    if (flags_ == 0 || format.rate == 0 || format.codec == 0 || format.channels == 0)
        return false;
    channels_ = format.channels;
    if (!CopyAreasFor(bank_))
        return false;

    const uint32_t size = SNDVSTRM_memsize(kPacketEntries);
    packets_ = AudioAllocLocked(size, "pkt overhead", 1);
    if (packets_ == nullptr)
        return false;
    vstream_ = SNDVSTRM_create(OnDone, OnConsumed, reinterpret_cast<uintptr_t>(this), packets_, size);
    if (vstream_ < 0)
        return false;

    ResetCounters();
    SNDPATCHRECORD patch{};
    patch.velocityVolume = 127;
    patch.pan = 64;
    patch.sampleFlags = 4; // the software-mixed pool
    SNDPARAMS params;
    SND_defaultparams(&params);
    module->UpdateVoice(0, &params, record);
    if (record.valid & TbVoiceValid::kOwner)
        owner_ = record.owner;

    // Held over both the start and the first Submit, so no consumed callback can run before the
    // segment length is set. Submit takes the lock again, so it has to nest.
    EngineLock lock;
    voice_ = SNDVSTRM_start(vstream_, &format, &patch, &params);
    if (voice_ < 0)
    {
        bank_ = nullptr;
        return false;
    }
    return Submit();
}

bool CVeskStream::Submit()
{
    if (bank_ == nullptr || vstream_ < 0)
        return false;
    SNDFORMAT f{};
    SNDPATCHRECORD rec{};
    SNDSAMPLEINFO info{};
    // Sample numbers count from 1, the engine's patches from 0.
    if (SNDBANK_patchinfo(bank_->Handle(), static_cast<int32_t>(sample_) - 1, &f, &rec, &info) < 0)
        return false;
    SNDVSTRMBUFFER buffer{};
    buffer.frames = info.frames | kLastBuffer;
    const uint64_t bytes = SNDBANK_databytes(f.codec, info.frames);
    if (IsAdpcm(flags_) || f.codec == 10)
    {
        // Each channel behind a zero history in a copy area of the stream's own.
        const uint64_t need = uint64_t{f.channels} * (kHistory + bytes);
        uint8_t* area = copy_[copyNext_];
        // The areas were sized for the bank the stream started with, but the owner may hand over a
        // segment from another bank.
        if (area == nullptr || need > copyBytes_)
        {
            TbDebug::Print(
                0, "CVeskStream::Submit() : segment of %u bytes does not fit the stream's copy area\n",
                static_cast<unsigned>(need));
            return false;
        }
        for (int c = 0; c < f.channels; ++c)
        {
            // With 1000 bytes per channel, channel 1 starts at 1004 and its data at 1008.
            uint8_t* at = area + c * (kHistory + bytes);
            std::memset(at, 0, kHistory);
            std::memcpy(at + kHistory, ChannelData(bank_, rec, info.position[c]), bytes);
            buffer.data[c] = at;
            buffer.bytes[c] = kHistory + bytes;
        }
        // The areas take turns because the next segment is filled while the engine is still
        // playing the current one.
        copyNext_ ^= 1;
    }
    else
    {
        for (int c = 0; c < f.channels; ++c)
        {
            // These codecs are not copied: the engine gets pointers to the bank's data, which must
            // stay in place while it reads them.
            buffer.data[c] = ChannelData(bank_, rec, info.position[c]);
            buffer.bytes[c] = bytes;
        }
    }
    EngineLock lock;
    if (SNDVSTRM_submit(vstream_, &buffer) < 0)
        return false;
    segmentFrames_ = info.frames;
    half_ = info.frames / 2;
    return true;
}

// With segments of 1000 frames, a count of 600 passes half (500), so the next segment is requested
// and the count becomes -400. It is back at 0 when the old segment runs out, and reaches 500
// halfway through the new one. The subtraction must come before NextSegment, because Submit
// overwrites segmentFrames_.
void CVeskStream::DataConsumed(int32_t frames)
{
    consumed_ += frames;
    if (ended_ || consumed_ < int64_t{half_} || segmentFrames_ == 0)
        return;
    askedAt_ = consumed_;
    consumed_ -= segmentFrames_;
    NextSegment();
}

void CVeskStream::NextSegment()
{
    uint32_t sample = 0;
    Bank::CBank* bank = nullptr;
    // A segment offered while the owner reports the end of its sequence is not played; that, a
    // missing bank or sample, or a failed Submit ends the stream.
    if (owner_ && owner_->NextSegment(&sample, &bank) && bank && sample && !owner_->AtEndOfSequence())
    {
        SetSource(bank, sample);
        if (Submit())
            return;
    }
    ended_ = true;
    autoRelease_ = true;
    segmentFrames_ = 0;
    // Stopping here would destroy the stream inside its own callback, so it only gets a deadline
    // 1000 ms ahead for the bookkeeping.
    deadline_ = TbNow() + 1000;
}

void CVeskStream::Pause(bool pause, uint32_t now)
{
    if (pause && !paused_)
    {
        paused_ = true;
        pausedAt_ = now;
    }
    else if (!pause && paused_)
    {
        // Paused time does not count: a deadline of 5000, paused at 4500 and resumed at 7000,
        // moves to 7500.
        deadline_ += now - pausedAt_;
        paused_ = false;
    }
}

void CVeskStream::Stop()
{
    EngineLock lock;
    // The engine stream goes first, since it was created on the packet memory that Destroy frees.
    if (vstream_ >= 0)
    {
        SNDVSTRM_stop(vstream_);
        SNDVSTRM_destroy(vstream_);
    }
    vstream_ = -1;
    if (prev)
        prev->next = next;
    else if (g_head == this)
        g_head = next;
    if (next)
        next->prev = prev;
    next = prev = nullptr;
    Destroy(this);
}

int32_t VeskStream_StartVoice(VeskModule* module, TbVoiceParams& record)
{
    Bank::CBank* bank = record.bank;
    if (auto* streamed = dynamic_cast<Bank::CSRMBank*>(bank))
    {
        uint32_t position = 0;
        if (!streamed->Loaded() || !streamed->SamplePosition(record.sample, &position))
            return -1;
        if (!module->QueueFile(streamed->FileName(), position))
            return -1;
        // The added bit tells a module stream handle from a library stream's voice.
        return module->ModuleStream() | VeskModule::kModuleStreamBit;
    }
    void* memory = AudioAllocLocked(sizeof(CVeskStream), "CVeskStream", 1);
    if (memory == nullptr)
        return -1;
    auto* s = new (memory) CVeskStream();
    // Linked before Start, so a failed start can be undone by the same Stop as a running stream.
    Link(s);
    if (!s->Start(record, module))
    {
        s->Stop();
        return -1;
    }
    return s->Voice();
}

CVeskStream* VeskStream_Find(int32_t voice)
{
    // A stream that has not started has voice -1, so negative handles must not match.
    for (CVeskStream* s = g_head; s; s = s->next)
        if (s->Voice() == voice && voice >= 0)
            return s;
    return nullptr;
}

bool VeskStream_Stop(int32_t voice)
{
    EngineLock lock;
    CVeskStream* s = VeskStream_Find(voice);
    if (s == nullptr)
        return false;
    s->Stop();
    return true;
}

void VeskStream_Pause(int32_t voice, bool pause)
{
    EngineLock lock;
    if (CVeskStream* s = VeskStream_Find(voice))
        s->Pause(pause, TbNow());
}

uint32_t VeskStream_Bookkeeping()
{
    EngineLock lock;
    const uint32_t now = TbNow();
    uint32_t count = 0;
    for (CVeskStream* s = g_head; s;)
    {
        // Read before Stop, which frees s.
        CVeskStream* next = s->next;
        // The signed difference survives the clock's wrap: deadline 0xffffff00 and now 0x10 give
        // 272, which is past.
        if (s->Ended() && !s->Paused() && static_cast<int32_t>(now - s->Deadline()) > 0)
            s->Stop();
        else
            ++count;
        s = next;
    }
    return count << 16;
}

void VeskStream_DestroyAll()
{
    EngineLock lock;
    // Each Stop unlinks the head and moves g_head on, which ends the loop.
    while (g_head)
        g_head->Stop();
}
