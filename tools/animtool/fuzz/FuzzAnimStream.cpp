// libFuzzer target: a streamed animation file through AnimationStream, made current, sought over a
// fixed list of times with every slot's key read at each. Nothing may read outside the file's
// window buffers, and everything the stream took is given back when it closes.
#include "GameUpdate/Animation/AnimationStream.h"
#include "Host/Files.h"
#include "LowLevel/File.h"
#include "Memory/IMemory.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

class CountingHeap final : public IMemory
{
public:
    void* Alloc(std::uint32_t size, const char*, int) override
    {
        ++live;
        return std::malloc(size ? size : 1);
    }
    void Free(void* p, const char*, int) override
    {
        if (p)
            --live;
        std::free(p);
    }
    int live = 0;
};

std::string g_path;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    g_path = std::string(base) + "/anim-fuzz-stream-" + std::to_string(::getpid()) + ".sfa";
    host::FilesSetDataRoot("/");
    return FILESYS_init(16, 0, 16) ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::FILE* f = std::fopen(g_path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    CountingHeap heap;
    {
        AnimationStream stream(g_path.c_str());
        if (stream.OpenFile())
        {
            stream.SetHeap(&heap);
            AnimationStream::SetCurrent(&stream);
            for (float t : {0.0f, 1.0f, 2.5f, 7.0f, 3.0f, 40.0f, 39.0f, 300.0f, 65535.0f, 1e9f})
            {
                stream.SeekToTime(t);
                Vec3 v;
                for (std::uint32_t slot = 0; slot <= stream.TableCount() + 1u && slot < 64; ++slot)
                    stream.GetKey(slot, static_cast<std::int32_t>(t), v);
            }
            stream.Close();
        }
    }
    if (heap.live != 0)
        std::abort();
    return 0;
}
