// Effect-bus presets: layouts of signal nodes and connections for 1..6 output channels, written
// big-endian. Counts and bytes can be overridden through the returned image for malformed fixtures.
#pragma once

#include <cstdint>
#include <vector>

struct FxPresetNode
{
    uint8_t type = 0;                // 0 input .. 9 splitter
    uint8_t output = 0;              // output code (two nibbles for a splitter from version 11)
    uint16_t f2 = 0, f4 = 0, f6 = 0; // 16-bit fields at record bytes 2, 4, 6 (as the type uses them)
};

struct FxPresetConnection
{
    uint32_t source = 0, destination = 0;
    uint8_t output = 1, input = 1;
};

struct FxPresetLayout
{
    std::vector<FxPresetNode> nodes;
    std::vector<FxPresetConnection> connections;
};

struct FxPreset
{
    uint8_t version = 10;
    FxPresetLayout layouts[6]; // for 1..6 output channels; empty = none
};

std::vector<uint8_t> FxPresetWrite(const FxPreset& preset);
// Record bytes of a node type (4 or 8; 4 for unknown types).
uint32_t FxPresetRecordBytes(uint8_t type);
// "input -> all-pass (g 0, 50 ms) -> output 1", one channel.
FxPreset FxPresetEcho();
// A small stereo room: input -> low-pass -> all-pass chain -> splitter -> two outputs.
FxPreset FxPresetRoom();
