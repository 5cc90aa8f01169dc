// Effect bus: bus records, preset checks, graph building, output routing and the post-mix pull.
#include "SoundEngine/SndFx.h"

#include "Common/ByteReader.h"
#include "SoundEngine/Snd_local.h"

#include <cstring>
#include <vector>

namespace
{

// Turns a big-endian preset into a graph of heap-allocated signal nodes and mixes that graph's
// result into the device channels after each block. A layout is first located and bounds-checked,
// then its wiring is verified, and only then are nodes created, routed to channels and connected,
// so the building step can index without further checks. The graph is held in one shared state
// record, and loading or unloading it happens under the engine lock. While it is installed, the
// post-mix hook pulls each output node, which draws on the send buffer through the input node.
// Changing the bus settings replaces the graph first and then re-applies the sends of the active
// voices.
struct BusRecord
{
    int16_t preset;
    uint8_t level;
    intptr_t p1;
    intptr_t p2;
};

struct Route
{
    int8_t channel; // -1: not routed
    uint8_t extra;  // further channels, as a bit mask
};

struct FxState
{
    uint8_t header[kFxHeaderBytes];
    int32_t graphChannels;
    int32_t nodeCount;
    // Kept in preset record order, because connection records name nodes by that index. Entries
    // can be null while a load is in progress or has failed partway.
    SNDNODE** nodes;
    // Indexed by device channel, not by output code; null where the graph drives nothing directly.
    SNDNODE* output[kMaxOutChannels];
    // Bit d set means the node in the same slot of output is also added to device channel d.
    uint8_t outputExtra[kMaxOutChannels];
    // Index of the type 0 node. It is not reset when the graph is freed, so it means something
    // only while nodeCount is above zero.
    int32_t input;
    bool loaded;
};

BusRecord g_soft{};
BusRecord g_hard{};
FxState g_fx{};

// Record length by node type 0 to 9. Records carry no length of their own, so a wrong entry here
// would shift every later record and the connection table.
constexpr uint8_t kRecordBytes[10] = {4, 8, 4, 4, 8, 8, 4, 8, 4, 4};

constexpr uint8_t Bits(std::initializer_list<int> channels)
{
    uint8_t m = 0;
    for (int c : channels)
        m = static_cast<uint8_t>(m | (1u << c));
    return m;
}

// Output code k (1..g) of a g-output layout on an o-channel device.
Route RouteOf(int g, int o, int k)
{
    const Route none{-1, 0};
    if (k < 1 || k > g)
        return none;
    switch (o)
    {
        case 1:
            return g == 1 ? Route{0, 0} : none;
        case 2:
            if (g == 1)
                return {0, Bits({1})};
            if (g == 2)
                return {static_cast<int8_t>(k - 1), 0};
            return none;
        case 4:
            if (g == 1)
                return {0, Bits({1, 2, 3})};
            if (g == 2)
                return k == 1 ? Route{0, Bits({1})} : Route{2, Bits({3})};
            // Code 2 of a three-output layout has no place on four channels and is dropped.
            if (g == 3)
                return k == 1 ? Route{0, Bits({1})} : (k == 3 ? Route{2, Bits({3})} : none);
            if (g == 4)
                return {static_cast<int8_t>(k - 1), 0};
            return none;
        case 6:
            switch (g)
            {
                case 1:
                    return {0, Bits({1, 2, 3, 4, 5})};
                case 2:
                    return k == 1 ? Route{0, Bits({1, 2})} : Route{3, Bits({4})};
                case 3:
                    // The order is not straight here: code 1 lands on channels 1 and 2, code 2 on
                    // channel 0, and code 3 on channels 3 and 4.
                    return k == 1 ? Route{1, Bits({2})} : (k == 2 ? Route{0, 0} : Route{3, Bits({4})});
                case 4:
                    // Code 1 covers channels 0 and 1, so the later codes keep their own number as
                    // channel: 2, 3 and 4.
                    return k == 1 ? Route{0, Bits({1})} : Route{static_cast<int8_t>(k), 0};
                default:
                    return {static_cast<int8_t>(k - 1), 0};
            }
        default:
            return none;
    }
}

struct Layout
{
    int32_t graphChannels = 0;
    uint32_t nodes = 0;
    uint32_t connections = 0;
    uint32_t nodeOffset = 0;       // first node record
    uint32_t connectionOffset = 0; // first connection record
    // Byte offset of each node record from the preset's start, needed because records differ in
    // length and cannot be indexed directly.
    std::vector<uint32_t> recordAt;
};

// Finds and checks the layout for `channels`; null, or the reason for refusing.
const char* FindLayout(const uint8_t* preset, uint32_t size, int channels, Layout* out)
{
    if (preset == nullptr || size < kFxHeaderBytes)
        return "preset shorter than its header";
    ByteReader r(preset, size);
    uint32_t nodes[6], conns[6];
    // Two tables of six counts fill bytes 8 to 55, exactly up to the end of the header.
    r.Seek(8);
    for (uint32_t& n : nodes)
        n = r.U32BE();
    for (uint32_t& n : conns)
        n = r.U32BE();
    int g = 0;
    const int limit = channels < 1 ? 1 : (channels > 6 ? 6 : channels);
    // Takes the largest layout that fits the device. On four channels, with nodes only in layouts
    // 2 and 6, it steps down from 4 and settles on 2.
    for (int n = limit; n >= 1 && g == 0; --n)
        if (nodes[n - 1] != 0)
            g = n;
    out->graphChannels = g;
    if (g == 0)
        return nullptr; // no layout: the graph runs nothing
    // From here on `at` never exceeds size, so size - at cannot wrap; 64 bits keep the additions
    // below from overflowing.
    uint64_t at = kFxHeaderBytes;
    // Layouts lie one after another without an offset table, so the smaller ones must be walked to
    // reach the chosen one. Their records are therefore checked too, while layouts above g are not
    // looked at.
    for (int layout = 1; layout <= g; ++layout)
    {
        const uint32_t count = nodes[layout - 1];
        // The shortest record has 4 bytes, so this bounds the count, and with it the size of
        // recordAt, before the loop trusts it.
        if (count > (size - at) / 4)
            return "node count past the end of the preset";
        if (layout == g)
        {
            out->nodeOffset = static_cast<uint32_t>(at);
            out->recordAt.clear();
        }
        for (uint32_t i = 0; i < count; ++i)
        {
            if (at + 4 > size)
                return "node record past the end of the preset";
            const uint8_t type = preset[at];
            if (type > 9)
                return "node type above 9";
            if (at + kRecordBytes[type] > size)
                return "node record past the end of the preset";
            if (layout == g)
                out->recordAt.push_back(static_cast<uint32_t>(at));
            at += kRecordBytes[type];
        }
        const uint64_t connBytes = uint64_t{conns[layout - 1]} * 12;
        if (connBytes > size - at)
            return "connection records past the end of the preset";
        if (layout == g)
            out->connectionOffset = static_cast<uint32_t>(at);
        at += connBytes;
    }
    out->nodes = nodes[g - 1];
    out->connections = conns[g - 1];
    return nullptr;
}

// Expects offsets already checked by FindLayout and looks only at the wiring. It counts what is
// attached to each input and output, requires every needed input to be fed, and finally rules out
// cycles.
const char* CheckGraph(const uint8_t* preset, const Layout& l)
{
    const uint32_t n = l.nodes;
    std::vector<uint8_t> type(n);
    int inputs = 0;
    for (uint32_t i = 0; i < n; ++i)
    {
        type[i] = preset[l.recordAt[i]];
        inputs += type[i] == 0;
    }
    if (inputs != 1)
        return "the layout needs exactly one input node";
    // Every node output feeds at most one consumer (a splitter two), or a node would be pulled
    // twice in a block and read past its input; output codes count as consumers.
    const uint8_t version = preset[2];
    std::vector<uint8_t> consumers(n, 0), usedOutput(n * 2, 0);
    for (uint32_t i = 0; i < n; ++i)
    {
        // For a splitter in a version above 10, code 0x21 counts as two consumers, so any
        // connection leaving that node is then refused. In version 10 the same byte counts as one.
        const uint8_t code = preset[l.recordAt[i] + 1];
        if (type[i] == 9 && version > 10)
            consumers[i] = static_cast<uint8_t>(((code & 0x0F) != 0) + ((code >> 4) != 0));
        else
            consumers[i] = code != 0;
    }
    std::vector<uint8_t> taken(n * 2, 0);
    std::vector<std::vector<uint32_t>> upstream(n);
    for (uint32_t c = 0; c < l.connections; ++c)
    {
        ByteReader r(preset + l.connectionOffset + 12 * c, 12);
        const uint32_t src = r.U32BE();
        const uint32_t dst = r.U32BE();
        const uint8_t output = r.U8();
        const uint8_t input = r.U8();
        if (src >= n || dst >= n)
            return "connection names a node outside the layout";
        if (output != 1 && output != 2)
            return "connection output number not 1 or 2";
        if (output == 2 && type[src] != 9)
            return "output 2 of a node that is not a splitter";
        if (input != 1 && input != 2)
            return "connection input number not 1 or 2";
        if (input == 2 && type[dst] != 8)
            return "input 2 of a node that is not an adder";
        if (type[dst] == 0)
            return "connection into the input node";
        // The post-increment tests the old value, so the first connection to an input passes and
        // the second is refused. Each node has two slots: input 1 of node 3 is slot 6, input 2 is
        // slot 7.
        if (taken[dst * 2 + input - 1]++)
            return "an input taken twice";
        if (usedOutput[src * 2 + output - 1]++)
            return "a node output connected twice";
        if (++consumers[src] > (type[src] == 9 ? 2 : 1))
            return "a node output feeds more than one consumer";
        upstream[dst].push_back(src);
    }
    for (uint32_t i = 0; i < n; ++i)
    {
        // The input node reads the send buffer and needs no source, an adder needs both of its
        // inputs, and the other types need one.
        const int need = type[i] == 0 ? 0 : (type[i] == 8 ? 2 : 1);
        for (int k = 0; k < need; ++k)
            if (!taken[i * 2 + k])
                return "a node input left unconnected";
    }
    // No cycle: depth-first over the upstream links (0 unvisited, 1 on the path, 2 done).
    std::vector<uint8_t> mark(n, 0);
    // Each entry is a node and the position of its next upstream link. An explicit stack keeps a
    // long chain of nodes from using up the call stack.
    std::vector<std::pair<uint32_t, size_t>> stack;
    for (uint32_t start = 0; start < n; ++start)
    {
        if (mark[start])
            continue;
        stack.push_back({start, 0});
        mark[start] = 1;
        while (!stack.empty())
        {
            // These are references into the vector, so next must be advanced before the push_back
            // below, which may move the storage and leave both dangling.
            auto& [node, next] = stack.back();
            if (next < upstream[node].size())
            {
                const uint32_t u = upstream[node][next++];
                // Meeting a node that is still on the path closes a loop: if A feeds B and B feeds
                // A, starting at A pushes B, whose upstream link leads back to A with mark 1.
                // Pulling such a graph would never end.
                if (mark[u] == 1)
                    return "the graph has a cycle";
                if (mark[u] == 0)
                {
                    mark[u] = 1;
                    stack.push_back({u, 0});
                }
            }
            else
            {
                mark[node] = 2;
                stack.pop_back();
            }
        }
    }
    return nullptr;
}

// The default covers type 9 only, as FindLayout refuses higher types.
uint32_t NodeBytes(uint8_t type)
{
    switch (type)
    {
        case 0:
            return sizeof(SNDBUFNODE);
        case 1:
            return sizeof(SNDLOWPASSNODE);
        case 2:
        case 3:
        case 4:
            return sizeof(SNDFIRNODE);
        case 5:
            return sizeof(SNDRESONATORNODE);
        case 6:
            return sizeof(SNDGAINNODE);
        case 7:
            return sizeof(SNDALLPASSNODE);
        case 8:
            return sizeof(SNDADDNODE);
        default:
            return sizeof(SNDSPLITNODE);
    }
}

// Also cleans up a half-built graph, since the zero-filled node table leaves null entries for
// nodes not yet created. Clearing the output table matters as much as the freeing, because
// SNDFX_process finds its nodes there.
void FreeGraph()
{
    if (g_fx.nodes != nullptr)
    {
        for (int32_t i = 0; i < g_fx.nodeCount; ++i)
        {
            SNDNODE* node = g_fx.nodes[i];
            if (node == nullptr)
                continue;
            // Must come before the node itself is freed, as destroy works on the node's own
            // fields.
            if (node->destroy != nullptr)
                node->destroy(node);
            SNDHEAP_free(node);
        }
        SNDHEAP_free(g_fx.nodes);
    }
    g_fx.nodes = nullptr;
    g_fx.nodeCount = 0;
    std::memset(g_fx.output, 0, sizeof(g_fx.output));
    std::memset(g_fx.outputExtra, 0, sizeof(g_fx.outputExtra));
    g_fx.graphChannels = 0;
}

bool Running()
{
    return g_snd.running.load();
}

// Reads an unsigned big-endian 16-bit value, so bytes 0x1F 0x40 give 8000. Even 65535 times 256
// still fits in int32_t, which the scaling in SNDFX_load relies on.
int32_t Field(const uint8_t* rec, int at)
{
    return static_cast<int32_t>((uint32_t{rec[at]} << 8) | rec[at + 1]);
}

} // namespace

// Runs the same two steps as SNDFX_load and builds nothing. A preset with no layout for this
// channel count is accepted.
const char* SNDFX_check(const uint8_t* preset, uint32_t size, int channels)
{
    Layout l;
    if (const char* why = FindLayout(preset, size, channels, &l))
        return why;
    if (l.graphChannels == 0)
        return nullptr;
    return CheckGraph(preset, l);
}

// The old graph goes first, so a refused preset or a failed allocation leaves the bus off instead
// of keeping the previous effect. SNDFX_unload takes the lock again inside this one, so the lock
// has to nest.
SNDERR SNDFX_load(uint32_t rate, const uint8_t* preset, uint32_t size)
{
    SND_lock();
    SNDFX_unload();
    const int outChannels = g_mix.outChannels;
    Layout l;
    const char* why = FindLayout(preset, size, outChannels, &l);
    if (why == nullptr && l.graphChannels != 0)
        why = CheckGraph(preset, l);
    if (why != nullptr)
    {
        SND_warn("effect bus: preset refused: %s", why);
        SND_unlock();
        return SNDERR_FAILED;
    }
    g_fx.loaded = true;
    std::memcpy(g_fx.header, preset, kFxHeaderBytes);
    g_fx.graphChannels = l.graphChannels;
    const uint8_t version = preset[2];
    // Frequencies from the records are multiplied by 256 as well, which puts them on the same
    // scale as the rate: 48000 becomes 12288000.
    const int32_t rate256 = static_cast<int32_t>(rate * 256);
    if (l.nodes > 0)
    {
        g_fx.nodes =
            static_cast<SNDNODE**>(SNDHEAP_calloc(static_cast<uint32_t>(sizeof(SNDNODE*) * l.nodes)));
        bool ok = g_fx.nodes != nullptr;
        // Set before the nodes exist so that FreeGraph can walk the table if a later allocation
        // fails.
        g_fx.nodeCount = ok ? static_cast<int32_t>(l.nodes) : 0;
        for (uint32_t i = 0; ok && i < l.nodes; ++i)
        {
            const uint8_t* rec = preset + l.recordAt[i];
            const uint8_t type = rec[0];
            SNDNODE* node = static_cast<SNDNODE*>(SNDHEAP_calloc(NodeBytes(type)));
            if (node == nullptr)
            {
                ok = false;
                break;
            }
            g_fx.nodes[i] = node;
            switch (type)
            {
                case 0:
                    SNDNODE_bufinit(reinterpret_cast<SNDBUFNODE*>(node), g_mix.sendBuffer);
                    g_fx.input = static_cast<int32_t>(i);
                    break;
                case 1:
                    SNDNODE_lowpassinit(reinterpret_cast<SNDLOWPASSNODE*>(node), Field(rec, 4) * 256, rate256,
                                        Field(rec, 6));
                    break;
                case 2:
                    SNDNODE_firlowpass(reinterpret_cast<SNDFIRNODE*>(node), Field(rec, 2) * 256, rate256);
                    break;
                case 3:
                    SNDNODE_firhighpass(reinterpret_cast<SNDFIRNODE*>(node), Field(rec, 2) * 256, rate256);
                    break;
                case 4:
                    SNDNODE_firbandpass(reinterpret_cast<SNDFIRNODE*>(node), Field(rec, 4) * 256,
                                        Field(rec, 6) * 256, rate256);
                    break;
                case 5:
                    SNDNODE_resonatorinit(reinterpret_cast<SNDRESONATORNODE*>(node), Field(rec, 2) * 256,
                                          rate256, Field(rec, 4) * 256, Field(rec, 6));
                    break;
                case 6:
                    SNDNODE_gaininit(reinterpret_cast<SNDGAINNODE*>(node), Field(rec, 2));
                    break;
                case 7:
                {
                    auto* a = reinterpret_cast<SNDALLPASSNODE*>(node);
                    // The cast restores the sign that Field drops: 0xC000 is read as 49152 and
                    // becomes -16384.
                    SNDNODE_allpassinit(a, static_cast<int16_t>(Field(rec, 2)), rate256, Field(rec, 4) * 256);
                    // A missing delay line counts as an allocation failure only when the delay
                    // comes to more than zero; a zero delay has no line to allocate.
                    if (a->line == nullptr && a->length == 0 && SND_delaylength(rate, Field(rec, 4)) > 0)
                        ok = false;
                    break;
                }
                case 8:
                    SNDNODE_addinit(reinterpret_cast<SNDADDNODE*>(node));
                    break;
                default:
                    SNDNODE_splitinit(reinterpret_cast<SNDSPLITNODE*>(node));
                    break;
            }
            // Output codes enter the node in the device channel table through the routing table.
            const uint8_t code = rec[1];
            // Byte 0x21 of a splitter in a version above 10 gives codes 1 and 2; otherwise the
            // whole byte is one code and the second stays 0.
            const int codes[2] = {type == 9 && version > 10 ? code & 0x0F : code,
                                  type == 9 && version > 10 ? code >> 4 : 0};
            for (int k : codes)
            {
                const Route route = RouteOf(l.graphChannels, outChannels, k);
                if (k == 0 || route.channel < 0 || route.channel >= outChannels)
                    continue;
                g_fx.output[route.channel] = node;
                g_fx.outputExtra[route.channel] = route.extra;
            }
        }
        if (!ok)
        {
            FreeGraph();
            g_fx.loaded = false;
            SND_unlock();
            return SNDERR_NOVOICE;
        }
        // Runs after all nodes exist, because a connection may name any two of them in either
        // order. CheckGraph has already verified the indices and the input and output numbers read
        // here.
        for (uint32_t c = 0; c < l.connections; ++c)
        {
            ByteReader r(preset + l.connectionOffset + 12 * c, 12);
            const uint32_t src = r.U32BE();
            const uint32_t dst = r.U32BE();
            const uint8_t output = r.U8();
            const uint8_t input = r.U8();
            SNDNODE_connect(g_fx.nodes[src], g_fx.nodes[dst], output, input);
        }
    }
    // Starts the bus in its idle state: SNDFX_process returns early until sendIdle is lowered.
    g_mix.sendIdle = kFxIdleBlocks;
    std::memset(g_mix.sendBuffer, 0, sizeof(g_mix.sendBuffer));
    g_mix.postMixHook = SNDFX_process;
    g_mix.sendActive = 1;
    SND_unlock();
    return SNDERR_OK;
}

void SNDFX_unload()
{
    SND_lock();
    // Removes the hook only if it is this one, and does so before the nodes it uses are freed.
    if (g_mix.postMixHook == SNDFX_process)
        g_mix.postMixHook = nullptr;
    FreeGraph();
    g_fx.loaded = false;
    std::memset(g_mix.sendBuffer, 0, sizeof(g_mix.sendBuffer));
    g_mix.sendActive = 0;
    SND_unlock();
}

// Pulls one block through the graph. With sendIdle at 0, the next 2999 calls still run, which lets
// echoes and filters ring out after the sends stop; the 3000th call returns early, and the clamp
// keeps the counter from growing.
void SNDFX_process(int32_t frames)
{
    g_mix.sendIdle += 1;
    if (g_mix.sendIdle >= kFxIdleBlocks)
    {
        g_mix.sendIdle = kFxIdleBlocks;
        return;
    }
    const int32_t n = frames > kBlockFrames ? kBlockFrames : frames;
    // Rewinds the input node to the start of the send buffer; without this it would go on reading
    // from where the last block ended.
    if (g_fx.nodeCount > 0)
        reinterpret_cast<SNDBUFNODE*>(g_fx.nodes[g_fx.input])->read = g_mix.sendBuffer;
    uint8_t filled = 0;
    for (int c = 0; c < g_mix.outChannels; ++c)
    {
        SNDNODE* node = g_fx.output[c];
        // Skips channels already served by an earlier node's extra mask, so they are not pulled
        // and added a second time.
        if (node == nullptr || (filled & (1u << c)) != 0)
            continue;
        const int32_t r = node->process(node, n, g_mix.workA, g_mix.workB, c + 1);
        const uint8_t targets = static_cast<uint8_t>(g_fx.outputExtra[c] | (1u << c));
        filled |= targets;
        if (r <= 0)
            continue;
        // A node may return fewer frames than asked, and only those are mixed; zero or less adds
        // nothing.
        const int32_t m = r > n ? n : r;
        for (int d = 0; d < g_mix.outChannels; ++d)
            if (targets & (1u << d))
                g_mix.scaledAdd(m, 1.0f, g_mix.workB, g_mix.channelBuffer[d]);
    }
    // Voices sum their sends into this buffer, so it has to be empty again before the next block.
    std::memset(g_mix.sendBuffer, 0, sizeof(float) * static_cast<size_t>(n));
}

int32_t SNDFX_graphchannels()
{
    return g_fx.graphChannels;
}

int32_t SNDFX_buslevel()
{
    return g_soft.level;
}

SNDERR SND_fxbuslevel(int32_t selector, int32_t level)
{
    if (!Running())
        return SNDERR_NOTRUNNING;
    if ((selector & 7) != 0)
        return SNDERR_OK;
    // Selector 0 addresses both buses, 0x10 only the software one and 0x80 only the hardware one.
    const bool both = (selector & 0x1F8) == 0;
    // Clamped before narrowing, since 300 cast directly to a byte would become 44 instead of 127.
    const uint8_t value = static_cast<uint8_t>(level < 0 ? 0 : (level > 127 ? 127 : level));
    if (both || (selector & SNDFX_SOFTWARE))
        g_soft.level = value;
    if (both || (selector & SNDFX_HARDWARE))
        g_hard.level = value;
    SND_lock();
    for (int i = 0; i < g_snd.totalVoices; ++i)
        if (g_snd.voices[i].state == 1 && g_snd.voices[i].handle >= 0)
            SNDVOICE_applyfx(i);
    SND_unlock();
    return SNDERR_OK;
}

// Stores the request, builds or drops the graph, and leaves the level to SND_fxbuslevel at the
// end. Preset 0 forces the level to 0 whatever the caller passed.
SNDERR SND_setfxbus(int32_t selector, int32_t level, int32_t preset, intptr_t p1, intptr_t p2)
{
    if (!Running())
        return SNDERR_NOTRUNNING;
    if ((selector & 7) != 0)
        return SNDERR_OK;
    const bool both = (selector & 0x1F8) == 0;
    SNDERR result = SNDERR_OK;
    int32_t applied = preset != 0 ? level : 0;
    if (both || (selector & SNDFX_SOFTWARE))
    {
        // Carries the old level over, because the new one is set only by the SND_fxbuslevel call
        // below.
        g_soft = BusRecord{static_cast<int16_t>(preset), g_soft.level, p1, p2};
        if (preset == 1)
        {
            // A negative p2 is passed as size 0, which FindLayout refuses as shorter than the
            // header.
            result = SNDFX_load(g_mix.outputRate, reinterpret_cast<const uint8_t*>(p1),
                                p2 > 0 ? static_cast<uint32_t>(p2) : 0);
            if (result != SNDERR_OK)
            {
                g_soft.preset = 0;
                applied = 0;
            }
        }
        else
            SNDFX_unload();
    }
    if (both || (selector & SNDFX_HARDWARE))
    {
        g_hard = BusRecord{static_cast<int16_t>(preset), g_hard.level, p1, p2};
        SNDOUT_environment(preset, static_cast<int32_t>(p1), static_cast<int32_t>(p2));
    }
    // Comes last so the voices are re-applied with the graph already in its new state. It gets the
    // full selector, so when both buses are named, a failed software load sets both levels to 0.
    // The load's own error is what the caller receives.
    SND_fxbuslevel(selector, applied);
    return result;
}
