// Fuzz target: a whole movie file through the player (chunk reader, both decoders), from memory.
#include "MovieSystem/PC/MoviePlayer/MovieContext.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// A view of the fuzzer's bytes, not owned; pos may stand past size after a Seek.
struct File
{
    const std::uint8_t* data;
    std::size_t size, pos;
};
File g_file;
void* Open(const char*)
{
    g_file.pos = 0;
    return &g_file;
}
int Read(void* h, void* b, int n)
{
    File& f = *static_cast<File*>(h);
    // The inner min keeps the subtraction from wrapping when pos is past the end: size 100 and pos
    // 130 give 100 - 100 = 0 bytes, while pos 90 with n = 64 gives 10.
    const std::size_t k = std::min<std::size_t>(std::size_t(n), f.size - std::min(f.pos, f.size));
    // With nothing left, data + pos may point outside the buffer, so the copy is skipped.
    if (k)
        std::memcpy(b, f.data + f.pos, k);
    f.pos += k;
    return int(k);
}
int Seek(void* h, long o, int origin)
{
    File& f = *static_cast<File*>(h);
    const long base = origin == 0 ? 0 : origin == 1 ? long(f.pos) : long(f.size);
    // A target before the start is refused with pos unchanged; one past the end is accepted, and
    // Read then returns 0.
    if (base + o < 0)
        return -1;
    f.pos = std::size_t(base + o);
    return 0;
}
void Close(void*) {}
int Ready(void*)
{
    return 1;
}
const MovieFileCallbacks kFiles = {Open, Read, Read, Seek, Close, Ready};
int Enter()
{
    return 0;
}
void Reg(int (*)(void*), void*) {}
void Unreg() {}
int Leave()
{
    return 0;
}
std::uintptr_t Value()
{
    return 0;
}
int Rate()
{
    return 100;
}
const MovieHostCallbacks kHost = {Enter, Reg, Unreg, Leave, Value, Rate};
int g_frames = 0;
int Callback()
{
    // Returns 0 for the first 200 calls of an input and 1 from call 201 on.
    return ++g_frames > 200 ? 1 : 0;
}
void Quiet(const char*) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static std::vector<std::uint8_t> out(1 << 20);
    MOVPLAY_setmessagehook(Quiet);
    g_file = File{data, size, 0};
    g_frames = 0;
    MOVPLAYPARAMS p{};
    p.flags = 0x840983;
    p.outputA = p.outputB = out.data();
    p.outputSize = out.size();
    p.frameCallback = Callback;
    p.host = &kHost;
    p.files = &kFiles;
    p.alloc = std::malloc;
    p.free = std::free;
    p.queueEntries = 24;
    p.videoRingSize = 1536000;
    p.audioRingSize = 307200;
    p.redBits = p.greenBits = p.blueBits = 8;
    p.redShift = 16;
    p.greenShift = 8;
    p.bitsPerPixel = 32;
    MOVPLAY_open("fuzz", nullptr, &p);
    return 0;
}
