// LoadImageWriter: loading-screen images coded for the game's macroblock decoder, and the shape
// file that carries one as the boot image.
//
// The encoder runs a forward DCT in double over each 8 x 8 block, quantises with the default intra
// matrix at the chosen quantiser, and writes the decoder's codes with its DC prediction (one
// predictor for luminance, one each for Cb and Cr, from 0). Colour is the decoder's conversion
// inverted, chroma averaged per 2 x 2; edges are replicated up to multiples of 16. The first
// macroblock always carries its quantiser, so no image depends on the decoder's carried state.
#pragma once

#include "ImageFile.h"

#include <cstdint>
#include <string>
#include <vector>

struct LoadImageOptions
{
    int quant = 6;            // 1..31
    bool quantSteps = false;  // vary the quantiser from macroblock to macroblock
    bool dcOnly = false;      // only DC and end-of-block
    bool rows = false;        // macroblocks row by row (decoder flags bit 1)
    bool mpeg2Escape = false; // 12-bit escapes (bit 2, with rows)
    bool altTable = false;    // the alternative intra table (bit 3, with rows)
    // An alpha plane of width x height bytes (column order only, sides multiples of 16).
    const std::vector<std::uint8_t>* alpha = nullptr;
    bool alpha4 = false; // store the plane at 4 bits a pixel
};

namespace LoadImageWriter
{

// False with a reason for options that do not go together or an image too large for the header's
// 20-bit size.
bool Encode(const ImageRgba& image, const LoadImageOptions& options, std::vector<std::uint8_t>& out,
            std::string& error);
// The decoder flags that read an image written with these options.
std::uint32_t FlagsFor(const LoadImageOptions& options);
// A shape file ("SHPS") with one entry TAG holding the image data as a chunk of type 0x81.
std::vector<std::uint8_t> ImageShape(const std::vector<std::uint8_t>& image, std::uint16_t width,
                                     std::uint16_t height, const std::string& tag = "back");
// The boot picture: 512 x 512, a gradient with a hoop.
ImageRgba BootPicture();
// The boot image as built into the game: BootPicture coded with flags 0 in a shape file.
std::vector<std::uint8_t> BootShape();

} // namespace LoadImageWriter
