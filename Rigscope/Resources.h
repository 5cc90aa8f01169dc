// The files the support run writes beside the report, embedded in the program at build time
// under their resource ids: the stylesheet, the style file and the images.
#pragma once

#include <cstddef>
#include <span>

namespace rigscope
{

enum class ResourceType
{
    Html,
    RcData
};

struct EmbeddedResource
{
    ResourceType type;
    int id;
    const unsigned char* data;
    std::size_t size;
};

// Defined in the generated resource table.
std::span<const EmbeddedResource> EmbeddedResources();
const EmbeddedResource* FindEmbeddedResource(ResourceType type, int id);

} // namespace rigscope
