/*
 * Keeps a heap string in a buffer of its length plus one, so strlen of the old text tells Set
 * whether that buffer can be reused.
 */
#include "GameUpdate/Animation/AnimSys/Code/AnimString.h"

#include "GameUpdate/Animation/AnimSys/Code/AnimSysMemory.h"
#include "Host/AsciiText.h"

#include <cstring>

bool AnimString::Set(std::string_view value)
{
    if (value.size() > 1023)
        value = value.substr(0, 1023);
    // With equal lengths the buffer is reused, so a pointer taken from Get stays valid but shows
    // the new text.
    if (!text || std::strlen(text) != value.size())
    {
        Clear();
        text = static_cast<char*>(
            AnimSys_Alloc(static_cast<std::uint32_t>(value.size() + 1), AnimTag::kBase, 15));
        if (!text)
            return false;
    }
    std::memcpy(text, value.data(), value.size());
    text[value.size()] = 0;
    return true;
}

bool AnimString::CopyFrom(const AnimString& other)
{
    if (!other.text)
    {
        Clear();
        return true;
    }
    return Set(other.text);
}

void AnimString::Clear()
{
    AnimSys_Free(text, AnimTag::kBase, 37);
    text = nullptr;
}

bool AnimSys_NamesEqual(const char* a, const char* b)
{
    if (!a || !b)
        return a == b;
    return AsciiEqualNoCase(a, b);
}
