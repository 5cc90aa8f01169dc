// The speech sequencer's shared state and the parts its four sections (phrase sets, tables,
// requests, composition) use of one another. Private to the sequencer.
#pragma once

#include "Spch.h"

#include "SndRegistry.h"

#include <cstdint>

namespace spch
{

// A cap on the combinations one slot search tries and on retries, so no table makes a long wait.
constexpr uint32_t kMaxCombinations = 1u << 16;
constexpr int32_t kMaxRetries = 64;

inline uint32_t Align4(uint32_t v)
{
    return (v + 3) & ~3u;
}

inline uint32_t WeightOf(uint8_t w)
{
    return (w & 31u) << (2 * (w >> 5));
}

struct Phrase
{
    uint16_t handle;
    uint8_t* set;
    uint32_t size;
};

// Field positions of a checked phrase set.
struct PhraseLayout
{
    uint32_t c, v, h, scale, total, range;
    uint32_t words, mask, history, bitmap;
    bool hasMask;
};

struct SampleListener
{
    REGLISTENER listener;
    REGHANDLE handle;
    SPCHEVENTID event;
    bool subscribed;
};

struct Table
{
    uint8_t* image;
    uint32_t size;
    int32_t channel;
    SampleListener* listeners;
    uint32_t listenerCount;
};

struct Request
{
    uint32_t time;
    uint16_t sequence;
    uint8_t active;
    uint8_t channel;
    int32_t table;
    uint32_t event; // event position in the table
    uint32_t* words;
    int32_t count; // words including the event id
};

struct Choice
{
    int32_t phrase; // registry index at composition
    uint16_t handle;
    uint32_t argument;
    uint32_t variant;
    bool byRange;
};

struct Sentence
{
    bool waiting;
    int32_t table;
    uint32_t event;
    uint32_t variant;
    int32_t slots;
    Choice choice[kSpchMaxSlots];
    uint32_t words[kSpchMaxArguments + 1];
    int32_t count;
    bool atOnce;
};

struct Channel
{
    int32_t mode;
    int32_t active;
    int32_t latest;
    bool haveLast;
    int32_t lastTable;
    uint32_t lastEvent;
    int32_t repeats;
    Sentence sentence;
};

struct State
{
    SPCHALLOCATOR* allocator = nullptr;
    bool initialised = false;
    SPCHSAMPLECALLBACK sample = nullptr;
    SPCHQUERYCALLBACK query = nullptr;
    SPCHREPORTCALLBACK report = nullptr;
    SPCHRETRYCALLBACK retry = nullptr;
    SPCHFILTERCALLBACK filter = nullptr;
    SPCHCALLBACKS callbacks{};
    uint32_t bytesPerTenth = 0;
    uint32_t serial = 0;
    int32_t timeOffset = 0;
    uint32_t rand[6] = {};
    uint16_t ringValue[32] = {};
    uint16_t ringKey[32] = {};
    uint32_t ringAt = 0;
    Table tables[kSpchTables] = {};
    Request requests[kSpchRequests] = {};
    Channel channels[kSpchChannels] = {};
    Phrase* registry = nullptr;
    uint32_t capacity = 0;
    uint32_t phraseCount = 0;
    uint16_t nextHandle = 0;
    bool haveLastTime = false;
    uint32_t lastTime = 0;
    uint16_t lastSequence = 0;
    bool submitting = false;
    bool updating = false;
    bool composing = false;
};

extern State g;

uint32_t NextRandom();
uint32_t Now();

struct EventView
{
    const uint8_t* e;
    uint32_t pos;
    uint32_t variants, queries, patterns, flags;
    int32_t repeatLimit, chance, argCount;
    uint32_t variantPos, queryPos, patternPos, codesPos, followPos;
};

// Phrase sets (SpchPhrases.cpp).
PhraseLayout Layout(const Phrase& p);
uint32_t VariantStart(const Phrase& p, const PhraseLayout& l, uint32_t k);
uint32_t VariantValue(const Phrase& p, const PhraseLayout& l, uint32_t k, uint32_t j);
bool MaskBit(const uint8_t* bits, uint32_t k);
int32_t FindPhrase(uint32_t id, bool bySub, uint32_t sub);

// Tables (SpchTables.cpp).
EventView ViewEvent(const Table& t, uint32_t pos);
uint32_t TableVarsAt(const uint8_t* t);
int32_t FindTable(uint32_t a, uint32_t b);
bool FindEvent(const Table& t, uint32_t number, uint32_t* pos);
void ReleaseSamples(Table& t);

// Requests (SpchRequests.cpp).
uint32_t Word(const Request& r, uint32_t i);
void FreeRequest(int32_t i);

// Composition (SpchCompose.cpp).
uint8_t* TableVars(const Table& t);
bool ComposeRequest(const Request& r, Channel& ch);
int32_t Say(int32_t channel);

} // namespace spch
