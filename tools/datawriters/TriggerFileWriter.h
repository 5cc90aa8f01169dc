// TriggerFileWriter: builds trigger files (".BTF"): the container header (type 0x400, version
// 1/0, no mapped block), then the stream of entries, each an optional animation name and its
// trigger lists. Deterministic, little-endian. The raw controls give damaged files for tests.
#pragma once

#include "datawriters/AnimSetWriter.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TriggerEntryDesc
{
    std::optional<std::string> anim; // the animation its lists belong to
    std::vector<AnimTriggerDesc> lists;
    // Raw controls.
    std::optional<std::uint32_t> rawListCount;
    bool nameWithoutNul = false; // the name's terminating zero is left out
};

struct TriggerFileDesc
{
    std::vector<TriggerEntryDesc> entries;
    // Raw controls of the container and stream.
    std::optional<std::uint32_t> rawMagic, rawTypeFlags, rawFormatVersion, rawDataVersion, rawSubVersion;
    std::optional<std::uint32_t> rawStreamSize, rawMappedSize, rawEntryCount;
    std::optional<std::size_t> cutLength; // the file is cut to this many bytes
};

inline TriggerEntryDesc TriggerEntry(std::optional<std::string> anim, std::vector<AnimTriggerDesc> lists)
{
    TriggerEntryDesc e;
    e.anim = std::move(anim);
    e.lists = std::move(lists);
    return e;
}

// Writes the file; false with the reason when the description cannot be written.
bool TriggerFileWrite(const TriggerFileDesc& desc, std::vector<std::uint8_t>* out, std::string* error);
