// Fixtures of the front-end kit's tests: pools and a script space of their own, the DataStore and
// the script manager opened over them, modules assembled from text and linked into a slot, and a
// native table that records what it is given.
#pragma once

#include "VELT/DataStore/DataStore.h"
#include "VELT/Script/CVELT_ScriptManager.h"
#include "VELT/Script/CVELT_VM.h"
#include "VELT/Script/ScriptSpace.h"
#include "datawriters/VsoAssembler.h"
#include "support/CoreTestMemory.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// What the recording natives saw: one entry per call, its words in order.
struct NativeRecord
{
    std::string name;
    std::vector<std::uint32_t> words;
};
std::vector<NativeRecord>& RecordedNatives();
// Rows "Rec_Sum" (records, returns the sum), "Rec_Echo" (records, returns its first word),
// "Rec_Null" (a null function), "Rec_Drop" (lets go of the running module) and "Rec_Run"
// (function, word: a nested run, recorded as {status, depth}), ids the CRC-32 of their names.
std::span<const NativeEntry> RecordingNatives();

// Assembles source; fails the test (and gives an empty file) on an error.
std::vector<std::uint8_t> Assemble(std::string_view source);

class VeltRig
{
public:
    static constexpr std::uint32_t kDataStorePool = 71680;
    static constexpr std::uint32_t kScriptPool = 32768;

    // natives: register the front end's table and the recording table.
    explicit VeltRig(bool natives = true);
    ~VeltRig();

    // Links file into the first slot that holds nothing, through its OnLoad; the slot, linked or
    // not (check IsUsable and LinkStatus).
    CVELT_ScriptModule* Link(const std::vector<std::uint8_t>& file);
    CVELT_ScriptModule* LinkSource(std::string_view source) { return Link(Assemble(source)); }
    // Runs an export on a machine of stackBytes made for the call; the status.
    std::uint32_t Run(CVELT_ScriptModule* module, std::uint32_t id, std::vector<std::uint32_t> params = {},
                      std::uint32_t* result = nullptr, std::uint32_t stackBytes = 1024,
                      std::uint32_t budget = CVELT_VM::kDefaultBudget);

    CVELT_ScriptManager& manager = CVELT_ScriptManager::Get();
    DataStore& store = DataStore::Get();
    std::unique_ptr<ScriptSpace> space = std::make_unique<ScriptSpace>();
    CoreCountingMemory images;
    std::unique_ptr<std::uint8_t[]> dataPool;
    std::unique_ptr<std::uint8_t[]> scriptPool;
};

// Collects the kit's trace texts while it lives.
class TraceCapture
{
public:
    TraceCapture();
    ~TraceCapture();
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;
    const std::vector<std::string>& lines() const;
};
