// Flow graph images ("game.flo"), in the layout FlowGraph::Load reads: a 28-byte header ("FLOW",
// version, strings word, four counts), the entry list, 12-byte group records, 28-byte node
// records, 8-byte exit records, then (with strings on) each group's name and each node's four
// strings as u32 length plus bytes. Deterministic.
//
// A description comes from the text form (FlowGraphParse, the source of `flotool build`) or is
// filled in code. Records are written as given, so any index or flag may be wrong on purpose;
// the raw controls override header words, counts and string lengths, and cut the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct FlowWriterGroup
{
    std::string name;
    std::uint32_t id = 0;
    std::uint32_t entryNode = 0;
    std::uint32_t type = 0;
};

struct FlowWriterNode
{
    std::string strings[4]; // name, then the second, third and fourth strings
    std::uint32_t id = 0;
    std::uint32_t stringIds[3] = {}; // CRC-32 of strings 1..3 (0 when empty)
    std::uint32_t objectId = 0;      // the file's object word (the node id from the source)
    std::uint32_t firstExit = 0;
    std::uint32_t exitCount = 0;
};

struct FlowWriterExit
{
    std::uint32_t target = 0;
    std::uint32_t flags = 0; // bit 0: target is a group
};

struct FlowGraphDesc
{
    std::uint32_t version = 1;
    std::uint32_t hasStrings = 1;
    std::vector<std::uint32_t> entries;
    std::vector<FlowWriterGroup> groups;
    std::vector<FlowWriterNode> nodes;
    std::vector<FlowWriterExit> exits;

    // Raw controls.
    std::optional<std::uint32_t> magic;                 // the first word, little-endian
    std::optional<std::uint32_t> counts[4];             // entries, groups, nodes, exits words
    std::map<std::size_t, std::uint32_t> stringLengths; // length word of string i (groups first)
    std::optional<std::size_t> cutAt;                   // keep only this many bytes
};

// Reads the text form. On an error returns false with the 1-based line and a message.
bool FlowGraphParse(const std::string& text, FlowGraphDesc& out, int& errorLine, std::string& error);

// The image of a description.
std::vector<std::uint8_t> FlowGraphWrite(const FlowGraphDesc& desc);

// Adds a node (id from the name's CRC-32 unless given) and exits to nodes or groups, keeping
// each node's exits consecutive: a convenience for fixtures made in code.
void FlowWriterAddGroup(FlowGraphDesc& desc, const std::string& name, std::uint32_t entryNode);
void FlowWriterAddNode(FlowGraphDesc& desc, const std::string& name);
void FlowWriterAddExit(FlowGraphDesc& desc, std::uint32_t target, bool group);
