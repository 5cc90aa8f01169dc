/*
 * Parses the options that script a headless run, then carries them out around each frame.
 * ParseScriptedOption fills a ScriptedOptions; a ScriptedRun keeps only a reference to it, so the
 * options must outlive the run. BeforeDispatch builds a NativeCall for each call due in the frame
 * and prints its result, and AfterFrame prints the watched fields. Event lines come from
 * process-wide hooks that the constructor sets and the destructor clears, so the lifetimes of two
 * runs must not overlap.
 */
#include "LayerRunScripted.h"

#include "ToolArgs.h"

#include "Common/NameHash.h"
#include "VELT/CVELT_FrontendManager.h"
#include "VELT/Layer/CVELT_AnimTrack.h"
#include "VELT/Layer/CVELT_Layer.h"
#include "VELT/Layer/CVELT_LayerObj.h"
#include "VELT/Layer/LayerObj_AnimatedSprite.h"
#include "VELT/Layer/LayerObj_ButtonMenu.h"
#include "VELT/Layer/LayerObj_Model.h"
#include "VELT/Layer/LayerObj_Puppet.h"
#include "VELT/Layer/LayerObj_SkyvolleyCard.h"
#include "VELT/Layer/LayerObj_Slider.h"
#include "VELT/Script/CVELT_ScriptManager.h"
#include "VELT/Script/FrontendCalls.h"
#include "VELT/Script/NativeIds.h"
#include "VELT/Script/ScriptSpace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

const char* const kFields[] = {"pos", "col", "rot", "size", "frame", "quat", "index", "value"};

// Base 0 lets strtoll and strtoull take decimal, 0x hex and leading-0 octal. Accepted values run
// from -2147483648 to 0xFFFFFFFF, with negatives stored in two's complement, so -1 gives
// 0xFFFFFFFF. On failure *out is left alone.
bool Number(const std::string& s, std::uint32_t* out)
{
    // strtoull would read an empty string as 0 with *end at the terminator, so it has to be
    // refused here.
    if (s.empty())
        return false;
    char* end = nullptr;
    // The library sets errno on overflow but doesn't clear it on success; a stale value would
    // reject a good number.
    errno = 0;
    if (s[0] == '-')
    {
        const long long v = std::strtoll(s.c_str(), &end, 0);
        if (errno || *end || v < -2147483648LL)
            return false;
        *out = static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
        return true;
    }
    const unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    if (errno || *end || v > 0xFFFFFFFFull)
        return false;
    *out = static_cast<std::uint32_t>(v);
    return true;
}

// An id: a number, or a quoted name (its CRC-32).
bool Id(const std::string& s, std::uint32_t* out)
{
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
    {
        *out = Crc32_Key(s.substr(1, s.size() - 2).c_str());
        return true;
    }
    return Number(s, out);
}

// Splits a call's value at the colons outside quotes.
bool SplitCall(const std::string& v, std::vector<std::string>* parts)
{
    // The quotes stay in the parts, because ParseWord and Id tell a text or name from a number by
    // them. 10:Foo:"a:b":@5 gives the four parts 10, Foo, "a:b" and @5.
    std::string part;
    bool quoted = false;
    for (char ch : v)
    {
        if (ch == '"')
            quoted = !quoted;
        if (ch == ':' && !quoted)
        {
            parts->push_back(part);
            part.clear();
            continue;
        }
        part.push_back(ch);
    }
    parts->push_back(part);
    return !quoted;
}

// The order of the tests matters. Quoted forms come first so that "1.5" stays text, and '@' comes
// before the '.' test so that @"a.b" is an object. The plain number path doesn't set kind, so w
// must arrive freshly constructed as kNumber.
bool ParseWord(const std::string& s, ScriptedOptions::Word* w)
{
    using W = ScriptedOptions::Word;
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
    {
        w->kind = W::kText;
        w->text = s.substr(1, s.size() - 2);
        return true;
    }
    if (s.size() >= 3 && s[0] == 'u' && s[1] == '"' && s.back() == '"')
    {
        w->kind = W::kWideText;
        w->text = s.substr(2, s.size() - 3);
        return true;
    }
    if (!s.empty() && s[0] == '@')
    {
        // Holds the object's id for now; BeforeDispatch swaps it for the handle when the call is
        // made.
        w->kind = W::kObject;
        return Id(s.substr(1), &w->value);
    }
    // The dot alone decides: 1 passes the integer 1, 1.0 passes the float bits 0x3F800000, and 1e3
    // is refused by Number.
    if (s.find('.') != std::string::npos)
    {
        char* end = nullptr;
        const float f = std::strtof(s.c_str(), &end);
        if (*end || s.empty())
            return false;
        w->kind = W::kFloat;
        w->value = FloatBits(f);
        return true;
    }
    return Number(s, &w->value);
}

// Layers are searched in span order and null entries skipped, so when two layers hold the same id
// the earlier one wins.
CVELT_LayerObj* FindObject(std::span<CVELT_Layer* const> layers, std::uint32_t id)
{
    for (CVELT_Layer* l : layers)
        if (CVELT_LayerObj* o = l ? l->FindObjectById(id) : nullptr)
            return o;
    return nullptr;
}

void PrintLine(void*, const char* line)
{
    std::printf("%s\n", line);
}

void TrackStarted(void*, const CVELT_AnimTrack& t)
{
    std::printf("track start id=%u kind=%s object=0x%08X length=%u\n", t.id,
                CVELT_AnimTrack::KindName(t.kind), t.target->id, t.length);
}

void TrackEnded(void*, const CVELT_AnimTrack& t)
{
    std::printf("track end id=%u object=0x%08X script=0x%08X\n", t.id, t.target->id, t.endScript);
}

void TrackStopped(void*, const CVELT_AnimTrack& t)
{
    std::printf("track stop id=%u object=0x%08X\n", t.id, t.target->id);
}

// The values of a watched field, empty when the object has no such field.
std::vector<float> FieldValues(CVELT_LayerObj* o, const std::string& field)
{
    using layerobj::Tag;
    // static_cast doesn't check the object's class, so each cast below has to stay behind a test
    // of the matching type tag.
    const std::uint32_t type = o->GetType();
    if (field == "pos")
        return {o->position[0], o->position[1], o->position[2]};
    if (field == "col")
        return {o->colour[0], o->colour[1], o->colour[2], o->colour[3]};
    if (field == "rot")
        return {o->rotation[0], o->rotation[1], o->rotation[2]};
    if (field == "size")
        return {static_cast<float>(o->fixedWidth), static_cast<float>(o->fixedHeight)};
    if (field == "frame")
    {
        // A frames track on the object takes precedence over the sprite's own frame member, and
        // with several such tracks the first in the list is shown.
        for (const CVELT_AnimTrack* t = CVELT_AnimTrack::First(o); t; t = t->nextInObject)
            if (t->kind == CVELT_AnimTrack::kFrames)
                return {static_cast<float>(t->ShownFrame())};
        if (type == Tag("ASPT"))
            return {static_cast<float>(static_cast<CVELT_LayerObj_AnimatedSprite*>(o)->frame)};
        return {};
    }
    if (field == "quat")
    {
        Quat q;
        if (type == Tag("MODL"))
            q = static_cast<CVELT_LayerObj_Model*>(o)->orientation;
        else if (type == Tag("SKYC"))
            q = static_cast<CVELT_LayerObj_SkyvolleyCard*>(o)->orientation;
        else if (type == Tag("PUPT"))
        {
            const float* p = static_cast<CVELT_LayerObj_Puppet*>(o)->overrideOrientation;
            q = Quat{p[0], p[1], p[2], p[3]};
        }
        else
            return {};
        return {q.x, q.y, q.z, q.w};
    }
    if (field == "index")
    {
        if (type == Tag("SLDR"))
            return {static_cast<float>(static_cast<CVELT_LayerObj_Slider*>(o)->index)};
        if (type == Tag("BMNU") || type == Tag("PMNU"))
            return {static_cast<float>(static_cast<CVELT_LayerObj_ButtonMenu*>(o)->selectedIndex)};
        return {};
    }
    if (field == "value" && type == Tag("SLDR"))
        return {static_cast<CVELT_LayerObj_Slider*>(o)->value};
    return {};
}

} // namespace

// Each branch adds to o only after the whole value has passed, so a refused value leaves the
// options as they were.
int ParseScriptedOption(const std::string& name, const std::string& value, ScriptedOptions& o)
{
    if (name == "--events")
    {
        o.events = true;
        return 0;
    }
    if (name == "--watch")
    {
        // Splitting at the last colon lets a quoted name contain colons: "a:b":pos gives the id
        // "a:b" and the field pos.
        const std::size_t colon = value.rfind(':');
        ScriptedOptions::Watch w;
        bool known = false;
        if (colon != std::string::npos)
        {
            w.field = value.substr(colon + 1);
            for (const char* f : kFields)
                known = known || w.field == f;
        }
        if (!known || !Id(value.substr(0, colon), &w.id))
            return tool::BadValue("--watch", value,
                                  "ID:FIELD, FIELD pos, col, rot, size, frame, quat, index or value");
        o.watches.push_back(w);
        return 0;
    }
    if (name == "--call")
    {
        std::vector<std::string> parts;
        ScriptedOptions::Call c;
        if (!SplitCall(value, &parts) || parts.size() < 2 || !Number(parts[0], &c.frame))
            return tool::BadValue("--call", value, "FRAME:NAME[:WORD]...");
        c.name = parts[1];
        c.id = velt::NativeIdOf(c.name.c_str());
        // Id 0 stands for an unknown name, so a misspelt native is refused while parsing instead
        // of in the middle of a run.
        if (c.id == 0)
            return tool::BadValue("--call", value, "the name of a native");
        for (std::size_t i = 2; i < parts.size(); ++i)
        {
            ScriptedOptions::Word w;
            if (!ParseWord(parts[i], &w))
                return tool::BadValue("--call", value,
                                      "words: numbers, floats with '.', @ID, \"text\" or u\"text\"");
            c.words.push_back(w);
        }
        // BeforeDispatch shifts 1u by the word's index, so a raised limit must not pass 32.
        if (c.words.size() > 16)
            return tool::BadValue("--call", value, "at most 16 words");
        o.calls.push_back(c);
        return 0;
    }
    return -1;
}

ScriptedRun::ScriptedRun(const ScriptedOptions& options) : m_options(options)
{
    if (!options.events)
        return;
    FrontendCalls::Get().trace = PrintLine;
    CVELT_AnimTrack::Hooks& hooks = CVELT_AnimTrack::TrackHooks();
    hooks.started = TrackStarted;
    hooks.ended = TrackEnded;
    hooks.stopped = TrackStopped;
}

// Clears the hooks even when events were off, so hooks set by other code don't outlast a
// ScriptedRun either.
ScriptedRun::~ScriptedRun()
{
    FrontendCalls::Get().trace = nullptr;
    CVELT_AnimTrack::TrackHooks() = CVELT_AnimTrack::Hooks{};
}

// Calls run in the order they were given. Objects are looked up just before each call, so a later
// call in the frame sees what an earlier one changed.
void ScriptedRun::BeforeDispatch(std::uint32_t frame, CVELT_FrontendManager& manager, ScriptSpace& space,
                                 std::span<CVELT_Layer* const> layers)
{
    for (const ScriptedOptions::Call& call : m_options.calls)
    {
        if (call.frame != frame)
            continue;
        NativeFn fn = nullptr;
        std::uint32_t kind = 0, address = 0;
        if (CVELT_ScriptManager::Get().FindNative(call.id, &fn, &kind, &address) != 0 || !fn)
        {
            std::printf("call %s unbound\n", call.name.c_str());
            continue;
        }
        // Texts go into scratch windows of the script space for the call's length.
        std::vector<std::vector<std::uint8_t>> texts;
        std::vector<std::uint32_t> bases;
        std::vector<std::uint8_t> words(4 * call.words.size());
        NativeCall c;
        for (std::size_t i = 0; i < call.words.size(); ++i)
        {
            const ScriptedOptions::Word& w = call.words[i];
            std::uint32_t value = w.value;
            if (w.kind == ScriptedOptions::Word::kObject)
            {
                CVELT_LayerObj* o = FindObject(layers, w.value);
                // An id found in none of the layers passes handle 0; the call is still made.
                value = o ? o->handle : 0;
            }
            else if (w.kind == ScriptedOptions::Word::kText || w.kind == ScriptedOptions::Word::kWideText)
            {
                // Wide text puts a zero after each byte, making 16-bit little-endian units, and
                // ends with two zero bytes: "Hi" becomes 48 00 69 00 00 00. Bytes aren't decoded,
                // so a multi-byte character turns into several units.
                std::vector<std::uint8_t> bytes;
                for (unsigned char ch : w.text)
                {
                    bytes.push_back(ch);
                    if (w.kind == ScriptedOptions::Word::kWideText)
                        bytes.push_back(0);
                }
                bytes.insert(bytes.end(), w.kind == ScriptedOptions::Word::kWideText ? 2 : 1, 0);
                // Map gets a pointer to the buffer, which has to stay put until Unmap. Moving
                // keeps the heap buffer, also when texts itself grows, so earlier windows stay
                // valid.
                texts.push_back(std::move(bytes));
                value = space.Map(texts.back().data(), static_cast<std::uint32_t>(texts.back().size()));
                bases.push_back(value);
            }
            else if (w.kind == ScriptedOptions::Word::kFloat)
                c.floatMask |= 1u << i;
            // Words are stored low byte first: 0x3F800000 becomes 00 00 80 3F. Bit i of floatMask
            // marks word i as a float, so floats in words 0 and 2 give 5.
            for (int k = 0; k < 4; ++k)
                words[4 * i + k] = static_cast<std::uint8_t>(value >> (8 * k));
        }
        c.words = words.data();
        c.count = static_cast<std::uint32_t>(call.words.size());
        c.vm = manager.Machine();
        c.module = nullptr;
        c.space = &space;
        c.nativeId = call.id;
        const std::uint32_t result = fn(c);
        std::printf("call %s result=0x%08X float=%.6f\n", call.name.c_str(), result,
                    static_cast<double>(BitsFloat(result)));
        if (c.faulted)
            std::printf("call %s bad address=0x%08X\n", call.name.c_str(), c.faultAddress);
        // The windows have to go before texts is destroyed at the end of this pass, or the space
        // would keep addresses of freed memory.
        for (std::uint32_t base : bases)
            space.Unmap(base);
    }
}

void ScriptedRun::AfterFrame(std::span<CVELT_Layer* const> layers)
{
    for (const ScriptedOptions::Watch& w : m_options.watches)
    {
        // Looked up again each frame, as objects can come and go. A bare none means no such
        // object, while index=none means the object has no such field.
        CVELT_LayerObj* o = FindObject(layers, w.id);
        if (!o)
        {
            std::printf("watch id=0x%08X none\n", w.id);
            continue;
        }
        const std::vector<float> values = FieldValues(o, w.field);
        std::string text;
        char number[32];
        for (std::size_t i = 0; i < values.size(); ++i)
        {
            std::snprintf(number, sizeof number, "%s%.6f", i ? "," : "", static_cast<double>(values[i]));
            text += number;
        }
        std::printf("watch id=0x%08X %s=%s\n", w.id, w.field.c_str(), values.empty() ? "none" : text.c_str());
    }
}
