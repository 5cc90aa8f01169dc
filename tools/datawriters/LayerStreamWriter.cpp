/*
 * Collects a layer stream as a flat list of 32-bit words: the calls append through Word, so the
 * stream follows call order and a body stays open until End is called. Words builds the finished
 * copy and Bytes serialises it, both leaving the collected list unchanged.
 */
#include "datawriters/LayerStreamWriter.h"

#include <cmath>

// The first character lands in the top byte. A null or short text is padded with spaces, so "POS"
// and "POS " both give 0x504F5320.
std::uint32_t LayerStreamWriter::Tag(const char* text)
{
    std::uint32_t tag = 0;
    for (int i = 0; i < 4; ++i)
    {
        const char c = text && *text ? *text++ : ' ';
        tag = tag << 8 | static_cast<std::uint8_t>(c);
    }
    return tag;
}

std::uint32_t LayerStreamWriter::Fixed(double value)
{
    // Rounds to nearest: 1.5 gives 0x00018000 and -1 gives 0xFFFF0000.
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(value * 65536.0)));
}

void LayerStreamWriter::Object(std::uint32_t tag, const std::vector<std::uint32_t>& kind, std::uint32_t id,
                               std::uint32_t flags)
{
    Word(tag);
    for (std::uint32_t w : kind)
        Word(w);
    Word(id);
    Word(flags);
    ++objects;
}

void LayerStreamWriter::Object(std::uint32_t tag, std::initializer_list<std::uint32_t> kind, std::uint32_t id,
                               std::uint32_t flags)
{
    Object(tag, std::vector<std::uint32_t>(kind), id, flags);
}

void LayerStreamWriter::Pos(double x, double y, double z)
{
    Property(Tag("POS "), {Fixed(x), Fixed(y), Fixed(z)});
}

void LayerStreamWriter::Colour(double r, double g, double b, double a)
{
    Property(Tag("COL "), {4, Fixed(r), Fixed(g), Fixed(b), Fixed(a)});
}

void LayerStreamWriter::Size(std::uint32_t width, std::uint32_t height)
{
    Property(Tag("SIZE"), {width, height});
}

void LayerStreamWriter::Event(std::uint32_t kind, std::uint32_t function)
{
    Property(Tag("OVNT"), {kind, function});
}

void LayerStreamWriter::Property(std::uint32_t tag, std::initializer_list<std::uint32_t> values)
{
    Word(tag);
    for (std::uint32_t v : values)
        Word(v);
}

std::vector<std::uint32_t> LayerStreamWriter::Words() const
{
    std::vector<std::uint32_t> out = words;
    if (!leaveOutFinal)
        out.push_back(0);
    // The cut comes after the final 0 is added, so it can remove that too; a cutAt past the end
    // changes nothing.
    if (cutAt && *cutAt < out.size())
        out.resize(*cutAt);
    return out;
}

std::vector<std::uint8_t> LayerStreamWriter::Bytes() const
{
    std::vector<std::uint8_t> out;
    for (std::uint32_t w : Words())
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
    return out;
}
