// Speech-event tables, phrase sets and phrase-set files for the speech sequencer. Deterministic;
// every field is taken as given (beyond the layout the writer computes), and the bytes can be
// patched afterwards to make malformed fixtures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SpchCondition
{
    uint32_t mask = 0xFFFFFFFFu;
    uint8_t tag = 0;         // 0 mask, 0xFE bind, 0xFF test, else a request word index
    uint8_t variable = 0xFF; // 0x80 + j sentence variable, 0..0x7F table variable, 0xFF none
};

struct SpchSlot
{
    uint16_t set = 0;
    uint8_t argument = 0;
    uint8_t kind = 0;
    std::vector<SpchCondition> conditions;
};

struct SpchVariant
{
    uint8_t weight = 1;
    uint8_t chance = 100;
    uint8_t queryMask = 0;
    uint8_t queryValue = 0;
    uint8_t modeRule = 0;
    uint8_t sentenceVars = 0;
    std::vector<uint32_t> patternWords;
    std::vector<SpchSlot> slots;
    int32_t slotCountOverride = -1; // written in place of the slot count when not -1
};

struct SpchQueryRule
{
    uint8_t kind = 0;
    uint8_t argument = 0;
};

struct SpchEvent
{
    uint16_t number = 0;
    uint16_t maxAge = 0;
    uint16_t priority = 0;
    int8_t repeatLimit = 0;
    int8_t chance = 100;
    uint8_t flags = 0;
    int8_t argCount = 0;
    std::vector<SpchQueryRule> queries;
    std::vector<uint8_t> patternArgs; // one pattern rule per entry: the request word it names
    uint32_t codes = 0;               // flag 0x08: sixteen 2-bit argument codes
    std::vector<uint16_t> patternValues;
    std::vector<uint16_t> followUps; // flag 0x10
    std::vector<SpchVariant> variants;
};

struct SpchSampleRecord
{
    std::string name;
    uint16_t module = 0;
    uint16_t id = 0;
};

struct SpchTableDesc
{
    uint8_t a = 1;
    uint8_t b = 2;
    uint16_t lengthLimit = 0;
    uint16_t priorityFloor = 0;
    uint8_t tableVars = 0;
    std::vector<SpchEvent> events;
    std::vector<SpchSampleRecord> records; // empty: no sample-record block; else one per event
};

// The table image; empty when an event's weights total more than 65535.
std::vector<uint8_t> SpchTableWrite(const SpchTableDesc& desc);

struct SpchPhraseVariant
{
    uint16_t start = 0;
    std::vector<uint8_t> values; // condition values, one per condition count
};

struct SpchPhraseDesc
{
    uint16_t id = 0;
    uint16_t subId = 0;
    uint8_t conditions = 0;
    bool hasMask = false;
    uint8_t history = 0;
    uint8_t scale = 0;
    uint16_t total = 0;
    uint16_t range = 0xFFFF;
    std::vector<SpchPhraseVariant> variants;
    std::vector<uint32_t> words; // condition words, one per condition count (missing: all bits)
    uint8_t slices = 0;
    std::vector<uint8_t> exists; // with a range: the V x range bitmap, bit V x a + k
};

std::vector<uint8_t> SpchPhraseWrite(const SpchPhraseDesc& desc);
// A ".phr" file: u32 count, then each set as a u32 size and its bytes padded to 4.
std::vector<uint8_t> SpchPhraseFileWrite(const std::vector<std::vector<uint8_t>>& sets);
