// LayerSource: the text source of a layer module (kvt-layer build, the default data set's menus).
//
// One statement per line; ';' starts a comment outside quotes. Numbers are decimal (a '.' makes a
// kind word 16.16) or 0x hexadecimal; quoted text in an id position is its CRC-32.
//   layer "NAME"                       the module id
//   resource ID "CATEGORY" "NAME" TYPE [font W0 W1 CODES...] [chooser FUNC ROW...]
//                                      TYPE texture|font|strings|module|model|raw|none; a ROW is
//                                      "CATEGORY" "NAME" TYPE
//   object TAG ID FLAGS [KIND WORDS...] ... end
//   pos X Y Z, posx X, posy Y, posz Z, head DEG, ovnt KIND FUNC, col CH V, col 4 R G B A,
//   size W H, udta KEY W..., aspd OP:OPERAND..., bmne I V, bmnp I V, slde I V, tabstop X
//   word W...                          raw words anywhere
//   nofinal                            leaves the stream's final word out
//   script ... endscript               assembler text; its exports are the layer's scripts
#pragma once

#include "datawriters/LayerStreamWriter.h"
#include "datawriters/ResourceTableWriter.h"

#include <cstdint>
#include <string>
#include <string_view>

struct LayerSourceDesc
{
    std::string name;
    std::uint32_t moduleId = 0;
    LayerStreamWriter stream;
    ResourceTableWriter table;
    std::string script;           // the script blocks, in source order
    std::vector<int> scriptLines; // the source line of each script line
    int errorLine = 0;
    std::string error; // empty on success
};

LayerSourceDesc ParseLayerSource(std::string_view source);

struct LayerModule
{
    std::vector<std::uint8_t> bytes;
    std::uint32_t moduleId = 0;
    std::uint32_t streamWords = 0;
    std::uint32_t objects = 0;
    std::uint32_t entries = 0;
    int errorLine = 0;
    std::string error;
};

// A layer module from a source: the scripts assembled, the table as data export 0x2DED343D and
// the stream, last in the const section, as data export 0xE2A6B60C.
LayerModule WriteLayerModule(const LayerSourceDesc& desc);
LayerModule BuildLayerModule(std::string_view source);
