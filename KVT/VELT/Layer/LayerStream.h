// LayerStream: the checked reader of a layer stream, the words of a module's export from its
// offset to the end of its section. Every word is read through the bounded reader; a stream that
// ends before its final word, nests deeper than 64 objects, has a property at its top level or a
// bad 'UDTA' stops with its status and keeps the objects read so far.
#pragma once

#include "Common/ByteReader.h"

#include <cstdint>

class CVELT_Layer;
class CVELT_LayerObj;

class LayerStream
{
public:
    LayerStream(CVELT_Layer& layer, const std::uint8_t* bytes, std::uint32_t size);

    // The whole stream into the layer: 0 at the final word, or the first error.
    std::uint32_t Parse();

    // Kind words after each object tag; -1 for a property tag or an unknown word.
    static int KindWords(std::uint32_t tag);
    static bool IsProperty(std::uint32_t tag);

private:
    bool Word(std::uint32_t* out);
    std::uint32_t ReadObject(std::uint32_t tag, CVELT_LayerObj* parent, int depth, CVELT_LayerObj** out);
    std::uint32_t ReadProperty(std::uint32_t tag, CVELT_LayerObj* target, CVELT_LayerObj* owner);
    CVELT_LayerObj* Make(std::uint32_t tag, const std::uint32_t* kind);

    CVELT_Layer& m_layer;
    const std::uint8_t* m_bytes;
    ByteReader m_reader;
};
