// Fixtures of the string manager's tests: a data root of its own with the index and group files
// written by the string writers, the file library and the resource manager over it, loadsets
// that mount the index folder (1) and the English (2) and French (3) folders, the DataStore and
// the string manager opened in a script space of their own, and a counting IMemory for requests.
#pragma once

#include "VELT/DataStore/DataStore.h"
#include "VELT/Script/ScriptSpace.h"
#include "VELT/String/CVELT_StringManager.h"
#include "datawriters/StringSource.h"
#include "support/CoreTestMemory.h"
#include "support/FilesTestDouble.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

struct FolderMount;

// Loadsets over the real resource manager: each index names folders mounted loose.
class StringTestLoadsets final : public ResourceService
{
public:
    static constexpr std::uint32_t kIndex = 1, kEnglish = 2, kFrench = 3;

    void Submit(ResourceRequest*, const char*, const char*) override {}
    void Release(ResourceRequest*) override {}
    void LoadLoadset(std::uint32_t index) override;
    void UnloadLoadset(std::uint32_t index) override;
    void WaitForLoads() override;
    std::uint32_t IndexOfKey(std::uint32_t) override { return 0; }
    void SetStadiumFolders(const char*) override {}
    void SetTeamFolders(int, const char*) override {}
    const char* EntryFolder(std::uint32_t, int) override { return nullptr; }
    bool FileExists(const char*) override { return false; }
    void UnloadAll();

    std::vector<std::string> calls; // "load N", "unload N"
    FilesTestMemory heap;

private:
    std::map<std::uint32_t, FolderMount*> m_mounts;
};

class StringTest : public ::testing::Test
{
protected:
    static constexpr std::uint32_t kPool = 158720;
    static constexpr std::uint32_t kDataStorePool = 71680;
    static constexpr std::uint32_t kEnglish = 0x7E52E4E2; // CRC-32 of "English"
    static constexpr std::uint32_t kFrench = 0x191B6ACB;  // CRC-32 of "French"

    void SetUp() override;
    void TearDown() override;

    // Writes the files of a source in the game's layout (Language/...); fails the test on an error.
    void Build(const std::string& source);
    // Asks for the index and mounts its folder, then adds English and French and makes English
    // current (each language's loadset given, 0 for none).
    void Start(std::uint32_t englishLoadset = StringTestLoadsets::kEnglish,
               std::uint32_t frenchLoadset = StringTestLoadsets::kFrench);
    // Acquires id (n slots on) and gives its shown text, or "#status" on a failure; the slot is held
    // in held.
    std::string Get(std::uint32_t id, std::int64_t n = 0);
    static std::string Utf8(std::u16string_view text);
    void ReleaseHeld();
    // Declares a u32 field of one element holding value.
    void Field(std::uint32_t id, std::uint32_t type, std::uint32_t count, std::uint32_t size,
               std::vector<std::uint64_t> values);
    std::uint32_t FreeBytes() const { return m.Heap().FreeBytes(); }

    FilesTempFolder folder;
    FilesTestMemory names;
    CoreCountingMemory requests;
    StringTestLoadsets loadsets;
    std::unique_ptr<ScriptSpace> space = std::make_unique<ScriptSpace>();
    std::unique_ptr<std::uint8_t[]> pool{new std::uint8_t[kPool]};
    std::unique_ptr<std::uint8_t[]> dataPool{new std::uint8_t[kDataStorePool]};
    CVELT_StringManager& m = CVELT_StringManager::Get();
    DataStore& store = DataStore::Get();
    std::vector<std::uint32_t> held;
};

// The menu of the tool checks: Play, Quit and Cards (an insert of 0xA20DAF5D) in English and
// French, Quit without a French text.
extern const char kMenuSource[];
