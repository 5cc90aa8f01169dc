/*
 * Builds a trigger file in memory as a seven-word header followed by a stream of entries. The
 * stream is made first because the header holds its size. AnimTriggerListWrite handles each
 * trigger list, and a failure there ends the write with *out untouched.
 */
#include "datawriters/TriggerFileWriter.h"

namespace
{

void U8(std::vector<std::uint8_t>& b, std::uint32_t v)
{
    b.push_back(static_cast<std::uint8_t>(v));
}

void U32(std::vector<std::uint8_t>& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        U8(b, v >> (8 * i));
}

} // namespace

bool TriggerFileWrite(const TriggerFileDesc& desc, std::vector<std::uint8_t>* out, std::string* error)
{
    std::vector<std::uint8_t> s;
    U32(s, desc.rawEntryCount.value_or(static_cast<std::uint32_t>(desc.entries.size())));
    for (const TriggerEntryDesc& e : desc.entries)
    {
        // This byte tells whether a name follows. The name has no length word, so only its zero
        // marks the end.
        U8(s, e.anim ? 1 : 0);
        if (e.anim)
        {
            s.insert(s.end(), e.anim->begin(), e.anim->end());
            if (!e.nameWithoutNul)
                U8(s, 0);
        }
        U32(s, e.rawListCount.value_or(static_cast<std::uint32_t>(e.lists.size())));
        for (const AnimTriggerDesc& list : e.lists)
            if (!AnimTriggerListWrite(list, &s, error))
                return false;
    }
    std::vector<std::uint8_t> file;
    U32(file, desc.rawMagic.value_or(0xD9CE785Fu));
    U32(file, desc.rawTypeFlags.value_or(0x400));
    U32(file, desc.rawFormatVersion.value_or(1));
    U32(file, desc.rawDataVersion.value_or(0));
    U32(file, desc.rawSubVersion.value_or(0));
    // Counts the stream alone, without the 28 header bytes.
    U32(file, desc.rawStreamSize.value_or(static_cast<std::uint32_t>(s.size())));
    U32(file, desc.rawMappedSize.value_or(0));
    file.insert(file.end(), s.begin(), s.end());
    // Cutting comes after the header is filled, so its size word still gives the full stream.
    if (desc.cutLength && *desc.cutLength < file.size())
        file.resize(*desc.cutLength);
    *out = std::move(file);
    return true;
}
