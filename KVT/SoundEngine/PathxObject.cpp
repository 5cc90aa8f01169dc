// Sound objects: per-object levels, requests and status over a file stream or bank patches.
#include "SoundEngine/Pathx.h"
#include "SoundEngine/Pathx_local.h"
#include "SoundEngine/SndBank.h"
#include "SoundEngine/SndStrm.h"

#include "LowLevel/Timer.h"

#include <cmath>
#include <cstring>

void (*PATHX_debugprint)(const char* fmt, ...) = nullptr;

// An object's index in this table is the handle that callers hold; `used` tells a live entry from
// a free one.
PathxObject g_pathxObjects[kPathxMaxObjects];
uint32_t g_pathxDebug = 0;
uint32_t (*g_pathxClock)() = nullptr;

namespace
{
// Spare room in PATHX_memsize. PATHX_create spends at most 15 bytes of it on aligning the stream's
// memory.
constexpr uint32_t kObjectSlack = 112;

// One loaded sub-bank of a bank object. The slots are shared by all objects, and PATHX_addbank
// keeps at most one for each pair of owner and sub-bank.
struct BankSlot
{
    int32_t owner = -1; // object
    int32_t bank = -1;
    int32_t subBank = 0;
    void* data = nullptr;
    PATHXBANKRELEASE release = nullptr;
    bool used = false;
    uint32_t lastUse = 0; // PATHX_now of the last add or play
};

BankSlot g_banks[kPathxBankSlots];

BankSlot* findBank(int32_t owner, int32_t subBank)
{
    for (BankSlot& b : g_banks)
        if (b.used && b.owner == owner && b.subBank == subBank)
            return &b;
    return nullptr;
}

// Releases a slot through its release function; the slot is freed either way.
SNDERR releaseBank(BankSlot& b)
{
    // The release function needs the bank and data, so it runs before the slot is cleared. A slot
    // without one counts as released without error.
    const SNDERR r = b.release ? b.release(b.bank, b.data) : SNDERR_OK;
    b = BankSlot{};
    return r;
}

// Turns a handle into its object, or null when it is out of range or its entry is free.
PathxObject* object(int32_t i)
{
    if (i < 0 || i >= kPathxMaxObjects || !g_pathxObjects[i].used)
        return nullptr;
    return &g_pathxObjects[i];
}

// Records a request at the front of the list in the caller's memory. With room for 4 and 4 in use,
// `keep` is 3: entries 0 to 2 move to 1 to 3 and the old entry 3 is lost.
void pushRequest(PathxObject& o, uint32_t user, int32_t handle)
{
    if (o.requestCount < 1)
        return;
    // Newest first; when the list is full the oldest entry falls off the end.
    const int32_t keep = o.requestUsed < o.requestCount ? o.requestUsed : o.requestCount - 1;
    std::memmove(o.requests + 1, o.requests, sizeof(PathxRequest) * keep);
    // The remaining time stays -1 until PATHX_refresh reads the request's status.
    o.requests[0] = {user, handle, -1};
    o.requestUsed = keep + 1;
}
} // namespace

void PATHX_setdebug(uint32_t flags)
{
    g_pathxDebug = flags;
}

// Milliseconds from the installed clock, or from the timer rounded to the nearest: 72 ticks at
// 48000 per second are 1.5 ms and give 2. The 32-bit result wraps, so compare two times by their
// signed difference.
uint32_t PATHX_now()
{
    if (g_pathxClock)
        return g_pathxClock();
    const int rate = TIMER_getfrequency();
    if (rate <= 0)
        return 0;
    return static_cast<uint32_t>((uint64_t(TIMER_getticks()) * 1000 + rate / 2) / rate);
}

void PATHX_setclock(uint32_t (*now)())
{
    g_pathxClock = now;
}

int32_t PATHX_stream(int32_t i)
{
    PathxObject* o = object(i);
    return o && !o->bank ? o->stream : SNDERR_BADHANDLE;
}

// Gives the share of the starting level still left at progress `p`, from 1 down to 0. Halfway from
// 100 to 20, the default curve gives 0.5 and level 60, curve 2 gives 0.75 and 80, curve 3 gives
// 0.08 and about 26.
float PATHX_rampfactor(int32_t curve, float p)
{
    // Returning here also keeps curve 3 from dividing by zero.
    if (p <= 0)
        return 1.0f;
    if (p >= 1)
        return 0.0f;
    float f;
    switch (curve)
    {
        case 2:
            f = 1 - p * p;
            break;
        case 3:
            f = 0.04f / p; // unbounded for small p: clamped below
            break;
        default:
            f = 1 - p;
            break;
    }
    return f < 0 ? 0.0f : (f > 1 ? 1.0f : f);
}

// Bytes to hand to PATHX_create: request list, slack and stream memory, rounded up to a multiple
// of 16. Fewer than one buffer means a bank object, which needs no stream memory.
uint32_t PATHX_memsize(int32_t requests, int32_t buffers)
{
    if (requests < 0)
        requests = 0;
    const uint32_t stream = buffers >= 1 ? SNDSTRM_memsize(requests, buffers) : 0;
    return (uint32_t(requests) * sizeof(PathxRequest) + kObjectSlack + stream + 15) & ~15u;
}

void PATHX_setname(PathxObject& o, const char* name, int32_t instance)
{
    std::memset(o.name, 0, sizeof o.name);
    size_t n = 0;
    // Instance 0 is marked 1, instance 9 is marked A, and instance 15 wraps round to 0. A negative
    // instance adds no mark.
    if (instance >= 0)
        o.name[n++] = "0123456789ABCDEF"[(instance + 1) & 15];
    const char* file = name ? name : "";
    for (const char* p = file; *p; ++p)
        if (*p == '/' || *p == '\\')
            file = p + 1;
    // Stops one short of the field, so the last byte stays zero and the name can be printed as a
    // string.
    for (const char* p = file; *p && n < sizeof o.name - 1; ++p)
    {
        const char c = *p;
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        o.name[n++] = keep ? c : ' ';
    }
}

// Takes the first free entry and lays out the caller's memory as the request list, then the
// stream's part. The object keeps pointers into that memory, so it must stay valid until
// PATHX_destroy, which does not free it.
int32_t PATHX_create(const char* name, const SNDPARAMS* params, int32_t requests, int32_t buffers,
                     void* memory, uint32_t size)
{
    int32_t slot = -1;
    for (int32_t i = 0; i < kPathxMaxObjects && slot < 0; ++i)
        if (!g_pathxObjects[i].used)
            slot = i;
    if (slot < 0)
        return kPathxFull;
    if (requests < 0 || (requests > 0 && !memory) ||
        (memory && size < uint32_t(requests) * sizeof(PathxRequest)))
        return SNDERR_FAILED;
    PathxObject& o = g_pathxObjects[slot];
    o = PathxObject{};
    PATHX_setname(o, name, -1);
    if (params)
        o.params = *params;
    else
    {
        o.params.volume = 127;
        o.params.bend = 64;
        o.params.note = 60;
        o.params.velocity = 127;
        o.params.dryLevel = 127;
        o.params.pitch = 0x1000;
        o.params.rateScale = 0x1000;
        o.params.pitch3 = 0x1000;
    }
    o.volume = o.params.volume;
    o.fx = 0;
    o.dry = 127;
    // Pitch 0 is how PF_pz pauses, so it cannot serve as the pitch to resume with.
    o.savedPitch = o.params.pitch ? o.params.pitch : 0x1000;
    o.requests = static_cast<PathxRequest*>(memory);
    o.requestCount = requests;
    o.bank = buffers < 1;
    if (!o.bank)
    {
        auto* base = static_cast<uint8_t*>(memory);
        // The stream's part starts at the next 16-byte boundary after the list: a base of 0x1000
        // with 36 bytes of requests gives 0x1030, so `used` is 48.
        const uintptr_t at =
            (reinterpret_cast<uintptr_t>(base) + requests * sizeof(PathxRequest) + 15) & ~uintptr_t(15);
        const uint32_t used = static_cast<uint32_t>(at - reinterpret_cast<uintptr_t>(base));
        const uint32_t need = SNDSTRM_memsize(requests, buffers);
        // The size is tested first, so `size - used` cannot wrap below zero.
        const SNDSTRMHANDLE s = size >= used + need ? SNDSTRM_create(&o.params, requests, buffers,
                                                                     reinterpret_cast<void*>(at), size - used)
                                                    : SNDERR_NOVOICE;
        if (s < 0)
        {
            PATHX_log(1, "( %.8s )  SNDSTRM_create error %d: maxrequests %d, maxchunks %d, memsize %d.",
                      o.name, s, requests, buffers, size);
            return s;
        }
        o.stream = s;
    }
    // Set last, so a failed stream leaves the entry free for the next create.
    o.used = true;
    return slot;
}

SNDERR PATHX_destroy(int32_t i)
{
    PathxObject* o = object(i);
    if (!o)
        return SNDERR_BADHANDLE;
    if (!o->bank && o->stream >= 0)
        SNDSTRM_destroy(o->stream);
    // Slots are tied to the object's index. Any left behind would be found by the next object
    // created at that index.
    if (o->bank)
        for (BankSlot& b : g_banks)
            if (b.used && b.owner == i)
                releaseBank(b);
    *o = PathxObject{};
    return SNDERR_OK;
}

SNDERR PATHX_setpreload(int32_t i, const void* base, uint32_t size)
{
    PathxObject* o = object(i);
    if (!o)
        return SNDERR_BADHANDLE;
    // Only the pointer is kept, so the data must outlive its use by queued requests.
    o->preload = static_cast<const uint8_t*>(base);
    o->preloadSize = base ? size : 0;
    return SNDERR_OK;
}

// Starts a bank patch at once or queues a file segment on the stream, and returns the new handle
// or a negative error. Successful requests go to the front of the list with `user` beside them.
SNDERR PATHX_queuefile(int32_t i, int32_t hold, const char* file, uint32_t offset, uint32_t user,
                       uint32_t patch, int32_t beat, int32_t restart)
{
    PathxObject* o = object(i);
    if (!o)
        return SNDERR_BADHANDLE;
    o->stale = true;
    if (o->bank)
    {
        const int32_t subBank = int32_t(patch >> 16);
        BankSlot* b = findBank(i, subBank);
        if (!b)
        {
            PATHX_log(9, "( %.8s )  bank %s subbank %d not loaded", o->name, file ? file : "", subBank);
            return SNDERR_FAILED;
        }
        b->lastUse = PATHX_now();
        // Patches count from 1 and the beat steps on from there: patch word 0x00020005 with beat 3
        // plays number 5 - 1 + 3 = 7 of sub-bank 2.
        const int32_t number = int32_t(patch & 0xFFFF) - 1 + beat;
        SNDPARAMS params = o->params;
        // For a bank part `hold` is a volume. Anything outside 0..127, such as the -1 the path
        // player passes, keeps the object's own level.
        if (hold >= 0 && hold <= 127)
            params.volume = static_cast<uint8_t>(hold);
        SND_lock();
        const SNDHANDLE h = SNDBANK_play(b->bank, number, &params);
        SND_unlock();
        if (h < 0)
        {
            PATHX_log(1, "( %.8s )  SNDBANK_play error %d patch %d (subbank %d, beat %d)", o->name, h, number,
                      subBank, beat);
            return h;
        }
        PATHX_log(1, "( %.8s )  play bank handle %d offset %d beat %d vol %d patch %d", o->name, b->bank,
                  int32_t(offset), beat, int32_t(params.volume), number);
        o->sound = h;
        pushRequest(*o, user, h);
        o->current = h;
        return h;
    }
    if (restart)
    {
        SNDSTRM_stop(o->stream);
        // The listed requests belonged to the stopped stream, so PATHX_refresh must not ask about
        // them again.
        o->requestUsed = 0;
    }
    // Offsets count 128-byte units, so the product needs 64 bits: 0x2000000 already gives
    // 0x100000000, which the file branch refuses.
    const uint64_t bytes = uint64_t(offset) * 128;
    SNDREQHANDLE r;
    // The preload stands for the start of the file. With 65536 bytes loaded, offset 100 is byte
    // 12800 and leaves 52736 bytes to queue from memory.
    if (o->preload && bytes < o->preloadSize)
        r = SNDSTRM_queuememory(o->stream, hold, o->preload + bytes, 0,
                                static_cast<uint32_t>(o->preloadSize - bytes));
    else if (bytes > 0xFFFFFFFFu)
        r = SNDERR_FAILED;
    else
        r = SNDSTRM_queuefile(o->stream, hold, file, static_cast<uint32_t>(bytes));
    PATHX_log(1, "( %.8s )  SNDSTRM_queuefile requesthandle %d", o->name, r);
    if (r >= 0)
    {
        pushRequest(*o, user, r);
        o->current = r;
    }
    return r;
}

SNDERR PATHX_modifyhold(int32_t i, int32_t hold)
{
    PathxObject* o = object(i);
    if (!o)
        return SNDERR_BADHANDLE;
    // Bank sounds have no hold, and without a current request there is nothing to change; both
    // count as success.
    if (o->bank || o->current < 0)
        return SNDERR_OK;
    const SNDERR r = SNDSTRM_modifyhold(o->current, hold);
    if (r < 0)
        PATHX_log(1, "( %.8s )  SNDSTRM_modifyhold err %d", o->name, r);
    return r;
}

SNDERR PATHX_addbank(int32_t i, int32_t subBank, int32_t bank, void* data, PATHXBANKRELEASE release)
{
    PathxObject* o = object(i);
    if (!o || !o->bank)
        return SNDERR_BADHANDLE;
    BankSlot* slot = findBank(i, subBank);
    // The same bank added again only renews its release function and time of use; nothing is
    // released.
    if (slot && slot->bank == bank && slot->data == data)
    {
        slot->release = release;
        slot->lastUse = PATHX_now();
        return SNDERR_OK;
    }
    if (slot)
        releaseBank(*slot); // the sub-bank is replaced: the bank it held goes first
    slot = nullptr;
    for (BankSlot& b : g_banks)
        if (!b.used)
        {
            slot = &b;
            break;
        }
    if (!slot)
    {
        PATHX_log(9, "( %.8s )  no more bank slots, must purge", o->name);
        // The bank was not taken, so its release function will not be called from here. Only a new
        // sub-bank can end up here, as a replaced one has just freed its slot.
        return kPathxFull;
    }
    *slot = BankSlot{i, bank, subBank, data, release, true, PATHX_now()};
    return SNDERR_OK;
}

SNDERR PATHX_removebank(int32_t i, int32_t subBank)
{
    PathxObject* o = object(i);
    if (!o)
        return SNDERR_BADHANDLE;
    BankSlot* b = findBank(i, subBank);
    if (!b)
    {
        PATHX_log(9, "( %.8s:%d )  cannot find bank slot for this subbank; not removing", o->name, subBank);
        return SNDERR_FAILED;
    }
    // The slot is gone even when this returns an error, so a second try finds nothing to remove.
    const SNDERR r = releaseBank(*b);
    if (r < 0)
        PATHX_log(9, "( %.8s )  could not remove subbank %x:  error %d", o->name, subBank, r);
    return r < 0 ? r : SNDERR_OK;
}

SNDERR PATHX_purgebank(int32_t i)
{
    PathxObject* o = object(i);
    if (!o)
        return SNDERR_BADHANDLE;
    BankSlot* oldest = nullptr;
    // The signed difference keeps the order right when the clock wraps: 0xFFFFFFF0 against 0x10
    // gives -32, so the first is older. This holds while the times are less than 2^31 ms apart.
    for (BankSlot& b : g_banks)
        if (b.used && b.owner == i && (!oldest || int32_t(b.lastUse - oldest->lastUse) < 0))
            oldest = &b;
    return oldest ? PATHX_removebank(i, oldest->subBank) : SNDERR_FAILED;
}

// Reads the current state into the object and clears `stale`. Callers use the cached times and
// levels, so they are only as fresh as the last call.
void PATHX_refresh(PathxObject& o)
{
    if (o.bank)
    {
        // A bank part plays one sound at a time: its time left is the remaining time.
        const SNDERR left = o.sound >= 0 ? SND_timeleft(o.sound) : -1; // hundredths of a second
        // Turns hundredths into milliseconds, 250 into 2500, and caps the result where the product
        // would overflow.
        o.remaining = left > 0 ? (left > 0x7FFFFFFF / 10 ? 0x7FFFFFFF : left * 10) : 0;
        o.lastStatus = left >= 0 ? 1 : 0;
        o.stale = false;
        return;
    }
    // Slot 1 receives the handle of the playing request. It starts at -1 so that no listed request
    // matches if it is not filled in.
    int32_t st[3] = {0, -1, 0};
    o.lastStatus = SNDSTRM_status(o.stream, st);
    o.buffered = st[2];
    o.elapsed = 0;
    o.remaining = 0;
    for (int32_t k = 0; k < o.requestUsed; ++k)
    {
        int64_t rs[4] = {0, 0, 0, 0};
        if (SNDSTRM_requeststatus(o.requests[k].handle, rs) >= 0)
        {
            o.requests[k].remaining = static_cast<int32_t>(rs[2]);
            if (o.requests[k].handle == st[1])
            {
                o.elapsed = static_cast<int32_t>(rs[1]);
                o.remaining = static_cast<int32_t>(rs[2]);
            }
        }
    }
    const SNDERR v = SNDSTRM_getvolume(o.stream);
    // A fade ends when the stream reports its target level. Clearing `fadeTarget` lets
    // PATHX_volume accept other levels again.
    if (v >= 0 && o.fadeTarget >= 0 && v == o.fadeTarget)
    {
        o.volume = v;
        o.fadeTarget = -1;
    }
    o.stale = false;
}

SNDERR PATHX_status(int32_t i, int32_t* elapsed, int32_t* remaining)
{
    PathxObject* o = object(i);
    if (!o)
        return SNDERR_BADHANDLE;
    PATHX_refresh(*o);
    if (elapsed)
        *elapsed = o->elapsed;
    if (remaining)
        *remaining = o->remaining;
    return o->lastStatus;
}

// Refreshes the stale objects, or every used one when `all` is set, and returns how many it
// refreshed.
SNDERR PATHX_statusall(int32_t all)
{
    int32_t n = 0;
    for (PathxObject& o : g_pathxObjects)
        if (o.used && (all || o.stale))
        {
            PATHX_refresh(o);
            ++n;
        }
    PATHX_log(6, "( FFFFFFFF )  PATHX_statusall %d.", n);
    return n;
}

SNDERR PATHX_getvolume(int32_t i)
{
    PathxObject* o = object(i);
    return o ? o->volume : SNDERR_BADHANDLE;
}
SNDERR PATHX_getfx(int32_t i)
{
    PathxObject* o = object(i);
    return o ? o->fx : SNDERR_BADHANDLE;
}
SNDERR PATHX_getdry(int32_t i)
{
    PathxObject* o = object(i);
    return o ? o->dry : SNDERR_BADHANDLE;
}
SNDERR PATHX_setstale(int32_t i)
{
    PathxObject* o = object(i);
    if (!o)
        return SNDERR_BADHANDLE;
    o->stale = true;
    return SNDERR_OK;
}

SNDERR PATHX_volume(int32_t i, int32_t volume)
{
    PathxObject* o = object(i);
    if (!o)
        return SNDERR_BADHANDLE;
    if (volume < 0 || volume > 127)
    {
        PATHX_log(3, "PATHX_volume invalid volume %d", volume);
        return SNDERR_BADHANDLE;
    }
    PATHX_log(8, "PF_vl  ( %s )  TRY VOLUME %d -> %d. fadeto %d", o->name, o->volume, volume, o->fadeTarget);
    // A running fade owns the level: only its own target is accepted until PATHX_refresh or a path
    // ramp clears `fadeTarget`.
    if (o->fadeTarget >= 0 && o->fadeTarget != volume)
        return SNDERR_BADHANDLE;
    if (o->volume < 0 || o->volume == volume)
        return SNDERR_OK;
    const SNDERR r = o->bank ? SND_volume(o->sound, volume) : SNDSTRM_volume(o->stream, volume);
    PATHX_log(8, "PF_vl  ( %s )  VOLUME %d -> %d.", o->name, o->volume, volume);
    o->volume = volume;
    // Kept in the parameters too, so the next bank sound starts at this level.
    o->params.volume = static_cast<uint8_t>(volume);
    return r < 0 ? r : SNDERR_OK;
}

SNDERR PF_fx(int32_t i, int32_t bus, int32_t level)
{
    PathxObject* o = object(i);
    if (!o)
        return SNDERR_BADHANDLE;
    const SNDERR r = o->bank ? SND_fxlevel(o->sound, bus, level) : SNDSTRM_fxlevel(o->stream, bus, level);
    PATHX_log(10, "PF_fx  ( %s )  FX BUS %d LEVEL %d result = %d", o->name, bus, level, r);
    // One level is kept whatever the bus, so this is the last one accepted on any of them.
    if (r >= 0)
        o->fx = level;
    return r;
}

SNDERR PF_dl(int32_t i, int32_t level)
{
    PathxObject* o = object(i);
    if (!o)
        return SNDERR_BADHANDLE;
    const SNDERR r = o->bank ? SND_drylevel(o->sound, level) : SNDSTRM_drylevel(o->stream, level);
    PATHX_log(10, "PF_dl  ( %s ) DRY LEVEL %d result = %d.", o->name, level, r);
    if (r >= 0)
        o->dry = level;
    return r;
}

SNDERR PF_fd(int32_t i, int32_t target, int32_t ms, int32_t custom)
{
    PathxObject* o = object(i);
    if (!o)
        return SNDERR_BADHANDLE;
    PATHX_log(4, "PF_fd  ( %s )  FADE -> to %d in %d ms custom %d", o->name, target, ms, custom);
    // A custom fade is only logged here; the level and `fadeTarget` stay as they are.
    if (custom)
        return SNDERR_OK;
    // The bank call takes hundredths of a second, so 255 ms becomes 25; the stream call takes
    // milliseconds.
    const SNDERR r = o->bank ? SND_fade(o->sound, ms / 10, target) : SNDSTRM_fade(o->stream, ms, target);
    if (r >= 0)
        o->fadeTarget = target;
    return r;
}

SNDERR PF_pz(int32_t i, int32_t pause)
{
    PathxObject* o = object(i);
    if (!o)
        return SNDERR_BADHANDLE;
    PATHX_log(4, "PF_pz  ( %s )  PAUSE -> %d.", o->name, pause);
    // Pausing sets the pitch to 0 so the sound stands still; resuming restores the pitch saved at
    // creation.
    const uint16_t pitch = pause ? 0 : o->savedPitch;
    return o->bank ? SND_pitch(o->sound, pitch) : SNDSTRM_pitch(o->stream, pitch);
}

SNDERR PF_sp(int32_t i)
{
    PathxObject* o = object(i);
    if (!o)
        return SNDERR_BADHANDLE;
    PATHX_log(4, "PF_sp  ( %s )  STOP", o->name);
    // The object and its request list remain after a stop, so the cached status has to be read
    // again.
    o->stale = true;
    return o->bank ? SND_stop(o->sound) : SNDSTRM_stop(o->stream);
}
