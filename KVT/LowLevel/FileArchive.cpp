// Archive files: a directory of (offset, size, name) entries in the header, members read straight
// from the mapped view. The directory is checked once at registration; lookups then walk it
// without further bounds questions.
#include "Host/AsciiText.h"
#include "LowLevel/File.h"
#include "LowLevel/File_local.h"
#include "LowLevel/Print.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

// Keeps a list of registered archives and opens their members as handles onto the mapped bytes,
// without copying them. Registration runs through FILE_archivemake, FILE_archiveregister and
// FILE_archivecomplete in that order: the record is filled in while no lookup can find it, and the
// last step either lists it or closes its file and frees it. FindMember relies on the layout
// CheckDirectory has accepted. A member lookup holds g_lock while it claims a handle slot, so
// g_lock must be taken before the handle table's lock, not after it.
struct FILE_ARCHIVE
{
    FILE_ARCHIVE* link;
    std::int32_t id;
    int device;
    // Stays 0 until the open succeeds, which tells FILE_archivecomplete whether there is a handle
    // to close.
    std::uint32_t file;
    const std::uint8_t* directory; // the mapped archive
    std::uint32_t size;
    std::uint32_t entriesStart;
    std::uint32_t entriesEnd;
    int offsetWidth;
    int sizeWidth;
    char name[260];
};

namespace
{

std::mutex g_lock; // the list and the ids
FILE_ARCHIVE* g_list = nullptr;
std::int32_t g_nextId = -1;
void (*g_printHook)(const char*) = nullptr;

void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Print(const char* format, ...)
{
    char text[600];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (g_printHook)
        g_printHook(text);
    else
        PRINT_print(PRINT_FILE, "%s", text);
}

// Reads a big-endian number: the bytes 01 02 03 with width 3 give 0x010203, or 66051. Widths up to
// 4 fit the result.
std::uint32_t Number(const std::uint8_t* p, int width)
{
    std::uint32_t v = 0;
    for (int i = 0; i < width; ++i)
        v = (v << 8) | p[i];
    return v;
}

bool Digit(std::uint8_t c)
{
    return c >= '0' && c <= '9';
}

bool Letter(std::uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Checks the header and every entry; on success fills the layout fields.
const char* CheckDirectory(FILE_ARCHIVE* a)
{
    const std::uint8_t* p = a->directory;
    // Held in 64 bits so that the sum of a 32-bit offset and length below cannot wrap round and
    // pass the check.
    const std::uint64_t size = a->size;
    if (size < 4)
        return "shorter than its header";
    std::uint64_t header = 0;
    if (p[0] == 0xC0 && p[1] == 0xFB)
    {
        // The stored length leaves out the first four bytes: 00 20 gives 32 + 4 = 36.
        header = Number(p + 2, 2) + 4u;
        a->entriesStart = 6;
        a->offsetWidth = a->sizeWidth = 3;
    }
    else if (p[0] == 'B' && p[1] == 'I' && p[2] == 'G')
    {
        if (size < 16)
            return "shorter than its header";
        header = Number(p + 12, 4);
        a->entriesStart = 16;
        if (p[3] == 'F')
            a->offsetWidth = a->sizeWidth = 4;
        else if (p[3] >= '1' && p[3] <= '4')
            a->offsetWidth = a->sizeWidth = p[3] - '0';
        else
            return "field width not 1 to 4";
    }
    else
        return "unknown kind";
    if (header > size)
        return "header larger than the file";
    if (header < a->entriesStart)
        return "header smaller than its fields";
    std::uint64_t end = header;
    // The header may end in an 8-byte tail that starts with a letter and three digits. It is cut
    // off so that the walk does not take it for an entry.
    if (end >= a->entriesStart + 8u)
    {
        const std::uint8_t* tail = p + end - 8;
        if (Letter(tail[0]) && Digit(tail[1]) && Digit(tail[2]) && Digit(tail[3]))
            end -= 8;
    }
    const int fields = a->offsetWidth + a->sizeWidth;
    for (std::uint64_t at = a->entriesStart; at < end;)
    {
        // Equality is refused too, because even an empty name needs its terminator after the
        // number fields.
        if (at + fields >= end)
            return "entry outside the header";
        const std::uint64_t offset = Number(p + at, a->offsetWidth);
        const std::uint64_t length = Number(p + at + a->offsetWidth, a->sizeWidth);
        if (offset + length > size)
            return "member outside the archive";
        const void* nul = std::memchr(p + at + fields, 0, end - at - fields);
        if (!nul)
            return "name not terminated inside the header";
        // With 3-byte fields, an entry at 6 named "a.b" has its name at 12 and its terminator at
        // 15, so the next entry starts at 16.
        at = static_cast<const std::uint8_t*>(nul) - p + 1;
    }
    a->entriesEnd = static_cast<std::uint32_t>(end);
    return nullptr;
}

// Compares names without regard to case and stops at the first match, so a later duplicate cannot
// be reached. The strlen needs no limit because CheckDirectory found every terminator.
bool FindMember(const FILE_ARCHIVE* a, const char* member, std::uint32_t* offset, std::uint32_t* length)
{
    const std::uint8_t* p = a->directory;
    const int fields = a->offsetWidth + a->sizeWidth;
    for (std::uint32_t at = a->entriesStart; at < a->entriesEnd;)
    {
        const char* name = reinterpret_cast<const char*>(p + at + fields);
        if (AsciiEqualNoCase(name, member))
        {
            *offset = Number(p + at, a->offsetWidth);
            *length = Number(p + at + a->offsetWidth, a->sizeWidth);
            return true;
        }
        at += fields + static_cast<std::uint32_t>(std::strlen(name)) + 1;
    }
    return false;
}

// The new handle points into the archive's own mapping, so it is usable only while the archive's
// file stays open.
bool OpenMember(const FILE_ARCHIVE* a, const char* member, std::uint32_t* file)
{
    std::uint32_t offset = 0, length = 0;
    if (!FindMember(a, member, &offset, &length))
        return false;
    return FILE_openview(const_cast<std::uint8_t*>(a->directory) + offset, length, a->device, file) != 0;
}

} // namespace

FILE_ARCHIVE* FILE_archivemake(const char* path, std::uint32_t flags)
{
    const std::size_t length = path ? std::strlen(path) : 0;
    // The name field holds 260 bytes, which leaves 259 characters and the terminator.
    if (length == 0 || length > 259)
    {
        Print("FILE_queuebigfile - archive name too long or empty.\n");
        return nullptr;
    }
    auto* a = static_cast<FILE_ARCHIVE*>(FILE_alloc("bigfile", sizeof(FILE_ARCHIVE), flags));
    if (!a)
        return nullptr;
    std::memset(a, 0, sizeof *a);
    std::memcpy(a->name, path, length + 1);
    a->device = FILE_pathdevice(path);
    const std::lock_guard<std::mutex> lock(g_lock);
    a->id = g_nextId;
    // Ids run from -1 down to -0x7FFFFFFF and then start again at -1, so 0 stays free to mean
    // failure.
    g_nextId = g_nextId == -0x7FFFFFFF ? -1 : g_nextId - 1;
    return a;
}

// On failure the record keeps whatever it opened; FILE_archivecomplete with success false does the
// cleanup.
bool FILE_archiveregister(FILE_ARCHIVE* a)
{
    std::uint32_t file = 0;
    if (!FILE_openwin32(a->name, 9, &file))
    {
        if (file)
            FILE_closehandle(file);
        return false;
    }
    a->file = file;
    std::uint32_t mode = 0;
    FILE_getinfo(file, &mode, &a->size);
    a->directory = static_cast<const std::uint8_t*>(FILE_getview(file));
    // FILE_openwin32 also succeeds when the mapping fails, so the mode and the view have to be
    // checked here.
    if (!(mode & 8) || !a->directory)
    {
        Print("FILE_openbigfile - archive %s could not be mapped.\n", a->name);
        return false;
    }
    if (const char* reason = CheckDirectory(a))
    {
        Print("FILE_openbigfile - archive %s refused: %s.\n", a->name, reason);
        return false;
    }
    return true;
}

std::uint32_t FILE_archivecomplete(FILE_ARCHIVE* a, bool success)
{
    if (!a)
        return 0;
    if (!success)
    {
        if (a->file)
            FILE_closehandle(a->file);
        FILE_free(a);
        return 0;
    }
    const std::lock_guard<std::mutex> lock(g_lock);
    // Appending at the tail keeps registration order, which is the order in which
    // FILE_archiveopenmember searches for plain names.
    FILE_ARCHIVE** at = &g_list;
    while (*at)
        at = &(*at)->link;
    a->link = nullptr;
    *at = a;
    return static_cast<std::uint32_t>(a->id);
}

// The lock is dropped on return, so the pointer is good only until the archive is released or
// forgotten.
FILE_ARCHIVE* FILE_archivefind(std::int32_t id)
{
    const std::lock_guard<std::mutex> lock(g_lock);
    for (FILE_ARCHIVE* a = g_list; a; a = a->link)
        if (a->id == id)
            return a;
    return nullptr;
}

std::uint32_t FILE_archivefile(const FILE_ARCHIVE* a)
{
    return a->file;
}

std::uint32_t FILE_archiverelease(FILE_ARCHIVE* a)
{
    {
        // Unlinking comes first, so no lookup can open a member while the file is being closed and
        // unmapped.
        const std::lock_guard<std::mutex> lock(g_lock);
        for (FILE_ARCHIVE** at = &g_list; *at; at = &(*at)->link)
        {
            if (*at == a)
            {
                *at = a->link;
                break;
            }
        }
    }
    FILE_closehandle(a->file);
    FILE_free(a);
    return 1;
}

bool FILE_archiveopenmember(const char* path, bool anyArchive, std::uint32_t* file)
{
    *file = 0;
    // Held through the open, so the archive cannot be unlinked and unmapped between finding the
    // member and claiming its handle.
    const std::lock_guard<std::mutex> lock(g_lock);
    if (!anyArchive)
    {
        const char* bar = std::strchr(path, '|');
        if (!bar)
            return false;
        // For "cars.big|body.txt" the archive part must match the registered name exactly, case
        // included, while the member part ignores case. Only the first archive of that name is
        // tried.
        const std::string archive(path, bar);
        for (FILE_ARCHIVE* a = g_list; a; a = a->link)
            if (archive == a->name)
                return OpenMember(a, bar + 1, file);
        return false;
    }
    for (FILE_ARCHIVE* a = g_list; a; a = a->link)
        if (OpenMember(a, path, file))
            return true;
    return false;
}

void FILE_archiveforgetall()
{
    const std::lock_guard<std::mutex> lock(g_lock);
    while (FILE_ARCHIVE* a = g_list)
    {
        // The link is read before the record that holds it is freed.
        g_list = a->link;
        FILE_free(a); // the handle table closes the files
    }
    g_nextId = -1;
}

void FILE_setprinthook(void (*hook)(const char* text))
{
    g_printHook = hook;
}
