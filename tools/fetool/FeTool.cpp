/*
 * Exposes parts of the front end as four commands that read text and print text, so their
 * behaviour can be compared from outside the game. The tool library picks the entry from kCommands
 * and calls its handler, which checks the option values, reads the input file where there is one
 * and calls a FeTool function that fills strings instead of printing. The handler then prints the
 * result and turns a refusal into an exit status. That split lets tests call the same functions
 * without a process or a console.
 */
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

// The attribute makes the compiler check the arguments against the format string. It stands on a
// declaration of its own because GCC does not accept it in this place on a function definition.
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

// The lookup ScreenTable::Parse is given for loadset names. Its first parameter is the callback's
// context, which is unused here; FeToolScreens passes null for it.
std::uint32_t GameLoadset(void*, std::uint32_t key)
{
    return static_cast<std::uint32_t>(LoadsetTable::IndexOfKey(key));
}

// On failure the message is printed here and status holds what the handler must return; on success
// status is left as it was.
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
    // Written by length and not as a format string, so a percent sign in a screen's name or file
    // name comes out unchanged.
    std::fwrite(out.data(), 1, out.size(), stdout);
    return tool::kExitOk;
}

int Pad(const tool::Args& args)
{
    const std::string& path = args.operands[0];
    FeToolPadOptions options;
    // Walks every option as given instead of asking for one value, because --repeat may be given
    // once for each pad. A later entry for the same pad replaces its mask.
    for (const tool::Args::Given& g : args.given)
    {
        const std::string name = g.option->name;
        if (name == "--repeat")
        {
            const std::size_t colon = g.value.find(':');
            std::uint64_t pad = 0;
            std::uint64_t mask = 0;
            // The missing colon is tested first, so the substr calls only run with a real
            // position. The limit of 1 on the pad also keeps it inside the two-element arrays
            // below. The mask is typed without a prefix: "1:0C" gives pad 1 and parses "0x0C", so
            // repeatMask[1] becomes 12.
            if (colon == std::string::npos || !tool::ParseUnsigned(g.value.substr(0, colon), 1, &pad) ||
                !tool::ParseUnsigned("0x" + g.value.substr(colon + 1), 0xFFFF, &mask))
                return tool::BadValue("--repeat", g.value, "PAD:MASK (pad 0 or 1, mask in hexadecimal)");
            options.repeat[pad] = true;
            options.repeatMask[pad] = static_cast<std::uint32_t>(mask);
        }
        else if (name == "--events")
        {
            std::uint64_t n = 0;
            // ParseUnsigned is given only the upper limit, so zero has to be turned away
            // separately.
            if (!tool::ParseUnsigned(g.value, 65536, &n) || n == 0)
                return tool::BadValue("--events", g.value, "a count from 1 to 65536");
            options.events = static_cast<std::uint32_t>(n);
        }
    }
    std::vector<std::uint8_t> text;
    int status = 0;
    if (!ReadInput(path, text, status))
        return status;
    std::string out;
    std::string reason;
    if (!FeToolPad(std::string(text.begin(), text.end()), options, out, reason))
        return tool::Refused(path, reason);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return tool::kExitOk;
}

const tool::Option kPadOptions[] = {
    {"--repeat", "PAD:MASK", "auto-repeat on for pad 0 or 1 with that repeat mask (hexadecimal); repeatable"},
    {"--events", "N", "event records of the pool (default 128)"},
};

int Game(const tool::Args& args)
{
    std::vector<std::uint32_t> without;
    // The option's name is not looked at, as Pad does, because --without is the only option in
    // kGameOptions. A second option there would need a test here.
    for (const tool::Args::Given& g : args.given)
    {
        std::uint64_t id = 0;
        // The limit is the largest 32-bit value, so the cast below loses nothing. An id that
        // matches none of the command's fields is accepted and has no effect.
        if (!tool::ParseUnsigned(g.value, 0xFFFFFFFFu, &id))
            return tool::BadValue("--without", g.value, "a field id");
        without.push_back(static_cast<std::uint32_t>(id));
    }
    std::string out;
    std::string err;
    const bool ok = FeToolGame(args.operands, without, out, err);
    // Written before ok is looked at, because refused lines do not make FeToolGame fail: the
    // command can name them on standard error, still print the fields and return success.
    std::fwrite(err.data(), 1, err.size(), stderr);
    if (!ok)
        return tool::kExitFailed;
    std::fwrite(out.data(), 1, out.size(), stdout);
    return tool::kExitOk;
}

int Particles(const tool::Args& args)
{
    const std::string& path = args.operands[0];
    std::uint32_t frames = 24;
    if (const std::string* v = args.Value("--frames"))
    {
        std::uint64_t n = 0;
        // Unlike the event count in Pad, zero passes this check.
        if (!tool::ParseUnsigned(*v, 100000, &n))
            return tool::BadValue("--frames", *v, "a count up to 100000");
        frames = static_cast<std::uint32_t>(n);
    }
    std::vector<std::uint8_t> text;
    int status = 0;
    if (!ReadInput(path, text, status))
        return status;
    const std::string* picture = args.Value("--out");
    std::string out;
    std::string reason;
    std::vector<CVELT_ParticleQuad> quads;
    // Quads are collected only when a picture is wanted; the null pointer tells FeToolParticles to
    // leave them out.
    if (!FeToolParticles(std::string(text.begin(), text.end()), frames, out, reason,
                         picture ? &quads : nullptr))
        return tool::Refused(path, reason);
    // The listing goes out before the drawing starts, so it is complete even when no device can be
    // made or the picture cannot be written.
    std::fwrite(out.data(), 1, out.size(), stdout);
    if (!picture)
        return tool::kExitOk;
    std::string error;
    const int drawn = FeToolDrawParticles(quads, *picture, error);
    // A missing device has its own exit status, the one listed in kExits, so a script can tell it
    // from a bad file. The other non-zero results come with a text in error.
    if (drawn == 3)
        return tool::Failure("no graphics device could be created", 3);
    if (drawn != 0)
        return tool::FileError(*picture, error);
    return tool::kExitOk;
}

const tool::Option kParticleOptions[] = {
    {"--frames", "N", "updates to run (default 24)"},
    {"--out", "FILE.png",
     "draw the last frame's quads on the offscreen GL device: 512 x 512, black, 8-bit RGB"},
};

const tool::ExitCode kExits[] = {{3, "no graphics device could be created (particles --out)"}};

const tool::Option kGameOptions[] = {
    {"--without", "ID", "leave the field ID (0x hexadecimal) undeclared; repeatable"},
};

// The two numbers in each entry are the least and most operands. The minimum of 1 is what lets the
// handlers read operands[0] without a check, so it must not be lowered alone. The -1 for game goes
// with its open-ended list of lines.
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
    {"pad", "SCRIPT", "run the pad input and the screen events over scripted pad states", kPadOptions, 1, 1,
     Pad,
     "Each SCRIPT line is a frame: F0 F1 [X0 Y0 X1 Y1 [X0' Y0' X1' Y1']], F0 and F1 ten characters 0/1\n"
     "(the ten button flags of pads 0 and 1), then the two sticks of pad 0 and of pad 1 (0 when not\n"
     "given); \"console\" in place of the flags opens the console for the frame (the flags are kept);\n"
     "'#' starts a comment. Prints each dispatched event of channel 1 in posting order:\n"
     "frame N ch=C type=T pad=P value=V extra=E, and \"frame N blocked\" when the input was blocked."},
    {"particles", "SCRIPT", "run the particle system over scripted emitters, one update a frame",
     kParticleOptions, 1, 1, Particles,
     "SCRIPT lines: emitter NAME KEY=VALUE..., keys emitting x y r g b rate rateRange life lifeRange solid\n"
     "size sizeRange grow speed speedRange spin spinRange dx dy spread drag ax ay (decimal numbers, 0 when\n"
     "not given, emitting 1), and frames=A-B to register it in frames A to B only. The generator starts\n"
     "at 1. After each frame: \"frame N\", then per live particle in slot order\n"
     "p SLOT emitter=NAME life=L fade=F x=X y=Y rot=R size=S alpha=A (A the quad's vertex alpha)."},
    {"game", "LINE...", "run \"Game\" commands on a DataStore of the fields they write", kGameOptions, 1, -1,
     Game,
     "Declares the u32 fields 0xA20DAF5D, 0x7E267095, 0xAA3DAE20, 0xF732BDBD, 0x69AFAA29, the 15 x u16\n"
     "fields 0x1527016B and 0xACFE6233, the four 180-byte records 0xF82CEE20 and the u8 fields\n"
     "0xE687334F, 0xA703801F, 0x55F1A816, 0x136EA64F, 0xC1F55188 and 0x1B333803; runs each LINE as the\n"
     "console does (\"Game.AwardSkyvolleyCard 2 9\"), then prints each declared field in that order:\n"
     "field 0x%08X bytes=HEX. Lines the command tree refuses are named on standard error."},
};

const tool::ToolTable kTable = {
    "fetool",
    "Runs the front end from outside: the screen list reader, the pad input, the particles and the \"Game\" "
    "commands.",
    kCommands,
    {},
    kExits,
    "Ids print as 0x%08X.",
};

} // namespace

bool FeToolScreens(const std::vector<std::uint8_t>& text, std::string& out, std::string& reason)
{
    // Declared before the table and the id array, which both use it, so it is destroyed after
    // them.
    MallocMemory heap;
    ScreenTable table;
    if (!table.Parse(text.data(), static_cast<std::uint32_t>(text.size()), &heap, GameLoadset, nullptr,
                     &reason))
        return false;
    FlowArray<std::uint32_t> ids;
    ids.SetMemory(&heap);
    std::uint32_t n = 0;
    // n and m count positions in the file from 0, so the second layer of the first screen prints
    // as "layer 0.1". The layer's own number is printed separately and may differ.
    for (const ScreenEntry* s = table.First(); s; s = s->next, ++n)
    {
        std::string loadsets;
        // The comma goes before every element but the first: indices 3 and 7 give "3,7", and an
        // empty list leaves nothing between the brackets.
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
        // Each id goes in behind those not greater than it, so the array is in ascending order
        // after every step and needs no sort at the end. Repeated ids are kept: 5, 2, 5 becomes 2,
        // 5, 5.
        ids.InsertAt(ids.UpperBound(s->nameId), s->nameId);
    }
    // Printed even for a list with no screens, where the line is just "ids".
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
