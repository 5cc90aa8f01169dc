// SPCH_: the speech sequencer. Game events with a few argument words are queued on one of 8 speech
// channels; each channel picks what to say next by priority, age and follow-up rules, composes a
// sentence from phrase slots (weighted, conditional, avoiding recent repeats, within a length limit)
// and hands the chosen sample pieces to the caller's sample callback. It knows nothing of output.
//
// Speech-event tables and phrase sets are little-endian images in the caller's memory, checked
// against their byte size when they are added; the sequencer writes only the fields meant for it
// (the registered flag and table variables of a table; the history and enable mask of a phrase set).
// Sample records of a table are registered with the named event and value registry through side
// records of our own; no pointer is ever written into an image. Single-threaded.
#pragma once

#include <cstdint>

using SPCHEVENTID = uint32_t;

constexpr int32_t kSpchChannels = 8;
constexpr int32_t kSpchTables = 8;
constexpr int32_t kSpchRequests = 16;
constexpr int32_t kSpchMaxSlots = 12;
constexpr int32_t kSpchMaxCandidates = 200;
constexpr int32_t kSpchMaxPasses = 200;
constexpr int32_t kSpchMaxArguments = 127;

// Allocator object: alloc(self, size, alignment 4, flags -1) and free(self, block).
struct SPCHALLOCATOR
{
    void* (*alloc)(SPCHALLOCATOR* self, uint32_t size, uint32_t alignment, int32_t flags);
    void (*free)(SPCHALLOCATOR* self, void* block);
};

// One piece of a sentence, as the sample callback receives it.
struct SPCHSAMPLE
{
    uint32_t handle; // the phrase set's registration handle
    uint64_t start;  // bytes into the samples
    uint32_t length; // bytes
    SPCHEVENTID event;
    uint32_t channel;
    uint32_t subId;
    uint32_t tableB;
    uint32_t first; // 1 on the first piece of an event said at once
    // Beyond the eight words the callback needs, for logs: the set's id and the variant said.
    uint32_t setId;
    uint32_t variant;
};

using SPCHSAMPLECALLBACK = void (*)(const SPCHSAMPLE* record);
// (pointer to the event id, rule kind, the request word the rule names or 0, table id B):
// above 0 sets the query bit, 0 clears it, below 0 leaves it unknown.
using SPCHQUERYCALLBACK = int32_t (*)(const SPCHEVENTID* event, int32_t kind, uint32_t word, int32_t tableB);
// (pointer to the event id, argument index, argument word), for each argument of a sentence said.
using SPCHREPORTCALLBACK = void (*)(const SPCHEVENTID* event, int32_t index, uint32_t word);
// (attempt number from 1, request words): 1 or more composes once again.
using SPCHRETRYCALLBACK = int32_t (*)(int32_t attempt, const uint32_t* request);
// (request words, channel): anything but 1 refuses the chosen request.
using SPCHFILTERCALLBACK = int32_t (*)(const uint32_t* request, int32_t channel);
using SPCHREQUESTFN = int32_t (*)(SPCHEVENTID event, int32_t count, ...);

// Filled by the caller: two entries the sequencer never calls, then the time source.
struct SPCHCALLBACKS
{
    void (*reserved0)();
    void (*reserved1)();
    uint32_t (*time)();
};

extern SPCHREQUESTFN SPCH_pfnRequest;
extern const char SPCH_version[];

constexpr SPCHEVENTID SPCH_eventid(uint32_t a, uint32_t b, uint32_t c)
{
    return ((a & 0xFF) << 24) | ((b & 0xFF) << 16) | (c & 0xFFFF);
}

void SPCH_setallocator(SPCHALLOCATOR* allocator);
SPCHALLOCATOR* SPCH_getallocator();
// 1 when initialised; 0 without an allocator.
int32_t SPCH_init(SPCHSAMPLECALLBACK sample, uint32_t serial, uint32_t bytesPerTenth);
uint32_t SPCH_bytesfor(uint32_t rate, uint32_t bits, int32_t mode);
void SPCH_shutdown();
void SPCH_setquerycallback(SPCHQUERYCALLBACK query, SPCHREPORTCALLBACK report);
void SPCH_setretrycallback(SPCHRETRYCALLBACK retry);
void SPCH_setfiltercallback(SPCHFILTERCALLBACK filter);
SPCHCALLBACKS* SPCH_callbacks();
// Bytes of storage a phrase registry of `capacity` entries needs (native entries).
uint32_t SPCH_registrybytes(uint32_t capacity);
void SPCH_setregistry(uint32_t capacity, void* storage);
// A phrase set image of `size` bytes: its handle, or -1 (no storage, registry full, history not
// empty, duplicate (id, sub-id), or an image that does not fit its size).
int32_t SPCH_registerphrases(void* set, uint32_t size);
void SPCH_unregisterphrases(int32_t handle);
// A speech-event table image of `size` bytes on `channel`: 1, or 0 when refused.
int32_t SPCH_addtable(void* table, uint32_t size, int32_t channel);
// 1 when queued, 0 when refused. Takes 0 to 127 uint32_t argument words.
int32_t SPCH_request(SPCHEVENTID event, int32_t count, ...);
void SPCH_setchannelmode(int32_t mode, int32_t channel);
// The number of phrases said on `channel` this frame.
int32_t SPCH_update(int32_t channel);
void SPCH_setserial(uint32_t serial);
void SPCH_settimeoffset(int32_t offset);
// Whether a table or phrase-set image of `size` bytes passes the checks SPCH_addtable and
// SPCH_registerphrases make of its layout (state such as duplicates aside).
bool SPCH_checktable(const void* table, uint32_t size);
bool SPCH_checkphrases(const void* set, uint32_t size);
// Keyed draw below n avoiding the key's latest values (key -1: a plain draw); exposed for tests.
uint32_t SPCH_keyeddraw(uint32_t n, int32_t key);
// Random value below n from the sequencer's generator; exposed for tests.
uint32_t SPCH_randombelow(uint32_t n);
