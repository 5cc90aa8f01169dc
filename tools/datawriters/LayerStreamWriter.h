// LayerStreamWriter: the words of a front-end layer stream: objects with their kind words, id and
// flags, properties, the END word after each body and the final word 0. Raw controls write any
// word anywhere, leave the final word out and cut the stream after any number of words, so that
// malformed streams can be made on purpose.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

class LayerStreamWriter
{
public:
    // A tag from its four characters ("SPRT", "POS ").
    static std::uint32_t Tag(const char* text);
    // A 16.16 word of a value.
    static std::uint32_t Fixed(double value);

    void Object(std::uint32_t tag, std::initializer_list<std::uint32_t> kind, std::uint32_t id,
                std::uint32_t flags);
    void Object(std::uint32_t tag, const std::vector<std::uint32_t>& kind, std::uint32_t id,
                std::uint32_t flags);
    void End() { Word(1); }
    void Pos(double x, double y, double z);
    void Colour(double r, double g, double b, double a);
    void Size(std::uint32_t width, std::uint32_t height);
    void Event(std::uint32_t kind, std::uint32_t function);
    void Property(std::uint32_t tag, std::initializer_list<std::uint32_t> values);
    void Word(std::uint32_t w) { words.push_back(w); }

    // The words with the final 0 (unless leaveOutFinal), cut after cutAt words when set.
    std::vector<std::uint32_t> Words() const;
    std::vector<std::uint8_t> Bytes() const;

    std::vector<std::uint32_t> words;
    std::uint32_t objects = 0;
    bool leaveOutFinal = false;
    std::optional<std::size_t> cutAt;
};
