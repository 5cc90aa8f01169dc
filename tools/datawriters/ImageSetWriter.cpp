/*
 * Builds an image set in memory; the frame count is held to 255 because it has a single header
 * byte to fit in.
 */
#include "datawriters/ImageSetWriter.h"

std::vector<std::uint8_t> WriteImageSet(const std::vector<ImageSetFrame>& frames)
{
    std::vector<std::uint8_t> out = {0, 0,
                                     static_cast<std::uint8_t>(frames.size() > 255 ? 255 : frames.size()), 0};
    for (const ImageSetFrame& f : frames)
        out.insert(out.end(), f.begin(), f.end());
    return out;
}

ImageSetFrame FlatFrame(std::uint8_t value)
{
    ImageSetFrame f;
    f.fill(value);
    return f;
}
