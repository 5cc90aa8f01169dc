/*
 * Brings script modules from file to linked image and resolves ids to script addresses. Open comes
 * first: it supplies the heap, the image allocator and the script space. LoadModule claims a slot
 * and submits a request; when the file arrives, OnLoad calls Link, which checks, copies and maps
 * it, and then Relocate patches the copy. Relocate and BindImport search the module's own exports
 * and the native tables, and keep what they find in the import entry. ReleaseModule counts
 * references down, and Close empties the whole pool.
 */
#include "VELT/Script/CVELT_ScriptManager.h"

#include "Common/ByteOrder.h"
#include "Memory/IMemory.h"
#include "Resource/ResourceManager.h"
#include "VELT/Script/CVELT_VM.h"
#include "VELT/Script/ScriptSpace.h"
#include "VELT/Script/VsoFile.h"
#include "VELT/VeltStatus.h"

#include <cstring>
#include <string>

namespace
{

std::int32_t SiteValue(std::uint32_t word)
{
    return VsoSiteValue(word);
}

// Import index of a kind-255 value: (value - 1) >> 1, signed.
std::int32_t ImportIndex(std::int32_t value)
{
    // Value 1 gives 0, 3 gives 1 and 5 gives 2; 0 gives -1, which Relocate refuses as negative.
    return (value - 1) >> 1;
}

// Section of export flags: 0, 1, 2 (the data block) or 3; -1 when no section bit is set.
int ExportSection(std::uint32_t flags)
{
    // The lowest set bit wins: 0x400 gives 0, 0x1000 gives 2, and 0x400 together with 0x2000 still
    // gives 0.
    for (int bit = 0; bit < 4; ++bit)
        if (flags & (0x400u << bit))
            return bit;
    return -1;
}

constexpr const char* kTag = "VELT\\Script\\CVELT_ScriptManager";

} // namespace

void CVELT_ScriptCompanion::OnLoad(void* data, std::uint32_t)
{
    loaded = true;
    loadedData = data;
}

bool CVELT_ScriptCompanion::OnUnload()
{
    loaded = false;
    loadedData = nullptr;
    return true;
}

void CVELT_ScriptCompanion::Clear()
{
    owner = nullptr;
    loaded = false;
    loadedData = nullptr;
    inUse = false;
    category = nullptr;
    fileName = nullptr;
    submitted = 0;
}

// Section 2 is the data block in the manager's heap, not a part of the image, which is why section
// 3 takes the third offset, m_offset[2].
std::uint32_t CVELT_ScriptModule::SectionBase(int section) const
{
    // m_usable is still false while Relocate runs, so having an image is enough to pass.
    if (!m_usable && !m_image)
        return 0;
    switch (section)
    {
        case 0:
            return m_imageBase + m_offset[0];
        case 1:
            return m_imageBase + m_offset[1];
        case 2:
            return m_dataAddress;
        case 3:
            return m_imageBase + m_offset[2];
        default:
            return 0;
    }
}

// Like the two lookups below, gives a script address, or 0 when the index is past the table or the
// module has no image.
std::uint32_t CVELT_ScriptModule::ImportEntry(std::uint32_t index) const
{
    return index < m_importCount && m_image ? m_imageBase + m_offset[6] + index * vso::kImportBytes : 0;
}

std::uint32_t CVELT_ScriptModule::ExportEntry(std::uint32_t index) const
{
    return index < m_exportCount && m_image ? m_imageBase + m_offset[5] + index * vso::kExportBytes : 0;
}

std::uint32_t CVELT_ScriptModule::RelocEntry(std::uint32_t index) const
{
    return index < m_relocCount && m_image ? m_imageBase + m_offset[3] + index * vso::kRelocBytes : 0;
}

// Gives back whatever Link managed to get, so it also serves a link that stopped half way and an
// empty slot. The image is unmapped before it is freed, so that the script space doesn't map freed
// memory. The reference count and the request fields stay, and the slot remains taken.
void CVELT_ScriptModule::Drop()
{
    m_usable = false;
    if (m_manager)
    {
        if (m_imageBase && m_manager->m_space)
            m_manager->m_space->Unmap(m_imageBase);
        if (m_image && m_manager->m_images)
            m_manager->m_images->Free(m_image, kTag, 170);
        if (m_dataBlock)
            m_manager->m_heap.Free(m_dataBlock);
    }
    m_image = nullptr;
    m_imageSize = 0;
    m_imageBase = 0;
    m_dataBlock = nullptr;
    m_dataAddress = 0;
    m_dataSize = 0;
    m_moduleId = 0;
    m_unbound = 0;
}

void CVELT_ScriptModule::Clear()
{
    Drop();
    m_loaded = false;
    m_released = false;
    m_linkStatus = 0;
    m_refCount = 0;
    m_companion = nullptr;
    category = nullptr;
    fileName = nullptr;
    data = nullptr;
    size = 0;
    submitted = 0;
}

void CVELT_ScriptModule::OnLoad(void* file, std::uint32_t fileSize)
{
    m_loaded = true;
    // A remount links the new bytes from scratch.
    Drop();
    // A failure at any step ends in Drop, so the module is either fully linked or holds nothing;
    // m_linkStatus keeps the reason.
    m_linkStatus = Link(static_cast<const std::uint8_t*>(file), fileSize);
    if (m_linkStatus != velt::kOk)
        Drop();
    else
        m_usable = true;
}

bool CVELT_ScriptModule::OnUnload()
{
    if (m_refCount > 0 && --m_refCount == 0)
        Drop();
    return true;
}

// Each thing obtained is stored in its member at once, because OnLoad relies on Drop to free it
// when a later step returns an error.
std::uint32_t CVELT_ScriptModule::Link(const std::uint8_t* file, std::uint32_t fileSize)
{
    if (!m_manager)
        return velt::kScriptNoModule;
    // The whole file is checked before anything is allocated.
    VsoHeader h;
    if (const std::uint32_t status = VsoCheck({file, fileSize}, &h, nullptr))
        return status;
    const std::uint32_t* offset = h.offset;
    const std::uint32_t dataSize = h.dataSize;
    const std::uint16_t exportCount = h.exportCount;
    const std::uint16_t importCount = h.importCount;
    const std::uint16_t relocCount = h.relocCount;

    CVELT_ScriptManager& manager = *m_manager;
    if (!manager.m_images || !manager.m_space)
        return velt::kScriptNoImage;
    m_image = static_cast<std::uint8_t*>(manager.m_images->Alloc(fileSize, kTag, 330));
    if (!m_image)
        return velt::kScriptNoImage;
    std::memcpy(m_image, file, fileSize);
    m_imageSize = fileSize;
    m_imageBase = manager.m_space->Map(m_image, fileSize);
    if (!m_imageBase)
        return velt::kScriptNoImage;

    // The copy starts unlinked whatever the file says.
    std::uint32_t state = 0;
    for (int i = 0; i < 8; ++i)
    {
        // m_offset keeps the file's offsets for access from the host, while the copy's header gets
        // script addresses: offset 0x80 in an image mapped at 0x10000 is stored as 0x10080.
        m_offset[i] = offset[i];
        StoreLE32(m_image + vso::kOffsetWords[i], m_imageBase + offset[i]);
    }
    // Bit 0 marks the header's offsets as turned into addresses; Relocate adds bit 1.
    state |= 1;
    StoreLE16(m_image + vso::kOffLinkState, state);
    m_exportCount = exportCount;
    m_importCount = importCount;
    m_relocCount = relocCount;
    m_moduleId = LoadLE32(file + 8);
    StoreLE32(m_image + vso::kOffDataAddress, 0);
    if (dataSize != 0)
    {
        void* block = nullptr;
        if (manager.m_heap.Alloc(dataSize, CVELT_Heap::kModeBestFit, &block) != velt::kOk || !block)
            return velt::kScriptNoDataBlock;
        std::memset(block, 0, dataSize);
        m_dataBlock = static_cast<std::uint8_t*>(block);
        m_dataSize = dataSize;
        m_dataAddress = manager.m_heap.WordOf(block);
        StoreLE32(m_image + vso::kOffDataAddress, m_dataAddress);
    }
    return Relocate(file);
}

// Each record gives a site's offset, size and section. The word now at the site says what to store
// there: its low byte is a kind, 0 to 3 for a section's address plus the site value, 255 for an
// import. The first bad record ends the walk with its status, and OnLoad then drops the module.
std::uint32_t CVELT_ScriptModule::Relocate(const std::uint8_t* file)
{
    CVELT_ScriptManager& manager = *m_manager;
    // Bit 1 first, so that a relocation failing part way is never applied twice.
    StoreLE16(m_image + vso::kOffLinkState, LoadLE16(m_image + vso::kOffLinkState) | 2u);
    // Indexed by section; the 0 for section 2 is a filler, as its sites are reached through
    // m_dataBlock.
    const std::uint32_t sectionOffset[4] = {m_offset[0], m_offset[1], 0, m_offset[2]};
    for (std::uint32_t r = 0; r < m_relocCount; ++r)
    {
        // Records are read from the file, which the checks covered: a site may lie inside the
        // copy's own relocation table.
        const std::uint8_t* rec = file + m_offset[3] + r * vso::kRelocBytes;
        const std::uint32_t siteOffset = LoadLE32(rec);
        const std::uint8_t section = rec[5];
        if (section > 3)
            return velt::kScriptBadSiteSection;
        if (rec[4] != 4)
            return velt::kScriptBadSiteSize;
        // A host pointer to the word being patched; what gets written there is a script address.
        std::uint8_t* site =
            section == 2 ? m_dataBlock + siteOffset : m_image + sectionOffset[section] + siteOffset;
        const std::uint32_t word = LoadLE32(site);
        const std::uint32_t kind = word & 0xFF;
        if (kind <= 3)
        {
            StoreLE32(site,
                      SectionBase(static_cast<int>(kind)) + static_cast<std::uint32_t>(SiteValue(word)));
            continue;
        }
        if (kind != 0xFF)
            return velt::kScriptBadSiteKind;

        // Sites may overlap, so an earlier relocation can have changed this word since the file
        // was checked: its import index is checked again.
        const std::int32_t signedIndex = ImportIndex(SiteValue(word));
        if (signedIndex < 0 || signedIndex >= m_importCount)
            return velt::kScriptMalformed;
        const std::uint32_t index = static_cast<std::uint32_t>(signedIndex);
        std::uint8_t* entry = m_image + m_offset[6] + index * vso::kImportBytes;
        const std::uint32_t id = LoadLE32(entry + 4);
        const std::uint32_t bound = LoadLE32(entry + 8);
        // Several sites may use one import: once it is bound to data or script, later sites take
        // the stored address without a new search.
        if (bound != 0 && entry[3] != vso::kBindNative)
        {
            StoreLE32(site, bound);
            continue;
        }
        std::uint32_t address = 0;
        std::int32_t exportKind = 0;
        const bool exported = manager.FindExport(this, id, &address, &exportKind) == velt::kOk;
        if (exported && exportKind == 1)
        {
            entry[3] = vso::kBindData;
            StoreLE32(entry + 8, address);
            StoreLE32(site, address);
            continue;
        }
        if (exported && bound == 0)
        {
            entry[3] = vso::kBindScript;
            StoreLE32(entry + 8, address);
        }
        NativeFn function = nullptr;
        std::uint32_t nativeKind = 0;
        std::uint32_t tagged = 0;
        if (manager.FindNative(id, &function, &nativeKind, &tagged) != velt::kOk)
            return velt::kScriptNotFound;
        if (bound == 0)
        {
            entry[3] = vso::kBindNative;
            StoreLE32(entry + 8, function ? tagged : 0);
        }
        // When the native row has no function, the site's word is left as it was and the import is
        // only counted.
        if (function)
            StoreLE32(site, tagged);
        else
            ++m_unbound;
    }
    return velt::kOk;
}

CVELT_ScriptManager& CVELT_ScriptManager::Get()
{
    static CVELT_ScriptManager manager;
    return manager;
}

std::uint32_t CVELT_ScriptManager::Open(void* pool, std::uint32_t size, IMemory* images, ScriptSpace& space)
{
    // Closing comes before the checks, so a refused Open leaves the manager empty rather than
    // running on its old pool.
    Close();
    if (!pool || size < 32 || !images)
        return velt::kScriptNoStack;
    m_space = &space;
    m_images = images;
    // The pool is mapped before the heap is made, because Create needs the script address of its
    // memory.
    m_poolBase = space.Map(pool, size);
    m_heap.Create(pool, size, "ScriptManager", m_poolBase);
    for (int i = 0; i < kSlots; ++i)
    {
        m_modules[i].Clear();
        m_modules[i].m_manager = this;
        m_companions[i].Clear();
    }
    return velt::kOk;
}

void CVELT_ScriptManager::Close()
{
    // The order matters: the machines go first, then the modules are cleared while m_space,
    // m_images and m_heap still work, since Drop uses all three. Only after that is the pool
    // unmapped and the heap reset.
    CVELT_VM::DestroyAll(this);
    for (int i = 0; i < kSlots; ++i)
    {
        CVELT_ScriptModule& m = m_modules[i];
        if (m.submitted)
            ResourceManager::ReleaseFile(&m);
        if (m_companions[i].submitted)
            ResourceManager::ReleaseFile(&m_companions[i]);
        m.m_manager = this;
        m.Clear();
        m_companions[i].Clear();
    }
    ClearNatives();
    if (m_space && m_poolBase)
        m_space->Unmap(m_poolBase);
    m_poolBase = 0;
    m_space = nullptr;
    m_images = nullptr;
    m_heap.Reset();
}

// Compares addresses only, so a foreign or null pointer can be tested without reading through it.
bool CVELT_ScriptManager::IsSlot(const CVELT_ScriptModule* module) const
{
    for (const CVELT_ScriptModule& m : m_modules)
        if (&m == module)
            return true;
    return false;
}

// Returns once the request is submitted: kOk means that the slot is claimed, not that the module
// has linked. Each successful call takes one reference, to be given back through ReleaseModule.
std::uint32_t CVELT_ScriptManager::LoadModule(const char* category, const char* fileName,
                                              CVELT_ScriptModule** out)
{
    if (out)
        *out = nullptr;
    if (!category || !fileName || !m_heap.IsCreated())
        return velt::kScriptNoModule;
    NameNode* cat = ResourceManager::InternName(category);
    NameNode* name = ResourceManager::InternName(fileName);
    // Names are interned, so a repeated load is found by comparing pointers. It adds a reference
    // to the same slot and submits nothing.
    for (CVELT_ScriptModule& m : m_modules)
        if (m.category == cat && m.fileName == name)
        {
            ++m.m_refCount;
            if (out)
                *out = &m;
            return velt::kOk;
        }
    CVELT_ScriptModule* slot = nullptr;
    for (CVELT_ScriptModule& m : m_modules)
        if (!m.IsOccupied() && !m.submitted)
        {
            slot = &m;
            break;
        }
    if (!slot)
        return velt::kScriptNoFreeSlot;
    // Has to come before SubmitRequest, as it wipes the request's own fields.
    slot->Clear();
    slot->m_manager = this;
    slot->m_refCount = 1;
    ResourceManager::SubmitRequest(slot, category, fileName);

    // The companion: the same name with its last character replaced by 'y'.
    const std::size_t length = std::strlen(fileName);
    // For example, menu.vso also asks for menu.vsy. With no companion slot free, the module loads
    // without one.
    if (length > 0 && length < 255)
        for (CVELT_ScriptCompanion& c : m_companions)
            if (!c.inUse && !c.submitted)
            {
                std::string companion(fileName, length);
                companion.back() = 'y';
                c.Clear();
                c.inUse = true;
                c.owner = slot;
                slot->m_companion = &c;
                ResourceManager::SubmitRequest(&c, category, companion.c_str());
                break;
            }
    if (out)
        *out = slot;
    return velt::kOk;
}

std::uint32_t CVELT_ScriptManager::ReleaseModule(CVELT_ScriptModule* module, bool releaseRequests)
{
    if (!IsSlot(module))
        return velt::kScriptModuleNotInPool;
    // With 3 references held, two calls only count down and the third frees the slot.
    if (module->m_refCount > 1)
    {
        --module->m_refCount;
        return velt::kOk;
    }
    // A freed slot holds no live request, so it can never be submitted twice.
    (void)releaseRequests;
    // Both requests are released before Clear, which resets the submitted mark tested here and the
    // link to the companion.
    if (module->submitted)
        ResourceManager::ReleaseFile(module);
    if (CVELT_ScriptCompanion* c = module->m_companion)
    {
        if (c->submitted)
            ResourceManager::ReleaseFile(c);
        c->Clear();
    }
    module->m_released = true;
    module->Clear();
    module->m_manager = this;
    return velt::kOk;
}

// Finds linked modules only, so one still waiting for its file is missed. With a duplicate id the
// first slot wins.
std::uint32_t CVELT_ScriptManager::FindModuleById(std::uint32_t id, CVELT_ScriptModule** out)
{
    for (CVELT_ScriptModule& m : m_modules)
        if (m.m_usable && m.m_moduleId == id)
        {
            if (out)
                *out = &m;
            return velt::kOk;
        }
    if (out)
        *out = nullptr;
    return velt::kScriptModuleNotInPool;
}

std::uint32_t CVELT_ScriptManager::FindExport(const CVELT_ScriptModule* module, std::uint32_t id,
                                              std::uint32_t* address, std::int32_t* kind) const
{
    if (address)
        *address = 0;
    if (kind)
        *kind = -1;
    if (!module || !module->m_image)
        return velt::kScriptExportNotFound;
    for (std::uint32_t e = 0; e < module->m_exportCount; ++e)
    {
        const std::uint8_t* rec = module->m_image + module->m_offset[5] + e * vso::kExportBytes;
        if (LoadLE32(rec + 4) != id)
            continue;
        const std::uint32_t flags = LoadLE32(rec + 12);
        const int section = ExportSection(flags);
        if (section < 0)
            return velt::kScriptExportNoSection;
        if (address)
            *address = module->SectionBase(section) + LoadLE32(rec + 8);
        // A failed search leaves -1 as well, so a caller must read the status before taking -1 for
        // a function.
        if (kind)
            *kind = (flags & vso::kFlagFunction) ? -1 : 1;
        return velt::kOk;
    }
    return velt::kScriptExportNotFound;
}

// Takes the rows up to the first id of 0 or the end of the span. Rows are numbered across the
// tables: after tables of 5 and 3 rows the next one starts at 8. What is kept is a span, so the
// caller's rows must outlive the registration.
std::uint32_t CVELT_ScriptManager::RegisterNatives(std::span<const NativeEntry> table)
{
    if (m_tableCount >= kMaxTables)
        return velt::kScriptNoNativeNode;
    std::size_t count = 0;
    while (count < table.size() && table[count].id != 0)
        ++count;
    m_tables[m_tableCount++] = Table{table.first(count), m_nativeCount};
    m_nativeCount += static_cast<std::uint32_t>(count);
    return velt::kOk;
}

void CVELT_ScriptManager::ClearNatives()
{
    for (Table& t : m_tables)
        t = Table{};
    m_tableCount = 0;
    m_nativeCount = 0;
}

// A native's address is made from its row number, 16 apart: row 2 of a table whose first is 5 has
// number 7 and lies at kNativeBase + 112. With a duplicate id the earliest registered row wins.
std::uint32_t CVELT_ScriptManager::FindNative(std::uint32_t id, NativeFn* function, std::uint32_t* kind,
                                              std::uint32_t* address) const
{
    for (int t = 0; t < m_tableCount; ++t)
        for (std::size_t i = 0; i < m_tables[t].rows.size(); ++i)
            if (m_tables[t].rows[i].id == id)
            {
                if (function)
                    *function = m_tables[t].rows[i].function;
                if (kind)
                    *kind = m_tables[t].rows[i].kind;
                if (address)
                    *address =
                        ScriptSpace::kNativeBase + 16 * (m_tables[t].first + static_cast<std::uint32_t>(i));
                return velt::kOk;
            }
    return velt::kScriptNotFound;
}

const NativeEntry* CVELT_ScriptManager::NativeAt(std::uint32_t address) const
{
    if (address < ScriptSpace::kNativeBase || (address & 15) != 0)
        return nullptr;
    // Undoes FindNative's numbering: 112 / 16 = 7, and the table whose first is 5 holds it as row
    // 7 - 5 = 2. A number past the last row gives null.
    const std::uint32_t n = (address - ScriptSpace::kNativeBase) / 16;
    for (int t = 0; t < m_tableCount; ++t)
        if (n >= m_tables[t].first && n - m_tables[t].first < m_tables[t].rows.size())
            return &m_tables[t].rows[n - m_tables[t].first];
    return nullptr;
}

// Searches once and keeps the result in the import entry, so a later call for a bound import
// answers from there. address and kind must not be null, as they are written on every path.
std::uint32_t CVELT_ScriptManager::BindImport(CVELT_ScriptModule* module, std::uint32_t index,
                                              std::uint32_t* address, std::uint32_t* kind)
{
    *address = 0;
    *kind = 0;
    if (!module || !module->m_image || index >= module->m_importCount)
        return velt::kScriptCannotBind;
    std::uint8_t* entry = module->m_image + module->m_offset[6] + index * vso::kImportBytes;
    std::uint32_t bound = LoadLE32(entry + 8);
    if (bound == 0)
    {
        const std::uint32_t id = LoadLE32(entry + 4);
        std::int32_t exportKind = 0;
        NativeFn function = nullptr;
        std::uint32_t nativeKind = 0;
        if (FindExport(module, id, &bound, &exportKind) == velt::kOk)
            entry[3] = exportKind == 1 ? vso::kBindData : vso::kBindScript;
        else if (FindNative(id, &function, &nativeKind, &bound) == velt::kOk)
        {
            entry[3] = vso::kBindNative;
            // A native row without a function still gives kOk but address 0, so a caller must test
            // the address; the entry stays unbound and the next call searches again.
            if (!function)
                bound = 0;
        }
        else
            return velt::kScriptCannotBind;
        StoreLE32(entry + 8, bound);
    }
    *address = bound;
    *kind = entry[3];
    return velt::kOk;
}
