// Music paths and sound objects. A sound object (PATHX_) is a thin layer over a file stream or
// bank patches that keeps its own levels, requests and status. A music path (PATH_) is a loaded
// image of parts, nodes and events (layout in PathxImage.h); up to four path players run paths at
// once, each playing its parts through sound objects. Every path call and both updates take the
// module's busy flag; a call that finds it held returns -18, an update skips its pass.
// Log texts go to PATHX_debugprint, empty by default.
#pragma once

#include "SoundEngine/Snd.h"

#include <cstddef>
#include <cstdint>

constexpr int32_t kPathxMaxObjects = 24;
constexpr int32_t kPathMaxPlayers = 4;
constexpr int32_t kPathMaxPending = 16;
constexpr uint32_t kPathEventPoolBytes = 2048;
constexpr SNDERR kPathxFull = -13;
constexpr SNDERR kPathBusy = -18;

// Log hook for the path layer's texts (printf-style); null prints nothing.
extern void (*PATHX_debugprint)(const char* fmt, ...);
// Debug flags (bit 1 requests, 3 and 8 volume errors, 4 fades, 5 event pool, 6 status, 9 bank
// slots, 10 effect and dry levels).
void PATHX_setdebug(uint32_t flags);

// Sound objects (0..23; -8 for an empty slot).
uint32_t PATHX_memsize(int32_t requests, int32_t buffers);
int32_t PATHX_create(const char* name, const SNDPARAMS* params, int32_t requests, int32_t buffers,
                     void* memory, uint32_t size);
SNDERR PATHX_destroy(int32_t object);
SNDERR PATHX_setpreload(int32_t object, const void* base, uint32_t size);
// Stream objects: the file at `offset` (128-byte units) with `hold`; the request handle or a
// status. Bank objects: patch (patch & 0xFFFF) - 1 + beat of sub-bank patch >> 16, at volume
// `hold` when it is 0..127 (else the object's); the sound handle or a status.
SNDERR PATHX_queuefile(int32_t object, int32_t hold, const char* file, uint32_t offset, uint32_t user,
                       uint32_t patch, int32_t beat, int32_t restart);
SNDERR PATHX_modifyhold(int32_t object, int32_t hold);
// Bank slots (24, shared by every bank-backed object). A slot holds one sub-bank of an object: the
// bank handle to play patches from, and a data block with the function that releases the bank
// (null: nothing to release). Adding a sub-bank the object already holds replaces that slot;
// -13 when every slot is taken.
constexpr int32_t kPathxBankSlots = 24;
using PATHXBANKRELEASE = SNDERR (*)(int32_t bank, void* data);
SNDERR PATHX_addbank(int32_t object, int32_t subBank, int32_t bank, void* data, PATHXBANKRELEASE release);
// Releases the object's slot for the sub-bank (-1 when it has none, or the release's error).
SNDERR PATHX_removebank(int32_t object, int32_t subBank);
// Removes the object's least recently used sub-bank (-1 when it holds none).
SNDERR PATHX_purgebank(int32_t object);
SNDERR PATHX_status(int32_t object, int32_t* elapsed, int32_t* remaining);
SNDERR PATHX_statusall(int32_t all);
SNDERR PATHX_getvolume(int32_t object);
SNDERR PATHX_getfx(int32_t object);
SNDERR PATHX_getdry(int32_t object);
SNDERR PATHX_setstale(int32_t object);
SNDERR PATHX_volume(int32_t object, int32_t volume);
SNDERR PF_fx(int32_t object, int32_t bus, int32_t level);
SNDERR PF_dl(int32_t object, int32_t level);
SNDERR PF_fd(int32_t object, int32_t target, int32_t ms, int32_t custom);
SNDERR PF_pz(int32_t object, int32_t pause);
SNDERR PF_sp(int32_t object);
// Milliseconds of the host timer, rounded.
uint32_t PATHX_now();
// Replaces the timer as the path layer's millisecond clock (tools on a virtual clock, tests); null
// goes back to the timer.
void PATHX_setclock(uint32_t (*now)());
// The file stream of a stream-backed object, or -8.
int32_t PATHX_stream(int32_t object);
// The level factor of a ramp at progress p (0..1) for curve 1, 2 or 3, always in [0, 1].
float PATHX_rampfactor(int32_t curve, float p);

// Path players.
SNDERR PATH_init();
// Loads an image of `size` bytes (kept by the caller while loaded): the path handle, or -1.
int32_t PATH_load(const void* image, size_t size);
// Attaches the handle's lowest part: its sound object lives in `memory`; `hold` is the first
// request's hold.
SNDERR PATH_addpart(int32_t handle, const char* file, int32_t hold, const SNDPARAMS* params, void* memory,
                    uint32_t size);
SNDERR PATH_unload(int32_t handle);
SNDERR PATH_stop(int32_t handle);
SNDERR PATH_setvolume(int32_t handle, int32_t percent);
SNDERR PATH_event(int32_t handle, uint32_t event);
SNDERR PATH_branch(int32_t handle, int32_t node);
SNDERR PATH_flush(int32_t handle);
SNDERR PATH_state(int32_t handle);
SNDERR PATH_status(int32_t handle, int32_t out[11]);
// Called whenever a part queues a node's segment: the path handle, the part, the node, the
// request handle, and whether the request restarted the part's stream (dropping what was queued).
using PATHNODEFN = void (*)(uint32_t handle, int32_t part, int32_t node, int32_t request, bool restart);
void PATH_setnodecallback(PATHNODEFN fn);
// Runs one update pass (fast: the engine tick's pass). Normally registered by the first part.
void PATH_update(bool fast);
// Whether the module is running (a part attached, hooks registered).
bool PATH_running();
// Pending events of the player holding `handle` (tests and tools).
int32_t PATH_pending(int32_t handle);
// For tests: forgets every player and destroys every object.
void PATH_reset_fortest();
// For tests: holds or releases the busy flag as another caller would.
bool PATH_takebusy_fortest(bool take);
