/*
 * Implements the command-line tool behind LayerToolMain: one command turns layer text into a
 * module, one prints what a module holds, and one runs modules frame by frame. The dump path links
 * nothing: it resolves offsets in the raw bytes and parses the stream into a layer with its own
 * memory. The run path goes through a Session, which brings up heaps, files, animation, device,
 * strings and the manager in that order and takes them down in Close, whichever step Run stopped
 * at. Within a frame, input is posted before the manager's update, drawing follows it, and the
 * shared draw list is printed and then emptied for the next frame. Both the dump and the per-frame
 * tree print objects through ObjectText, so their lines have the same form.
 */
#include "LayerRun.h"

#include "DrawDevice.h"
#include "LayerRunScripted.h"
#include "StsTool.h"
#include "ToolCommand.h"
#include "ToolFiles.h"
#include "ToolMessages.h"
#include "VsoSession.h"
#include "datawriters/LayerSource.h"

#include "Common/ByteReader.h"
#include "Common/NameHash.h"
#include "GameSystem/GamePuppetService.h"
#include "GameSystem/StandIns/CoreResources.h"
#include "GameUpdate/AnimObjControl/AnimationObjectControl.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimSys.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimSysMemory.h"
#include "GameUpdate/Animation/SkeletonImage.h"
#include "Memory/CHeap.h"
#include "Memory/HeapManager.h"
#include "Memory/MallocMemory.h"
#include "Frontend/FrontendRenderServices.h"
#include "Platform/pc/CVELT_RenderComponent.h"
#include "Platform/pc/CVELT_SceneBridge.h"
#include "Platform/pc/RenderRegion.h"
#include "Platform/pc/Scene.h"
#include "Resource/Loadset.h"
#include "Resource/ResourceManager.h"
#include "VELT/CVELT_FrontendManager.h"
#include "VELT/CVELT_Pool.h"
#include "VELT/CVELT_ScreenManager.h"
#include "VELT/Layer/CVELT_Layer.h"
#include "VELT/Layer/CVELT_LayerObj.h"
#include "VELT/Layer/LayerDrawList.h"
#include "VELT/Layer/LayerObj_Text.h"
#include "VELT/Resource/CVELT_ResourceList.h"
#include "VELT/Script/CVELT_ScriptManager.h"
#include "VELT/Script/CVELT_VM.h"
#include "VELT/Script/VsoFile.h"
#include "VELT/String/CVELT_StringManager.h"
#include "VELT/VeltStatus.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{

// The three ids below are looked up among a module's exports: the layer stream, the resource table
// and a function that is run once after the stream is parsed. A module without the stream is
// refused by Dump, while a run keeps the module and gives it no layer. The other two are optional.
constexpr std::uint32_t kStreamExport = 0xE2A6B60C;
constexpr std::uint32_t kTableExport = 0x2DED343D;
constexpr std::uint32_t kBuildFunction = 0x00B1D2F2;
constexpr std::uint32_t kManagerHeap = 0x4B000;
// Size of the string pool in bytes. The same figure goes to the allocation and to the string
// manager's Open, so the manager is told exactly the room it was given.
constexpr std::uint32_t kStringPool = 158720;
constexpr std::uint32_t kLanguageIndexLoadset = 107;
// Upper bound on the Pump calls spent waiting for one module, or for the resources as a group. It
// turns a file that does not arrive into a reported result instead of an endless wait.
constexpr int kLoadRounds = 200;

// The attribute lets the compiler check the arguments against the format string. The text is built
// in a fixed buffer, so a result longer than 1023 characters is cut there; ObjectText's 512-byte
// kind text fits with its prefix.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Spells a tag from its highest byte down, so 0x54455854 gives "TEXT". A byte outside printable
// ASCII becomes '?', which keeps the result four characters long and the output line intact.
std::string TagText(std::uint32_t tag)
{
    std::string s;
    for (int i = 3; i >= 0; --i)
    {
        const char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
        s.push_back(c >= 32 && c < 127 ? c : '?');
    }
    return s;
}

// Gives an object's position in the layer's list by walking it from the start, so the first object
// is 0. The same order is used for printing, which lets a parent number in the output be matched
// to the object line that carries it.
int IndexOf(const CVELT_Layer& layer, const CVELT_LayerObj* object)
{
    int i = 0;
    for (const CVELT_LayerObj* o = layer.FirstObject(); o; o = o->nextInLayer, ++i)
        if (o == object)
            return i;
    return -1;
}

// ---- dump ------------------------------------------------------------------------------------

// A module file read without linking: its exports, sections and the site words of its table.
struct ModuleFile
{
    std::vector<std::uint8_t> bytes;
    VsoHeader header;

    // The file offset of section s (0, 1, 3) or 0 for the data block.
    std::uint32_t SectionOffset(int section) const
    {
        return section == 0   ? header.offset[0]
               : section == 1 ? header.offset[1]
               : section == 3 ? header.offset[2]
                              : 0;
    }
    // The end of the part of the file that starts at offset: the next offset the header names.
    std::uint32_t PartEnd(std::uint32_t offset) const
    {
        // Starts from the file size, which stands when no header offset lies beyond the given one.
        // With a file of 1000 bytes, header offsets 400 and 700 and a start of 450, the loop
        // settles on 700, so a reader of that part gets 250 bytes.
        std::uint32_t end = static_cast<std::uint32_t>(bytes.size());
        for (std::uint32_t o : header.offset)
            if (o > offset && o < end)
                end = o;
        return end;
    }
    // Finds an export by id in the table at header.offset[5], where each record takes 16 bytes: a
    // word skipped here, the id, an offset within a section, and flags. The first record with the
    // id decides the answer. On success the result is a file offset below the file size.
    bool Export(std::uint32_t id, std::uint32_t* offset) const
    {
        ByteReader r(bytes.data(), bytes.size());
        for (std::uint32_t e = 0; e < header.exportCount; ++e)
        {
            ByteReader rec = r.Sub(header.offset[5] + 16 * e, 16);
            rec.Skip(4);
            const std::uint32_t eid = rec.U32();
            const std::uint32_t at = rec.U32();
            const std::uint32_t flags = rec.U32();
            if (!rec.Ok() || eid != id)
                continue;
            // The lowest set flag among 0x400, 0x800, 0x1000 and 0x2000 picks section 0, 1, 2 or
            // 3. Flags of 0x800, for example, give header.offset[1] plus the record's offset.
            for (int bit = 0; bit < 4; ++bit)
                if (flags & (0x400u << bit))
                {
                    // Section 2 is the data block, for which SectionOffset has no place in the
                    // file. Going on with its 0 would turn the export's offset into a position
                    // counted from the start of the file.
                    if (bit == 2)
                        return false;
                    *offset = SectionOffset(bit) + at;
                    return *offset < bytes.size();
                }
            return false;
        }
        return false;
    }
    // The file offset a site word points to, or false.
    bool Site(std::uint32_t word, std::uint32_t* out) const
    {
        // The low byte of the word names the section and VsoSiteValue gives the distance into it.
        // Kind 2 is turned down for the same reason as in Export, and out is written only when the
        // position lies inside the file.
        const std::uint32_t kind = word & 0xFF;
        if (kind > 3 || kind == 2)
            return false;
        const std::uint32_t at =
            SectionOffset(static_cast<int>(kind)) + static_cast<std::uint32_t>(VsoSiteValue(word));
        if (at >= bytes.size())
            return false;
        *out = at;
        return true;
    }
    // Reads the string a site word points to. A zero word and a word that Site turns down both
    // give an empty text, while a string that cannot be read to its end gives "?", so the two
    // cases can be told apart in the output.
    std::string Text(std::uint32_t word) const
    {
        std::uint32_t at = 0;
        if (word == 0 || !Site(word, &at))
            return "";
        ByteReader r(bytes.data(), bytes.size());
        r.Seek(at);
        const std::string_view v = r.CString();
        return r.Ok() ? std::string(v) : std::string("?");
    }
};

// Builds the lines for one object. The layer is needed as well as the object, because object and
// parent numbers are positions in that layer's list; an object with no parent shows -1.
std::string ObjectText(const CVELT_Layer& layer, const CVELT_LayerObj& o)
{
    std::string out = Format("object %d parent=%d tag=%s id=0x%08X flags=0x%08X children=%u\n",
                             IndexOf(layer, &o), o.parent ? IndexOf(layer, o.parent) : -1,
                             TagText(o.GetType()).c_str(), o.id, o.flags, o.childCount);
    out += Format("  pos=%.4f,%.4f,%.4f col=%.4f,%.4f,%.4f,%.4f rot=%.6f,%.6f,%.6f size=%u,%u\n",
                  static_cast<double>(o.position[0]), static_cast<double>(o.position[1]),
                  static_cast<double>(o.position[2]), static_cast<double>(o.colour[0]),
                  static_cast<double>(o.colour[1]), static_cast<double>(o.colour[2]),
                  static_cast<double>(o.colour[3]), static_cast<double>(o.rotation[0]),
                  static_cast<double>(o.rotation[1]), static_cast<double>(o.rotation[2]), o.fixedWidth,
                  o.fixedHeight);
    char kind[512];
    o.DescribeKind(kind, sizeof kind);
    out += Format("  kind=%s\n", kind);
    // Event kinds count from 1 up to and including kEventKinds. A kind whose function id is 0 has
    // no script and gets no line.
    for (std::uint32_t k = 1; k <= layerobj::kEventKinds; ++k)
        if (const std::uint32_t f = o.EventScript(k))
            out += Format("  event %u func=0x%08X\n", k, f);
    for (const CVELT_UserData* u = o.userData; u; u = u->next)
        out += Format("  udta key=0x%08X bytes=%u\n", u->key, u->size);
    return out;
}

// The stream's objects read into a scratch layer of its own heap.
struct ScratchLayer
{
    // The 16 spare bytes let the start be moved up to a 16-byte boundary, which takes at most 15
    // of them, and still leave the full BlockBytes for the layer.
    std::vector<std::uint8_t> block =
        std::vector<std::uint8_t>(CVELT_Layer::BlockBytes(CVELT_Layer::kHeapBytes) + 16);
    // Points into block and stays null when CreateIn fails, so it has to be tested before use.
    // Because of this pointer the struct is not copyable: a copy would refer to the other object's
    // memory and destroy the same layer twice.
    CVELT_Layer* layer = nullptr;

    explicit ScratchLayer(std::uint32_t id)
    {
        void* at = block.data();
        std::size_t room = block.size();
        layer =
            CVELT_Layer::CreateIn(std::align(16, CVELT_Layer::BlockBytes(CVELT_Layer::kHeapBytes), at, room),
                                  CVELT_Layer::BlockBytes(CVELT_Layer::kHeapBytes), id);
    }
    // The layer is destroyed in the destructor's body, while block still exists; the vector is
    // freed only afterwards, as a member.
    ~ScratchLayer()
    {
        if (layer)
            layer->Destroy();
    }
    ScratchLayer(const ScratchLayer&) = delete;
    ScratchLayer& operator=(const ScratchLayer&) = delete;
};

// Checks the file, finds the stream by its export id, parses it in a ScratchLayer and prints the
// objects, the table's entries and the parse status. No heaps, device or resource manager are
// started for this.
int Dump(const tool::Args& args)
{
    const std::string& path = args.operands[0];
    ModuleFile m;
    if (!tool::ReadWholeFile(path, &m.bytes))
        return tool::SystemError(path, errno);
    std::string reason = "refused";
    // Header offsets are 32 bits wide, so a larger file counts as malformed without being checked.
    // VsoCheck does not run in that case and the reason keeps its initial text.
    const std::uint32_t status =
        m.bytes.size() > 0xFFFFFFFFu ? velt::kScriptMalformed : VsoCheck(m.bytes, &m.header, &reason);
    if (status != velt::kOk)
        return tool::Refused(path, Format("0x%08X %s", status, reason.c_str()));
    std::uint32_t stream = 0;
    if (!m.Export(kStreamExport, &stream))
        return tool::Refused(path, Format("0x%08X no layer stream (export 0x%08X)",
                                          velt::kScriptExportNotFound, kStreamExport));
    ScratchLayer scratch(m.header.moduleId);
    if (!scratch.layer)
        return tool::Failure("no memory for the layer");
    const std::uint32_t end = m.PartEnd(stream);
    // The header gives no length for the stream, so the parser's limit is the start of the next
    // part, found by PartEnd. The status is kept rather than acted on at once: objects read before
    // a refusal are still printed.
    const std::uint32_t parse = scratch.layer->ParseBytes(m.bytes.data() + stream, end - stream, 0);
    std::string out;
    for (const CVELT_LayerObj* o = scratch.layer->FirstObject(); o; o = o->nextInLayer)
        out += ObjectText(*scratch.layer, *o);
    std::uint32_t table = 0;
    if (m.Export(kTableExport, &table))
    {
        ByteReader r(m.bytes.data(), m.bytes.size());
        for (std::uint32_t i = 0;; ++i)
        {
            // Table entries are 28 bytes apart and only the first four words are used here: entry
            // 2 starts 56 bytes past the table. The list has no count; an id of 0 ends it, and so
            // does an entry that runs past the end of the file.
            ByteReader e = r.Sub(table + 28 * static_cast<std::size_t>(i), 28);
            const std::uint32_t id = e.U32();
            const std::uint32_t category = e.U32();
            const std::uint32_t name = e.U32();
            const std::uint32_t type = e.U32();
            if (!e.Ok() || id == 0)
                break;
            out += Format("entry %u id=0x%08X type=%u category=\"%s\" name=\"%s\"\n", i, id, type,
                          m.Text(category).c_str(), m.Text(name).c_str());
        }
    }
    std::uint32_t objects = scratch.layer->ObjectCount();
    out += Format("parse status=0x%08X objects=%u\n", parse, objects);
    std::fputs(out.c_str(), stdout);
    // A refused stream makes the command fail, although its output has already been written in
    // full, so a caller should look at the exit code as well as the text.
    return parse == 0 ? tool::kExitOk : tool::kExitFailed;
}

// ---- build -----------------------------------------------------------------------------------

int Build(const tool::Args& args)
{
    const std::string& path = args.operands[0];
    const std::string* out = args.Value("-o");
    if (!out)
        return tool::UsageError("build wants -o OUT.vso");
    std::vector<std::uint8_t> text;
    if (!tool::ReadWholeFile(path, &text))
        return tool::SystemError(path, errno);
    const LayerModule module =
        BuildLayerModule(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
    if (!module.error.empty())
        return tool::Failure(Format("%s:%d: %s", path.c_str(), module.errorLine, module.error.c_str()));
    std::FILE* f = std::fopen(out->c_str(), "wb");
    if (!f)
        return tool::SystemError(*out, errno);
    const bool written = std::fwrite(module.bytes.data(), 1, module.bytes.size(), f) == module.bytes.size();
    // errno is saved here because fclose may change it. If the write came up short, this value is
    // reported; if only the close failed, the value set by fclose is.
    const int error = errno;
    // Buffered bytes may reach the disk only at the close, so its result counts as much as that of
    // the write. On either failure the file is removed, so a partial module is not left behind for
    // a later run to load.
    if (std::fclose(f) != 0 || !written)
    {
        std::remove(out->c_str());
        return tool::SystemError(*out, written ? errno : error);
    }
    if (args.Has("--list"))
    {
        std::printf("stream words=%u objects=%u\n", module.streamWords, module.objects);
        std::printf("table entries=%u\n", module.entries);
        std::printf("module id=0x%08X bytes=%zu\n", module.moduleId, module.bytes.size());
    }
    return tool::kExitOk;
}

// ---- run -------------------------------------------------------------------------------------

struct PadEvent
{
    // The frame is matched against the loop's counter, which starts at 0. Pad and type are held as
    // 32-bit values so Number can fill them, but are limited to 255 when parsed, since they are
    // posted as single bytes.
    std::uint32_t frame, pad, type, value, extra;
};

struct RunOptions
{
    std::uint32_t frames = 1;
    std::vector<PadEvent> pads;
    // Wider than a frame number so that -1 can stand for no request: each 32-bit value the option
    // accepts stays distinct from it.
    std::int64_t leave = -1;
    std::string language = "English";
    bool tree = false, layout = false, records = false, scripts = false;
    std::string png;
    int width = 640, height = 480;
    ScriptedOptions scripted;
};

// Reads an unsigned number that must fill the whole string and fit in 32 bits. Base 0 takes the C
// prefixes, so "0x10" is 16 and "010" is 8. On failure out is left alone, which lets callers keep
// their defaults.
bool Number(const std::string& s, std::uint32_t* out)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    if (errno || *end || v > 0xFFFFFFFFull)
        return false;
    *out = static_cast<std::uint32_t>(v);
    return true;
}

// Fills o from the given options, in the order they were typed: a repeated --pad adds an event,
// while a repeated single value such as --frames replaces the earlier one. Returns kExitOk, or the
// status to leave the program with.
int ParseRunOptions(const tool::Args& args, RunOptions& o)
{
    for (const tool::Args::Given& g : args.given)
    {
        const std::string name = g.option->name;
        // A negative status means the option does not belong to the scripted set and is tried
        // against the names below. Zero means it was taken; a positive one is an error to pass on.
        if (const int status = ParseScriptedOption(name, g.value, o.scripted); status >= 0)
        {
            if (status != 0)
                return status;
        }
        else if (name == "--frames")
        {
            if (!Number(g.value, &o.frames) || o.frames > 100000)
                return tool::BadValue("--frames", g.value, "a count from 0 to 100000");
        }
        else if (name == "--pad")
        {
            PadEvent p{};
            // The five fields are read through pointers in the order they are typed, so
            // "3:0:1:2:0" sets frame 3, pad 0, type 1, value 2 and extra 0. The last field has no
            // colon after it, so the loop counts it by hand before leaving; with fewer fields, or
            // a bad number, n stays below 5 and the option is refused.
            std::uint32_t* fields[5] = {&p.frame, &p.pad, &p.type, &p.value, &p.extra};
            std::size_t at = 0;
            int n = 0;
            for (; n < 5; ++n)
            {
                const std::size_t colon = g.value.find(':', at);
                const std::string part =
                    g.value.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
                if (!Number(part, fields[n]))
                    break;
                if (colon == std::string::npos)
                {
                    ++n;
                    break;
                }
                at = colon + 1;
            }
            if (n != 5 || p.pad > 255 || p.type > 255)
                return tool::BadValue("--pad", g.value, "FRAME:PAD:TYPE:VALUE:EXTRA");
            o.pads.push_back(p);
        }
        else if (name == "--leave")
        {
            std::uint32_t f = 0;
            if (!Number(g.value, &f))
                return tool::BadValue("--leave", g.value, "a frame number");
            o.leave = f;
        }
        else if (name == "--language")
            o.language = g.value;
        else if (name == "--tree")
            o.tree = true;
        else if (name == "--layout")
            o.layout = true;
        else if (name == "--records")
            o.records = true;
        else if (name == "--scripts")
            o.scripts = true;
        else if (name == "--png")
            o.png = g.value;
        else if (name == "--size")
        {
            unsigned w = 0, h = 0;
            char tail = 0;
            // The trailing %c exists to catch leftovers: "640x480" converts two items, but
            // "640x480p" converts three and is refused. The upper limit also keeps both sizes
            // within int.
            if (std::sscanf(g.value.c_str(), "%ux%u%c", &w, &h, &tail) != 2 || w < 16 || h < 16 || w > 4096 ||
                h > 4096)
                return tool::BadValue("--size", g.value, "WxH from 16x16 to 4096x4096");
            o.width = static_cast<int>(w);
            o.height = static_cast<int>(h);
        }
    }
    // Checked after the loop because the two options may come in either order. With no frames
    // there would be no draw list to make a picture from.
    if (!o.png.empty() && o.frames == 0)
        return tool::UsageError("--png wants at least one frame");
    return tool::kExitOk;
}

// The heap shared by the resource loads, the animation systems and the string manager during a
// run. Being at namespace scope, it outlives the Session in RunCommand that hands it out.
MallocMemory g_malloc;

// Answers each heap number with the same heap, so a loadset row may name whichever heap it likes.
// Close removes this resolver before it shuts the heap manager down.
IMemory* ToolHeap(int)
{
    return &g_malloc;
}

void PrintScript(void*, std::uint32_t kind, std::uint32_t function, std::uint32_t objectId,
                 std::uint32_t status)
{
    std::printf("script kind=%u func=0x%08X object=0x%08X status=0x%08X\n", kind, function, objectId, status);
}

void PrintFocus(void*, std::uint32_t objectId, std::uint32_t type)
{
    std::printf("focus id=0x%08X type=%u\n", objectId, type);
}

void PrintTrigger(void*, std::uint32_t triggerId, float value)
{
    std::printf("trigger id=0x%08X value=%.6f\n", triggerId, static_cast<double>(value));
}

// Lets only the "alert" channel through, and to stderr, so messages from the resource manager do
// not mix with the lines the run prints on stdout.
void QuietPrint(const char* channel, const char* text)
{
    if (std::strcmp(channel, "alert") == 0)
        std::fprintf(stderr, "%s", text);
}

std::string Clip(const CVELT_LayerDesc& c)
{
    return Format("%u,%u,%u,%u,%u,%u", c.flags, c.layerId, c.x, c.y, c.width, c.height);
}

// Prints the frame's records kind by kind, in a fixed order of kinds and in list order within
// each. It must run before Run sets the counts back to 0. Counts are clamped to the array sizes,
// so a count beyond an array's capacity cannot lead the loops past its end.
void PrintRecords(const CVELT_DrawList& list, const CVELT_LayerDrawList& writers)
{
    for (int i = 0; i < CVELT_ClampCount(list.spriteCount, CVELT_DrawList::kSprites); ++i)
    {
        const CVELT_DrawSprite& s = list.sprites[i];
        std::printf("sprite id=0x%08X pos=%.4f,%.4f,%.4f rot=%.6f,%.6f,%.6f col=%.4f,%.4f,%.4f,%.4f order=%u "
                    "size=%.4f,%.4f pivot=%.4f,%.4f flags=0x%08X uv=%u,%u clip=%s layer=0x%08X\n",
                    s.id, static_cast<double>(s.x), static_cast<double>(s.y), static_cast<double>(s.z),
                    static_cast<double>(s.shape[0]), static_cast<double>(s.shape[1]),
                    static_cast<double>(s.rotation), static_cast<double>(s.colour[0]),
                    static_cast<double>(s.colour[1]), static_cast<double>(s.colour[2]),
                    static_cast<double>(s.colour[3]), s.carried, static_cast<double>(s.width),
                    static_cast<double>(s.height), static_cast<double>(s.pivotX),
                    static_cast<double>(s.pivotY), s.flags, s.u, s.v, Clip(s.layer).c_str(), s.lightMapId);
    }
    for (int i = 0; i < CVELT_ClampCount(list.textCount, CVELT_DrawList::kTexts); ++i)
    {
        const CVELT_DrawText& t = list.texts[i];
        std::u16string_view text;
        // The test that first lies below length comes before the subtraction, which is unsigned
        // and would wrap otherwise. With first 2, count 10 and length 5 the view holds 3
        // characters; the count printed below is still the record's own 10.
        if (t.chars && t.first < t.length)
            text =
                std::u16string_view(t.chars + t.first, std::min<std::uint32_t>(t.count, t.length - t.first));
        std::printf("text id=0x%08X pos=%.4f,%.4f col=%.4f,%.4f,%.4f,%.4f font=0x%08X first=%u count=%u "
                    "options=0x%X \"%s\"\n",
                    t.id, static_cast<double>(t.x), static_cast<double>(t.y),
                    static_cast<double>(t.colour[0]), static_cast<double>(t.colour[1]),
                    static_cast<double>(t.colour[2]), static_cast<double>(t.colour[3]), t.fontId, t.first,
                    t.count, t.drawFlags, StsEscape(text, nullptr).c_str());
    }
    for (int i = 0; i < CVELT_ClampCount(list.modelCount, CVELT_DrawList::kModels); ++i)
    {
        const CVELT_DrawModel& m = list.models[i];
        std::printf("model id=0x%08X pos=%.4f,%.4f,%.4f rot=%.6f,%.6f,%.6f quat=%.6f,%.6f,%.6f,%.6f use=%u\n",
                    m.id, static_cast<double>(m.x), static_cast<double>(m.y), static_cast<double>(m.z),
                    static_cast<double>(m.euler[0]), static_cast<double>(m.euler[1]),
                    static_cast<double>(m.euler[2]), static_cast<double>(m.orientation.x),
                    static_cast<double>(m.orientation.y), static_cast<double>(m.orientation.z),
                    static_cast<double>(m.orientation.w), m.useQuat);
    }
    for (int i = 0; i < CVELT_ClampCount(list.puppetCount, CVELT_DrawList::kPuppets); ++i)
    {
        const CVELT_DrawPuppet& p = list.puppets[i];
        std::printf("puppet id=0x%08X pos=%.4f,%.4f,%.4f quat=%.6f,%.6f,%.6f,%.6f model=%u\n", p.id,
                    static_cast<double>(p.x), static_cast<double>(p.y), static_cast<double>(p.z),
                    static_cast<double>(p.orientation.x), static_cast<double>(p.orientation.y),
                    static_cast<double>(p.orientation.z), static_cast<double>(p.orientation.w),
                    p.object != nullptr ? 1u : 0u);
    }
    auto overlay = [](const CVELT_DrawLightMap& o)
    {
        std::printf("overlay layer=0x%08X frame=%u next=%u fraction=%.6f\n", o.id, o.frameA, o.frameB,
                    static_cast<double>(o.factor));
    };
    for (int i = 0; i < CVELT_ClampCount(list.lightMapCount, CVELT_DrawList::kLightMaps); ++i)
        overlay(list.lightMaps[i]);
    for (int i = 0; i < CVELT_ClampCount(list.furtherCount, CVELT_DrawList::kFurther); ++i)
        overlay(list.further[i]);
    if (list.cameraCount > 0)
        std::printf("camera id=0x%08X\n", list.camera[0].id);
    if (list.cardCount > 0)
        std::printf("card id=0x%08X number=%u\n", list.card.id, list.card.number);
    for (int a = 0; a < CVELT_LayerDrawList::kArrays; ++a)
    {
        const auto array = static_cast<CVELT_LayerDrawList::Array>(a);
        // Reports how many records of this kind the writers turned away, and stays silent at 0.
        // This is how a reader learns that the lines above do not show everything the layers tried
        // to draw.
        if (const std::uint32_t n = writers.Refused(array))
            std::printf("full %s refused=%u\n", CVELT_LayerDrawList::ArrayName(array), n);
    }
}

// The modules of the run, loaded from their loadsets' categories.
struct LoadedModule
{
    // The path is as typed, for messages. The module is released by Close, and the layer stays
    // null for a module with no stream, so loops over the modules test it first.
    std::string path;
    CVELT_ScriptModule* module = nullptr;
    CVELT_Layer* layer = nullptr;
};

// Brings a folder name to one spelling for comparison: backslashes, ASCII lower case and no
// separator at the end. "UI/Menu/" and "ui\menu" both become "ui\menu".
std::string FolderKey(std::string s)
{
    for (char& c : s)
    {
        if (c == '/')
            c = '\\';
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    while (!s.empty() && s.back() == '\\')
        s.pop_back();
    return s;
}

// The loadset whose folder holds the file, or -1.
const LoadsetRow* LoadsetOf(const std::string& relative)
{
    // Only the folder is compared, so the file name itself plays no part here. The first row whose
    // folder matches is taken, and rows without a folder are passed over.
    const std::string folder = FolderKey(std::filesystem::path(relative).parent_path().string());
    for (const LoadsetRow& row : LoadsetRows())
        if (row.folder && FolderKey(row.folder) == folder)
            return &row;
    return nullptr;
}

// Its address is the key, not its content. The same pointer must go to AddTable, to AreLoaded and,
// as the owner, to the layers, or the tables would be filed under one key and asked for under
// another.
const char kRunKey = 0; // the run's screen: the key of its resource tables

// Owns everything a run starts. Run may return from the middle of its setup, so the members double
// as a record of how far it got, and Close, called by the destructor, undoes only what they show
// as started.
class Session
{
public:
    ~Session() { Close(); }

    int Run(const std::string& data, const std::vector<std::string>& modules, const RunOptions& o);

private:
    void Close();
    int DrawPicture(const RunOptions& o);
    // Moves loading on by one round. The first wait completes the reads under way, Update lets the
    // resource manager work on them, and the second wait covers reads that the update itself
    // starts. Resources that depend on others may need several rounds, hence the loops in Run.
    void Pump()
    {
        CoreResources::Get().WaitForLoads();
        ResourceManager::Update();
        CoreResources::Get().WaitForLoads();
    }

    // Set once the matching systems are up. Those are singletons with no pointer here to test, so
    // Close relies on these flags to know whether to shut them down.
    bool m_heaps = false;
    bool m_animation = false;
    std::unique_ptr<VsoSession> m_session;
    std::unique_ptr<drawtest::DrawDevice> m_device;
    CHeap m_pools;
    void* m_stringPool = nullptr;
    // Indices of the loadsets this run has loaded. Run searches it to avoid loading a folder's
    // loadset again for a second module, and Close unloads what it lists.
    std::vector<int> m_loadsets;
    std::vector<LoadedModule> m_modules;
    std::unique_ptr<CVELT_FrontendManager> m_manager;
    std::unique_ptr<CVELT_DrawList> m_list;
    // Parent heap of m_manager. Declared last, it is destroyed first among the members, which
    // works only because Close has destroyed the manager by then.
    MallocMemory m_parent;
};

// Takes the run down roughly in reverse: users go before what they use. It copes with a setup that
// stopped early, and since it clears its flags and pointers, the steps they guard are not repeated
// by a second call.
void Session::Close()
{
    // The hooks go first, so scripts, focus changes or triggers caused by the teardown itself add
    // no lines to the output.
    LayerHooks() = CVELT_LayerHooks{};
    if (m_manager)
    {
        // Layers give their resources back while the manager, and the resource list inside it,
        // still exist; after Destroy there would be no list of layers left to walk.
        for (CVELT_Layer* l = m_manager->FirstLayer(); l; l = l->next)
            l->ReleaseResources();
        m_manager->Destroy();
        m_manager.reset();
    }
    if (m_animation)
    {
        // The puppet service is taken out before the animation control it draws its models from is
        // shut down, so no caller can reach it in between.
        FrontendPuppetService::Install(nullptr);
        AnimationObjectControl::Get().Shutdown();
        AnimSys_Shutdown();
        AnimSys_SetPrintHook(nullptr);
    }
    m_animation = false;
    CVELT_ScriptManager& scripts = CVELT_ScriptManager::Get();
    for (LoadedModule& m : m_modules)
        if (m.module)
            scripts.ReleaseModule(m.module);
    m_modules.clear();
    // The string manager is closed and cut off from the resources before their loadsets are
    // unloaded below. The pool's memory is freed only later, after the manager has stopped using
    // it.
    if (m_stringPool)
    {
        CVELT_StringManager::Get().Close();
        CVELT_StringManager::Get().SetResources(nullptr);
    }
    for (int l : m_loadsets)
        CoreResources::Get().UnloadLoadset(static_cast<std::uint32_t>(l));
    m_loadsets.clear();
    // Unloading must not overlap with reads still under way, so they are waited for before the
    // pools, the device and the file session go. Without a session nothing was requested and there
    // is nothing to wait for.
    if (m_session)
        CoreResources::Get().WaitForLoads();
    if (m_stringPool)
        m_pools.Free(m_stringPool, "kvt-layer", 1);
    m_stringPool = nullptr;
    m_pools.Close();
    m_device.reset();
    m_session.reset();
    if (m_heaps)
    {
        // The heaps go last because the steps above still free memory. The resolver is removed
        // first, so that no later request is answered with the tool's heap.
        LoadsetTable::SetHeapResolver(nullptr);
        HeapManager::Get().Shutdown();
    }
    m_heaps = false;
}

// Puts words to a module's load status for the refusal message. The caller prints the number
// beside the text, so the general default does not hide which status it was.
std::string RefusalReason(std::uint32_t status)
{
    switch (status)
    {
        case velt::kScriptNoData:
            return "the file did not arrive";
        case velt::kScriptSizeZero:
            return "empty file";
        case velt::kScriptBadMagic:
            return "not a script module";
        case velt::kScriptBadVersion:
            return "version is not 1.0";
        case velt::kScriptMalformed:
            return "malformed: tables or sites past the end";
        default:
            return "not loaded and linked";
    }
}

// Sets up the systems, loads the modules, makes their layers and then plays the frames. Returns an
// exit code; an early return needs no cleanup of its own, since Close looks at what was started.
int Session::Run(const std::string& data, const std::vector<std::string>& moduleFiles, const RunOptions& o)
{
    std::error_code ec;
    if (!std::filesystem::is_directory(data, ec))
        return tool::FileError(data, "not a folder");
    std::string root = std::filesystem::absolute(data).string();
    // The root must end in a slash for relative file names to be appended to it. A folder typed
    // with one already is left as it is.
    if (root.back() != '/')
        root += '/';
    HeapManager::Get().Init();
    LoadsetTable::SetHeapResolver(ToolHeap);
    // Set right after the heaps come up and before the first step that can fail, so that an early
    // return from there on still shuts them down.
    m_heaps = true;
    m_session = std::make_unique<VsoSession>();
    if (!m_session->Start(VsoNatives::Data, root))
        return tool::Failure("cannot start the file library");
    ResourceManager::SetPrintHook(QuietPrint);
    CoreResources::Get().Reset();
    // Puppets get their models as in the game: scene flyers of the animation-object control, whose
    // passes run once a frame. Their messages stay off the tool's output.
    AnimSys_SetPrintHook([](const char*) {});
    AnimSys_Init(&g_malloc, 0);
    ResourceManager::RegisterFileType(".SKL", &SkeletonImageHandler::Get(), 0);
    AnimationObjectControl::Get().Init(&g_malloc);
    FrontendPuppetService::Install(&GamePuppetService::Get());
    m_animation = true;

    m_device = std::make_unique<drawtest::DrawDevice>();
    drawtest::DeviceOptions device;
    device.width = o.width;
    device.height = o.height;
    // Without a picture to write, the device is opened as a null one. A run that only prints
    // therefore asks for no real drawing device; a failure to open gives exit code 3, the one
    // listed in kExits.
    device.null = o.png.empty();
    std::string error;
    if (!m_device->Open(device, error))
        return tool::Failure("no device: " + error, 3);

    // Strings: the index and the chosen language.
    m_stringPool = m_pools.Open(kStringPool + 1024, "kvt-layer pools")
                       ? m_pools.Alloc(kStringPool, "kvt-layer", 1)
                       : nullptr;
    CVELT_StringManager& strings = CVELT_StringManager::Get();
    // If the pool could not be opened or the block not taken, this whole part is skipped and the
    // run goes on without strings. The null pointer also tells Close to leave the string manager
    // alone.
    if (m_stringPool)
    {
        strings.Open(m_stringPool, kStringPool, &g_malloc, m_session->Space());
        strings.SetResources(&CoreResources::Get());
        strings.RegisterDefaultInserts();
        strings.LoadIndex("Languages", "INDEX.SDX");
        // The index is loaded and pumped before the language is added, so the language's own
        // loadset is requested only once the index has had its round.
        CoreResources::Get().LoadLoadset(kLanguageIndexLoadset);
        m_loadsets.push_back(static_cast<int>(kLanguageIndexLoadset));
        Pump();
        // The loadset is found by the hash of an upper-case key, "LOADSET_LANGUAGE_ENGLISH" for
        // "English", whereas the language's id hashes the name just as it was given.
        std::string key = "LOADSET_LANGUAGE_";
        for (char c : o.language)
            key.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
        const std::uint32_t loadset = CoreResources::Get().IndexOfKey(Crc32_Key(key.c_str()));
        const std::uint32_t language = Crc32_Key(o.language.c_str());
        strings.AddLanguage(language, o.language.c_str(), loadset);
        strings.SetLanguage(language);
        m_loadsets.push_back(static_cast<int>(loadset));
        Pump();
    }

    m_manager = std::make_unique<CVELT_FrontendManager>();
    if (const std::uint32_t status =
            m_manager->Create(&m_parent, kManagerHeap, CVELT_FrontendManager::kHandlers,
                              CVELT_FrontendManager::kEvents, 4096, {}, 4))
        return tool::Failure(Format("the front-end manager was not created: 0x%08X", status));
    // Given to the manager before a layer is made, so there is a list to write to from the first
    // draw on. The list is reused for each frame.
    m_list = std::make_unique<CVELT_DrawList>();
    m_manager->SetDrawList(m_list.get());
    if (o.scripts)
    {
        CVELT_LayerHooks& hooks = LayerHooks();
        hooks.script = PrintScript;
        hooks.focus = PrintFocus;
        hooks.trigger = PrintTrigger;
    }

    ScriptedRun scripted(o.scripted);

    // The screen's load steps: modules, tables, resources, layers.
    CVELT_ScriptManager& scripts = CVELT_ScriptManager::Get();
    // The first of several passes over the modules. Each module is fully linked before the next is
    // requested, so they are loaded in the order typed, and the passes below can rely on each one
    // being usable.
    for (const std::string& file : moduleFiles)
    {
        LoadedModule m;
        m.path = file;
        const LoadsetRow* row = LoadsetOf(file);
        if (!row)
            return tool::FileError(file, "not in a folder of the loadset table");
        bool loaded = false;
        for (int l : m_loadsets)
            loaded = loaded || l == row->index;
        if (!loaded)
        {
            CoreResources::Get().LoadLoadset(static_cast<std::uint32_t>(row->index));
            m_loadsets.push_back(row->index);
        }
        Pump();
        const std::string name = std::filesystem::path(file).filename().string();
        std::uint32_t status = scripts.LoadModule(row->category, name.c_str(), &m.module);
        // LoadModule returning 0 means only that the request was accepted; the file may still be
        // on its way or waiting to be linked. A module still not usable after the last round is
        // refused with its link status, or as missing data if it has none.
        for (int i = 0; status == 0 && m.module && !m.module->IsUsable() && i < kLoadRounds; ++i)
            Pump();
        if (status == 0 && m.module && !m.module->IsUsable())
            status = m.module->LinkStatus() ? m.module->LinkStatus() : velt::kScriptNoData;
        // Recorded before the status is tested, so that Close also releases a module whose load or
        // link failed.
        m_modules.push_back(m);
        if (status != 0)
            return tool::Refused(file, Format("0x%08X %s", status, RefusalReason(status).c_str()));
    }
    CVELT_ResourceList& resources = *m_manager->Resources();
    for (LoadedModule& m : m_modules)
    {
        std::uint32_t table = 0;
        std::int32_t kind = 0;
        // Tables from each module are added before the waiting starts, so that one wait under the
        // shared key covers them together.
        if (scripts.FindExport(m.module, kTableExport, &table, &kind) == 0)
            resources.AddTable(table, m.module, &kRunKey);
    }
    bool loaded = false;
    for (int i = 0; i < kLoadRounds && !loaded; ++i)
    {
        Pump();
        loaded = resources.AreLoaded(&kRunKey) == 0;
    }
    // Not treated as an error: the layers are still made and run, and this line tells the reader
    // why pictures or texts may be absent from the records.
    if (!loaded)
        std::printf("resources not loaded\n");
    // The screen key stands for the run's one screen; layers never read through it.
    auto* const owner = reinterpret_cast<CVELT_Screen*>(const_cast<char*>(&kRunKey));
    for (LoadedModule& m : m_modules)
    {
        std::uint32_t stream = 0;
        std::int32_t kind = 0;
        if (scripts.FindExport(m.module, kStreamExport, &stream, &kind) != 0)
            continue;
        m.layer = CVELT_Layer::Create(m_manager.get(), m.module, stream, CVELT_Layer::kHeapBytes, owner);
        if (!m.layer)
            return tool::Failure("no room for the layer in the front-end heap");
        m.layer->id = m.module->Id();
        // The run keeps its own plain pointer to the layer in m_modules, and this reference stands
        // for it.
        ++m.layer->refCount;
        m_manager->AddLayer(m.layer);
        // A refused stream is reported and the run continues with the objects read so far, in
        // contrast to Dump, which turns the status into its exit code.
        if (const std::uint32_t status = m.layer->Parse())
            std::printf("parse %s status=0x%08X objects=%u\n", m.path.c_str(), status,
                        m.layer->ObjectCount());
        std::uint32_t build = 0;
        // Runs after the parse, so the function finds the stream's objects in place, and before
        // AcquireResources, so objects it adds or changes are covered by that call.
        if (scripts.FindExport(m.module, kBuildFunction, &build, &kind) == 0)
            CVELT_VM::ExecuteScript(kBuildFunction, m_manager->Machine(), m.module, {}, nullptr);
        m.layer->AcquireResources();
    }
    // Objects are initialised in a pass of their own, once each module's layer has been parsed and
    // built. Only when this is finished does the next pass let input reach the layers.
    for (LoadedModule& m : m_modules)
        if (m.layer)
            m.layer->InitObjects();
    for (LoadedModule& m : m_modules)
        if (m.layer)
            m.layer->inputBlocked = false;

    std::vector<CVELT_Layer*> layers;
    for (LoadedModule& m : m_modules)
        if (m.layer)
            layers.push_back(m.layer);
    CVELT_SceneBridge& bridge = CVELT_SceneBridge::Get();
    bridge.Reset();
    for (std::uint32_t frame = 0; frame < o.frames; ++frame)
    {
        std::printf("frame %u\n", frame);
        // Events of one frame are posted in the order of the options, ahead of the update that
        // dispatches them. An event whose frame number is not below the frame count is not posted.
        // The casts lose nothing, as the parser limited both values to 255.
        for (const PadEvent& p : o.pads)
            if (p.frame == frame)
                m_manager->Screens()->Events().Post(1, static_cast<std::uint8_t>(p.type),
                                                    static_cast<std::uint8_t>(p.pad), p.value, p.extra);
        scripted.BeforeDispatch(frame, *m_manager, m_session->Space(), layers);
        AnimationObjectControl& animation = AnimationObjectControl::Get();
        // The animation passes come before the manager's update and the draw, so puppets drawn in
        // this frame use poses worked out for it.
        animation.UpdatePhase1();
        animation.UpdatePhase2();
        animation.UpdatePoses();
        m_manager->Update();
        // Placed between update and draw, so what the scripts change already shows in this frame's
        // records. Without --leave the value is -1 and matches no frame.
        if (o.leave == static_cast<std::int64_t>(frame))
            for (LoadedModule& m : m_modules)
                if (m.layer)
                    m.layer->RunEnterScripts();
        for (LoadedModule& m : m_modules)
            if (m.layer)
                m.layer->Draw();
        for (LoadedModule& m : m_modules)
        {
            if (!m.layer)
                continue;
            if (o.tree)
                std::fputs(LayerObjectLines(*m.layer).c_str(), stdout);
            if (o.layout)
                for (const CVELT_LayerObj* obj = m.layer->FirstObject(); obj; obj = obj->nextInLayer)
                    std::printf("layout id=0x%08X abs=%.4f,%.4f,%.4f extent=%.4f,%.4f,%.4f\n", obj->id,
                                static_cast<double>(obj->absolute[0]), static_cast<double>(obj->absolute[1]),
                                static_cast<double>(obj->absolute[2]), static_cast<double>(obj->extent[0]),
                                static_cast<double>(obj->extent[1]), static_cast<double>(obj->extent[2]));
            if (o.records)
                for (const CVELT_LayerObj* obj = m.layer->FirstObject(); obj; obj = obj->nextInLayer)
                    if (obj->GetType() == layerobj::Tag("TEXT"))
                    {
                        const auto* t = static_cast<const CVELT_LayerObj_Text*>(obj);
                        // Why returns text when this object produced no record, and an empty
                        // string otherwise. Its line stands in for the missing text record, so an
                        // absent text is explained.
                        if (*t->Why())
                            std::printf("text id=0x%08X none: %s\n", t->id, t->Why());
                    }
        }
        scripted.AfterFrame(layers);
        if (o.records)
            PrintRecords(*m_list, *m_manager->LayerDraw());
        if (!o.png.empty())
        {
            // Passed on before the counts are cleared below, since the bridge is what DrawPicture
            // reads later. Each frame goes through it, although only the state after the last one
            // is drawn.
            CVELT_DrawListEvent event;
            event.list = m_list.get();
            bridge.OnDrawList(&event);
        }
        CVELT_DrawList& list = *m_list;
        // The layers add to the list, so without this the next frame would start behind the old
        // records. Setting the counts to 0 is enough: PrintRecords reads entries only up to them.
        list.spriteCount = list.textCount = list.modelCount = list.lightMapCount = list.furtherCount = 0;
        list.puppetCount = list.cameraCount = list.cardCount = 0;
    }
    return o.png.empty() ? tool::kExitOk : DrawPicture(o);
}

// The bridge's list of the last frame through the front-end renderer on the offscreen device: the
// 512-unit front-end space over the whole picture.
int Session::DrawPicture(const RunOptions& o)
{
    // By now m_list has been emptied, so the records come from the bridge: Sync prepares its
    // output and the render component takes it from there.
    CVELT_SceneBridge& bridge = CVELT_SceneBridge::Get();
    bridge.Sync();
    CVELT_RenderComponent& velt = CVELT_RenderComponent::Get();
    velt.Reset();
    velt.SetServices(&FrontendRenderServices::Get());
    CVELT_InterpolatedDrawListEvent event{&bridge.Output()};
    velt.OnDrawList(&event);
    bool drawn = false;
    // Begin may refuse a first time while the device is not ready; one more try is made before
    // giving up. The region is created inside the scene, so a refused attempt leaves none behind.
    for (int attempt = 0; attempt < 2 && !drawn; ++attempt)
    {
        if (!Scene::Begin())
            continue;
        const int region =
            RenderRegionManager::CreateRegion("fullscreen", 0, 0, o.width, o.height, 0x16, 0, 48, 512, 512);
        RenderRegionManager::SetActiveRenderRegion(region);
        const std::uint64_t ms = 0;
        velt.Render(nullptr, &ms);
        Scene::End();
        drawn = true;
    }
    // Both singletons are reset before the result is looked at, so that neither keeps this run's
    // data on the failure path.
    velt.Reset();
    bridge.Reset();
    if (!drawn)
        return tool::FileError(o.png, "the device was not ready for a frame");
    std::string error;
    if (!m_device->WriteFrame(o.png, error))
        return tool::FileError(o.png, error);
    return tool::kExitOk;
}

int RunCommand(const tool::Args& args)
{
    RunOptions o;
    if (const int status = ParseRunOptions(args, o))
        return status;
    // The first operand is the data folder and the rest are modules. The command table asks for at
    // least two operands, so begin() + 1 is valid and the list is not empty.
    const std::vector<std::string> modules(args.operands.begin() + 1, args.operands.end());
    Session session;
    const int status = session.Run(args.operands[0], modules, o);
    // Flushed while the session still exists, so the frame lines are out before its destructor
    // starts the teardown.
    std::fflush(stdout);
    return status;
}

const tool::Option kBuildOptions[] = {
    {"-o", "OUT.vso", "the module to write"},
    {"--list", nullptr,
     "print the stream's words and objects, the table's entries and the module's id and size"},
};

const tool::Option kRunOptions[] = {
    {"--frames", "N", "updates to run (default 1)"},
    {"--pad", "FRAME:PAD:TYPE:VALUE:EXTRA",
     "post one pad event {channel 1} before that frame's dispatch; repeatable"},
    {"--leave", "FRAME", "run the layers' enter scripts at that frame, as a screen that begins leaving"},
    {"--language", "NAME", "the strings' language (default English)"},
    {"--tree", nullptr, "print the objects each frame as dump prints them"},
    {"--layout", nullptr, "print each object's laid-out rectangle each frame"},
    {"--records", nullptr, "print every draw record each frame"},
    {"--scripts", nullptr, "print each script run, focus event posted and image trigger fired"},
    {"--png", "FILE", "draw the last frame through the front-end renderer into an 8-bit RGB PNG"},
    {"--size", "WxH", "the picture's size (default 640x480)"},
    {"--watch", "ID:FIELD",
     "print the field (pos, col, rot, size, frame, quat, index, value) of the first object with the id after "
     "each frame; repeatable"},
    {"--events", nullptr, "print each router event, outside call and track start or end a native makes"},
    {"--call", "FRAME:NAME[:WORD]...",
     "call a native before that frame's dispatch; WORD: a number, a float with '.', @ID, \"text\" or "
     "u\"text\"; "
     "repeatable"},
};

// The two numbers in each entry are the least and greatest operand counts, with -1 for no upper
// limit. The handlers read operands[0] without a test of their own, so lowering a minimum means
// adding one there.
const tool::Command kCommands[] = {
    {"build", "SOURCE.lyr", "make a layer module from its text source", kBuildOptions, 1, 1, Build,
     "SOURCE: one statement per line, ';' comments, quoted text in an id position is its CRC-32:\n"
     "layer \"NAME\"; resource ID \"CATEGORY\" \"NAME\" TYPE [font W0 W1 CODES...] [chooser FUNC ROW...];\n"
     "object TAG ID FLAGS [KIND WORDS...] ... end; pos, posx, posy, posz, head, ovnt, col, size, udta,\n"
     "aspd OP:OPERAND..., bmne, bmnp, slde, tabstop; word W... (raw words); nofinal; script ... endscript.\n"
     "An error prints SOURCE:LINE: MESSAGE and writes nothing."},
    {"dump",
     "FILE.vso",
     "check a module and print what the game's reader makes of its layer stream",
     {},
     1,
     1,
     Dump,
     "Prints each object in creation order (object, pos/col/rot/size, kind, events, user data), the\n"
     "resource table's entries and \"parse status=0x%08X objects=N\"; a refused stream exits 1."},
    {"run", "DATADIR MODULE...", "run the modules' layers headless as one screen", kRunOptions, 2, -1,
     RunCommand,
     "MODULE paths are relative to DATADIR, in a folder of the loadset table. Each frame prints \"frame N\"\n"
     "and what the options ask. Script lines give kind 1..11 for event scripts, 16 + N for menu script N "
     "and\n"
     "32 + N for slider script N."},
};

const tool::ExitCode kExits[] = {
    {3, "no drawing device could be made"},
};

const tool::ToolTable kTable = {
    "kvt-layer", "Builds front-end layer modules, dumps their layer streams and runs their layers headless.",
    kCommands,   {},
    kExits,      "Ids print as 0x%08X.",
};

} // namespace

// The entry point to ObjectText for code outside this namespace. It gives the objects in list
// order, and an empty string for a layer that has none.
std::string LayerObjectLines(const CVELT_Layer& layer)
{
    std::string out;
    for (const CVELT_LayerObj* o = layer.FirstObject(); o; o = o->nextInLayer)
        out += ObjectText(layer, *o);
    return out;
}

int LayerToolMain(int argc, char** argv)
{
    return tool::RunTool(kTable, argc, argv);
}
