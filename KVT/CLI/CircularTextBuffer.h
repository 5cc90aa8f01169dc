// CircularTextBuffer: a ring of 255 text lines of 128 characters, the console's output and
// history.
//
// One slot always stays free, so the ring holds at most 254 lines; adding to a full ring drops
// the oldest line. The lines live in one block from the SYSTEM heap, made by Create and released
// by Destroy; without a block every operation does nothing. An iterator is a slot index: Previous
// stops at the oldest line, Next at the write index (the end past the newest line).
#pragma once

#include <cstdint>

class CircularTextBuffer
{
public:
    static constexpr int kLines = 255;
    static constexpr int kLineChars = 128; // 127 characters and the terminator

    // A ring from the SYSTEM heap; null when it cannot be had.
    static CircularTextBuffer* Create();
    static void Destroy(CircularTextBuffer* ring);

    // Copies at most 127 characters into the next slot.
    void Add(const char* text);
    // Appends to the last line, up to 127 characters in all; on an empty ring, Add.
    void AppendToLast(const char* text);
    void Clear();

    bool Empty() const { return m_oldest == m_write; }
    int Count() const { return (m_write - m_oldest + kLines) % kLines; }
    int Oldest() const { return m_oldest; }
    int WriteIndex() const { return m_write; }
    // The slot of the newest line; -1 when empty.
    int Newest() const { return Empty() ? -1 : (m_write + kLines - 1) % kLines; }
    const char* Line(int slot) const { return m_lines[slot]; }
    // Steps the iterator one line back; false (unchanged) when it stands at the oldest line.
    bool Previous(int& slot) const;
    // Steps the iterator one line on; false when it stands at or reaches the write index.
    bool Next(int& slot) const;

private:
    CircularTextBuffer() = default;

    char m_lines[kLines][kLineChars] = {};
    int m_oldest = 0;
    int m_write = 0;
};
