/*
 * Turns assembler source text into a module file. The shared tool runner matches the command line
 * against a static table and calls Run, which reads the source whole, assembles it in memory and
 * then puts the result in place. Each error returns before the output path is touched, so a failed
 * assembly leaves an earlier file as it was. The optional listing goes to stdout after the write
 * has succeeded.
 */
#include "VsoTools.h"

#include "Host/Files.h"
#include "ToolCommand.h"
#include "ToolFiles.h"
#include "ToolMessages.h"
#include "datawriters/VsoAssembler.h"

#include <cerrno>
#include <cstdio>

namespace
{

const tool::Option kOptions[] = {
    {"-o", "OUT.vso", "the module file to write"},
    {"--list", nullptr, "print each label with its section and offset, then the section and file sizes"},
};

const char kNotes[] =
    "One statement per line; ';' starts a comment; 'name:' at the start of a line is a label.\n"
    "Directives: .module ID, .section code|const|data|sec3, .export func|data ID SYMBOL,\n"
    ".import NAME [ID] (ID defaults to the native's), .byte/.half/.word V,..., .float F,...,\n"
    ".ptr SYMBOL, .asciz \"t\", .utf16z \"t\", .space N, .align N. Instructions name the first\n"
    "opcode of each group (enter A, B; push.w V; call; beq LABEL ...); 'op N [b|h|w|f|ref V]...'\n"
    "writes any opcode. Numbers are decimal or 0x hexadecimal; \"text\" as an id is its CRC-32.\n"
    "An error prints SOURCE:LINE: message and writes no file.";

int Run(const tool::Args& args)
{
    // The table's operand range of 1 to 1 is what lets this index without a check.
    const std::string& source = args.operands[0];
    const std::string* out = args.Value("-o");
    if (!out)
        return tool::UsageError("-o OUT.vso is missing");
    std::vector<std::uint8_t> text;
    if (!tool::ReadWholeFile(source, &text))
        return tool::SystemError(source, errno);
    // The view borrows the bytes of text and has no terminating NUL, so text has to stay alive and
    // unchanged while the assembler reads it.
    const VsoAssembly a =
        VsoAssemble(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
    if (!a.error.empty())
    {
        std::fprintf(stderr, "%s:%d: %s\n", source.c_str(), a.errorLine, a.error.c_str());
        return tool::kExitFailed;
    }
    const std::vector<std::uint8_t> file = a.writer.Write();
    if (!host::FilesAtomicReplace(*out, file.data(), file.size()))
        return tool::SystemError(*out, errno);
    if (args.Has("--list"))
    {
        for (const VsoLabel& l : a.labels)
            std::printf("label %s section=%d offset=0x%X\n", l.name.c_str(), l.section, l.offset);
        // The data section is given by dataSize, a plain count, while the other three are measured
        // from their bytes.
        std::printf("sizes code=%zu const=%zu data=%u sec3=%zu file=%zu\n", a.writer.sections[0].size(),
                    a.writer.sections[1].size(), a.writer.dataSize, a.writer.sections[3].size(), file.size());
    }
    return tool::kExitOk;
}

const tool::ToolTable kTable = {
    "vsoasm", "Assembles a script module source (.vsa) into a module file (.vso).",
    {},       {"", "SOURCE.vsa", "", kOptions, 1, 1, Run, nullptr},
    {},       kNotes};

} // namespace

int VsoAsmMain(int argc, char** argv)
{
    return tool::RunTool(kTable, argc, argv);
}
