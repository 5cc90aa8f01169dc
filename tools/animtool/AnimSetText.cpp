/*
 * Turns the line-based description text into an AnimSetDesc. Run cuts the text into lines and
 * tokens and hands each line to Directive, which tries the set-wide directives first and then
 * those that add to the newest animation. State carries over between lines: the last group line
 * decides where track and stream lines go, and weight lines of one node are gathered into one
 * entry. The version line may stand anywhere, so whatever depends on the version is only recorded
 * on the way and checked after the last line. Reading stops at the first error, with the
 * description filled as far as it got.
 */
#include "AnimSetText.h"

#include "ToolArgs.h"

#include <cmath>
#include <map>
#include <sstream>
#include <vector>

namespace
{

struct Line
{
    int number;
    std::vector<std::string> tokens;
};

// Keeps empty pieces: "1,,3" gives three, a comma at the end adds an empty one, and an empty text
// gives one empty piece. Vector's count of three therefore notices a stray comma.
std::vector<std::string> Split(const std::string& text, char by)
{
    std::vector<std::string> out;
    std::string cur;
    for (char c : text)
        if (c == by)
        {
            out.push_back(cur);
            cur.clear();
        }
        else
            cur += c;
    out.push_back(cur);
    return out;
}

// Writes straight into the caller's description, which must outlive it. The line counter, gates
// and weight values are never reset, so one Parser serves one text.
class Parser
{
public:
    Parser(AnimSetDesc& desc) : m_desc(desc) {}

    bool Run(const std::string& text, std::string* error);

private:
    // Returns false so that a caller can record the reason and leave in one statement. The prefix
    // is the line being read, which is why the checks at the end of Run build their messages from
    // a stored line instead.
    bool Fail(const std::string& why)
    {
        m_error = std::to_string(m_line) + ": " + why;
        return false;
    }
    bool Float(const std::string& s, float& v)
    {
        double d;
        // The bound is the largest finite float. It is tested on the double because converting a
        // larger value to float is undefined.
        if (!tool::ParseDouble(s, &d) || std::fabs(d) > 3.4028234663852886e38)
            return Fail("'" + s + "' is not a number");
        v = static_cast<float>(d);
        return true;
    }
    // A float that may also be "nan" or "inf" (damaged files are made this way too).
    bool AnyFloat(const std::string& s, float& v)
    {
        // Used for an animation's rate and for trigger times; the other real numbers go through
        // Float, which refuses infinity.
        if (s == "nan")
        {
            v = std::nanf("");
            return true;
        }
        if (s == "inf")
        {
            v = INFINITY;
            return true;
        }
        return Float(s, v);
    }
    // No caller passes a max above 0xFFFFFFFF, so the narrowing to 32 bits keeps the value.
    bool Unsigned(const std::string& s, std::uint64_t max, std::uint32_t& v)
    {
        std::uint64_t n;
        if (!tool::ParseUnsigned(s, max, &n))
            return Fail("'" + s + "' is not a number 0.." + std::to_string(max));
        v = static_cast<std::uint32_t>(n);
        return true;
    }
    // Components are stored as they are read, so a failure at Z leaves X and Y changed. The
    // callers pass a field of a local object and drop it on failure.
    bool Vector(const std::string& s, float out[3])
    {
        const auto parts = Split(s, ',');
        if (parts.size() != 3)
            return Fail("'" + s + "' is not X,Y,Z");
        for (int i = 0; i < 3; ++i)
            if (!Float(parts[i], out[i]))
                return false;
        return true;
    }
    // "F:REST", REST handed on.
    bool FramePair(const std::string& s, std::uint64_t maxFrame, std::uint32_t& frame, std::string& rest)
    {
        // Splits at the first colon only and leaves the rest unread, because it is a vector, a
        // float or a byte depending on the directive. "12:1,0,-3" gives frame 12 and the rest
        // "1,0,-3".
        const auto colon = s.find(':');
        if (colon == std::string::npos)
            return Fail("'" + s + "' is not F:VALUE");
        rest = s.substr(colon + 1);
        return Unsigned(s.substr(0, colon), maxFrame, frame);
    }
    // Only notes the requirement, since the version line may still follow; Run compares them at
    // the end. It returns true so that a directive can finish with it. The pointer is kept, so
    // what must be a string literal or live as long as the parser.
    bool Needs(std::uint32_t version, const char* what)
    {
        m_gates.push_back({m_line, version, what});
        return true;
    }
    // The pointer goes into the anims vector and is good only until the next anim line appends to
    // it, so Directive fetches it again for each line.
    AnimDesc* Anim()
    {
        if (m_desc.anims.empty())
        {
            Fail("no anim before this directive");
            return nullptr;
        }
        return &m_desc.anims.back();
    }
    bool Directive(const std::vector<std::string>& t);
    // n counts the directive word too: "anim" with its four arguments is 5.
    bool Count(const std::vector<std::string>& t, std::size_t n, const char* form)
    {
        return t.size() == n ? true : Fail(t[0] + " takes " + form);
    }
    bool SetDirective(const std::vector<std::string>& t, bool* known);
    bool Group(AnimDesc& a, const std::vector<std::string>& t);
    bool Stream(AnimDesc& a, const std::vector<std::string>& t);
    bool Visibility(AnimDesc& a, const std::vector<std::string>& t);
    bool Flag(AnimDesc& a, const std::vector<std::string>& t);
    bool Root(AnimDesc& a, const std::vector<std::string>& t);
    bool Trigger(AnimDesc& a, const std::vector<std::string>& t);
    bool Track(AnimDesc& a, const std::vector<std::string>& t);
    bool Weight(AnimDesc& a, const std::vector<std::string>& t, bool streamed);
    bool FlagKeys(const std::string& s, std::vector<AnimFlagKeyDesc>& keys);

    struct Gate
    {
        int line;
        std::uint32_t version;
        const char* what;
    };

    AnimSetDesc& m_desc;
    int m_line = 0;
    std::string m_error;
    std::vector<Gate> m_gates;
    // Index into the current animation's groups: 0 rotation, 1 translation, 2 scale, and -1 until
    // its first group line.
    int m_lastGroup = -1;
    bool m_groupSeen[3] = {};
    // Set by each group line and read by Track. An anim line does not reset it, but m_lastGroup is
    // then -1, so Track refuses the line before looking here.
    bool m_frames16 = false;
    // Node number to its position in the current animation's weights. A position stays valid when
    // that vector grows, where a pointer would not.
    std::map<std::uint32_t, std::size_t> m_weightEntry;
    // True once the current animation has a weight line; together with weightsStreamed it keeps
    // the two kinds from mixing.
    bool m_plainWeights = false;
    // Weight values with their lines: bytes from version 10, which is known only at the end.
    struct WeightValue
    {
        int line;
        float value;
    };
    std::vector<WeightValue> m_weightValues;
};

// "-" stands for an empty list. "0:1,30:0" appends frame 0 with value 1, then frame 30 with value
// 0, in the order written. The limits passed to the parsing make both narrowing casts exact.
bool Parser::FlagKeys(const std::string& s, std::vector<AnimFlagKeyDesc>& keys)
{
    if (s == "-")
        return true;
    for (const std::string& k : Split(s, ','))
    {
        std::uint32_t frame, value;
        std::string rest;
        if (!FramePair(k, 0xFFFF, frame, rest) || !Unsigned(rest, 255, value))
            return false;
        keys.push_back({static_cast<std::uint16_t>(frame), static_cast<std::uint8_t>(value)});
    }
    return true;
}

// Adds one keyed track to the last group. The track is built locally and appended only when every
// key has passed, so a refused line adds nothing.
bool Parser::Track(AnimDesc& a, const std::vector<std::string>& t)
{
    if (m_lastGroup < 0)
        return Fail("track before a group");
    AnimGroupDesc& g = a.groups[m_lastGroup];
    // Tracks of this codec are described by a slot and a frame count instead of keys, which only
    // Stream fills in.
    if (g.codec == kAnimCodecStreamed3)
        return Fail("a Streamed3 group takes stream lines");
    if (t.size() < 3)
        return Fail("track takes NODE F:X,Y,Z ...");
    AnimTrackDesc track;
    if (!Unsigned(t[1], 255, track.node))
        return false;
    const bool ints = g.codec == kAnimCodecCEDHAT3 || g.codec == kAnimCodecCEDHAT32;
    // CEDHAT_3.2 frames must fit one byte unless the group was named with "/16": "300:1,2,3" is
    // refused under CEDHAT_3.2 and accepted under CEDHAT_3.2/16. The other codecs take frames up
    // to 65535.
    const std::uint64_t maxFrame = g.codec == kAnimCodecCEDHAT32 && !m_frames16 ? 255 : 0xFFFF;
    for (std::size_t i = 2; i < t.size(); ++i)
    {
        AnimKeyDesc k;
        std::string rest;
        if (!FramePair(t[i], maxFrame, k.frame, rest) || !Vector(rest, k.value))
            return false;
        // The description holds floats for every codec, so for these two the values are checked
        // here to be whole and within a signed 16-bit integer.
        if (ints)
            for (float v : k.value)
                if (v != std::floor(v) || v < -32768.0f || v > 32767.0f)
                    return Fail("CEDHAT values are integers -32768..32767");
        // Keys start at token 2, so the key in token i must be frame i - 2; the fourth key, token
        // 5, has to be frame 3.
        if (g.codec == kAnimCodecNoCompress3 && k.frame != i - 2)
            return Fail("NoCompress3 keys are frames 0, 1, 2...");
        // Equal frames pass: 4 after 4 is accepted, 3 after 4 is not.
        if (!track.keys.empty() && k.frame < track.keys.back().frame)
            return Fail("frames must ascend");
        track.keys.push_back(k);
    }
    g.tracks.push_back(track);
    return true;
}

// Directive has already checked the token count, at least 4 for weight and exactly 5 for
// weightstream, so t[1] and t[2] exist.
bool Parser::Weight(AnimDesc& a, const std::vector<std::string>& t, bool streamed)
{
    std::uint32_t node, index;
    if (!Unsigned(t[1], 0xFFFF, node) || !Unsigned(t[2], 0xFFFF, index))
        return false;
    // Each kind looks at the mark left by the other: a weightstream line fails after a weight line
    // of the same animation, and the reverse.
    if (streamed ? m_plainWeights : a.weightsStreamed)
        return Fail("the weight lines of an animation are either all weight or all weightstream");
    AnimWeightItemDesc item;
    item.index = static_cast<std::uint16_t>(index);
    if (streamed)
    {
        std::uint32_t slot, frames;
        if (t.size() != 5 || !Unsigned(t[3], 0xFFFF, slot) || !Unsigned(t[4], 0xFFFF, frames))
            return t.size() != 5 ? Fail("weightstream takes NODE INDEX SLOT FRAMES") : false;
        item.slot = static_cast<std::uint16_t>(slot);
        item.frameCount = static_cast<std::uint16_t>(frames);
        a.weightsStreamed = true;
    }
    else
    {
        m_plainWeights = true;
        for (std::size_t i = 3; i < t.size(); ++i)
        {
            AnimWeightKeyDesc k;
            std::string rest;
            if (!FramePair(t[i], 0xFFFF, k.frame, rest) || !Float(rest, k.value))
                return false;
            item.keys.push_back(k);
            // Whether the value must be a byte depends on the version, so it is remembered with
            // its line for the check in Run.
            m_weightValues.push_back({m_line, k.value});
        }
        if (item.keys.empty())
            return Fail("weight takes NODE INDEX F:B ...");
    }
    // Lines of one node share an entry. Weight lines for nodes 4, 7 and 4 give two entries, the
    // first with two items, in the order the nodes first appear.
    auto it = m_weightEntry.find(node);
    if (it == m_weightEntry.end())
    {
        it = m_weightEntry.emplace(node, a.weights.size()).first;
        a.weights.push_back({static_cast<std::uint16_t>(node), {}});
    }
    a.weights[it->second].items.push_back(item);
    return true;
}

// The directives of the set itself and "anim", which starts an anim; *known false for any other.
bool Parser::SetDirective(const std::vector<std::string>& t, bool* known)
{
    // For a directive handled here the result is its success and *known stays true, even on
    // failure. Otherwise Directive would go on and replace the real reason with "unknown
    // directive".
    const std::string& d = t[0];
    if (d == "version")
        return Count(t, 2, "V") && Unsigned(t[1], 12, m_desc.version);
    if (d == "set")
    {
        if (!Count(t, 2, "NAME"))
            return false;
        m_desc.name = t[1];
        return true;
    }
    if (d == "node")
    {
        if (!Count(t, 2, "NAME"))
            return false;
        m_desc.nodes.push_back(t[1]);
        return Needs(3, "node");
    }
    if (d == "setvector")
        return Count(t, 4, "X Y Z") && Float(t[1], m_desc.setVector[0]) && Float(t[2], m_desc.setVector[1]) &&
               Float(t[3], m_desc.setVector[2]) && Needs(8, "setvector");
    if (d == "anim")
    {
        if (!Count(t, 5, "NAME FIRST LAST RATE"))
            return false;
        AnimDesc a;
        // "-" leaves the name at its default instead of naming the animation "-".
        if (t[1] != "-")
            a.name = t[1];
        if (!Unsigned(t[2], 0xFFFFFFFFu, a.firstFrame) || !Unsigned(t[3], 0xFFFFFFFFu, a.lastFrame) ||
            !AnyFloat(t[4], a.frameRate))
            return false;
        m_desc.anims.push_back(a);
        // These belong to one animation. Kept over, they would let a track line attach without a
        // group line, refuse the next animation's first rotation group as a second one, and point
        // weight lines at positions in another animation's list.
        m_lastGroup = -1;
        m_groupSeen[0] = m_groupSeen[1] = m_groupSeen[2] = false;
        m_weightEntry.clear();
        m_plainWeights = false;
        return true;
    }
    *known = false;
    return false;
}

// group KIND CODEC [SCALE]: the anim's rotation, translation or scale group.
bool Parser::Group(AnimDesc& a, const std::vector<std::string>& t)
{
    if (t.size() != 3 && t.size() != 4)
        return Fail("group takes KIND CODEC [SCALE]");
    static const char* const kKinds[] = {"rotation", "translation", "scale"};
    // The position in kKinds is also the index into groups and m_groupSeen, so the order of the
    // names matters.
    int kind = -1;
    for (int k = 0; k < 3; ++k)
        if (t[1] == kKinds[k])
            kind = k;
    if (kind < 0)
        return Fail("group kind must be rotation, translation or scale");
    if (m_groupSeen[kind])
        return Fail(std::string("a second ") + kKinds[kind] + " group");
    const std::uint32_t codec = AnimSetCodecByName(t[2]);
    if (codec == 0)
        return Fail("unknown codec '" + t[2] +
                    "' (NoCompress3, NoCompressFrameSafe3, CEDHAT_3, CEDHAT_3.2, CEDHAT_3.2/16, Streamed3)");
    m_groupSeen[kind] = true;
    m_lastGroup = kind;
    // The "/16" form differs only by name here, so the frame width is kept as a flag beside the
    // codec.
    m_frames16 = t[2] == "CEDHAT_3.2/16";
    a.groups[kind].codec = codec;
    a.groups[kind].frames16 = m_frames16;
    // Without a fourth token the scale keeps the default of the description.
    if (t.size() == 4 && !Float(t[3], a.groups[kind].scale))
        return false;
    return Needs(1, "group");
}

// stream NODE SLOT FRAMES X,Y,Z: a streamed track of the last (Streamed3) group.
bool Parser::Stream(AnimDesc& a, const std::vector<std::string>& t)
{
    // The test for -1 has to come first, because the second half uses m_lastGroup as an index.
    if (m_lastGroup < 0 || a.groups[m_lastGroup].codec != kAnimCodecStreamed3)
        return Fail("stream needs a Streamed3 group before it");
    if (!Count(t, 5, "NODE SLOT FRAMES X,Y,Z"))
        return false;
    // The same type as a keyed track, with slot, frame count and static value filled in and the
    // key list left empty.
    AnimTrackDesc s;
    std::uint32_t slot, frames;
    if (!Unsigned(t[1], 255, s.node) || !Unsigned(t[2], 0xFFFF, slot) || !Unsigned(t[3], 0xFFFF, frames) ||
        !Vector(t[4], s.staticValue))
        return false;
    s.slot = static_cast<std::uint16_t>(slot);
    s.frameCount = static_cast<std::uint16_t>(frames);
    a.groups[m_lastGroup].tracks.push_back(s);
    return true;
}

// visibility NODE F ...: the frames a node's visibility changes.
bool Parser::Visibility(AnimDesc& a, const std::vector<std::string>& t)
{
    if (t.size() < 3)
        return Fail("visibility takes NODE F ...");
    AnimVisibilityDesc v;
    std::uint32_t node;
    if (!Unsigned(t[1], 0xFFFF, node))
        return false;
    v.node = static_cast<std::uint16_t>(node);
    for (std::size_t i = 2; i < t.size(); ++i)
    {
        std::uint32_t f;
        if (!Unsigned(t[i], 0xFFFF, f))
            return false;
        v.frames.push_back(static_cast<std::uint16_t>(f));
    }
    a.visibility.push_back(v);
    return Needs(4, "visibility");
}

// flag NODE IDA KEYSA IDB KEYSB: a node's two flag key lists.
bool Parser::Flag(AnimDesc& a, const std::vector<std::string>& t)
{
    if (!Count(t, 6, "NODE IDA KEYSA IDB KEYSB"))
        return false;
    AnimFlagDesc f;
    std::uint32_t node, ida, idb;
    if (!Unsigned(t[1], 0xFFFF, node) || !Unsigned(t[2], 255, ida) || !FlagKeys(t[3], f.keysA) ||
        !Unsigned(t[4], 255, idb) || !FlagKeys(t[5], f.keysB))
        return false;
    f.node = static_cast<std::uint16_t>(node);
    f.idA = static_cast<std::uint8_t>(ida);
    f.idB = static_cast<std::uint8_t>(idb);
    a.flags.push_back(f);
    return Needs(11, "flag");
}

// root static|keys F:X,Y,Z ...: the anim's root motion.
bool Parser::Root(AnimDesc& a, const std::vector<std::string>& t)
{
    // "root keys" with no pairs is accepted and gives an empty key list.
    if (t.size() < 2 || (t[1] != "static" && t[1] != "keys"))
        return Fail("root takes static|keys F:X,Y,Z ...");
    AnimRootDesc r;
    r.isStatic = t[1] == "static";
    for (std::size_t i = 2; i < t.size(); ++i)
    {
        AnimRootKeyDesc k;
        std::string rest;
        if (!FramePair(t[i], 0xFFFFFFFFu, k.frame, rest) || !Vector(rest, k.value))
            return false;
        r.keys.push_back(k);
    }
    // Assigned, not appended: a later root line of the same animation replaces the earlier one.
    a.root = r;
    return true;
}

// trigger NODE NAME T ...: a trigger list.
bool Parser::Trigger(AnimDesc& a, const std::vector<std::string>& t)
{
    if (t.size() < 4)
        return Fail("trigger takes NODE NAME T ...");
    AnimTriggerDesc tr;
    // A "-" for the node or the name leaves that field at its default. The times are kept in the
    // order written and may be nan or inf.
    if (t[1] != "-")
        tr.node = t[1];
    if (t[2] != "-")
        tr.name = t[2];
    for (std::size_t i = 3; i < t.size(); ++i)
    {
        float v;
        if (!AnyFloat(t[i], v))
            return false;
        tr.times.push_back(v);
    }
    a.triggers.push_back(tr);
    return true;
}

bool Parser::Directive(const std::vector<std::string>& t)
{
    const std::string& d = t[0];
    bool known = true;
    const bool ok = SetDirective(t, &known);
    if (known)
        return ok;
    // From here on every directive needs an animation, so an unknown word before the first anim
    // line is reported as a missing anim, not as an unknown directive.
    AnimDesc* a = Anim();
    if (!a)
        return false;
    if (d == "group")
        return Group(*a, t);
    if (d == "track")
        return Track(*a, t);
    if (d == "stream")
        return Stream(*a, t);
    if (d == "visibility")
        return Visibility(*a, t);
    if (d == "weight")
        return t.size() >= 4 ? Weight(*a, t, false) : Fail("weight takes NODE INDEX F:B ...");
    if (d == "weightstream")
        return t.size() == 5 ? Weight(*a, t, true) && Needs(12, "weightstream")
                             : Fail("weightstream takes NODE INDEX SLOT FRAMES");
    if (d == "flag")
        return Flag(*a, t);
    if (d == "root")
        return Root(*a, t);
    if (d == "trigger")
        return Trigger(*a, t);
    if (d == "bounds")
    {
        if (!Count(t, 7, "X0 Y0 Z0 X1 Y1 Z1"))
            return false;
        // The three minimum values come first: i = 0 reads t[1] as X0 and t[4] as X1.
        for (int i = 0; i < 3; ++i)
            if (!Float(t[1 + i], a->boundsMin[i]) || !Float(t[4 + i], a->boundsMax[i]))
                return false;
        return Needs(7, "bounds");
    }
    return Fail("unknown directive '" + d + "'");
}

bool Parser::Run(const std::string& text, std::string* error)
{
    std::istringstream in(text);
    std::string raw;
    while (std::getline(in, raw))
    {
        ++m_line;
        // The comment is cut off before the line is split, so no name can contain "#".
        const auto hash = raw.find('#');
        if (hash != std::string::npos)
            raw.resize(hash);
        std::vector<std::string> tokens;
        std::string cur;
        // The added blank ends the last token, which would otherwise be lost. Treating '\r' as a
        // blank lets files with CRLF line ends through.
        for (char c : raw + ' ')
            if (c == ' ' || c == '\t' || c == '\r')
            {
                if (!cur.empty())
                    tokens.push_back(cur);
                cur.clear();
            }
            else
                cur += c;
        // Blank and comment lines have already been counted, so reported numbers match those in an
        // editor.
        if (tokens.empty())
            continue;
        if (!Directive(tokens))
        {
            *error = m_error;
            return false;
        }
    }
    // Gates were added in line order, so the first one that fails belongs to the earliest line
    // that needs a later version.
    for (const Gate& g : m_gates)
        if (m_desc.version < g.version)
        {
            *error = std::to_string(g.line) + ": " + g.what + " needs version " + std::to_string(g.version) +
                     " or later";
            return false;
        }
    // 254.5 or 256 is accepted in a version 9 set and refused from version 10.
    if (m_desc.version >= 10)
        for (const WeightValue& w : m_weightValues)
            if (w.value != std::floor(w.value) || w.value < 0.0f || w.value > 255.0f)
            {
                *error = std::to_string(w.line) + ": from version 10 a weight value is a byte 0..255";
                return false;
            }
    for (const AnimDesc& a : m_desc.anims)
        if (a.weightsStreamed && m_desc.version < 12)
        {
            *error = "weightstream needs version 12";
            return false;
        }
    return true;
}

} // namespace

bool AnimSetDescParse(const std::string& text, AnimSetDesc* desc, std::string* error)
{
    *desc = AnimSetDesc{};
    // The description was emptied just before, so nothing from an earlier parse stays. On failure
    // it holds what was read before the bad line, and the caller should use only the error.
    Parser p(*desc);
    return p.Run(text, error);
}
