/*
 * Finds named samples inside large data files through a table of hashed names. OnLoad passes the
 * table to Install, which keeps it only if Check accepts it; a banks table then becomes the
 * library's stream resolver. Resolve reduces a requested path to the part the table knows, and
 * Lookup matches its folder and file hashes to give offset and size. The table's bytes are
 * borrowed, not copied, so they must stay valid until OnUnload has detached the resolver and
 * cleared the pointer.
 */
#include "Audio/AudioDataFiles.h"

#include "Audio/AudioTrace.h"
#include "Audio/GameAudio.h"
#include "AudioDev/Library/Shared/DDLayer/AudioBody.h"
#include "Common/ByteReader.h"
#include "Host/AsciiText.h"

#include <cstring>

// Shifts the hash by four bits for each character and adds the character. "ab" gives 0x61, then
// 0x610 + 0x62 = 0x672, and "AB" gives the same. An empty name gives 0.
std::uint32_t AudioNameHash(std::string_view name)
{
    std::uint32_t h = 0;
    for (char ch : name)
    {
        ch = ch == '/' ? '\\' : AsciiLower(ch);
        // Characters are taken as signed bytes.
        h = (h << 4) + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(ch)));
        // The top four bits are folded into bits 4 to 7 and then cleared, so h stays below 2^28
        // and the next shift loses nothing.
        const std::uint32_t g = h & 0xF0000000u;
        if (g != 0)
            h ^= g >> 24;
        h &= ~g;
    }
    return h;
}

namespace
{

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

bool StartsWithFolded(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && AsciiEqualNoCase(text.substr(0, prefix.size()), prefix);
}

} // namespace

BankTableRequest::BankTableRequest(Kind k, const char* file, const char* namePrefix)
    : kind(k), dataFile(file ? file : ""), prefix(namePrefix ? namePrefix : "")
{
}

std::string BankTableRequest::Check(const std::uint8_t* data, std::uint32_t size)
{
    ByteReader r(data, size);
    r.Skip(16);
    const std::uint32_t d = r.U32();
    if (!r.Ok() || size < kHeader)
        return "table shorter than its header";
    // Summed in 64 bits: a directory count of 0x20000000 times 8 would wrap to 0 in 32 bits and
    // pass the test.
    const std::uint64_t files = std::uint64_t{kHeader} + std::uint64_t{kDirectoryEntry} * d;
    if (files > size)
        return "directory past the end of the table";
    // Counts whole entries only. With size 100 and two folders the file entries start at 40, which
    // leaves (100 - 40) / 12 = 5. A folder with first 4 and count 2 would need 6 and is refused.
    const std::uint64_t fileCount = (size - files) / kFileEntry;
    ByteReader dir = r.Sub(kHeader, static_cast<std::size_t>(kDirectoryEntry) * d);
    for (std::uint32_t i = 0; i < d; ++i)
    {
        dir.Skip(4);
        const std::uint32_t first = dir.U16();
        const std::uint32_t count = dir.U8();
        dir.Skip(1);
        if (first + count > fileCount)
            return "folder " + std::to_string(i) + " past the file entries";
    }
    return dir.Ok() ? std::string() : "directory past the end of the table";
}

bool BankTableRequest::Install(const std::uint8_t* bytes, std::uint32_t length, std::string* reason)
{
    // The old table goes first, so a refused image leaves none installed.
    Uninstall();
    std::string why = bytes ? Check(bytes, length) : std::string("no data");
    if (!why.empty())
    {
        if (reason)
            *reason = why;
        return false;
    }
    table = bytes;
    tableSize = length;
    ByteReader r(bytes, length);
    r.Skip(16);
    directoryCount = r.U32();
    // The subtraction cannot go below zero, because Check has shown that the directory fits.
    fileCount = (length - kHeader - kDirectoryEntry * directoryCount) / kFileEntry;
    return true;
}

void BankTableRequest::Uninstall()
{
    table = nullptr;
    tableSize = directoryCount = fileCount = 0;
}

void BankTableRequest::OnLoad(void* bytes, std::uint32_t length)
{
    data = bytes;
    size = length;
    std::string reason;
    if (!Install(static_cast<const std::uint8_t*>(bytes), length, &reason))
    {
        GameAudioMessage("%s: refused: %s", fileName ? fileName->text : "table", reason.c_str());
        return;
    }
    if (kind == Kind::Banks)
    {
        // Without a library body the table stays installed and still answers direct calls to
        // Lookup and Resolve.
        if (TbAudioBody* body = GameAudio::Instance().Body())
        {
            SetStreamResolverCommand command(this);
            body->Execute(&command);
        }
    }
}

bool BankTableRequest::OnUnload()
{
    // The library has to let go of the resolver while the table is still there. A refused table
    // was never handed over, hence the test on table.
    if (kind == Kind::Banks && table)
    {
        if (TbAudioBody* body = GameAudio::Instance().Body())
        {
            SetStreamResolverCommand command(nullptr);
            body->Execute(&command);
        }
    }
    Uninstall();
    data = nullptr;
    size = 0;
    return true;
}

bool BankTableRequest::Lookup(std::string_view name, TbStreamInfo* info) const
{
    if (table == nullptr || directoryCount == 0)
        return false;
    const ByteReader whole(table, tableSize);
    const std::size_t filesAt = kHeader + std::size_t{kDirectoryEntry} * directoryCount;
    std::size_t cut = std::string_view::npos;
    // The test comes before the decrement, so the unsigned index still reaches 0 and an empty name
    // ends the loop at once.
    for (std::size_t i = name.size(); i-- > 0;)
        if (IsSeparator(name[i]))
        {
            cut = i;
            break;
        }
    std::uint32_t first = 0, count = 0;
    bool found = false;
    ByteReader dir = whole.Sub(kHeader, std::size_t{kDirectoryEntry} * directoryCount);
    // The name splits at its last separator: "A\B\x" is file "x" in folder "A\B".
    const std::uint32_t fileHash = AudioNameHash(cut == std::string_view::npos ? name : name.substr(cut + 1));
    const std::uint32_t folderHash = cut == std::string_view::npos ? 0 : AudioNameHash(name.substr(0, cut));
    // Stopping on found leaves first and count at the matched folder's values for the code below.
    for (std::uint32_t i = 0; i < directoryCount && !found; ++i)
    {
        const std::uint32_t hash = dir.U32();
        first = dir.U16();
        count = dir.U8();
        dir.Skip(1);
        // A bare name looks only in the first folder.
        found = cut == std::string_view::npos || hash == folderHash;
    }
    if (!found || first + count > fileCount)
        return false;
    ByteReader files = whole.Sub(filesAt + std::size_t{kFileEntry} * first, std::size_t{kFileEntry} * count);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const std::uint32_t hash = files.U32();
        const std::uint32_t offset = files.U32();
        const std::uint32_t length = files.U32();
        if (!files.Ok())
            return false;
        if (hash == fileHash)
        {
            // Only hashes are compared, so the first entry with an equal hash wins. A null info
            // makes the call a plain test for presence.
            if (info)
            {
                info->offset = offset;
                info->size = length;
            }
            return true;
        }
    }
    return false;
}

bool BankTableRequest::Resolve(const char* name, TbStreamInfo* info)
{
    if (name == nullptr || table == nullptr)
        return false;
    const std::string_view path(name);
    if (kind == Kind::Banks)
    {
        if (!StartsWithFolded(path, prefix))
            return false;
        // With the prefix "audio\banks", the path "audio\banks\SFX\hit" is looked up as "SFX\hit".
        std::string_view rest = path.substr(prefix.size());
        if (!rest.empty())
            rest.remove_prefix(1); // the separator after the prefix
        if (!Lookup(rest, info))
            return false;
        // Set only on success. The pointer ResolvedName gives out is good until this string next
        // changes.
        resolved = dataFile;
        return true;
    }
    // The last "dat" folder: "Speech\Update\dat\s1" reads "Speech\Update\dat.dat" at "s1".
    for (std::size_t at = path.size(); at-- > 0;)
    {
        // The length test comes first, which keeps path[at + 3] in range. In the example above at
        // is 14 and the name starts at 18.
        if (at + 4 > path.size() || !IsSeparator(path[at + 3]) || !StartsWithFolded(path.substr(at), "dat"))
            continue;
        // A miss ends the search; a "dat" folder further left is not tried.
        if (!Lookup(path.substr(at + 4), info))
            return false;
        // The base is joined without a separator, so it must bring its own if it needs one.
        resolved = dataFile + std::string(path.substr(0, at + 3)) + ".dat";
        return true;
    }
    return false;
}
