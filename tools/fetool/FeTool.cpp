#include "FeTool.h"

#include "Frontend/ScreenTable.h"
#include "GameFlow/FlowArray.h"
#include "Memory/MallocMemory.h"
#include "Resource/Loadset.h"
#include "ToolCommand.h"
#include "ToolFiles.h"
#include "ToolMessages.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

namespace
{

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    char text[768];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

std::uint32_t GameLoadset(void*, std::uint32_t key)
{
    return static_cast<std::uint32_t>(LoadsetTable::IndexOfKey(key));
}

bool ReadInput(const std::string& path, std::vector<std::uint8_t>& data, int& status)
{
    if (!tool::ReadWholeFile(path, &data))
    {
        status = tool::SystemError(path, errno);
        return false;
    }
    return true;
}

int Screens(const tool::Args& args)
{
    const std::string& path = args.operands[0];
    std::vector<std::uint8_t> text;
    int status = 0;
    if (!ReadInput(path, text, status))
        return status;
    std::string out;
    std::string reason;
    if (!FeToolScreens(text, out, reason))
        return tool::Refused(path, reason);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return tool::kExitOk;
}

const tool::Command kCommands[] = {
    {"screens",
     "FILE",
     "parse a screen list (\"Screens.lst\") and print its table and node ids",
     {},
     1,
     1,
     Screens,
     "Prints per screen in file order: screen N id=0x%08X name=\"...\" loadsets=[...] fields=[...] "
     "layers=N,\n"
     "then per layer: layer N.M number=N category=\"...\" file=\"...\" reload=0|1; then the line\n"
     "\"ids\" with the node set's ids in ascending order. Loadset names are looked up in the game's\n"
     "loadset table. Warnings go to standard error; a refused list prints nothing."},
};

const tool::ToolTable kTable = {
    "fetool",  "Runs the front end's screen list reader from outside.",
    kCommands, {},
    {},        "Ids print as 0x%08X.",
};

} // namespace

bool FeToolScreens(const std::vector<std::uint8_t>& text, std::string& out, std::string& reason)
{
    MallocMemory heap;
    ScreenTable table;
    if (!table.Parse(text.data(), static_cast<std::uint32_t>(text.size()), &heap, GameLoadset, nullptr))
    {
        reason = table.Reason();
        return false;
    }
    FlowArray<std::uint32_t> ids;
    ids.SetMemory(&heap);
    std::uint32_t n = 0;
    for (const ScreenEntry* s = table.First(); s; s = s->next, ++n)
    {
        std::string loadsets;
        for (std::uint32_t i = 0; i < s->loadsets.Count(); ++i)
            loadsets += Format("%s%u", i ? "," : "", s->loadsets[i]);
        std::string fields;
        for (std::uint32_t i = 0; i < s->fieldLoadsets.Count(); ++i)
            fields += Format("%s0x%08X", i ? "," : "", s->fieldLoadsets[i]);
        out += Format("screen %u id=0x%08X name=\"%s\" loadsets=[%s] fields=[%s] layers=%u\n", n, s->nameId,
                      s->name, loadsets.c_str(), fields.c_str(), s->layerCount);
        std::uint32_t m = 0;
        for (const LayerEntry* l = s->layers; l; l = l->next, ++m)
            out += Format("layer %u.%u number=%d category=\"%s\" file=\"%s\" reload=%u\n", n, m, l->number,
                          l->category, l->fileName, l->reload);
        ids.InsertAt(ids.UpperBound(s->nameId), s->nameId);
    }
    out += "ids";
    for (std::uint32_t i = 0; i < ids.Count(); ++i)
        out += Format(" 0x%08X", ids[i]);
    out += "\n";
    return true;
}

int FeToolMain(int argc, char** argv)
{
    return tool::RunTool(kTable, argc, argv);
}
