// Fuzz target: an audiotool play script through its reader. Every line taken must be well made
// again when checked on its own, with a command word and a time within the session's bound.
#include "../PlayScript.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 16))
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<PlayLine> lines;
    std::string error;
    if (!ParsePlayScript(text, &lines, &error))
        return error.empty() ? (std::abort(), 0) : 0;
    for (const PlayLine& l : lines)
        if (l.words.empty() || l.at > 600000 || !CheckPlayLine(l).empty())
            std::abort();
    return 0;
}
