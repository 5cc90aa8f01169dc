/*
 * Keeps text lines in a fixed ring steered by two indices: m_write is the slot to fill next and
 * m_oldest the first line still held. Equal indices mean empty, which is why Add must move
 * m_oldest on before the two can meet through filling.
 */
#include "CLI/CircularTextBuffer.h"

#include "Memory/HeapManager.h"
#include "Memory/IMemory.h"

#include <cstring>
#include <new>

namespace
{
constexpr const char* kSource = "CLI\\CircularTextBuffer";
constexpr int kCreateLine = 130;
constexpr int kDestroyLine = 135;
} // namespace

CircularTextBuffer* CircularTextBuffer::Create()
{
    IMemory* heap = HeapManager::GetHeap(HEAP_SYSTEM);
    if (!heap)
        return nullptr;
    void* block = heap->Alloc(sizeof(CircularTextBuffer), kSource, kCreateLine);
    return block ? new (block) CircularTextBuffer() : nullptr;
}

void CircularTextBuffer::Destroy(CircularTextBuffer* ring)
{
    IMemory* heap = HeapManager::GetHeap(HEAP_SYSTEM);
    if (!ring || !heap)
        return;
    ring->~CircularTextBuffer();
    heap->Free(ring, kSource, kDestroyLine);
}

void CircularTextBuffer::Add(const char* text)
{
    // strncpy leaves a text of 127 or more characters unterminated, so the last byte is set
    // separately.
    std::strncpy(m_lines[m_write], text ? text : "", kLineChars - 1);
    m_lines[m_write][kLineChars - 1] = 0;
    m_write = (m_write + 1) % kLines;
    // With m_oldest 0 and m_write 254, the write index wraps to 0 and m_oldest becomes 1.
    if (m_write == m_oldest)
        m_oldest = (m_oldest + 1) % kLines;
}

void CircularTextBuffer::AppendToLast(const char* text)
{
    if (Empty())
    {
        Add(text);
        return;
    }
    char* line = m_lines[Newest()];
    const std::size_t used = std::strlen(line);
    // The bound leaves out the terminator: 120 characters in use leave room for 7.
    std::strncat(line, text ? text : "", static_cast<std::size_t>(kLineChars - 1) - used);
}

void CircularTextBuffer::Clear()
{
    m_oldest = 0;
    m_write = 0;
    m_lines[0][0] = 0;
}

bool CircularTextBuffer::Previous(int& slot) const
{
    if (slot == m_oldest)
        return false;
    slot = slot == 0 ? kLines - 1 : slot - 1;
    return true;
}

bool CircularTextBuffer::Next(int& slot) const
{
    if (slot == m_write)
        return false;
    slot = (slot + 1) % kLines;
    return slot != m_write;
}
