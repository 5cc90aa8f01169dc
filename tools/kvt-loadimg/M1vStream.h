// M1vStream: one-row loading-screen images as MPEG video elementary streams and back, so a real
// MPEG decoder and encoder can check the macroblock decoder and our encoder.
//
// Wrap puts image data coded with flags 0 behind a sequence header (default matrices), a group of
// pictures and an I picture, in one slice with quantiser code 6 and a first address increment of
// 1. Unwrap takes such a picture's one slice (quantiser code 6, extra bit 0, no loaded intra
// matrix; for MPEG-2 a frame picture of DC precision 0, a linear quantiser scale and the zigzag
// scan), drops the first increment bit and writes our 8-byte header before the rest.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace M1vStream
{

bool Wrap(const std::vector<std::uint8_t>& image, int width, int height, std::vector<std::uint8_t>& out,
          std::string& error);
// flags: the decoder flags that read the result (0 for MPEG-1; 0x6, or 0xE with the alternative
// intra table, for MPEG-2).
bool Unwrap(const std::vector<std::uint8_t>& stream, bool mpeg2, std::vector<std::uint8_t>& out,
            std::uint32_t& flags, std::string& error);

} // namespace M1vStream
