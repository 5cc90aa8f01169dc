// Cut-scene scripts through the parser with a full crowd cast: whatever the bytes, the counts stay
// within their tables, every text ends within its field and every anim list is within six entries.
#include "GameUpdate/CutSceneMgr/CutsceneScript.h"
#include "Memory/MallocMemory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

template <std::size_t N> void CheckText(const char (&text)[N])
{
    if (!std::memchr(text, 0, N))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 1 << 20)
        return 0;
    // The buffer the resource manager would hold: exactly the file's bytes.
    std::vector<std::uint8_t> file(data, data + size);
    MallocMemory memory;
    CrowdCast cast;
    for (int i = 0; i < kCrowdCastPlaces; ++i)
    {
        std::memset(cast.places[i].model, 'M', sizeof cast.places[i].model - 1);
        cast.places[i].size = i % 3 - 1;
    }
    auto script = std::make_unique<CutsceneScript>(&memory);
    script->ParseSections(file.empty() ? nullptr : file.data(), static_cast<std::uint32_t>(file.size()),
                          &cast);
    const CutsceneScript& s = *script;
    if (s.characterCount < 0 || s.characterCount > kCutsceneMaxCharacters || s.roleCount < 0 ||
        s.roleCount > kCutsceneMaxRoles)
        std::abort();
    CheckText(s.name);
    CheckText(s.streamingAnimsFile);
    for (const auto& slot : s.animSetNames)
        CheckText(slot);
    for (const CutsceneCharacter& c : s.characters)
    {
        CheckText(c.name);
        CheckText(c.modelName);
        CheckText(c.animSetFile);
        if (c.relativeCharacter >= s.characterCount)
            std::abort();
    }
    for (const CutsceneRole& r : s.roles)
    {
        if (r.animCount < 0 || r.animCount > kCutsceneMaxRoleAnims || (r.animCount && !r.animNames))
            std::abort();
        for (std::int32_t a = 0; a < r.animCount; ++a)
            if (!std::memchr(r.animNames[a], 0, kCutsceneTextSize))
                std::abort();
        if (r.character >= s.characterCount || (r.otherRole != 0 && r.otherRole >= s.roleCount))
            std::abort();
    }
    // A second parse into the same record frees the first one's lists.
    script->ParseSections(file.empty() ? nullptr : file.data(), static_cast<std::uint32_t>(file.size()) / 2,
                          &cast);
    return 0;
}
