// AnimString: the owned string of every AnimSys name (from the AnimSys allocator).
//
// Set formats into a 1024-byte buffer; a string of the same length is overwritten in place,
// otherwise a new one of length + 1 bytes replaces it. Null means no string.
#pragma once

#include <string_view>

class AnimString
{
public:
    AnimString() = default;
    ~AnimString() { Clear(); }
    AnimString(const AnimString&) = delete;
    AnimString& operator=(const AnimString&) = delete;
    AnimString(AnimString&& other) noexcept : text(other.text) { other.text = nullptr; }

    // False when the allocation fails (the string is then null).
    bool Set(std::string_view value);
    // A copy of another (null stays null).
    bool CopyFrom(const AnimString& other);
    void Clear();
    const char* Get() const { return text; }
    bool IsNull() const { return text == nullptr; }

private:
    char* text = nullptr;
};

// ASCII case-insensitive equality; two nulls are equal, a null and a string are not.
bool AnimSys_NamesEqual(const char* a, const char* b);
