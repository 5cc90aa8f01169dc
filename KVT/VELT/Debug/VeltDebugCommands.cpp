/*
 * Registers console commands that inspect and edit one live layer object through a shared
 * selection. The registry gives a handler its node's data word, an argument count and tagged
 * values; the argument readers turn a value into a pointer or null, and null makes the value
 * commands print instead of set. ObjectSelect has to run first, since it copies the object's
 * values as the defaults that the revert commands write back. Position and colour share the Named
 * functions through a pointer to member, while size has its own handlers for two 16-bit integers.
 */
#include "VELT/Debug/VeltDebugCommands.h"

#include "CLI/CLIParamRegInfo.h"
#include "CLI/CLIRegistry.h"
#include "CLI/ConsoleOutput.h"
#include "Common/NameHash.h"
#include "EventSystem/Router.h"
#include "GameFlow/FlowEvents.h"
#include "Host/Files.h"
#include "VELT/CVELT_FrontendManager.h"
#include "VELT/Debug/VeltDebugSelection.h"
#include "VELT/Layer/CVELT_Layer.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{

// The callers' buffers are one longer, for the terminator.
constexpr int kTextChars = 127;

// The text argument cut at 127 characters; null when none was given.
const char* TextArg(int count, const CLIValue* values, char (&out)[kTextChars + 1])
{
    if (!values || count < 1 || values[0].tag != CLI_TAG_TEXT || !values[0].text)
        return nullptr;
    // The precision bounds the read as well as the copy. The result points into the caller's
    // buffer and lives only as long as that; an empty text gives an empty string, not null.
    std::snprintf(out, sizeof out, "%.*s", kTextChars, values[0].text);
    return out;
}

// Gives a pointer so that a given 0.0 differs from no value. The tag must match: an integer gives
// null here, so the caller prints instead of setting.
const float* FloatArg(int count, const CLIValue* values)
{
    return values && count >= 1 && values[0].tag == CLI_TAG_FLOAT ? &values[0].f : nullptr;
}

const std::int32_t* IntArg(int count, const CLIValue* values)
{
    return values && count >= 1 && values[0].tag == CLI_TAG_INT ? &values[0].i : nullptr;
}

VeltDebugSelection& Sel()
{
    return VeltDebugSelection::Get();
}

CVELT_Layer* FindLayer(std::uint32_t id)
{
    CVELT_FrontendManager* m = CVELT_FrontendManager::Current();
    return m ? m->FindLayer(id) : nullptr;
}

// The selected object, or the not-set message and null.
CVELT_LayerObjFields* Object()
{
    if (!Sel().selectedObject)
        ConsoleOutput::Printf("VELTDebug : Current Object NOT SET!");
    return Sel().selectedObject;
}

// Raises an event with the key of the name and leaves the jump to its handlers. Without a text
// argument nothing is raised.
void ScreenGoto(std::uintptr_t, int count, CLIValue* values)
{
    char text[kTextChars + 1];
    if (const char* name = TextArg(count, values, text))
        Router::Raise(FlowGotoNodeEvent{Crc32_Key(name)});
}

// Takes over the result of the search, so a name that matches no layer clears the selected layer.
// The selected object stays, so the two need not belong together afterwards.
void LayerSelect(std::uintptr_t, int count, CLIValue* values)
{
    char text[kTextChars + 1];
    const char* name = TextArg(count, values, text);
    Sel().selectedLayer = FindLayer(Crc32_Key(name ? name : ""));
}

// Picks the layers, builds the whole text in memory, then writes the file once. "ALL" and
// "Current" are case-sensitive and are tested before the name is looked up as a layer; no name
// means the selected layer, which must then be set.
void PrintPositions(std::uintptr_t, int count, CLIValue* values)
{
    char text[kTextChars + 1];
    const char* name = TextArg(count, values, text);
    CVELT_FrontendManager* manager = CVELT_FrontendManager::Current();
    CVELT_Layer* one = nullptr;
    bool all = false;
    if (name && std::strcmp(name, "ALL") == 0)
        all = true;
    else if (name && std::strcmp(name, "Current") == 0)
        one = Sel().selectedLayer;
    else if (name)
    {
        one = FindLayer(Crc32_Key(name));
        if (!one)
            ConsoleOutput::Printf("VELTDebug : Layer %s NOT FOUND", name);
    }
    else
    {
        one = Sel().selectedLayer;
        if (!one && !Sel().selectedObject)
        {
            ConsoleOutput::Printf("VELT>DEBUG : Current LAYER and OBJECT not set!");
            return;
        }
        if (!one)
        {
            ConsoleOutput::Printf("VELTDebug : Current LAYER could not be set!");
            return;
        }
    }
    std::string out;
    int number = 0;
    char line[256];
    auto write = [&](CVELT_Layer& layer)
    {
        std::snprintf(line, sizeof line, "\nLAYER : %d\n", ++number);
        out += line;
        for (std::uint32_t i = 0; i < layer.ObjectCount(); ++i)
            if (const CVELT_LayerObjFields* o = layer.ObjectFields(i))
            {
                std::snprintf(line, sizeof line, "CRC : %X \t Pos(%f,%f,%f) \tH:%d\tW:%d \tRGB(%f,%f,%f)\n",
                              o->id, static_cast<double>(o->position[0]), static_cast<double>(o->position[1]),
                              static_cast<double>(o->position[2]), o->fixedHeight, o->fixedWidth,
                              static_cast<double>(o->colour[0]), static_cast<double>(o->colour[1]),
                              static_cast<double>(o->colour[2]));
                out += line;
            }
    };
    // "Current" with no layer selected, or "ALL" without a manager, adds nothing to the text, yet
    // the replace below still runs, with a size of 0.
    if (all && manager)
        for (CVELT_Layer* l = manager->FirstLayer(); l; l = l->next)
            write(*l);
    else if (one)
        write(*one);
    // The whole file or none of it: a failed write leaves what was there.
    const std::string folder = host::FilesDataRoot() + "DEBUG";
    // The folder must exist before the file can be written; if making it fails, the write is
    // skipped and the same message covers both.
    if (!host::FilesMakeFolder(folder) ||
        !host::FilesAtomicReplace(folder + "/debugVELT.txt", out.data(), out.size()))
        ConsoleOutput::Printf("Error opening output file");
}

// Searches every layer of the current manager in list order, whatever layer is selected, and takes
// the first object with the id. Its layer becomes the selected one. Selecting an object again
// after changing it makes the changed values its defaults. Without a match the old selection and
// defaults stay.
void ObjectSelect(std::uintptr_t, int count, CLIValue* values)
{
    char text[kTextChars + 1];
    const char* name = TextArg(count, values, text);
    const std::uint32_t id = Crc32_Key(name ? name : "");
    CVELT_FrontendManager* manager = CVELT_FrontendManager::Current();
    for (CVELT_Layer* l = manager ? manager->FirstLayer() : nullptr; l; l = l->next)
        for (std::uint32_t i = 0; i < l->ObjectCount(); ++i)
        {
            CVELT_LayerObjFields* o = l->ObjectFields(i);
            if (!o || o->id != id)
                continue;
            VeltDebugSelection& s = Sel();
            s.selectedObject = o;
            s.selectedLayer = l;
            std::memcpy(s.defaultPosition, o->position, sizeof s.defaultPosition);
            std::memcpy(s.defaultColour, o->colour, sizeof s.defaultColour);
            s.defaultHeight = o->fixedHeight;
            s.defaultWidth = o->fixedWidth;
            return;
        }
}

// An object must be selected even to switch the mode off. Only a single boolean sets it; anything
// else prints the current value.
void ObjectMove(std::uintptr_t, int count, CLIValue* values)
{
    if (!Object())
        return;
    if (values && count == 1 && values[0].tag == CLI_TAG_BOOL)
        Sel().moveMode = values[0].b;
    else
        ConsoleOutput::Printf("VELTDebug.OBJECT.MOVE = %d\n", Sel().moveMode);
}

// Writes back what ObjectSelect stored. It reads the selection directly, not through Object(), so
// it returns without a message when nothing is selected; with an argument it changes nothing.
void RevertAll(std::uintptr_t, int count, CLIValue*)
{
    CVELT_LayerObjFields* o = Sel().selectedObject;
    if (!o || count > 0)
        return;
    std::memcpy(o->position, Sel().defaultPosition, sizeof o->position);
    std::memcpy(o->colour, Sel().defaultColour, sizeof o->colour);
    o->fixedHeight = Sel().defaultHeight;
    o->fixedWidth = Sel().defaultWidth;
}

// Each name is the command's name, the printed label and the text a revert accepts. Its place in
// the array is the index of the float, so the order must agree with AxisOf and ChannelOf.
const char* const kAxis[3] = {"X", "Y", "Z"};
const char* const kChannel[3] = {"R", "G", "B"};

// Turns the letter registered as the node's data back into an index: 'Y' gives 1. Any other value
// gives -1, which NamedOne refuses before it indexes.
int AxisOf(std::uintptr_t data)
{
    return data == 'X' ? 0 : data == 'Y' ? 1 : data == 'Z' ? 2 : -1;
}

int ChannelOf(std::uintptr_t data)
{
    return data == 'R' ? 0 : data == 'G' ? 1 : data == 'B' ? 2 : -1;
}

// The position and the colour are each three named floats of the object, shown, set and reverted
// alike; a revert of all of them also gives back the fourth (w, alpha).
using NamedFloats = float (CVELT_LayerObjFields::*)[4];

// Shows the three named floats, not the fourth. The selection is tested before count, so the
// not-set message appears even when arguments were given.
void NamedAll(NamedFloats field, const char* const (&names)[3], int count)
{
    CVELT_LayerObjFields* o = Object();
    if (!o || count > 0)
        return;
    for (int i = 0; i < 3; ++i)
        ConsoleOutput::Printf("VELTDebug : %s Value %f\n", names[i], static_cast<double>((o->*field)[i]));
}

// A float argument goes into the live object as given, without a message. The stored defaults are
// not touched, so a revert still finds the earlier value.
void NamedOne(NamedFloats field, const char* const (&names)[3], int index, int count, CLIValue* values)
{
    CVELT_LayerObjFields* o = Object();
    if (!o || index < 0)
        return;
    if (const float* v = FloatArg(count, values))
        (o->*field)[index] = *v;
    else
        ConsoleOutput::Printf("VELTDebug : %s Value %f\n", names[index],
                              static_cast<double>((o->*field)[index]));
}

// With a name, only the float whose name matches exactly goes back: "Y" restores index 1, "y"
// restores nothing.
void NamedRevert(NamedFloats field, const float (&defaults)[4], const char* const (&names)[3], int count,
                 CLIValue* values)
{
    CVELT_LayerObjFields* o = Sel().selectedObject;
    if (!o)
        return;
    char text[kTextChars + 1];
    const char* which = TextArg(count, values, text);
    if (!which)
    {
        // As defaults is a reference to an array, sizeof gives all 16 bytes; with a plain pointer
        // parameter it would give the size of the pointer.
        std::memcpy(o->*field, defaults, sizeof defaults);
        return;
    }
    for (int i = 0; i < 3; ++i)
        if (std::strcmp(which, names[i]) == 0)
            (o->*field)[i] = defaults[i];
}

void PositionAll(std::uintptr_t, int count, CLIValue*)
{
    NamedAll(&CVELT_LayerObjFields::position, kAxis, count);
}

void PositionAxis(std::uintptr_t data, int count, CLIValue* values)
{
    NamedOne(&CVELT_LayerObjFields::position, kAxis, AxisOf(data), count, values);
}

void PositionRevert(std::uintptr_t, int count, CLIValue* values)
{
    NamedRevert(&CVELT_LayerObjFields::position, Sel().defaultPosition, kAxis, count, values);
}

void PrintSize(const CVELT_LayerObjFields& o, bool height, bool width)
{
    if (height)
        ConsoleOutput::Printf("VELTDebug : H Value %d\n", o.fixedHeight);
    if (width)
        ConsoleOutput::Printf("VELTDebug : W Value %d\n", o.fixedWidth);
}

void SizeAll(std::uintptr_t, int count, CLIValue*)
{
    if (CVELT_LayerObjFields* o = Object(); o && count == 0)
        PrintSize(*o, true, true);
}

void SizeWidth(std::uintptr_t, int count, CLIValue* values)
{
    CVELT_LayerObjFields* o = Object();
    if (!o)
        return;
    // The field has 16 bits, so values outside 0 to 65535 wrap: 70000 becomes 4464 and -1 becomes
    // 65535.
    if (const std::int32_t* v = IntArg(count, values))
        o->fixedWidth = static_cast<std::uint16_t>(*v);
    else
        PrintSize(*o, false, true);
}

void SizeHeight(std::uintptr_t, int count, CLIValue* values)
{
    CVELT_LayerObjFields* o = Object();
    if (!o)
        return;
    if (const std::int32_t* v = IntArg(count, values))
        o->fixedHeight = static_cast<std::uint16_t>(*v);
    else
        PrintSize(*o, true, false);
}

// The names accepted are "Height" and "Width", not the printed H and W. No name restores both; any
// other text restores neither.
void SizeRevert(std::uintptr_t, int count, CLIValue* values)
{
    CVELT_LayerObjFields* o = Sel().selectedObject;
    if (!o)
        return;
    char text[kTextChars + 1];
    const char* which = TextArg(count, values, text);
    if (!which || std::strcmp(which, "Height") == 0)
        o->fixedHeight = Sel().defaultHeight;
    if (!which || std::strcmp(which, "Width") == 0)
        o->fixedWidth = Sel().defaultWidth;
}

void ColourAll(std::uintptr_t, int count, CLIValue*)
{
    NamedAll(&CVELT_LayerObjFields::colour, kChannel, count);
}

void ColourChannel(std::uintptr_t data, int count, CLIValue* values)
{
    NamedOne(&CVELT_LayerObjFields::colour, kChannel, ChannelOf(data), count, values);
}

void ColourRevert(std::uintptr_t, int count, CLIValue* values)
{
    NamedRevert(&CVELT_LayerObjFields::colour, Sel().defaultColour, kChannel, count, values);
}

void Rotate(std::uintptr_t, int, CLIValue*)
{
    Object();
}

void Nothing(std::uintptr_t, int, CLIValue*) {}

// Adds a node and, when arg is not null, its one argument. A node that already has arguments gets
// no more. The node is returned so that further commands can hang below it.
CLINode* Command(CLINode* parent, const char* name, std::uintptr_t data, CLICommandFn fn, const char* arg,
                 std::uint32_t type, bool optional)
{
    CLIRegistry& r = CLIRegistry::Get();
    CLINode* node = r.AddNode(parent, name, data, fn);
    if (node && arg && !node->args)
        r.AddArgument(node, arg, type, optional);
    return node;
}

} // namespace

void VeltDebugCommands::RegisterOnce()
{
    CLIRegistry& r = CLIRegistry::Get();
    // The tree itself is the guard, not a flag, so a tree without this root is filled again. The 9
    // is the length of the name.
    if (CLINode::FindChild(r.Root(), "VELTDebug", 9))
        return;
    CLINode* root = r.AddRoot("VELTDebug", 0, nullptr);
    if (!root)
        return;
    CLINode* screen = r.AddNode(root, "Screen", 0, nullptr);
    Command(screen, "Goto", 0, ScreenGoto, "LayerName", CLI_PARAM_STRING, false);
    CLINode* layer = r.AddNode(root, "Layer", 0, nullptr);
    Command(layer, "Select", 0, LayerSelect, "LayerName", CLI_PARAM_STRING, false);
    Command(layer, "PrintPositions", 0, PrintPositions, "LayerName", CLI_PARAM_STRING, true);
    CLINode* object = r.AddNode(root, "Object", 0, nullptr);
    Command(object, "Select", 0, ObjectSelect, "ObjectName", CLI_PARAM_STRING, false);
    Command(object, "Move", 0, ObjectMove, "OnOff", CLI_PARAM_BOOL, true);
    Command(object, "RevertToDefault", 'A', RevertAll, "Default", CLI_PARAM_STRING, true);
    CLINode* position = Command(object, "Position", 'A', PositionAll, nullptr, 0, false);
    // The first letter travels as the node's data, so "Z" arrives in PositionAxis as 'Z' and
    // selects index 2. Apart from the axis and channel commands, the handlers ignore their data.
    for (const char* axis : kAxis)
        Command(position, axis, static_cast<std::uintptr_t>(axis[0]), PositionAxis, axis, CLI_PARAM_FLOAT,
                true);
    Command(position, "RevertToDefault", 'P', PositionRevert, "Default", CLI_PARAM_STRING, true);
    CLINode* size = Command(object, "Size", 'A', SizeAll, nullptr, 0, false);
    Command(size, "Width", 'W', SizeWidth, "W", CLI_PARAM_INT, true);
    Command(size, "Height", 'H', SizeHeight, "H", CLI_PARAM_INT, true);
    Command(size, "RevertToDefault", 'S', SizeRevert, "Default", CLI_PARAM_STRING, true);
    CLINode* colour = Command(object, "Colour", 'A', ColourAll, nullptr, 0, false);
    for (const char* channel : kChannel)
        Command(colour, channel, static_cast<std::uintptr_t>(channel[0]), ColourChannel, channel,
                CLI_PARAM_FLOAT, true);
    Command(colour, "RevertToDefault", 'C', ColourRevert, "Default", CLI_PARAM_STRING, true);
    CLINode* rotate = Command(object, "Rotate", 0, Rotate, "Rotate", CLI_PARAM_FLOAT, true);
    Command(rotate, "RevertToDefault", 'R', Nothing, "Default", CLI_PARAM_STRING, true);
}
