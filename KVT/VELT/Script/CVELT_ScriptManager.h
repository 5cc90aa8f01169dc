// CVELT_ScriptManager: the pool of 16 compiled script modules, the native tables and the script
// machines.
//
// A module (".vso") arrives through the resource manager. It is never written: OnLoad checks it,
// copies it into a block of the images heap, maps the copy as the module's window in the script
// space and links the copy there (offsets become script addresses, sites are relocated, imports
// bound). The data block comes from the manager's kit heap, zeroed. A module whose link fails, or
// whose last reference goes, is unusable: its copy and data block are freed and its window
// unmapped, while its slot stays occupied until ReleaseModule frees it; a remount links it again.
//
// Natives live at tagged addresses 0xF0000000 + 16 × n, n being the entry's position across all
// registered tables.
#pragma once

#include "Resource/ResourceRequest.h"
#include "VELT/CVELT_Heap.h"
#include "VELT/Script/NativeCall.h"

#include <cstdint>
#include <span>

class CVELT_ScriptManager;
class CVELT_VM;
class IMemory;
class ScriptSpace;

// Module file layout.
namespace vso
{
constexpr std::uint32_t kMagic = 0x464F424A;
constexpr std::uint32_t kHeaderBytes = 88;
constexpr std::uint32_t kOffSection0 = 12;
constexpr std::uint32_t kOffSection1 = 20;
constexpr std::uint32_t kOffSection3 = 28;
constexpr std::uint32_t kOffDataAddress = 36;
constexpr std::uint32_t kOffDataSize = 40;
constexpr std::uint32_t kOffRelocs = 44;
constexpr std::uint32_t kOffFurther = 52;
constexpr std::uint32_t kOffExports = 60;
constexpr std::uint32_t kOffImports = 64;
constexpr std::uint32_t kOffNames = 68;
constexpr std::uint32_t kOffExportCount = 78;
constexpr std::uint32_t kOffImportCount = 80;
constexpr std::uint32_t kOffRelocCount = 82;
constexpr std::uint32_t kOffLinkState = 86;
constexpr std::uint32_t kRelocBytes = 8;
constexpr std::uint32_t kExportBytes = 16;
constexpr std::uint32_t kImportBytes = 12;
constexpr std::uint32_t kFlagFunction = 0x40;
// The eight offset words that linking turns into addresses, in header order.
constexpr std::uint32_t kOffsetWords[8] = {kOffSection0, kOffSection1, kOffSection3, kOffRelocs,
                                           kOffFurther,  kOffExports,  kOffImports,  kOffNames};
constexpr std::uint8_t kBindData = 1;
constexpr std::uint8_t kBindNative = 2;
constexpr std::uint8_t kBindScript = 4;
} // namespace vso

class CVELT_ScriptCompanion final : public ResourceRequest
{
public:
    void OnLoad(void* data, std::uint32_t size) override;
    bool OnUnload() override;
    void Clear();

    class CVELT_ScriptModule* owner = nullptr;
    bool loaded = false;
    const void* loadedData = nullptr; // kept, never read
    bool inUse = false;
};

class CVELT_ScriptModule final : public ResourceRequest
{
public:
    void OnLoad(void* data, std::uint32_t size) override;
    bool OnUnload() override;

    // Linked and not reset since.
    bool IsUsable() const { return m_usable; }
    bool IsOccupied() const { return category != nullptr || fileName != nullptr; }
    std::uint32_t Id() const { return m_moduleId; }
    std::uint32_t LinkStatus() const { return m_linkStatus; }
    std::uint32_t RefCount() const { return m_refCount; }
    std::uint32_t UnboundNatives() const { return m_unbound; }
    CVELT_ScriptCompanion* Companion() const { return m_companion; }
    // The linked copy and its script base (null / 0 when not usable).
    const std::uint8_t* Image() const { return m_image; }
    std::uint32_t ImageSize() const { return m_imageSize; }
    std::uint32_t ImageBase() const { return m_imageBase; }
    std::uint32_t DataAddress() const { return m_dataAddress; }
    std::uint32_t DataSize() const { return m_dataSize; }
    std::uint8_t* DataBlock() const { return m_dataBlock; }
    std::uint16_t ImportCount() const { return m_importCount; }
    std::uint16_t ExportCount() const { return m_exportCount; }
    std::uint16_t RelocCount() const { return m_relocCount; }
    // Script address of section 0, 1, 2 (the data block) or 3.
    std::uint32_t SectionBase(int section) const;
    // Script address of import entry index (0 for none).
    std::uint32_t ImportEntry(std::uint32_t index) const;
    std::uint32_t ExportEntry(std::uint32_t index) const;
    std::uint32_t RelocEntry(std::uint32_t index) const;

private:
    friend class CVELT_ScriptManager;
    friend class CVELT_VM;

    std::uint32_t Link(const std::uint8_t* file, std::uint32_t size);
    std::uint32_t Relocate(const std::uint8_t* file);
    // Frees the copy and the data block and unmaps the window; the slot keeps its names.
    void Drop();
    void Clear();

    CVELT_ScriptManager* m_manager = nullptr;
    CVELT_ScriptCompanion* m_companion = nullptr;
    bool m_loaded = false;
    bool m_usable = false;
    bool m_released = false;
    std::uint32_t m_linkStatus = 0;
    std::uint32_t m_refCount = 0;
    std::uint32_t m_moduleId = 0;
    std::uint32_t m_unbound = 0;
    std::uint8_t* m_image = nullptr;
    std::uint32_t m_imageSize = 0;
    std::uint32_t m_imageBase = 0;
    std::uint8_t* m_dataBlock = nullptr;
    std::uint32_t m_dataAddress = 0;
    std::uint32_t m_dataSize = 0;
    // The file's offsets and counts, kept on the host side: the copy is script memory.
    std::uint32_t m_offset[8] = {};
    std::uint16_t m_exportCount = 0;
    std::uint16_t m_importCount = 0;
    std::uint16_t m_relocCount = 0;
};

class CVELT_ScriptManager
{
public:
    static constexpr int kSlots = 16;
    static constexpr int kMaxTables = 8;
    static constexpr int kMachines = 8;

    static CVELT_ScriptManager& Get();

    // Sets the manager up over its pool, mapped in space; images are copied into blocks of
    // images. 0, or 0x80040015 when pool or images is missing.
    std::uint32_t Open(void* pool, std::uint32_t size, IMemory* images, ScriptSpace& space);
    bool IsOpen() const { return m_heap.IsCreated(); }
    void Close();

    std::uint32_t LoadModule(const char* category, const char* fileName, CVELT_ScriptModule** out);
    std::uint32_t ReleaseModule(CVELT_ScriptModule* module, bool releaseRequests = true);
    std::uint32_t FindModuleById(std::uint32_t id, CVELT_ScriptModule** out);
    // kind: -1 function, 1 data.
    std::uint32_t FindExport(const CVELT_ScriptModule* module, std::uint32_t id, std::uint32_t* address,
                             std::int32_t* kind) const;
    std::uint32_t RegisterNatives(std::span<const NativeEntry> table);
    // address is the entry's tagged address.
    std::uint32_t FindNative(std::uint32_t id, NativeFn* function, std::uint32_t* kind,
                             std::uint32_t* address = nullptr) const;
    // The entry behind a tagged address; null when it names none.
    const NativeEntry* NativeAt(std::uint32_t address) const;
    void ClearNatives();

    // Binds an import entry at run time: its address and binding kind, searching the module's
    // exports and then the natives when the entry holds no address. 0x80040012 when neither has it.
    std::uint32_t BindImport(CVELT_ScriptModule* module, std::uint32_t index, std::uint32_t* address,
                             std::uint32_t* kind);

    CVELT_Heap& Heap() { return m_heap; }
    ScriptSpace* Space() const { return m_space; }
    IMemory* Images() const { return m_images; }
    CVELT_ScriptModule* Slot(int i) { return &m_modules[i]; }
    bool IsSlot(const CVELT_ScriptModule* module) const;

private:
    friend class CVELT_VM;
    friend class CVELT_ScriptModule;

    struct Table
    {
        std::span<const NativeEntry> rows;
        std::uint32_t first; // position of rows[0] in the native list
    };

    CVELT_Heap m_heap;
    ScriptSpace* m_space = nullptr;
    std::uint32_t m_poolBase = 0;
    IMemory* m_images = nullptr;
    Table m_tables[kMaxTables] = {};
    int m_tableCount = 0;
    std::uint32_t m_nativeCount = 0;
    CVELT_ScriptModule m_modules[kSlots];
    CVELT_ScriptCompanion m_companions[kSlots];
    CVELT_VM* m_machines[kMachines] = {};
};
