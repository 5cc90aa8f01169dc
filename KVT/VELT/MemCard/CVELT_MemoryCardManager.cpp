/*
 * Keeps the save image in memory: a header with checksum, layout signature and current slot, then
 * a fixed number of slots, each a short summary followed by data store records. SetUp supplies the
 * allocator and field list, and Open allocates the image, works out the paths and clears leftover
 * temporaries. WriteSlot copies the data store into a slot, ReadSlot copies a slot back, and
 * PublishSummaries puts the summaries into store fields. The store's current slot field links
 * them, as WriteSlot takes its target from it. A small script caller at the end forwards words to
 * a layer object.
 */
#include "VELT/MemCard/CVELT_MemoryCardManager.h"

#include "Common/ByteOrder.h"
#include "Common/ByteReader.h"
#include "Common/NameHash.h"
#include "Memory/IMemory.h"
#include "Platform/pc/PCSavePaths.h"
#include "VELT/DataStore/DataStore.h"
#include "VELT/Layer/CVELT_LayerObj.h"
#include "VELT/Layer/LayerHandles.h"
#include "VELT/DebugTrace.h"
#include "VELT/MemCard/SaveFileOps.h"
#include "VELT/String/CVELT_StringManager.h"

#include <cstdio>
#include <cstring>

namespace
{

// Header words of the image.
constexpr std::uint32_t kSlotCountAt = 4;
constexpr std::uint32_t kSignatureAt = 8;
constexpr std::uint32_t kSlotBytesAt = 12;
constexpr std::uint32_t kCurrentAt = 16;

// The ordinal words whose string ids the summaries publish; they match the string tables' spelling.
constexpr const char* kOrdinals[] = {"Zeroth", "First",    "Second",   "Third",     "Forth",
                                     "Fifth",  "Sixth",    "Seventh",  "Eighth",    "Nineth",
                                     "Tenth",  "Eleventh", "Twelveth", "Thirteenth"};
constexpr std::uint32_t kOrdinalCount = sizeof kOrdinals / sizeof kOrdinals[0];

// Fields the summary bytes come from.
constexpr std::uint32_t kCardsField = 0xA20DAF5D;
constexpr std::uint32_t kHouseField = 0x9DC37226;
constexpr std::uint32_t kHousePositionField = 0xE88F0701;
constexpr std::uint32_t kHouseCupField = 0x136EA64F;
constexpr std::uint32_t kExhibitionField = 0x0ACAB0EF;
constexpr std::uint32_t kExhibitionPositionField = 0x80425EA5;

// Summaries publish the hash of the word as a string id. Indexes 0 to 13 have a word; 14 and above
// give 0.
std::uint32_t OrdinalId(std::uint8_t index)
{
    return index < kOrdinalCount ? Crc32_Key(kOrdinals[index]) : 0;
}

// The format must take exactly one unsigned number. A key the data store does not have is skipped,
// not created.
void PublishKey(const char* format, std::uint32_t slot, std::uint32_t value)
{
    char key[64];
    std::snprintf(key, sizeof key, format, slot);
    DataStore& store = DataStore::Get();
    const std::uint32_t id = Crc32_Key(key);
    if (store.HasField(id))
        store.SetU32(id, value, 0);
}

// Cuts the name to 31 bytes plus the terminator; null gives an empty name.
void CopyName(char (&to)[32], const char* from)
{
    std::snprintf(to, sizeof to, "%s", from ? from : "");
}

} // namespace

CVELT_MemoryCardManager& CVELT_MemoryCardManager::Get()
{
    static CVELT_MemoryCardManager manager;
    return manager;
}

std::uint32_t CVELT_MemoryCardManager::SetUp(IMemory* memory, std::span<const std::uint32_t> fields,
                                             std::uint32_t slots)
{
    // The read buffer is released through m_memory, so this must happen before the allocator is
    // replaced.
    if (memory != m_memory)
        FreeReadBuffer();
    // An image from another allocator goes back to the one that made it. Clearing m_isOpen lets
    // the next Open build a new image.
    if (m_image && memory != m_imageMemory)
    {
        m_imageMemory->Free(m_allocation, "Platform\\IMemory", 24);
        m_allocation = nullptr;
        m_image = nullptr;
        m_totalSize = 0;
        m_isOpen = false;
    }
    m_memory = memory;
    // A span, not a copy: the caller's array must outlive its use here.
    m_fields = fields;
    // Limits only how many summaries are published; the image has room for kSlots whatever this
    // says.
    m_slotCount = slots;
    return 0;
}

// Adds up the record sizes and a signature over each field's id, type, count and element size, up
// to a zero id. Fields the store does not know are left out of both. Count 3 with element size 4
// adds 0x00040003 to the signature and the record size for 12 bytes to the slot. The sum does not
// depend on field order.
void CVELT_MemoryCardManager::Layout(std::uint32_t* slotBytes, std::uint32_t* signature) const
{
    const DataStore& store = DataStore::Get();
    std::uint32_t s = 0, sum = 0;
    for (const std::uint32_t id : m_fields)
    {
        if (id == 0)
            break;
        if (const DataStoreField* f = store.FindField(id))
        {
            sum += f->id + f->type +
                   (static_cast<std::uint32_t>(f->count) | static_cast<std::uint32_t>(f->elementSize) << 16);
            s += DataStore::RecordSize(static_cast<std::uint32_t>(f->count) * f->elementSize);
        }
    }
    *slotBytes = s;
    *signature = sum;
}

bool CVELT_MemoryCardManager::AllocateImage()
{
    Layout(&m_slotBytes, &m_signature);
    // Computed in 64 bits so that an oversized layout is refused below instead of wrapping to a
    // small allocation. The extra 127 bytes leave room for alignment.
    const std::uint64_t total = kHeaderBytes + std::uint64_t{kSlots} * (kSummaryBytes + m_slotBytes);
    void* block = m_memory && total + 127 <= 0xFFFFFFFFu
                      ? m_memory->Alloc(static_cast<std::uint32_t>(total + 127), "Platform\\IMemory", 23)
                      : nullptr;
    if (!block)
        return false;
    m_totalSize = static_cast<std::uint32_t>(total);
    // The unaligned pointer is kept for Free, together with its allocator, because m_image may
    // point further into the block.
    m_allocation = block;
    m_imageMemory = m_memory;
    const auto at = reinterpret_cast<std::uintptr_t>(block);
    // Rounds up to 128 bytes: an address with low bits 16 moves on by 112, and one already aligned
    // moves by 0.
    m_image = static_cast<std::uint8_t*>(block) + ((128 - (at & 127)) & 127);
    // Zeroed slots have a first summary byte of 0, which ReadSlot takes as unused.
    std::memset(m_image, 0, m_totalSize);
    StoreLE32(m_image + kSlotCountAt, kSlots);
    StoreLE32(m_image + kSignatureAt, m_signature);
    StoreLE32(m_image + kSlotBytesAt, m_slotBytes);
    return true;
}

// Does nothing when already open. An image that exists is kept with its contents, and after a
// failed allocation a later call tries again.
void CVELT_MemoryCardManager::Open()
{
    if (m_isOpen)
        return;
    if (!m_image && !AllocateImage())
    {
        std::fprintf(stderr, "CVELT_MemoryCardManager::Open: no memory for the save image; saves are off\n");
        return;
    }
    // Paths need the image size, and the cleanup needs the folder path, so the order is image,
    // paths, cleanup.
    InitSavePaths();
    RemoveStaleTemporaries();
    FreeReadBuffer();
    m_state = 1;
    m_result = 0;
    m_waitingForAnswer = false;
    m_isOpen = true;
}

// Keeps the image and paths; Open can go on with the same data.
void CVELT_MemoryCardManager::Close()
{
    m_isOpen = false;
}

void CVELT_MemoryCardManager::Shutdown()
{
    FreeReadBuffer();
    // Both blocks must be freed before the assignment below, which resets the pointers along with
    // names and hooks.
    if (m_allocation && m_imageMemory)
        m_imageMemory->Free(m_allocation, "Platform\\IMemory", 24);
    *this = CVELT_MemoryCardManager();
}

void CVELT_MemoryCardManager::FreeReadBuffer()
{
    if (m_readBuffer)
        IMemoryFree(m_memory, m_readBuffer);
    m_readBuffer = nullptr;
}

// The view points into the manager's own block and ends with it, on Shutdown or a change of
// allocator.
std::span<const std::uint8_t> CVELT_MemoryCardManager::Image() const
{
    if (!m_image)
        return {};
    return {m_image, m_totalSize};
}

// Starts at byte 4 because the first word holds the checksum itself. The buffer must be at least
// m_totalSize bytes long.
std::uint32_t CVELT_MemoryCardManager::Checksum(const std::uint8_t* buffer) const
{
    return Crc32(buffer + 4, m_totalSize - 4, kChecksumSeed);
}

void CVELT_MemoryCardManager::StoreChecksum()
{
    StoreLE32(m_image, Checksum(m_image));
}

// Fills the slot named by the store's current slot field, in memory only; an out of range slot or
// a missing image is refused.
bool CVELT_MemoryCardManager::WriteSlot()
{
    DataStore& store = DataStore::Get();
    const std::uint32_t slot = store.GetU32(kCurrentSlotField, 0);
    if (slot >= kSlots || !m_image)
    {
        DebugTrace("CVELT_MemoryCardManager::WriteSlot - slot %u refused\n", slot);
        return false;
    }
    std::uint8_t* p = m_image + kHeaderBytes + slot * (kSummaryBytes + m_slotBytes);
    const std::uint32_t position = store.GetU32(kHousePositionField, 0);
    p[0] = 1;
    p[1] = store.GetU8(kCardsField, 0);
    p[2] = store.GetU8(kHouseField, 0);
    // Stored as an index into the ordinal words: position 0 becomes 1, "First", and 3 becomes 4,
    // while 4 becomes 0, "Zeroth".
    p[3] = position == 4 ? 0 : static_cast<std::uint8_t>(position + 1);
    p[4] = store.GetU8(kHouseCupField, 0);
    p[5] = store.GetU8(kExhibitionField, 0);
    p[6] = store.GetU8(kExhibitionPositionField, 0);
    p[7] = 1;
    std::uint8_t* out = p + kSummaryBytes;
    // Shrinks by what each field wrote, so that WriteField is told how much of this slot is left.
    std::uint32_t room = m_slotBytes;
    for (const std::uint32_t id : m_fields)
    {
        if (id == 0)
            break;
        const std::uint32_t n = store.WriteField(id, out, room);
        out += n;
        room -= n;
    }
    StoreLE32(m_image + kCurrentAt, slot);
    // Must come last, since the checksum covers the summary, the records and the current slot
    // word.
    StoreChecksum();
    return true;
}

// Marks the slot unused but leaves its records in place. The checksum word is set to 0 and not
// recomputed; WriteSlot stores it again. Publishing also makes this the store's current slot, so a
// following WriteSlot fills it.
void CVELT_MemoryCardManager::ClearSlot(std::uint32_t slot)
{
    if (slot >= kSlots || !m_image)
        return;
    std::uint8_t* p = m_image + kHeaderBytes + slot * (kSummaryBytes + m_slotBytes);
    p[0] = 0;
    p[7] = 0;
    StoreLE32(m_image + kCurrentAt, slot);
    StoreLE32(m_image, 0);
    PublishSummaries();
}

std::uint32_t CVELT_MemoryCardManager::ReadSlot(std::uint32_t slot)
{
    if (slot >= kSlots)
        return 1;
    DataStore& store = DataStore::Get();
    // Set before the checks below, so choosing an unused slot returns 1 but still makes it the
    // target of the next WriteSlot.
    store.SetU32(kCurrentSlotField, slot, 0);
    if (!m_image)
        return 1;
    const std::uint8_t* p = m_image + kHeaderBytes + slot * (kSummaryBytes + m_slotBytes);
    if (p[0] == 0)
        return 1;
    ByteReader reader(p + kSummaryBytes, m_slotBytes);
    // Stops at the end of the slot or at the first record for which ReadField returns 0; fields
    // read before that stay in the store, and the result is still 0.
    while (!reader.AtEnd() && store.ReadField(reader) != 0)
    {
    }
    return 0;
}

void CVELT_MemoryCardManager::PublishSummaries()
{
    if (!m_image)
        return;
    const std::uint32_t slots = m_slotCount < kSlots ? m_slotCount : kSlots;
    // Key names count from 01 while slots count from 0: slot 0 is published under
    // "dAutosave_Summary_01_House". Unused slots are published too.
    for (std::uint32_t n = 1; n <= slots; ++n)
    {
        const std::uint8_t* s = m_image + kHeaderBytes + (n - 1) * (kSummaryBytes + m_slotBytes);
        PublishKey("dAutosave_Summary_%02u_SCards", n, s[1]);
        PublishKey("dAutosave_Summary_%02u_House", n, s[2]);
        PublishKey("strAutosave_Summary_%02u_HousePosition", n, OrdinalId(s[3]));
        PublishKey("dAutosave_Summary_%02u_HouseCup", n, s[4]);
        PublishKey("dAutosave_Summary_%02u_Exhibition", n, s[5]);
        PublishKey("strAutosave_Summary_%02u_ExhibitionPosition", n, OrdinalId(s[6]));
        PublishKey("dAutosave_Summary_%02u_Counter", n, s[7]);
    }
    DataStore::Get().SetU32(kCurrentSlotField, LoadLE32(m_image + kCurrentAt), 0);
}

// Returns 0 when the buffer matches this layout and 1 otherwise. The buffer must hold m_totalSize
// bytes. The signature turns down images made from a different set of fields.
std::uint32_t CVELT_MemoryCardManager::VerifyImage(const std::uint8_t* buffer) const
{
    if (!buffer || !m_image)
        return 1;
    if (Checksum(buffer) != LoadLE32(buffer) || LoadLE32(buffer + kSignatureAt) != m_signature)
        return 1;
    // A header that passes the checksum still drives the slot walks: it must be this layout's.
    if (LoadLE32(buffer + kSlotCountAt) != kSlots || LoadLE32(buffer + kSlotBytesAt) != m_slotBytes ||
        LoadLE32(buffer + kCurrentAt) >= kSlots)
        return 1;
    return 0;
}

// Call before Open, which builds the folder and file paths from the file name.
void CVELT_MemoryCardManager::SetGameNames(const char* shortTitle)
{
    CopyName(m_fileName, shortTitle);
    CopyName(m_saveName, shortTitle);
}

void CVELT_MemoryCardManager::SetSaveName(std::uint32_t stringId)
{
    // Emptied first, so a string that cannot be acquired leaves no old name behind.
    m_saveName[0] = 0;
    CVELT_StringManager& strings = CVELT_StringManager::Get();
    std::uint32_t handle = 0;
    if (strings.AcquireString(stringId, &handle) != 0 || handle == 0)
        return;
    const std::u16string_view text = strings.Text(handle);
    std::size_t n = 0;
    // Keeps the low byte of each character, at most 31 of them: U+0141 becomes 0x41, "A". The text
    // is copied before its handle is released.
    for (; n < text.size() && n < sizeof m_saveName - 1; ++n)
        m_saveName[n] = static_cast<char>(text[n] & 0xFF);
    m_saveName[n] = 0;
    strings.ReleaseString(handle);
}

void CVELT_MemoryCardManager::InitSavePaths()
{
    // An empty short title names both the folder and the file "KVT".
    const char* title = m_fileName[0] ? m_fileName : "KVT";
    m_folderPath = (m_folderRule ? m_folderRule : PCSavePaths::Init)(title);
    // "saves//" becomes "saves", which gives the file "saves/KVT" for the default title. A lone
    // "/" is kept.
    while (m_folderPath.size() > 1 && m_folderPath.back() == '/')
        m_folderPath.pop_back();
    m_filePath = m_folderPath.empty() ? std::string() : m_folderPath + "/" + title;
    m_fileSize = m_totalSize;
}

void CVELT_MemoryCardManager::RemoveStaleTemporaries()
{
    if (m_folderPath.empty())
        return;
    // Without an override the host's file operations are used.
    SaveFileOps& files = m_files ? *m_files : SaveFileOps::Host();
    std::vector<std::string> names;
    if (!files.List(m_folderPath, &names))
        return;
    // A save killed between making its temporary and the rename leaves "<name>.tmpXXXXXX".
    const std::string stem = std::string(m_fileName[0] ? m_fileName : "KVT") + ".tmp";
    for (const std::string& name : names)
        if (name.size() == stem.size() + 6 && name.compare(0, stem.size(), stem) == 0)
            files.Delete(m_folderPath + "/" + name);
}

// Null goes back to the host's file operations. The pointer is kept, so the object must outlive
// its use.
void CVELT_MemoryCardManager::SetFileOps(SaveFileOps* ops)
{
    m_files = ops;
}

void CVELT_MemoryCardManager::SetScriptCaller(ScriptCaller* caller)
{
    m_caller = caller;
}

// Read when Open builds the paths; null selects PCSavePaths::Init.
void CVELT_MemoryCardManager::SetFolderRule(std::string (*rule)(const char* title))
{
    m_folderRule = rule;
}

LayerScriptCaller& LayerScriptCaller::Get()
{
    static LayerScriptCaller caller;
    return caller;
}

// Does nothing when the handle no longer resolves or the function is 0.
void LayerScriptCaller::Call(std::uint32_t layer, std::uint32_t function,
                             std::span<const std::uint32_t> block)
{
    CVELT_LayerObj* object = LayerHandles::Resolve(layer);
    if (!object || function == 0)
        return;
    // RunScript takes writable words, so the block is copied and the caller's stays unchanged. At
    // most 8 are passed: a block of 10 loses its last 2.
    std::uint32_t words[8] = {};
    std::size_t n = 0;
    for (; n < block.size() && n < 8; ++n)
        words[n] = block[n];
    object->RunScript(0, function, std::span<std::uint32_t>(words, n));
}
