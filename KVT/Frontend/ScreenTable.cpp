/*
 * Parses the text screen list into one block from the heap. Records fill the block from the front
 * and strings from the back, and the list is refused when the two would meet. ScreenListParser
 * reads it in one pass: Run takes a name, Screen its items, Loadsets and Layers the inner lists,
 * and Next supplies the tokens. A refusal empties the table, while a text that ends early keeps
 * the screens closed before that point. Entries and their strings live until the next Clear or
 * Parse.
 */
#include "Frontend/ScreenTable.h"

#include "Common/NameHash.h"
#include "GameFlow/FlowWarning.h"
#include "Host/AsciiText.h"
#include "Memory/IMemory.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

namespace
{

bool IsBlank(std::uint8_t c)
{
    return c == 32 || (c >= 9 && c <= 13);
}

} // namespace

// One pass over the text; refusals unwind through Fail, which gives the first one's reason.
class ScreenListParser
{
public:
    ScreenListParser(ScreenTable& table, const std::uint8_t* text, std::uint32_t size,
                     ScreenTable::LoadsetLookup lookup, void* user, std::string* reason)
        : m_table(table), m_text(text), m_size(size), m_lookup(lookup), m_user(user), m_reason(reason)
    {
    }

    // False when the list is refused.
    bool Run();

private:
    // Refused stops the whole parse. End only says that the text ran out, which Run accepts with a
    // warning.
    enum class Read
    {
        Token,
        End,
        Refused
    };

    Read Next();
    bool Is(const char* keyword) const;
    bool Fail(const char* format, std::uint32_t value);
    // Room in the block; null when the table does not fit (the refusal is set).
    void* Record(std::size_t bytes, std::size_t alignment);
    const char* String();
    std::int32_t Number() const;
    // Reads one screen after its name; Token when it was closed, End when the text ended first.
    Read Screen(ScreenEntry* entry);
    Read Loadsets(ScreenEntry* entry);
    Read Layers(ScreenEntry* entry, LayerEntry**& tail);

    ScreenTable& m_table;
    const std::uint8_t* m_text;
    std::uint32_t m_size;
    std::uint32_t m_pos = 0;
    ScreenTable::LoadsetLookup m_lookup;
    void* m_user;
    std::string* m_reason;
    // Overwritten by the next token, so a value has to be used or copied before Next is called
    // again.
    char m_token[ScreenTable::kMaxToken + 1] = {};
    std::uint32_t m_length = 0;
    bool m_refused = false;
};

// Quotes switch the blank test off and on and are themselves dropped, so a"b c"d gives the single
// token ab cd. A quote left open runs on to the end of the text.
ScreenListParser::Read ScreenListParser::Next()
{
    while (m_pos < m_size && IsBlank(m_text[m_pos]))
        ++m_pos;
    if (m_pos >= m_size)
        return Read::End;
    const std::uint32_t start = m_pos;
    bool quoted = false;
    m_length = 0;
    while (m_pos < m_size)
    {
        const std::uint8_t c = m_text[m_pos];
        if (c == '"')
        {
            quoted = !quoted;
            ++m_pos;
            continue;
        }
        if (!quoted && IsBlank(c))
            break;
        // Tested before the store, so the last byte of m_token stays free for the terminator.
        if (m_length == ScreenTable::kMaxToken)
        {
            Fail("token longer than 255 bytes at byte %u", start);
            return Read::Refused;
        }
        m_token[m_length++] = static_cast<char>(c);
        ++m_pos;
    }
    m_token[m_length] = 0;
    return Read::Token;
}

bool ScreenListParser::Is(const char* keyword) const
{
    return AsciiEqualNoCase(std::string_view(m_token, m_length), keyword);
}

bool ScreenListParser::Fail(const char* format, std::uint32_t value)
{
    if (!m_refused && m_reason)
    {
        char text[96];
        std::snprintf(text, sizeof text, format, value);
        *m_reason = text;
    }
    m_refused = true;
    return false;
}

void* ScreenListParser::Record(std::size_t bytes, std::size_t alignment)
{
    // Rounds the front up to the alignment: front 10 with alignment 8 gives (10 + 7) / 8 * 8 = 16.
    // This aligns the offset, so the block itself has to start at an aligned address.
    const std::size_t at = (m_table.m_front + alignment - 1) / alignment * alignment;
    if (at + bytes > m_table.m_back)
    {
        Fail("table larger than %u bytes", ScreenTable::kBlockBytes);
        return nullptr;
    }
    m_table.m_front = static_cast<std::uint32_t>(at + bytes);
    return m_table.m_block + at;
}

const char* ScreenListParser::String()
{
    // The front never passes the back, so the subtraction can't wrap. The string takes one byte
    // more than its length, for the terminator.
    if (m_length + 1u > m_table.m_back - m_table.m_front)
    {
        Fail("table larger than %u bytes", ScreenTable::kBlockBytes);
        return nullptr;
    }
    m_table.m_back -= m_length + 1;
    char* s = reinterpret_cast<char*>(m_table.m_block + m_table.m_back);
    std::memcpy(s, m_token, m_length + 1);
    return s;
}

// Anything but an optional sign and digits gives 0, so 12a and a lone minus sign both read as 0.
std::int32_t ScreenListParser::Number() const
{
    std::uint32_t i = 0;
    bool negative = false;
    if (i < m_length && (m_token[i] == '+' || m_token[i] == '-'))
        negative = m_token[i++] == '-';
    if (i == m_length)
        return 0;
    std::int64_t value = 0;
    for (; i < m_length; ++i)
    {
        if (m_token[i] < '0' || m_token[i] > '9')
            return 0;
        value = value * 10 + (m_token[i] - '0');
        // Tested after each digit, so the 64-bit value can't overflow. 2147483648 passes here
        // because it is valid after a minus sign; without one, the last line turns it into 0.
        if (value > 2147483648LL)
            return 0;
    }
    value = negative ? -value : value;
    return value > 2147483647LL ? 0 : static_cast<std::int32_t>(value);
}

ScreenListParser::Read ScreenListParser::Loadsets(ScreenEntry* entry)
{
    Read r = Next(); // "{"
    while (r == Read::Token)
    {
        if ((r = Next()) != Read::Token || Is("}"))
            break;
        // A leading @ names a data store field. Only its hash is kept; the field's value is read
        // when a screen is made, in FrontendFlowUpdateHelper::CreateNode.
        if (m_token[0] == '@')
            entry->fieldLoadsets.Append(Crc32(m_token + 1, m_length - 1, 0));
        else
        {
            // Other names are resolved during the parse. One that can't be looked up still adds 0,
            // so the list keeps one entry per name.
            const std::uint32_t key = Crc32(m_token, m_length, 0);
            entry->loadsets.Append(m_lookup && key ? m_lookup(m_user, key) : 0);
        }
    }
    return r;
}

ScreenListParser::Read ScreenListParser::Layers(ScreenEntry* entry, LayerEntry**& tail)
{
    Read r = Next(); // "{"
    if (r != Read::Token || (r = Next()) != Read::Token || Is("}"))
        return r;
    // The layer's number is already the current token here. Each round then reads category, file
    // name, reload word and separator, and ends with the next layer's number in the token.
    for (;;)
    {
        auto* layer = static_cast<LayerEntry*>(Record(sizeof(LayerEntry), alignof(LayerEntry)));
        if (!layer)
            return Read::Refused;
        new (layer) LayerEntry;
        layer->number = Number();
        // When the copy finds no room, r is still Token, so m_refused has to tell a refusal from
        // the end of the text.
        if ((r = Next()) != Read::Token || !(layer->category = String()))
            return m_refused ? Read::Refused : r;
        if ((r = Next()) != Read::Token || !(layer->fileName = String()))
            return m_refused ? Read::Refused : r;
        if ((r = Next()) != Read::Token)
            return r;
        layer->reload = Is("Reload") ? 1 : 0;
        *tail = layer;
        // Linked only when complete, so a text that breaks off leaves no half-read layer in the
        // list. The tail belongs to Screen, so a second LAYERS item adds to the same list.
        tail = &layer->next;
        ++entry->layerCount;
        // The separator, then the next entry's number; "}" in either place ends the list.
        if ((r = Next()) != Read::Token || Is("}"))
            return r;
        if ((r = Next()) != Read::Token || Is("}"))
            return r;
    }
}

ScreenListParser::Read ScreenListParser::Screen(ScreenEntry* entry)
{
    LayerEntry** tail = &entry->layers;
    Read r = Next(); // "{"
    while (r == Read::Token)
    {
        if ((r = Next()) != Read::Token || Is("}"))
            return r;
        if (Is("LOADSETS"))
            r = Loadsets(entry);
        else if (Is("LAYERS"))
            r = Layers(entry, tail);
        // Any other item is passed over; the token after it is the next item.
    }
    return r;
}

bool ScreenListParser::Run()
{
    ScreenEntry** tail = &m_table.m_first;
    for (;;)
    {
        Read r = Next();
        if (r == Read::Refused)
            return false;
        if (r == Read::End)
        {
            FlowWarn("FrontendFlowUpdateHelper WARNING: \"Screens.lst\" has no EOF");
            return true;
        }
        if (Is("EOF"))
            return true;

        // Putting both ends back to these values gives up a dropped screen's record, layers and
        // strings in one step.
        const std::uint32_t front = m_table.m_front;
        const std::uint32_t back = m_table.m_back;
        auto* entry = static_cast<ScreenEntry*>(Record(sizeof(ScreenEntry), alignof(ScreenEntry)));
        if (!entry)
            return false;
        new (entry) ScreenEntry;
        entry->loadsets.SetMemory(m_table.m_heap);
        entry->fieldLoadsets.SetMemory(m_table.m_heap);
        entry->nameId = Crc32(m_token, m_length, 0);
        if (!(entry->name = String()))
        {
            // The entry isn't linked yet, so Clear wouldn't reach it and its destructor has to run
            // here.
            entry->~ScreenEntry();
            return false;
        }
        r = Screen(entry);
        const bool closed = r == Read::Token;
        // Searched before the entry is linked, so it can't find itself. The first screen of a name
        // stays and the later one is dropped.
        const bool twice = closed && m_table.Find(entry->nameId);
        if (!closed || twice)
        {
            if (twice)
                FlowWarn("FrontendFlowUpdateHelper WARNING: screen \"%s\" listed twice", entry->name);
            entry->~ScreenEntry();
            m_table.m_front = front;
            m_table.m_back = back;
            if (r == Read::Refused)
                return false;
            // The text ended inside this screen: it is gone, the ones before it stay, and the list
            // counts as read.
            if (r == Read::End)
            {
                FlowWarn("FrontendFlowUpdateHelper WARNING: \"Screens.lst\" has no EOF");
                return true;
            }
            continue;
        }
        *tail = entry;
        tail = &entry->next;
        ++m_table.m_count;
    }
}

ScreenEntry* ScreenTable::Find(std::uint32_t nameId) const
{
    for (ScreenEntry* e = m_first; e; e = e->next)
        if (e->nameId == nameId)
            return e;
    return nullptr;
}

void ScreenTable::Clear()
{
    // The entries lie inside the block, so their destructors run before it is freed, and next is
    // read before its entry is destroyed.
    for (ScreenEntry* e = m_first; e;)
    {
        ScreenEntry* next = e->next;
        e->~ScreenEntry();
        e = next;
    }
    m_first = nullptr;
    m_count = 0;
    m_front = 0;
    m_back = kBlockBytes;
    // This is the heap of the Parse that took the block, so m_heap may only be forgotten after the
    // Free.
    if (m_block && m_heap)
        m_heap->Free(m_block, "Frontend\\FrontendFlowUpdateHelper", 212);
    m_block = nullptr;
    m_heap = nullptr;
}

bool ScreenTable::Parse(const void* text, std::uint32_t size, IMemory* heap, LoadsetLookup lookup, void* user,
                        std::string* reason)
{
    // The old table goes first, even if the new list is then refused, so entry pointers from
    // before don't outlast this call.
    Clear();
    if (reason)
        reason->clear();
    m_block =
        heap ? static_cast<std::uint8_t*>(heap->Alloc(kBlockBytes, "Frontend\\FrontendFlowUpdateHelper", 212))
             : nullptr;
    if (!m_block)
    {
        if (reason)
            *reason = "no memory for the " + std::to_string(kBlockBytes) + "-byte table";
        return false;
    }
    m_heap = heap;
    // A null text is read as size 0, which gives an empty table and the missing EOF warning, not a
    // refusal.
    ScreenListParser parser(*this, static_cast<const std::uint8_t*>(text), text ? size : 0, lookup, user,
                            reason);
    if (parser.Run())
        return true;
    Clear(); // the reason stays
    return false;
}
