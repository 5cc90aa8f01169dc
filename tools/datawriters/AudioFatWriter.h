// Writer of the game's ".fat" name tables and the data file they index.
//
// Folders of files are packed one after another into the data file (each file 4-byte aligned);
// the table holds the signature "KFAT" and the version 1 in its first 16 bytes, the folder count
// at 16, then one directory entry per folder {u32 folder hash, u16 first file entry, u8 file
// count, u8 0} and the file entries {u32 name hash, u32 offset, u32 size}, grouped by folder.
// Names are hashed as the game does (AudioFatHash). Deterministic. For malformed fixtures the
// folder count and each folder's first index and count can be overridden; callers cut images
// anywhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace audiofat
{

struct File
{
    std::string name;
    std::vector<std::uint8_t> bytes;
};

struct Folder
{
    Folder(std::string n, std::vector<File> f) : name(std::move(n)), files(std::move(f)) {}
    std::string name;
    std::vector<File> files;
    std::int32_t first = -1; // written first file entry (-1: the real one)
    std::int32_t count = -1; // written file count (-1: the real one)
};

struct Image
{
    std::vector<std::uint8_t> table;
    std::vector<std::uint8_t> data;
};

// The game's name hash: '/' as '\', A-Z folded, characters as signed bytes.
std::uint32_t AudioFatHash(std::string_view name);

// False (with the reason) when a folder holds more than 255 files or the table more than 65535.
bool Write(const std::vector<Folder>& folders, Image* out, std::string* error,
           std::optional<std::uint32_t> folderCount = std::nullopt);

} // namespace audiofat
