// The commentary's data.
#include "CommentaryDataWrite.h"

std::vector<uint8_t> SpeechHeaderWrite(const std::string& streamName, const std::vector<uint8_t>& table)
{
    const std::size_t named = 4 + streamName.size() + 1;
    const uint32_t offset = static_cast<uint32_t>((named + 3) / 4 * 4);
    std::vector<uint8_t> out(offset + table.size(), 0);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(offset >> (8 * i));
    for (std::size_t i = 0; i < streamName.size(); ++i)
        out[4 + i] = static_cast<uint8_t>(streamName[i]);
    for (std::size_t i = 0; i < table.size(); ++i)
        out[offset + i] = table[i];
    return out;
}
