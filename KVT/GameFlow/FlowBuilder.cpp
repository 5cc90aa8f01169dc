/*
 * Collects groups, nodes and exits in fixed arrays, then serialises them into one heap block. The
 * add calls store only pointers to the names, so the strings must stay alive until Build has run.
 * Exits carry no owner: they belong to the node added last, so a node's exits must follow it
 * before the next node is added. Build walks the arrays twice, first to size the block and then to
 * fill it.
 */
#include "GameFlow/FlowBuilder.h"

#include "Common/NameHash.h"
#include "Memory/IMemory.h"

#include <cstring>
#include <initializer_list>

namespace
{

void PutU32(std::uint8_t*& p, std::uint32_t v)
{
    // Lowest byte first, whatever the host's byte order: 0x01020304 goes out as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        *p++ = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t Length(const char* s)
{
    return s ? static_cast<std::uint32_t>(std::strlen(s)) : 0;
}

void PutString(std::uint8_t*& p, const char* s)
{
    const std::uint32_t n = Length(s);
    PutU32(p, n);
    if (n)
        std::memcpy(p, s, n);
    p += n;
}

} // namespace

int FlowBuilder::AddGroup(const char* name, std::uint32_t groupId, std::uint32_t groupType,
                          std::uint32_t entryNode)
{
    if (m_groupCount >= kMaxGroups)
        return -1;
    m_groups[m_groupCount] = {name, groupId, groupType, entryNode};
    return m_groupCount++;
}

int FlowBuilder::AddNode(const char* name, std::uint32_t nodeId, const char* s2, const char* s3,
                         const char* s4)
{
    if (m_nodeCount >= kMaxNodes)
        return -1;
    // The node's exit run starts at the current exit total and has length 0 until AddExit extends
    // it.
    m_nodes[m_nodeCount] = {{name, s2, s3, s4}, nodeId, static_cast<std::uint32_t>(m_exitCount), 0};
    return m_nodeCount++;
}

int FlowBuilder::AddExit(std::uint32_t target, bool group)
{
    if (m_nodeCount == 0 || m_exitCount >= kMaxExits)
        return -1;
    m_exits[m_exitCount] = {target, group ? 1u : 0u};
    ++m_nodes[m_nodeCount - 1].count;
    return m_exitCount++;
}

void* FlowBuilder::Build(IMemory* memory, std::uint32_t* size) const
{
    // Must match the writes below byte for byte, since nothing checks p against the end. One group
    // "A" and one node "B" without exits take 28 + 4 + 12 + 28 = 72 bytes, plus 5 for "A" and 5 +
    // 3 * 4 for the node's strings: 94.
    std::uint32_t bytes = 28 + 4 * m_groupCount + 12 * m_groupCount + 28 * m_nodeCount + 8 * m_exitCount;
    for (int i = 0; i < m_groupCount; ++i)
        bytes += 4 + Length(m_groups[i].name);
    for (int i = 0; i < m_nodeCount; ++i)
        for (const char* s : m_nodes[i].strings)
            bytes += 4 + Length(s);
    auto* image =
        memory ? static_cast<std::uint8_t*>(memory->Alloc(bytes, "GameFlow\\FlowBuilder", 70)) : nullptr;
    if (!image)
        return nullptr;
    std::uint8_t* p = image;
    std::memcpy(p, "FLOW", 4);
    p += 4;
    PutU32(p, 1);
    PutU32(p, 1);
    // The group count goes out twice because the entry list names each group once.
    for (int count : {m_groupCount, m_groupCount, m_nodeCount, m_exitCount})
        PutU32(p, static_cast<std::uint32_t>(count));
    for (int i = 0; i < m_groupCount; ++i)
        PutU32(p, static_cast<std::uint32_t>(i));
    // File order is id, entry, type, unlike the order of the struct's fields.
    for (int i = 0; i < m_groupCount; ++i)
        for (std::uint32_t v : {m_groups[i].id, m_groups[i].entry, m_groups[i].type})
            PutU32(p, v);
    for (int i = 0; i < m_nodeCount; ++i)
    {
        const Node& n = m_nodes[i];
        const std::uint32_t words[7] = {
            n.id,   Crc32_Key(n.strings[1]), Crc32_Key(n.strings[2]), Crc32_Key(n.strings[3]), n.id, n.first,
            n.count};
        for (std::uint32_t v : words)
            PutU32(p, v);
    }
    for (int i = 0; i < m_exitCount; ++i)
    {
        PutU32(p, m_exits[i].target);
        PutU32(p, m_exits[i].flags);
    }
    for (int i = 0; i < m_groupCount; ++i)
        PutString(p, m_groups[i].name);
    for (int i = 0; i < m_nodeCount; ++i)
        for (const char* s : m_nodes[i].strings)
            PutString(p, s);
    *size = bytes;
    return image;
}
