/*
 * Implements doubles that log what the core asks of its memory and output hooks. The counting
 * memory owns the malloc blocks still live, so a test can compare requests with what came back.
 * The captures and the allocator spy install themselves while being constructed, keep the hook or
 * allocator they replaced and put it back on destruction. Since the spy's callbacks are free
 * functions, its records are static and outlast an instance.
 */
#include "support/CoreTestMemory.h"

#include <cstdlib>
#include <cstring>

CoreCountingMemory::~CoreCountingMemory()
{
    for (void* p : m_live)
        std::free(p);
}

void* CoreCountingMemory::Alloc(std::uint32_t size, const char* file, int line)
{
    // The index is taken before the push, so failed requests count too: with failAt = 2 the third
    // call returns null and the fourth can succeed.
    const int n = int(allocs.size());
    allocs.push_back({size, file ? file : "", line});
    if (failAll || n == failAt)
        return nullptr;
    // malloc(0) may return null, which would look like a failure.
    void* p = std::malloc(size ? size : 1);
    if (p)
        m_live.insert(p);
    return p;
}

void CoreCountingMemory::Free(void* p, const char* file, int line)
{
    frees.push_back({0, file ? file : "", line});
    // erase returns 1 just for a block in the live set, so null, foreign or already freed pointers
    // are logged but not passed to std::free.
    if (p && m_live.erase(p))
        std::free(p);
}

CoreHeapLogCapture::CoreHeapLogCapture() : m_previous(HeapManager::SetLogHook(&Hook, this)) {}

CoreHeapLogCapture::~CoreHeapLogCapture()
{
    HeapManager::SetLogHook(m_previous, nullptr);
}

void CoreHeapLogCapture::Hook(void* user, const char* text)
{
    CoreHeapLogCapture* self = static_cast<CoreHeapLogCapture*>(user);
    self->lines.push_back(text);
    // The text is already the last entry of lines when the callback runs.
    if (self->onText)
        self->onText(self, text);
}

bool CoreHeapLogCapture::Contains(const std::string& text) const
{
    for (const std::string& line : lines)
        if (line == text)
            return true;
    return false;
}

CoreConsoleCapture::CoreConsoleCapture() : m_previous(ConsoleOutput::SetWriter(&Writer, this)) {}

CoreConsoleCapture::~CoreConsoleCapture()
{
    ConsoleOutput::SetWriter(m_previous, nullptr);
}

void CoreConsoleCapture::Writer(void* user, const char* text)
{
    static_cast<CoreConsoleCapture*>(user)->text += text;
}

std::vector<std::size_t> CoreGeneralAllocatorSpy::requests;
int CoreGeneralAllocatorSpy::releases = 0;
bool CoreGeneralAllocatorSpy::fail = false;

namespace
{
void* SpyAlloc(std::size_t size)
{
    CoreGeneralAllocatorSpy::requests.push_back(size);
    if (CoreGeneralAllocatorSpy::fail)
        return nullptr;
    // Asks the default allocator directly; going through the installed one would come back here
    // without end.
    return DefaultGeneralAllocator().alloc(size);
}

void SpyRelease(void* p)
{
    ++CoreGeneralAllocatorSpy::releases;
    DefaultGeneralAllocator().release(p);
}
} // namespace

CoreGeneralAllocatorSpy::CoreGeneralAllocatorSpy() : m_previous(SetGeneralAllocator({&SpyAlloc, &SpyRelease}))
{
    requests.clear();
    releases = 0;
    fail = false;
}

CoreGeneralAllocatorSpy::~CoreGeneralAllocatorSpy()
{
    SetGeneralAllocator(m_previous);
    fail = false;
}

CoreExactBlock::CoreExactBlock(const std::string& bytes)
    : m_data(static_cast<char*>(std::malloc(bytes.size() ? bytes.size() : 1))),
      m_size(std::uint32_t(bytes.size()))
{
    if (!bytes.empty())
        std::memcpy(m_data, bytes.data(), bytes.size());
}

CoreExactBlock::~CoreExactBlock()
{
    std::free(m_data);
}
