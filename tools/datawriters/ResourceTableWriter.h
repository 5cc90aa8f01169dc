// ResourceTableWriter: a front-end resource table in a module's section: 28-byte entries
// {id, category, name, type, handle, extra, chooser} ended by an entry of id 0, then their texts,
// font blocks {word 0, word 1, count, codes} and chooser blocks {function, rows of {category, name,
// type, extra}}. Every pointer is a module site. Raw controls leave the end entry out and give any
// font block or chooser row as it stands.
#pragma once

#include "datawriters/VsoWriter.h"

#include <cstdint>
#include <string>
#include <vector>

struct ResourceRow
{
    std::string category;
    std::string name;
    std::uint32_t type = 6;
};

struct ResourceEntryDesc
{
    std::uint32_t id = 0;
    std::string category;
    std::string name;
    std::uint32_t type = 6;
    bool hasFont = false;
    std::uint32_t fontWords[2] = {};
    std::vector<std::uint32_t> codes;
    bool hasChooser = false;
    std::uint32_t chooserFunction = 0;
    std::vector<ResourceRow> rows;
};

class ResourceTableWriter
{
public:
    // The type word of "texture", "font", "strings", "module", "model", "raw" or "none"; -1 else.
    static int TypeOf(const std::string& word);

    // Appends the table to a section of the module (aligned to 4) and returns its offset there.
    std::uint32_t Write(VsoWriter& module, int section) const;

    std::vector<ResourceEntryDesc> entries;
    bool leaveOutEnd = false;
};
