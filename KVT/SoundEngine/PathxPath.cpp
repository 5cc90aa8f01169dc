// Path players: load and check path images, attach parts to sound objects, queue events and run
// them, and move each part from node to node at its sync points.
#include "SoundEngine/Pathx.h"
#include "SoundEngine/PathxImage.h"
#include "SoundEngine/Pathx_local.h"
#include "SoundEngine/SndStrm.h"

#include "LowLevel/SyncTask.h"

#include <atomic>
#include <cstring>

using namespace pathx;

namespace
{
constexpr int32_t kTimeBase = 50;
constexpr int32_t kMaxFileName = 255;
constexpr int32_t kQueueAhead = 2;
constexpr int32_t kUnset = -2;
// Word 4 of an action (not read otherwise) on a queued copy: a condition waiting for a node change.
constexpr uint32_t kActionUnused = 4;
constexpr uint32_t kNodeWaitMark = 0x4E4F4445; // "NODE"
// Milliseconds before a request is read in full at which its successor is queued: more than a
// chunk, so the reader never runs dry between segments.
constexpr int32_t kReadAhead = 250;

struct Ramp
{
    bool on = false;
    uint32_t start = 0, ms = 0;
    int32_t from = 0, to = 0, curve = 1;
};

struct Part
{
    bool used = false;
    int32_t object = -1;
    char file[kMaxFileName + 1] = {};
    int32_t hold = 0;
    int32_t node = -1; // node playing (-1 idle)
    // Nodes queued behind the one playing, oldest first, with their requests.
    int32_t queuedNode[kQueueAhead] = {};
    int32_t queuedRequest[kQueueAhead] = {};
    int32_t queued = 0;
    int32_t branch = -1; // node a branch waits to enter
    // Played time of the playing request at which the waiting branch is made (kUnset until the
    // sync rule has been read for it), and that request.
    int32_t branchAt = kUnset;
    int32_t branchFor = -1;
    int32_t playing = -1; // request of the node playing
    // A first request's hold: 3 while it is waited out, 4 once released until the sound is heard.
    int32_t holdPhase = 0;
    bool holdForever = false; // a negative hold: released only by the caller
    uint32_t holdUntil = 0;   // PATHX_now at which the hold is released
    bool branchStop = false;
    int32_t loops = 0;
    int32_t percent = 100;
    int32_t baseVolume = 127;
    bool paused = false;
    uint32_t started = 0;
    Ramp volume, fx, dry;
};

struct Player
{
    bool used = false;
    const uint8_t* image = nullptr;
    size_t size = 0;
    int32_t pathId = 0, instance = 0;
    uint32_t handle = 0;
    uint32_t parts = 0, events = 0, nodes = 0;
    Part part[kPathxMaxObjects];
    int16_t regs[16] = {};
    uint8_t pool[kPathEventPoolBytes] = {};
    uint32_t poolUsed = 0;
    uint32_t pendingAt[kPathMaxPending] = {};
    int32_t pending = 0;
    int32_t volumeCurve = 1;
    int32_t raised[kPathMaxPending] = {}; // events raised while pending events ran
    int32_t raisedCount = 0;
    uint32_t disabled[8] = {}; // one bit per event; starts from the image's flags
};

Player g_players[kPathMaxPlayers];
bool g_initialised = false;
bool g_running = false;
int32_t g_defaultPercent = 100;
std::atomic<bool> g_busy{false};
PATHNODEFN g_nodeCallback = nullptr;

// Takes the busy flag for one call; refused (-18) while another call or update holds it.
class Busy
{
public:
    Busy() : held_(false)
    {
        bool expected = false;
        held_ = g_busy.compare_exchange_strong(expected, true, std::memory_order_acquire);
    }
    ~Busy()
    {
        if (held_)
            g_busy.store(false, std::memory_order_release);
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
    bool held() const { return held_; }

private:
    bool held_;
};

const uint8_t* nodeRecord(const Player& p, int32_t n)
{
    return p.image + size_t(LoadBE16(p.image + kOffNodeTable + n * 2)) * 4;
}
const uint8_t* eventRecord(const Player& p, int32_t e)
{
    return p.image + size_t(LoadBE16(p.image + size_t(LoadBE16(p.image + kOffEventTable)) * 4 + e * 2)) * 4;
}
const uint8_t* partRecord(const Player& p, int32_t part)
{
    return p.image + size_t(LoadBE16(p.image + kOffPartTable)) * 4 + part * kPartBytes;
}
int16_t kindOf(const Player& p, int32_t n)
{
    return static_cast<int16_t>(LoadBE16(nodeRecord(p, n) + kNodeKind));
}
uint16_t timingOf(const Player& p, int32_t n)
{
    return LoadBE16(p.image + size_t(LoadBE16(p.image + kOffTimingTable)) * 4 + n * 2) & 0xFFF;
}

bool playerMatches(const Player& p, uint32_t handle)
{
    if (!p.used)
        return false;
    const uint32_t instances = handle >> 28;
    const uint32_t paths = (handle >> 24) & 15;
    return (paths == 0 || (paths & (1u << p.pathId))) && (instances == 0 || (instances & (1u << p.instance)));
}

// Applies node c's transition list to target t.
int32_t transition(const Player& p, int32_t c, int32_t t)
{
    if (c < 0)
        return t;
    const uint32_t k = nodeRecord(p, c)[kNodeList];
    if (k == 0)
        return t;
    const uint8_t* index = p.image + size_t(LoadBE16(p.image + kOffTransIndex)) * 4;
    const uint32_t from = LoadBE16(index + (k - 1) * 2), to = LoadBE16(index + k * 2);
    for (uint32_t at = from; at < to; ++at)
    {
        const uint32_t entry = LoadBE32(p.image + size_t(at) * 4);
        if (int32_t(entry >> 16) == t)
            t = int32_t(entry & 0xFFFF);
    }
    return t < int32_t(p.nodes) ? t : -1;
}

void queueRaised(Player& p, int32_t event)
{
    if (p.raisedCount < kPathMaxPending)
        p.raised[p.raisedCount++] = event;
}

// Enters node t on part `index`: control nodes are followed (at most once each, so a cycle of
// control nodes cannot loop), a segment is queued. Returns the request or a status.
SNDERR enter(Player& p, int32_t index, int32_t t, bool restart)
{
    Part& part = p.part[index];
    for (uint32_t guard = 0; t >= 0 && guard <= p.nodes; ++guard)
    {
        const uint8_t* node = nodeRecord(p, t);
        const int16_t kind = static_cast<int16_t>(LoadBE16(node + kNodeKind));
        const auto successor = static_cast<int16_t>(LoadBE16(node + kNodeSuccessor));
        const uint16_t operand = LoadBE16(node + kNodeOperand);
        if (kind > 0)
        {
            // A bank part plays the node's patch word (its part's sub-bank when the word names
            // none) at the object's volume; a stream part the segment at its offset.
            const uint8_t* rec = partRecord(p, index);
            const bool bankPart = rec[kPartBank] != 0;
            uint32_t offset = LoadBE32(node + kNodeSegment), patch = 0xFFFFFFFFu;
            if (bankPart)
            {
                patch = offset >> 16 ? offset : offset | uint32_t(LoadBE16(rec + kPartSubBank)) << 16;
                offset = 0;
            }
            const SNDERR r = PATHX_queuefile(part.object, bankPart ? -1 : part.hold, part.file, offset,
                                             uint32_t(t), patch, LoadBE16(node + kNodeBeat), restart ? 1 : 0);
            if (r < 0)
                return r;
            if (!bankPart && part.hold != 0)
            {
                part.holdPhase = 3;
                part.holdForever = part.hold < 0;
                part.holdUntil = PATHX_now() + uint32_t(part.hold > 0 ? part.hold : 0);
            }
            if (g_nodeCallback)
                g_nodeCallback(p.handle, index, t, r, restart);
            if (restart || part.node < 0)
            {
                part.node = t;
                part.playing = r;
                part.queued = 0;
                part.started = PATHX_now();
            }
            else if (part.queued < kQueueAhead)
            {
                part.queuedNode[part.queued] = t;
                part.queuedRequest[part.queued++] = r;
            }
            part.hold = 0;
            return r;
        }
        if (kind == -1)
            part.loops = operand;
        else if (kind == -2)
        {
            const uint32_t pick = ((PATHX_now() / 23) & 127) % operand;
            t = transition(p, t, LoadBE16(node + kNodeChoices + pick * 2));
            continue;
        }
        else if (kind == -3)
            queueRaised(p, operand);
        t = transition(p, t, successor);
    }
    if (restart)
    {
        PF_sp(part.object);
        part.node = -1;
    }
    return SNDERR_OK;
}

// Node number from a branch operand: registers, the current node, and counting within a group.
int32_t branchTarget(const Player& p, const Part& part, uint32_t operand)
{
    int32_t n = static_cast<int16_t>(operand & 0xFFFF);
    int32_t group = static_cast<int8_t>((operand >> 16) & 0xFF);
    if (n <= -16 && n >= -31)
        n = p.regs[-n - 16] & 15;
    else if (n == -33)
        n = part.node;
    if (group <= -16 && group >= -31)
        group = p.regs[-group - 16];
    else if (group == -32)
        group = part.node >= 0 ? nodeRecord(p, part.node)[kNodeGroup] : 0;
    if (group >= 0 && n >= 0)
    {
        int32_t seen = 0;
        for (uint32_t k = 0; k < p.nodes; ++k)
            if (kindOf(p, int32_t(k)) == 0 && nodeRecord(p, int32_t(k))[kNodeGroup] == group && seen++ == n)
                return int32_t(k);
        return -1;
    }
    return n;
}

SNDERR queueEvent(Player& p, const uint8_t* event, uint32_t actions)
{
    if (p.pending >= kPathMaxPending)
        return kPathxFull;
    const uint32_t bytes = (actions + 1) * 16;
    if (p.poolUsed + bytes > kPathEventPoolBytes)
    {
        PATHX_log(5, "PATHI_copyevent : can't add new event, size %d bytes (%d bytes free).", int32_t(bytes),
                  int32_t(kPathEventPoolBytes - p.poolUsed));
        return kPathxFull;
    }
    uint8_t* copy = p.pool + p.poolUsed;
    std::memcpy(copy, event, bytes);
    copy[kEventCount] = static_cast<uint8_t>((copy[kEventCount] & ~63) | actions);
    wr32(copy + kEventStart, PATHX_now());
    for (uint32_t a = 0; a < actions; ++a)
    {
        uint8_t* control = copy + 16 + a * 16 + kActionControl;
        wr32(control, LoadBE32(control) & ~kActionDone);
        wr32(copy + 16 + a * 16 + kActionUnused, 0);
    }
    p.pendingAt[p.pending++] = p.poolUsed;
    p.poolUsed += bytes;
    return SNDERR_OK;
}

SNDERR raiseOn(Player& p, int32_t number)
{
    if (number < 0 || uint32_t(number) >= p.events)
        return kPathxFull;
    const uint8_t* e = eventRecord(p, number);
    if (p.disabled[number >> 5] & (1u << (number & 31)))
        return SNDERR_OK;
    return queueEvent(p, e, e[kEventCount] & 63);
}

void removePending(Player& p, int32_t k)
{
    const uint32_t at = p.pendingAt[k];
    const uint32_t bytes = ((p.pool[at + kEventCount] & 63) + 1) * 16u;
    std::memmove(p.pool + at, p.pool + at + bytes, p.poolUsed - at - bytes);
    p.poolUsed -= bytes;
    for (int32_t j = k; j + 1 < p.pending; ++j)
        p.pendingAt[j] = p.pendingAt[j + 1];
    --p.pending;
    for (int32_t j = 0; j < p.pending; ++j)
        if (p.pendingAt[j] > at)
            p.pendingAt[j] -= bytes;
}

void setEnabled(Player& p, uint32_t operand)
{
    // The image stays read-only: the enable flags live in the player.
    const uint32_t b0 = operand & 0xFF, b1 = (operand >> 8) & 0xFF;
    if (b0 == 255)
        std::memset(p.disabled, 0, sizeof p.disabled);
    else if (b1 & 1)
        p.disabled[b0 >> 5] |= 1u << (b0 & 31);
    else
        p.disabled[b0 >> 5] &= ~(1u << (b0 & 31));
}

int32_t boundaryOf(const Player& p, int32_t node, int32_t elapsed, int32_t remaining, uint32_t rule);

bool compare(int32_t subject, int32_t value, uint32_t how)
{
    switch (how)
    {
        case 1:
            return subject == value;
        case 2:
            return subject != value;
        case 3:
            return subject > value;
        case 4:
            return subject < value;
        case 5:
            return subject >= value;
        case 6:
            return subject <= value;
        default:
            return true;
    }
}

int32_t partState(const Part& part)
{
    if (part.node < 0)
        return 2;
    if (part.holdPhase != 0)
        return part.holdPhase;
    const PathxObject& o = g_pathxObjects[part.object];
    if (part.queued > 0 || part.branch >= 0 || o.remaining <= kTimeBase)
        return 5;
    return 7;
}

// Runs one condition on one part: true or false.
bool condition(Player& p, Part& part, uint8_t* action)
{
    const uint32_t control = LoadBE32(action + kActionControl);
    const uint32_t operand = LoadBE32(action + kActionOperand);
    const uint32_t subject = (control >> 16) & 15, how = (control >> 23) & 7;
    const int32_t low = static_cast<int16_t>(operand & 0xFFFF);
    const PathxObject& o = g_pathxObjects[part.object];
    switch (subject)
    {
        case 1:
        {
            const int32_t state = partState(part);
            if (low == 5 && state == 2)
                return true;
            return compare(state, low, how);
        }
        case 2:
            switch (operand >> 16)
            {
                case 0:
                    return compare(part.node, low, how);
                case 1:
                    return part.node >= 0 && low >= 0 && low < int32_t(p.nodes) &&
                           compare(timingOf(p, part.node), timingOf(p, low), how);
                case 2:
                    return part.node >= 0 && compare(nodeRecord(p, part.node)[kNodeGroup], low, how);
                default:
                    return false;
            }
        case 3:
            return compare(o.volume, low, how);
        case 4:
            return compare(o.fx, low, how);
        case 5:
            return compare(o.dry, low, how);
        default:
            return true;
    }
}

void applyVolume(Part& part)
{
    const int32_t v = part.baseVolume * part.percent / 100;
    PATHX_volume(part.object, v < 0 ? 0 : (v > 127 ? 127 : v));
}

void markDone(uint8_t* action)
{
    wr32(action + kActionControl, LoadBE32(action + kActionControl) | kActionDone);
}

// Operand 6 of a state condition records the current node and turns the action into an inverted
// node condition: the event waits (false now) until the part has left that node. The record's
// unused word marks it, so later passes wait instead of skipping the block. True when the action
// is such a wait, with its result in *ready.
bool nodeWait(Player& p, uint8_t* action, uint32_t mask, uint32_t control, uint32_t operand, bool* ready)
{
    const uint32_t subject = (control >> 16) & 15;
    const bool marked = LoadBE32(action + kActionUnused) == kNodeWaitMark;
    if (!((subject == 1 && (operand & 0xFFFF) == 6) || marked))
        return false;
    Part* first = nullptr;
    for (uint32_t i = 0; i < p.parts && !first; ++i)
        if (p.part[i].used && (mask & (1u << i)))
            first = &p.part[i];
    *ready = true;
    if (!first)
        markDone(action);
    else if (!marked)
    {
        wr32(action + kActionOperand, uint32_t(first->node) & 0xFFFF);
        wr32(action + kActionControl,
             (control & ~(0xFu << 16) & ~(7u << 23)) | (2u << 16) | (1u << 23) | (1u << 22));
        wr32(action + kActionUnused, kNodeWaitMark);
        *ready = false;
    }
    else if (first->node == static_cast<int16_t>(operand & 0xFFFF))
        *ready = false;
    else
        markDone(action);
    return true;
}

// A sync action turns into a wait for the chosen sync time of the first part it names.
void syncWait(Player& p, Part& part, uint8_t* action, uint32_t control, uint32_t operand, uint32_t elapsed)
{
    PathxObject& o = g_pathxObjects[part.object];
    PATHX_refresh(o);
    const uint32_t selector = (operand >> 4) & 15;
    int32_t wait = o.remaining;
    if (selector == 3)
    {
        const uint32_t want = (operand >> 12) & 0xFFF;
        wait = part.node >= 0 && timingOf(p, part.node) != want ? o.remaining : 0;
    }
    else if (selector < 2 && part.node >= 0)
    {
        const int32_t at = boundaryOf(p, part.node, o.elapsed, o.remaining, selector + 1);
        wait = at < 0 ? o.remaining : at - o.elapsed;
    }
    wr32(action + kActionControl, (control & ~0xFF00u) | (2u << 8));
    wr32(action + kActionOperand, uint32_t(int32_t(elapsed) + (wait > 0 ? wait : 0)));
}

// Runs the action of type TYPE on one part. A condition ands its truth into *truth. True when the
// action became a wait (a sync) and the pass over the parts ends.
bool partAction(Player& p, Part& part, uint32_t type, uint8_t* action, uint32_t control, uint32_t operand,
                uint32_t now, uint32_t start, bool* truth)
{
    switch (type)
    {
        case 1:
            *truth = condition(p, part, action) && *truth;
            break;
        case 4:
        {
            const int32_t t = branchTarget(p, part, operand);
            if (t < 0 || t >= int32_t(p.nodes))
            {
                PATHX_log(0,
                          "PATHACTION_BRANCHTO got a bad node ID. A part was probably removed from an "
                          "event... ID = %d, ",
                          t);
                break;
            }
            part.branch = t;
            part.branchAt = kUnset;
            part.branchStop = (operand >> 24) & 1;
            break;
        }
        case 5:
            part.paused = operand & 1;
            PF_pz(part.object, part.paused ? 1 : 0);
            break;
        case 6:
        case 11:
        case 16:
        {
            const PathxObject& o = g_pathxObjects[part.object];
            Ramp& r = type == 6 ? part.volume : (type == 11 ? part.fx : part.dry);
            r.on = true;
            r.start = now;
            r.ms = operand >> 16;
            r.from = type == 6 ? o.volume : (type == 11 ? o.fx : o.dry);
            r.to = static_cast<int8_t>(operand & 0xFF);
            r.curve = static_cast<int8_t>(((operand >> 8) & 0x7F) << 1) >> 1;
            if (type == 6)
                p.volumeCurve = r.curve;
            break;
        }
        case 3:
            syncWait(p, part, action, control, operand, now - start);
            return true;
        case 7:
            PF_fx(part.object, int32_t(operand & 0xFF), int32_t((operand >> 8) & 0xFF));
            break;
        case 8:
            PF_dl(part.object, int32_t(operand & 0xFF));
            break;
        case 9:
            part.percent = int32_t(operand & 0xFF);
            applyVolume(part);
            break;
        default:
            break;
    }
    return false;
}

// After a condition ran on its parts: a false one skips every action up to the next condition; a
// true one that opens a block skips the block's alternatives from its else or end on.
void endCondition(uint8_t* event, uint32_t a, uint32_t actions, uint32_t control, bool truth)
{
    if (!truth)
    {
        for (uint32_t k = a + 1; k < actions; ++k)
        {
            uint8_t* next = event + 16 + k * 16;
            if (((LoadBE32(next + kActionControl) >> 8) & 0xFF) == 1)
                break;
            markDone(next);
        }
        return;
    }
    const uint32_t block = (control >> 20) & 3;
    if (block != 1 && block != 2)
        return;
    int32_t depth = 0;
    for (uint32_t k = a + 1; k < actions; ++k)
    {
        uint8_t* next = event + 16 + k * 16;
        const uint32_t c = LoadBE32(next + kActionControl);
        if (((c >> 8) & 0xFF) != 1)
            continue;
        const uint32_t kind = (c >> 20) & 3;
        if (kind == 1)
            ++depth;
        else if ((kind == 2 || kind == 3) && depth-- == 0)
        {
            for (uint32_t j = k; j < actions; ++j)
                markDone(event + 16 + j * 16);
            break;
        }
    }
}

// Runs one action for every part it names; false while it must wait.
bool runAction(Player& p, uint8_t* event, uint32_t a, uint32_t actions, uint32_t now)
{
    uint8_t* action = event + 16 + a * 16;
    const uint32_t mask = LoadBE32(action + kActionMask);
    const uint32_t control = LoadBE32(action + kActionControl);
    const uint32_t operand = LoadBE32(action + kActionOperand);
    const uint32_t type = (control >> 8) & 0xFF;
    const uint32_t start = LoadBE32(event + kEventStart);
    const uint32_t pathBits = mask >> 24;
    if (pathBits && !(pathBits & (p.handle >> 24)))
        return true;
    if (type == 2)
    {
        if (int32_t(now - start) < int32_t(operand))
            return false;
        markDone(action);
        return true;
    }
    if (type == 12)
        queueRaised(p, int32_t(operand & 0xFF));
    if (type == 13 || type == 14 || type == 15)
        setEnabled(p, operand);
    if (type == 10)
    {
        const uint32_t reg = (operand >> 16) & 0xFF;
        if (reg < 16)
            p.regs[reg] = static_cast<int16_t>(operand & 0xFFFF);
    }
    bool ready = true;
    if (type == 1 && nodeWait(p, action, mask, control, operand, &ready))
        return ready;
    bool truth = true;
    for (uint32_t i = 0; i < p.parts; ++i)
    {
        Part& part = p.part[i];
        if (part.used && (mask & (1u << i)) &&
            partAction(p, part, type, action, control, operand, now, start, &truth))
            return true;
    }
    if (type == 1)
    {
        endCondition(event, a, actions, control, truth);
        markDone(action);
        if ((control >> 22) & 1)
            wr32(action + kActionControl, LoadBE32(action + kActionControl) ^ kActionDone);
        return true;
    }
    markDone(action);
    return true;
}

// Runs every pending event until no action completes; false once nothing progressed.
void runPending(Player& p, uint32_t now)
{
    for (bool progressed = true; progressed;)
    {
        progressed = false;
        for (int32_t k = 0; k < p.pending;)
        {
            uint8_t* event = p.pool + p.pendingAt[k];
            const uint32_t actions = event[kEventCount] & 63;
            bool all = true;
            for (uint32_t a = 0; a < actions; ++a)
            {
                uint8_t* action = event + 16 + a * 16;
                if (LoadBE32(action + kActionControl) & kActionDone)
                    continue;
                if (!runAction(p, event, a, actions, now))
                {
                    all = false;
                    break;
                }
                if (!(LoadBE32(action + kActionControl) & kActionDone))
                {
                    // An inverted condition left itself open, or a sync action became a wait: the
                    // event waits for the next pass. Only actions that end count as progress, so
                    // the run always ends.
                    all = false;
                    break;
                }
                progressed = true;
            }
            if (all)
                removePending(p, k);
            else
                ++k;
        }
        if (p.pending == 0)
            break;
    }
}

void advanceRamp(Part& part, Ramp& r, int32_t which, uint32_t now)
{
    if (!r.on)
        return;
    const float progress = r.ms ? float(int32_t(now - r.start)) / float(r.ms) : 1.0f;
    int32_t level;
    if (progress >= 1)
    {
        level = r.to;
        r.on = false;
    }
    else
    {
        const float f = PATHX_rampfactor(r.curve, progress);
        level = r.to + static_cast<int32_t>(float(r.from - r.to) * f);
    }
    level = level < 0 ? 0 : (level > 127 ? 127 : level);
    if (which == 0)
    {
        g_pathxObjects[part.object].fadeTarget = -1;
        PATHX_volume(part.object, level);
    }
    else if (which == 1)
        PF_fx(part.object, 0, level);
    else
        PF_dl(part.object, level);
}

// Played time of the node's next boundary under `rule` (0 now, 1 next beat, 2 bar end,
// 3 segment end), or -1 for the segment end.
int32_t boundaryOf(const Player& p, int32_t node, int32_t elapsed, int32_t remaining, uint32_t rule)
{
    const uint32_t sync = LoadBE32(nodeRecord(p, node) + kNodeSync);
    const int32_t beats = int32_t((sync >> 20) & 15), bars = int32_t((sync >> 24) & 15);
    if (rule == 0)
        return elapsed;
    if (rule == 3 || beats == 0 || bars == 0)
        return -1;
    const int64_t length = int64_t(elapsed) + remaining;
    const int64_t unit = rule == 1 ? length / (beats * bars) : length / bars;
    if (unit <= 0)
        return -1;
    const int64_t at = (elapsed + unit - 1) / unit * unit;
    return at >= length ? -1 : static_cast<int32_t>(at);
}

// The same under the node's own sync rule.
int32_t boundary(const Player& p, int32_t node, int32_t elapsed, int32_t remaining)
{
    return boundaryOf(p, node, elapsed, remaining, (LoadBE32(nodeRecord(p, node) + kNodeSync) >> 8) & 3);
}

// Whether what follows the last queued request can be queued now. The stream pads its last data
// with silence as soon as everything queued has been read and handed on, so the next request must
// be queued before that: once the tail request is nearly read in full, or is within the time base
// of its end.
bool tailReady(const Part& part, const PathxObject& o)
{
    if (part.queued >= kQueueAhead)
        return false;
    if (part.queued == 0)
        return o.remaining <= kTimeBase || o.remaining <= o.buffered + kReadAhead;
    int64_t rs[4] = {0, 0, 0, 0};
    // A request whose header is not read yet has no length: what follows it waits.
    if (SNDSTRM_requeststatus(part.queuedRequest[part.queued - 1], rs) < 0 || rs[0] == 0)
        return false;
    return rs[2] <= kTimeBase || rs[2] <= rs[3] + kReadAhead;
}

void updatePart(Player& p, Part& part, uint32_t now)
{
    PathxObject& o = g_pathxObjects[part.object];
    PATHX_refresh(o);
    advanceRamp(part, part.volume, 0, now);
    advanceRamp(part, part.fx, 1, now);
    advanceRamp(part, part.dry, 2, now);
    if (part.paused)
        return;
    // The first request's hold is released half a time base before its time; once the part is
    // heard it is playing.
    if (part.holdPhase == 3 && !part.holdForever && int32_t(now + kTimeBase / 2 - part.holdUntil) >= 0)
    {
        PATHX_modifyhold(part.object, 0);
        part.holdPhase = 4;
    }
    if (part.holdPhase != 0 && o.elapsed > 0)
        part.holdPhase = 0;
    // Nothing is queued behind a request that waits out its hold: more data would fill the ring,
    // which counts as the hold met.
    if (part.holdPhase == 3)
        return;
    // A queued node whose request became the head is the node playing now.
    while (part.queued > 0)
    {
        int64_t rs[4] = {0, 0, 0, 0};
        if (SNDSTRM_requeststatus(part.queuedRequest[0], rs) < 0 || rs[0] < 2)
            break;
        part.node = part.queuedNode[0];
        part.playing = part.queuedRequest[0];
        part.started = now;
        --part.queued;
        for (int32_t k = 0; k < part.queued; ++k)
        {
            part.queuedNode[k] = part.queuedNode[k + 1];
            part.queuedRequest[k] = part.queuedRequest[k + 1];
        }
        PATHX_refresh(o);
    }
    const int32_t index = int32_t(&part - p.part);
    if (part.node < 0)
    {
        if (part.branch >= 0)
        {
            const int32_t t = part.branch;
            part.branch = -1;
            enter(p, index, t, true);
        }
        return;
    }
    const int32_t tail = part.queued > 0 ? part.queuedNode[part.queued - 1] : part.node;
    if (part.branch >= 0)
    {
        // A boundary inside the playing segment restarts there, once it is reached (never before);
        // the segment end follows whatever is already queued behind it. The boundary is taken when
        // the branch first meets the playing request, so later updates wait for that one.
        if (part.branchAt == kUnset || part.branchFor != part.playing)
        {
            part.branchAt = boundary(p, part.node, o.elapsed, o.remaining);
            part.branchFor = part.playing;
        }
        const int32_t at = part.branchAt;
        if (at >= 0 && o.elapsed >= at)
        {
            const int32_t t = transition(p, part.node, part.branch);
            part.branch = -1;
            if (t >= 0)
            {
                if (part.branchStop)
                    PF_sp(part.object);
                enter(p, index, t, true);
            }
            return;
        }
        if (at < 0 && tailReady(part, o))
        {
            const int32_t t = transition(p, tail, part.branch);
            part.branch = -1;
            if (t >= 0)
                enter(p, index, t, false);
        }
        return;
    }
    if (o.lastStatus >= 0 && tailReady(part, o))
    {
        if (part.loops > 0)
        {
            --part.loops;
            enter(p, index, tail, false);
            return;
        }
        const auto successor = static_cast<int16_t>(LoadBE16(nodeRecord(p, tail) + kNodeSuccessor));
        if (successor >= 0)
            enter(p, index, transition(p, tail, successor), false);
    }
}

int32_t normalTask(int32_t, int32_t)
{
    PATH_update(false);
    return 0;
}
void fastTick()
{
    PATH_update(true);
}

Player* playerOf(uint32_t handle)
{
    for (Player& p : g_players)
        if (playerMatches(p, handle) && (handle >> 28))
            return &p;
    for (Player& p : g_players)
        if (playerMatches(p, handle))
            return &p;
    return nullptr;
}

int32_t lowestPart(const Player& p, uint32_t handle)
{
    for (uint32_t i = 0; i < p.parts; ++i)
        if (handle & (1u << i))
            return int32_t(i);
    return -1;
}
} // namespace

SNDERR PATH_init()
{
    Busy busy;
    if (!busy.held())
        return kPathBusy;
    for (Player& p : g_players)
        p = Player{};
    g_initialised = true;
    g_defaultPercent = 100;
    return SNDERR_OK;
}

int32_t PATH_load(const void* image, size_t size)
{
    if (!g_initialised)
        PATH_init();
    Busy busy;
    if (!busy.held())
        return kPathBusy;
    std::string reason;
    if (!PATHX_checkimage(image, size, &reason))
    {
        PATHX_log(0, "PATH_load: %s", reason.c_str());
        return SNDERR_FAILED;
    }
    const auto* b = static_cast<const uint8_t*>(image);
    Player* free = nullptr;
    int32_t instance = 0;
    for (Player& p : g_players)
    {
        if (!p.used && !free)
            free = &p;
        if (p.used && p.pathId == b[kOffPathId])
            ++instance;
    }
    if (!free)
        return kPathxFull;
    *free = Player{};
    free->used = true;
    free->image = b;
    free->size = size;
    free->pathId = b[kOffPathId];
    free->instance = instance;
    free->parts = b[kOffPartCount];
    free->events = b[kOffEventCount];
    free->nodes = LoadBE16(b + kOffNodeCount);
    for (uint32_t e = 0; e < free->events; ++e)
        if (LoadBE32(eventRecord(*free, int32_t(e)) + kEventWord) & kEventDisabled)
            free->disabled[e >> 5] |= 1u << (e & 31);
    free->handle = (1u << (28 + instance)) | (1u << (24 + free->pathId)) | ((1u << free->parts) - 1);
    return static_cast<int32_t>(free->handle);
}

SNDERR PATH_addpart(int32_t handle, const char* file, int32_t hold, const SNDPARAMS* params, void* memory,
                    uint32_t size)
{
    Busy busy;
    if (!busy.held() || !g_initialised)
        return kPathBusy;
    Player* p = playerOf(uint32_t(handle));
    const int32_t index = p ? lowestPart(*p, uint32_t(handle)) : -1;
    if (index < 0 || !file || std::strlen(file) > size_t(kMaxFileName))
        return SNDERR_BADHANDLE;
    Part& part = p->part[index];
    if (part.used)
        return SNDERR_FAILED;
    const uint8_t* rec = partRecord(*p, index);
    const int32_t obj =
        PATHX_create(file, params, rec[kPartRequests], rec[kPartBank] ? 0 : rec[kPartBuffers], memory, size);
    if (obj < 0)
        return obj;
    PATHX_setname(g_pathxObjects[obj], file, p->instance);
    part = Part{};
    part.used = true;
    part.object = obj;
    std::strncpy(part.file, file, kMaxFileName);
    part.hold = hold;
    part.baseVolume = rec[kPartVolume] > 127 ? 127 : rec[kPartVolume];
    part.percent = g_defaultPercent;
    PathxObject& o = g_pathxObjects[obj];
    o.volume = -1; // unknown until the first volume is applied
    if (!g_running)
    {
        g_running = true;
        SND_addtickcallback(fastTick);
        SYNCTASK_add(normalTask, 5, 100);
        PATHX_log(6, "( FFFFFFFF )  Messages vectored to VESK");
    }
    o.volume = 127;
    applyVolume(part);
    for (uint32_t n = 0; n < p->nodes; ++n)
        if ((nodeRecord(*p, int32_t(n))[kNodePart] & 31) == uint32_t(index))
        {
            enter(*p, index, int32_t(n), false);
            break;
        }
    return obj;
}

SNDERR PATH_unload(int32_t handle)
{
    Busy busy;
    if (!busy.held() || !g_initialised)
        return kPathBusy;
    Player* p = playerOf(uint32_t(handle));
    if (!p)
        return SNDERR_BADHANDLE;
    const int32_t index = lowestPart(*p, uint32_t(handle));
    if (index >= 0 && p->part[index].used)
    {
        PATHX_destroy(p->part[index].object);
        p->part[index] = Part{};
    }
    bool any = false;
    for (const Part& part : p->part)
        any = any || part.used;
    if (!any)
        *p = Player{};
    bool left = false;
    for (const Player& q : g_players)
        left = left || q.used;
    if (!left)
    {
        if (g_running)
        {
            SND_removetickcallback(fastTick);
            SYNCTASK_remove(normalTask);
            PATHX_log(6, "( FFFFFFFF )  STOPPED.");
        }
        g_running = false;
        g_initialised = false;
    }
    return SNDERR_OK;
}

SNDERR PATH_stop(int32_t handle)
{
    Busy busy;
    if (!busy.held() || !g_initialised)
        return kPathBusy;
    for (Player& p : g_players)
        if (playerMatches(p, uint32_t(handle)))
            for (Part& part : p.part)
                if (part.used)
                {
                    PF_sp(part.object);
                    part.node = part.branch = -1;
                    part.queued = 0;
                }
    return SNDERR_OK;
}

SNDERR PATH_setvolume(int32_t handle, int32_t percent)
{
    Busy busy;
    if (!busy.held() || !g_initialised)
        return kPathBusy;
    int32_t v = static_cast<int8_t>(percent & 0xFF);
    v = v > 100 ? 100 : (v < 0 ? 0 : v);
    if (handle == -1)
        g_defaultPercent = v;
    for (Player& p : g_players)
        if (p.used && (handle == -1 || playerMatches(p, uint32_t(handle))))
            for (uint32_t i = 0; i < p.parts; ++i)
                if (p.part[i].used && (handle == -1 || (uint32_t(handle) & (1u << i))))
                {
                    p.part[i].percent = v;
                    applyVolume(p.part[i]);
                }
    return v;
}

SNDERR PATH_event(int32_t handle, uint32_t event)
{
    Busy busy;
    if (!busy.held() || !g_initialised)
        return kPathBusy;
    const int32_t path = int32_t((event >> 8) & 15), number = int32_t(event & 0xFF);
    SNDERR result = SNDERR_BADHANDLE;
    for (Player& p : g_players)
        if (p.used && p.pathId == path && playerMatches(p, uint32_t(handle)))
            result = raiseOn(p, number);
    return result;
}

SNDERR PATH_branch(int32_t handle, int32_t node)
{
    Busy busy;
    if (!busy.held() || !g_initialised)
        return kPathBusy;
    SNDERR result = SNDERR_BADHANDLE;
    for (Player& p : g_players)
        if (playerMatches(p, uint32_t(handle)))
        {
            uint8_t event[32] = {};
            event[kEventCount] = 1;
            wr32(event + 16 + kActionMask, uint32_t(handle) & 0xFFFFFF);
            wr32(event + 16 + kActionControl, 4u << 8);
            wr32(event + 16 + kActionOperand, uint32_t(node & 0xFFFF) | 0xFF0000u);
            result = queueEvent(p, event, 1);
        }
    return result;
}

SNDERR PATH_flush(int32_t handle)
{
    Busy busy;
    if (!busy.held() || !g_initialised)
        return kPathBusy;
    for (Player& p : g_players)
        if (playerMatches(p, uint32_t(handle)))
        {
            p.pending = 0;
            p.poolUsed = 0;
            p.raisedCount = 0;
        }
    return SNDERR_OK;
}

SNDERR PATH_state(int32_t handle)
{
    Busy busy;
    if (!busy.held() || !g_initialised)
        return kPathBusy;
    Player* p = playerOf(uint32_t(handle));
    const int32_t index = p ? lowestPart(*p, uint32_t(handle)) : -1;
    if (index < 0 || !p->part[index].used)
        return SNDERR_BADHANDLE;
    // A request queued since the last update leaves the status stale: it is read again first.
    PathxObject& o = g_pathxObjects[p->part[index].object];
    if (o.stale)
        PATHX_refresh(o);
    return partState(p->part[index]);
}

SNDERR PATH_status(int32_t handle, int32_t out[11])
{
    Busy busy;
    if (!busy.held() || !g_initialised)
        return kPathBusy;
    Player* p = playerOf(uint32_t(handle));
    const int32_t index = p ? lowestPart(*p, uint32_t(handle)) : -1;
    if (index < 0 || !p->part[index].used || !out)
        return SNDERR_BADHANDLE;
    const Part& part = p->part[index];
    PathxObject& o = g_pathxObjects[part.object];
    PATHX_refresh(o);
    bool listed = o.current < 0;
    for (int32_t k = 0; k < o.requestUsed && !listed; ++k)
        listed = o.requests[k].handle == o.current;
    if (!listed)
        PATHX_log(6, "( %.8s )  PATH_status - currentrequest %d not found", o.name, o.current);
    std::memset(out, 0, sizeof(int32_t) * 11);
    out[0] = o.elapsed;
    out[1] = o.remaining;
    out[2] = o.buffered;
    out[3] = o.current;
    out[4] = part.node;
    out[5] = part.loops;
    out[6] = part.queued > 0 ? part.queuedNode[0] : -1;
    out[7] = part.branch;
    out[8] = partState(part);
    return SNDERR_OK;
}

int32_t PATH_pending(int32_t handle)
{
    Player* p = playerOf(uint32_t(handle));
    return p ? p->pending : SNDERR_BADHANDLE;
}

void PATH_setnodecallback(PATHNODEFN fn)
{
    g_nodeCallback = fn;
}

bool PATH_running()
{
    return g_running;
}

void PATH_update(bool fast)
{
    Busy busy;
    if (!busy.held() || !g_initialised)
        return;
    const uint32_t now = PATHX_now();
    for (Player& p : g_players)
    {
        if (!p.used)
            continue;
        for (uint32_t i = 0; i < p.parts; ++i)
        {
            Part& part = p.part[i];
            if (!part.used)
                continue;
            const bool fastPart = partRecord(p, int32_t(i))[kPartFast] != 0;
            if (fastPart != fast)
                continue;
            updatePart(p, part, now);
        }
        if (!fast)
        {
            // Events raised during the previous run go in now, so a self-raising event runs once
            // per normal update.
            int32_t raised[kPathMaxPending];
            const int32_t count = p.raisedCount;
            std::memcpy(raised, p.raised, sizeof(int32_t) * count);
            p.raisedCount = 0;
            for (int32_t k = 0; k < count; ++k)
                raiseOn(p, raised[k]);
            runPending(p, now);
        }
    }
}

void PATH_reset_fortest()
{
    for (Player& p : g_players)
        p = Player{};
    for (int32_t i = 0; i < kPathxMaxObjects; ++i)
        PATHX_destroy(i);
    if (g_running)
    {
        SND_removetickcallback(fastTick);
        SYNCTASK_remove(normalTask);
    }
    g_running = false;
    g_initialised = false;
    g_defaultPercent = 100;
    g_busy.store(false);
}

bool PATH_takebusy_fortest(bool take)
{
    if (!take)
    {
        g_busy.store(false);
        return true;
    }
    bool expected = false;
    return g_busy.compare_exchange_strong(expected, true);
}
