// Static model descriptions for the model tests, written by StaticModelWriter, and a loaded file
// kept in a buffer aligned as the resource manager aligns model files.
#pragma once

#include "datawriters/StaticModelWriter.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace modelfixture
{

// A row of n vertices along x (at x = 0, 1, ...), normals up.
inline std::vector<StaticVertex> Row(int n, float y = 0.0f, float z = 0.0f)
{
    std::vector<StaticVertex> v;
    for (int i = 0; i < n; ++i)
        v.push_back(StaticVertex{static_cast<float>(i), y, z, 0, 1, 0, 0, 0});
    return v;
}

inline std::vector<std::uint16_t> Span(std::uint16_t first, std::uint16_t last)
{
    std::vector<std::uint16_t> s;
    for (std::uint32_t i = first; i <= last; ++i)
        s.push_back(static_cast<std::uint16_t>(i));
    return s;
}

inline StaticPrimitiveDesc Prim(std::vector<std::uint16_t> indices, int set = 0, std::uint16_t material = 0)
{
    StaticPrimitiveDesc p;
    p.vertexSet = set;
    p.indices = std::move(indices);
    p.material = material;
    return p;
}

// One group of one LOD holding the primitives, over one vertex set, with one material "m".
inline StaticModelDesc Model(std::vector<StaticVertex> vertices, std::vector<StaticPrimitiveDesc> prims)
{
    StaticModelDesc d;
    d.vertexSets.push_back(std::move(vertices));
    d.groups.push_back(StaticGroupDesc{{StaticLodDesc{std::move(prims)}}});
    d.materials.push_back(StaticMaterialDesc{"m", 1.0f, 0, 0, 0});
    return d;
}

// The bytes of a description in a 128-byte aligned buffer that lives as long as the object.
class LoadedFile
{
public:
    explicit LoadedFile(const StaticModelDesc& desc)
    {
        std::string error;
        StaticModelWrite(desc, &m_bytes, &facts, &error);
        Take();
    }
    explicit LoadedFile(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) { Take(); }
    ~LoadedFile() { std::free(m_data); }
    LoadedFile(const LoadedFile&) = delete;
    LoadedFile& operator=(const LoadedFile&) = delete;

    std::uint8_t* Data() { return m_data; }
    std::uint32_t Size() const { return static_cast<std::uint32_t>(m_bytes.size()); }
    StaticModelFacts facts;

private:
    void Take()
    {
        m_data =
            static_cast<std::uint8_t*>(std::aligned_alloc(128, (m_bytes.size() + 127) / 128 * 128 + 128));
        std::memcpy(m_data, m_bytes.data(), m_bytes.size());
    }
    std::vector<std::uint8_t> m_bytes;
    std::uint8_t* m_data = nullptr;
};

} // namespace modelfixture
