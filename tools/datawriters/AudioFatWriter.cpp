/*
 * Packs folders of files into one data image and builds the table that locates them. A single pass
 * fills two buffers, directory and file entries, because the whole directory has to precede the
 * first entry in the table; they are joined at the end. Names are stored only as hashes.
 */
#include "AudioFatWriter.h"
#include "Host/AsciiText.h"

namespace audiofat
{

namespace
{

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

} // namespace

// Shifts in four bits per character, then folds the top four bits back into bits 4 to 7 and clears
// them, so the result stays below 2^28. "ab" gives 0x61 * 16 + 0x62 = 0x672; an empty name gives
// 0.
std::uint32_t AudioFatHash(std::string_view name)
{
    std::uint32_t h = 0;
    for (char c : name)
    {
        c = c == '/' ? '\\' : AsciiLower(c);
        h = h * 16 + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
        const std::uint32_t g = h & 0xF0000000u;
        if (g != 0)
            h ^= g >> 24;
        h &= ~g;
    }
    return h;
}

bool Write(const std::vector<Folder>& folders, Image* out, std::string* error,
           std::optional<std::uint32_t> folderCount)
{
    out->table.clear();
    out->data.clear();
    std::vector<std::uint8_t> entries;
    std::vector<std::uint8_t> directory;
    std::uint32_t fileIndex = 0;
    for (const Folder& f : folders)
    {
        // The directory stores the count in 8 bits and the first index in 16. On failure the table
        // is empty, but data may already hold earlier folders.
        if (f.files.size() > 255 || fileIndex + f.files.size() > 0xFFFF)
        {
            *error = "folder " + f.name + ": too many files";
            return false;
        }
        PutU32(directory, AudioFatHash(f.name));
        PutU16(directory,
               static_cast<std::uint16_t>(f.first >= 0 ? f.first : static_cast<std::int32_t>(fileIndex)));
        directory.push_back(
            static_cast<std::uint8_t>(f.count >= 0 ? f.count : static_cast<std::int32_t>(f.files.size())));
        directory.push_back(0);
        for (const File& file : f.files)
        {
            // Pads before a file, not after it: a 5-byte file puts the next at 8, and the last
            // stays unpadded.
            while (out->data.size() % 4)
                out->data.push_back(0);
            PutU32(entries, AudioFatHash(file.name));
            PutU32(entries, static_cast<std::uint32_t>(out->data.size()));
            PutU32(entries, static_cast<std::uint32_t>(file.bytes.size()));
            out->data.insert(out->data.end(), file.bytes.begin(), file.bytes.end());
            ++fileIndex;
        }
    }
    std::vector<std::uint8_t>& t = out->table;
    t = {'K', 'F', 'A', 'T'};
    PutU32(t, 1);
    t.resize(16, 0);
    PutU32(t, folderCount.value_or(static_cast<std::uint32_t>(folders.size())));
    PutU32(t, 0);
    t.insert(t.end(), directory.begin(), directory.end());
    t.insert(t.end(), entries.begin(), entries.end());
    return true;
}

} // namespace audiofat
