/*
 * Loads and links one module, optionally runs one of its functions on a fresh machine, and prints
 * the outcome in fixed-format lines. Run validates the arguments and the path before it starts a
 * session, so usage errors cost no setup. The link line comes first, then the run's status and
 * result, then the data block and DataStore dumps, which therefore show what the function left
 * behind. A run that fails still reaches those dumps and shows up in the exit status alone.
 */
#include "VsoSession.h"
#include "VsoTools.h"

#include "ToolArgs.h"
#include "ToolCommand.h"
#include "ToolMessages.h"
#include "VELT/DataStore/DataStore.h"
#include "VELT/Script/CVELT_ScriptManager.h"
#include "VELT/Script/CVELT_VM.h"
#include "Common/NameHash.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace
{

// The words --natives takes. Run compares against "all" and "data" and treats the remaining one as
// none, so a new word here needs a branch there.
const char* const kNativeChoices[] = {"all", "data", "none"};

const tool::Option kOptions[] = {
    {"--arg", "WORD", "a parameter word of the function (repeatable, in order)"},
    {"--stack", "BYTES", "the machine's stack (default 1024, at most 8192)"},
    {"--budget", "N", "instructions the run may take (default 10000000; 0 for no limit)"},
    {"--natives", "SET", "native tables: all (the front end's and the test table), data or none", nullptr,
     kNativeChoices},
    {"--data", nullptr, "print the module's data block after the run"},
    {"--datastore", nullptr, "print every DataStore field after the run, in list order"},
};

const char kNotes[] =
    "Loads FILE from its folder, mounted loose under the category \"Test\", links it and prints\n"
    "link 0xSTATUS module=0xID. With FUNCTION (an id; \"text\" for its CRC-32) it runs that export\n"
    "and prints status 0xSTATUS result 0xWORD. The test natives (ids the CRC-32 of their names):\n"
    "Test_Echo prints its words and returns the first, Test_Sum returns their sum, Test_FAdd the float\n"
    "sum of two words, Test_Run (function, word) runs a function of the module nested on the same\n"
    "machine, Test_Null has no function. Exit status 1 also means a refused link or a run that\n"
    "ended with a status other than 0.";

// Reads a number of at most 32 bits, or hashes the text between double quotes. The quotes have to
// reach the program, so a shell needs them escaped. The length test stops a lone quote from
// counting as both ends; it goes to the number parser instead. On failure *out is left unchanged.
bool Word(const std::string& text, std::uint32_t* out)
{
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
    {
        *out = Crc32_Key(text.substr(1, text.size() - 2).c_str());
        return true;
    }
    std::uint64_t v = 0;
    if (!tool::ParseUnsigned(text, 0xFFFFFFFFu, &v))
        return false;
    *out = static_cast<std::uint32_t>(v);
    return true;
}

int Run(const tool::Args& args)
{
    const std::string& path = args.operands[0];
    std::uint32_t function = 0;
    const bool run = args.operands.size() > 1;
    if (run && !Word(args.operands[1], &function))
        return tool::UsageError("FUNCTION wants a number or \"text\", not '" + args.operands[1] + "'");
    std::vector<std::uint32_t> params;
    std::uint64_t stack = 1024;
    std::uint64_t budget = CVELT_VM::kDefaultBudget;
    // Walks the options as given rather than by name, which keeps repeated --arg words in
    // parameter order. For --stack and --budget a later value replaces an earlier one. A valid
    // value makes its own test false and simply falls through the chain.
    for (const tool::Args::Given& g : args.given)
    {
        const std::string name = g.option->name;
        if (name == "--arg")
        {
            std::uint32_t w = 0;
            if (!Word(g.value, &w))
                return tool::BadValue("--arg", g.value, "a 32-bit number");
            params.push_back(w);
        }
        else if (name == "--stack" && (!tool::ParseUnsigned(g.value, 8192, &stack) || stack < 4))
            return tool::BadValue("--stack", g.value, "a size from 4 to 8192");
        else if (name == "--budget" && !tool::ParseUnsigned(g.value, 0xFFFFFFFFu, &budget))
            return tool::BadValue("--budget", g.value, "a count up to 4294967295");
    }
    // The session reports a bare status word, so a directory or a missing path is turned into a
    // system error here. The error_code overload does not throw; a path whose status cannot be
    // read comes back as none and is reported like a missing one.
    std::error_code ec;
    const auto type = std::filesystem::status(path, ec).type();
    if (type == std::filesystem::file_type::directory)
        return tool::SystemError(path, EISDIR);
    if (type == std::filesystem::file_type::not_found || type == std::filesystem::file_type::none)
        return tool::SystemError(path, ENOENT);
    if (type != std::filesystem::file_type::regular)
        return tool::Refused(path, "not a regular file");
    const std::string* set = args.Value("--natives");
    // Without the option both native tables are registered, the same as for "all".
    const VsoNatives natives = !set || *set == "all" ? VsoNatives::All
                               : *set == "data"      ? VsoNatives::Data
                                                     : VsoNatives::None;

    VsoSession session;
    if (!session.Start(natives))
        return tool::Failure("the loader could not be started");
    const std::uint32_t link = session.Load(path);
    CVELT_ScriptModule* module = session.Module();
    // The id is printed for a successful link and is 0 otherwise. Testing the pointer alone would
    // not do, since Load can return a failure with the module already set.
    std::printf("link 0x%08X module=0x%08X\n", link, link == 0 && module ? module->Id() : 0u);
    if (link != 0)
        return tool::Refused(path, LinkRefusal(link));
    int exit = tool::kExitOk;
    if (run)
    {
        // If the machine cannot be created, its status is printed in place of a run status and the
        // result stays 0.
        CVELT_VM* vm = nullptr;
        std::uint32_t status =
            CVELT_VM::Create(&CVELT_ScriptManager::Get(), static_cast<std::uint32_t>(stack), &vm);
        std::uint32_t result = 0;
        if (status == 0)
        {
            // The budget has to be set before the script starts, as ExecuteScript does not return
            // until the run has ended. The machine is then destroyed here, while the session still
            // holds the script manager open.
            vm->SetInstructionBudget(static_cast<std::uint32_t>(budget));
            status = CVELT_VM::ExecuteScript(function, vm, module, params, &result);
            CVELT_VM::Destroy(&CVELT_ScriptManager::Get(), vm);
        }
        std::printf("status 0x%08X result 0x%08X\n", status, result);
        if (status != 0)
            exit = tool::kExitFailed;
    }
    // Sixteen bytes to a row, the last one short: a block of 20 bytes prints 16 at 0x0000 and 4 at
    // 0x0010. The module is not null here, because a failed link has already returned.
    if (args.Has("--data"))
        for (std::uint32_t at = 0; at < module->DataSize(); at += 16)
        {
            std::printf("data 0x%04X", at);
            for (std::uint32_t i = at; i < at + 16 && i < module->DataSize(); ++i)
                std::printf(" %02x", module->DataBlock()[i]);
            std::printf("\n");
        }
    if (args.Has("--datastore"))
        DataStore::Get().ForEachField(
            [](const DataStoreField& f)
            {
                // The bytes are printed in memory order without decoding, so a multi-byte element
                // appears in the machine's byte order.
                std::printf("field 0x%08X type=%u count=%u size=%u bytes=", f.id, f.type, f.count,
                            f.elementSize);
                for (std::uint32_t i = 0; i < f.bytes; ++i)
                    std::printf("%02x", f.data[i]);
                std::printf("\n");
            });
    return exit;
}

const tool::ToolTable kTable = {
    "vsorun", "Links a script module file (.vso) as the game does and runs one of its functions.",
    {},       {"", "FILE.vso [FUNCTION]", "", kOptions, 1, 2, Run, nullptr},
    {},       kNotes};

} // namespace

int VsoRunMain(int argc, char** argv)
{
    return tool::RunTool(kTable, argc, argv);
}
