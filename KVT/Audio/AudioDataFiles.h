// BankTableRequest: a ".fat" name table, the stream-name resolver through which the library finds
// sample data inside one large data file.
//
// Table layout (little-endian): 16 bytes not read, u32 D (directory entries), 4 bytes not read,
// D directory entries {u32 folder hash, u16 first file entry, u8 file count, u8 not read}, then
// the file entries {u32 name hash, u32 offset, u32 size}, grouped by folder. The file-entry count
// is what the table's size leaves after the directory; a table shorter than its directory, or a
// folder whose entries pass the last file entry, is refused when it arrives and acts as not
// loaded. Names are hashed with AudioNameHash ('/' as '\', letter case folded).
//
// The banks table resolves paths below "audio\banks" into "audio\banks.dat" and installs itself
// as the library's resolver while loaded; the speech table maps a path "...\dat\NAME" into the
// speech data file "BASE...\dat.dat". Main thread only.
#pragma once

#include "AudioDev/Library/Shared/Modules/Vesk/VeskModule.h"
#include "Resource/ResourceRequest.h"

#include <cstdint>
#include <string>
#include <string_view>

std::uint32_t AudioNameHash(std::string_view name);

class BankTableRequest final : public ResourceRequest, public ITbStreamResolver
{
public:
    enum class Kind
    {
        Banks,
        Speech
    };
    static constexpr std::uint32_t kHeader = 24;
    static constexpr std::uint32_t kDirectoryEntry = 8;
    static constexpr std::uint32_t kFileEntry = 12;

    // dataFile: the banks table's data file; base: the speech table's base folder.
    BankTableRequest(Kind kind, const char* dataFile, const char* prefix);

    void OnLoad(void* data, std::uint32_t size) override;
    bool OnUnload() override;
    bool Resolve(const char* name, TbStreamInfo* info) override;
    const char* ResolvedName() override { return resolved.c_str(); }

    // Checks a table image: empty when it is sound, else the reason it is refused.
    static std::string Check(const std::uint8_t* data, std::uint32_t size);
    // Looks a name up in the installed table ("FOLDER\FILE", or a bare file in the first folder).
    bool Lookup(std::string_view name, TbStreamInfo* info) const;
    bool Loaded() const { return table != nullptr; }
    const char* DataFile() const { return dataFile.c_str(); }
    // Installs a table image directly (the tools; what OnLoad does without a library).
    bool Install(const std::uint8_t* data, std::uint32_t size, std::string* reason);
    void Uninstall();

private:
    Kind kind;
    std::string dataFile; // the banks table's data file, the speech table's base folder
    std::string prefix;
    std::string resolved;
    const std::uint8_t* table = nullptr;
    std::uint32_t tableSize = 0;
    std::uint32_t directoryCount = 0;
    std::uint32_t fileCount = 0;
};

// The two tables GameAudio::Start requests: "banks.fat" in category "audio" and "dat.fat" in
// category "Speech" (kept for the commentary, which asks it for its speech files).
BankTableRequest& BanksTable();
BankTableRequest& SpeechTable();
