/*
 * Turns a flow image into one block of records plus a string table, and answers lookups on them.
 * Load builds everything in a temporary holder and moves it into the graph only after the last
 * check, so a refusal at any point leaves the current graph untouched. The lookups follow stored
 * indices without testing them again; they rely on the range checks made during the load.
 * SetMemory has to come before Load, and the same heap must still be set when the graph is
 * cleared, because the blocks are returned to it.
 */
#include "GameFlow/FlowGraph.h"

#include "Common/ByteReader.h"
#include "Memory/IMemory.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

namespace
{

constexpr char kRecordTag[] = "GameFlow\\FlowNode";
constexpr char kStringTag[] = "GameFlow\\FlowString";

// Frees a graph's strings, its string table and its record block.
void FreeGraph(IMemory* memory, char** strings, std::uint32_t stringCount, void* block)
{
    if (!memory)
        return;
    if (strings)
    {
        // Slots can be null: empty strings get no block, and a load that stops early leaves the
        // rest unfilled.
        for (std::uint32_t i = 0; i < stringCount; ++i)
            if (strings[i])
                memory->Free(strings[i], kStringTag, 249);
        memory->Free(strings, kRecordTag, 88);
    }
    if (block)
        memory->Free(block, kRecordTag, 60);
}

// The parts of a graph a load builds before it replaces the current one.
struct Built
{
    IMemory* memory = nullptr;
    void* block = nullptr;
    char** strings = nullptr;
    std::uint32_t stringCount = 0;

    // Every early return from Load frees the partial graph here. After a success the block and
    // strings have been exchanged for null, so nothing is freed.
    ~Built() { FreeGraph(memory, strings, stringCount, block); }
};

} // namespace

// The result is false in all cases, which lets a caller refuse and return in one statement. Text
// beyond 127 characters is cut.
bool FlowGraph::Refuse(std::string* reason, const char* format, ...)
{
    if (!reason)
        return false;
    char text[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    *reason = text;
    return false;
}

bool FlowGraph::Load(const void* data, std::size_t size, std::string* reason)
{
    if (reason)
        reason->clear();
    if (!data || size < kHeaderBytes)
        return Refuse(reason, "%zu bytes, shorter than the %u-byte header", data ? size : 0, kHeaderBytes);
    ByteReader in(data, size);
    char magic[4];
    in.Bytes(magic, 4);
    if (std::memcmp(magic, "FLOW", 4) != 0)
        return Refuse(reason, "no \"FLOW\" magic");
    const std::int32_t version = in.I32();
    if (version > 1)
        return Refuse(reason, "version %d above 1", version);
    const std::uint32_t hasStrings = in.U32();
    const std::uint32_t entries = in.U32();
    const std::uint32_t groups = in.U32();
    const std::uint32_t nodes = in.U32();
    const std::uint32_t exits = in.U32();

    // Summed in 64 bits so that huge counts from the file cannot wrap to a small total. One entry,
    // one group, two nodes and one exit need 4 + 12 + 56 + 8 = 80 bytes, so the image must hold at
    // least 108 with its header.
    const std::uint64_t recordBytes = 4ull * entries + sizeof(FlowGroupRecord) * std::uint64_t{groups} +
                                      sizeof(FlowNodeRecord) * std::uint64_t{nodes} +
                                      sizeof(FlowExitRecord) * std::uint64_t{exits};
    if (kHeaderBytes + recordBytes > size)
        return Refuse(reason, "record arrays need %llu bytes, the file has %zu",
                      static_cast<unsigned long long>(kHeaderBytes + recordBytes), size);
    // Alloc is given a 32-bit size, so a larger total would be truncated by the cast.
    if (recordBytes > 0xFFFFFFFFu)
        return Refuse(reason, "record arrays of %llu bytes", static_cast<unsigned long long>(recordBytes));
    if (!m_memory)
        return Refuse(reason, "no heap for the graph");

    Built built;
    built.memory = m_memory;
    if (recordBytes > 0)
    {
        built.block = m_memory->Alloc(static_cast<std::uint32_t>(recordBytes), kRecordTag, 60);
        if (!built.block)
            return Refuse(reason, "out of memory for %llu bytes of records",
                          static_cast<unsigned long long>(recordBytes));
    }
    // The four arrays lie back to back without padding, as every record consists of 32-bit fields
    // only. With all counts 0 the block stays null and the loops below do not run.
    auto* entryList = static_cast<std::uint32_t*>(built.block);
    auto* groupList = reinterpret_cast<FlowGroupRecord*>(entryList + entries);
    auto* nodeList = reinterpret_cast<FlowNodeRecord*>(groupList + groups);
    auto* exitList = reinterpret_cast<FlowExitRecord*>(nodeList + nodes);

    for (std::uint32_t i = 0; i < entries; ++i)
    {
        entryList[i] = in.U32();
        // SelectGroup indexes the groups with this value unchecked.
        if (entryList[i] >= groups)
            return Refuse(reason, "entry %u names group %u of %u", i, entryList[i], groups);
    }
    for (std::uint32_t i = 0; i < groups; ++i)
    {
        FlowGroupRecord& g = groupList[i];
        g.groupId = in.U32();
        g.entryNode = in.U32();
        g.groupType = in.U32();
        // The entry node can become the current index directly, so it must exist; a group in an
        // image without nodes is therefore refused.
        if (g.entryNode >= nodes)
            return Refuse(reason, "group %u enters node %u of %u", i, g.entryNode, nodes);
    }
    for (std::uint32_t i = 0; i < nodes; ++i)
    {
        FlowNodeRecord& n = nodeList[i];
        n.nodeId = in.U32();
        n.name2Id = in.U32();
        n.name3Id = in.U32();
        n.name4Id = in.U32();
        // Read only to keep the reader in step with the record layout.
        in.U32(); // the file's object id: the node id stands in its place
        n.objectId = n.nodeId;
        n.firstExit = in.U32();
        n.exitCount = in.U32();
        // First exit 3 with 2 exits needs 5 records, so it is refused when the image has 4. A node
        // without exits may carry any first index, as it is never followed.
        if (n.exitCount != 0 && std::uint64_t{n.firstExit} + n.exitCount > exits)
            return Refuse(reason, "node %u exits %u+%u past %u exits", i, n.firstExit, n.exitCount, exits);
    }
    for (std::uint32_t i = 0; i < exits; ++i)
    {
        FlowExitRecord& x = exitList[i];
        x.target = in.U32();
        x.flags = in.U32();
        const bool group = (x.flags & FLOW_EXIT_GROUP) != 0;
        // The flag decides which array the target indexes, and so which count bounds it.
        if (x.target >= (group ? groups : nodes))
            return Refuse(reason, "exit %u leads to %s %u of %u", i, group ? "group" : "node", x.target,
                          group ? groups : nodes);
    }

    if (hasStrings)
    {
        const std::uint64_t count = groups + std::uint64_t{kNodeStrings} * nodes;
        // Every string takes at least its 4-byte length, so the count is bounded by the size.
        if (count * 4 > in.Remaining() || count * sizeof(char*) > 0xFFFFFFFFu)
            return Refuse(reason, "%llu strings do not fit in the %zu bytes left",
                          static_cast<unsigned long long>(count), in.Remaining());
        if (count > 0)
        {
            built.strings = static_cast<char**>(
                m_memory->Alloc(static_cast<std::uint32_t>(count * sizeof(char*)), kRecordTag, 88));
            if (!built.strings)
                return Refuse(reason, "out of memory for the string table");
            // Zeroed before the first string is read, because cleanup frees every non-null slot.
            std::memset(built.strings, 0, count * sizeof(char*));
            built.stringCount = static_cast<std::uint32_t>(count);
        }
        for (std::uint32_t i = 0; i < built.stringCount; ++i)
        {
            const std::uint32_t length = in.U32();
            // Checked before the allocation, so a corrupt length cannot request more than the
            // image still holds.
            if (!in.Ok() || length > in.Remaining())
                return Refuse(reason, "string %u of %u bytes past the end", i, length);
            // The slot stays null, so GroupName and NodeString return null for an empty string,
            // not "".
            if (length == 0)
                continue;
            char* text = static_cast<char*>(m_memory->Alloc(length + 1, kStringTag, 249));
            if (!text)
                return Refuse(reason, "out of memory for string %u", i);
            in.Bytes(text, length);
            // The file stores a length and no terminator.
            text[length] = 0;
            built.strings[i] = text;
        }
    }

    // Nothing can fail from here on, so the old graph can go. It has to go before the members are
    // overwritten, since they hold the only pointers to its blocks.
    Clear();
    m_block = std::exchange(built.block, nullptr);
    m_strings = std::exchange(built.strings, nullptr);
    m_entries = entryList;
    m_groups = groupList;
    m_nodes = nodeList;
    m_exits = exitList;
    m_version = version;
    m_hasStrings = hasStrings;
    m_entryCount = entries;
    m_groupCount = groups;
    m_nodeCount = nodes;
    m_exitCount = exits;
    m_current = -1;
    m_loaded = true;
    return true;
}

void FlowGraph::Clear()
{
    // The size of the string table is derived from the group and node counts, so this must run
    // before they are reset.
    FreeGraph(m_memory, m_strings, m_groupCount + kNodeStrings * m_nodeCount, m_block);
    m_loaded = false;
    m_block = nullptr;
    m_strings = nullptr;
    m_entries = nullptr;
    m_groups = nullptr;
    m_nodes = nullptr;
    m_exits = nullptr;
    m_version = 0;
    m_hasStrings = 0;
    m_entryCount = m_groupCount = m_nodeCount = m_exitCount = 0;
    m_current = -1;
}

bool FlowGraph::SelectGroup(std::uint32_t groupId)
{
    for (std::uint32_t i = 0; i < m_entryCount; ++i)
    {
        // Entries hold group indices, so a group absent from the entry list is not found even if
        // its id matches.
        const FlowGroupRecord& g = m_groups[m_entries[i]];
        if (g.groupId == groupId)
        {
            m_current = static_cast<int>(g.entryNode);
            return true;
        }
    }
    return false;
}

int FlowGraph::FindExitTo(std::uint32_t targetId) const
{
    const FlowNodeRecord* node = CurrentNode();
    if (!node)
        return -1;
    for (std::uint32_t i = 0; i < node->exitCount; ++i)
    {
        // The result counts from the node's first exit, while this array is indexed over the whole
        // graph: with first exit 3, record 4 is returned as 1.
        const FlowExitRecord& x = m_exits[node->firstExit + i];
        // A group exit is matched by its group's id, not by the id of the node it finally enters.
        const std::uint32_t id =
            (x.flags & FLOW_EXIT_GROUP) ? m_groups[x.target].groupId : m_nodes[x.target].objectId;
        if (id == targetId)
            return static_cast<int>(i);
    }
    return -1;
}

int FlowGraph::FindNode(std::uint32_t objectId) const
{
    for (std::uint32_t i = 0; i < m_nodeCount; ++i)
        if (m_nodes[i].objectId == objectId)
            return static_cast<int>(i);
    return -1;
}

// Takes an index into all exits, so a position from FindExitTo needs the node's first exit added.
// A group exit takes one more step, through the group's entry node.
int FlowGraph::ExitDestination(std::uint32_t exit) const
{
    if (exit >= m_exitCount)
        return -1;
    const FlowExitRecord& x = m_exits[exit];
    return static_cast<int>((x.flags & FLOW_EXIT_GROUP) ? m_groups[x.target].entryNode : x.target);
}

const char* FlowGraph::GroupName(std::uint32_t group) const
{
    return m_strings && group < m_groupCount ? m_strings[group] : nullptr;
}

const char* FlowGraph::NodeString(std::uint32_t node, int which) const
{
    if (!m_strings || node >= m_nodeCount || which < 0 || which >= kNodeStrings)
        return nullptr;
    // Group names come first, then four strings per node: with 2 groups, string 3 of node 1 is
    // slot 2 + 4 * 1 + 3 = 9.
    return m_strings[m_groupCount + kNodeStrings * node + static_cast<std::uint32_t>(which)];
}
