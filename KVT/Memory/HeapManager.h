// HeapManager: the eleven named heaps of the game, carved at start-up from one block.
//
// Init takes one block from the general allocator, lays block heap 0 "RAM" over it and
// carves the heaps in HeapId order. Shutdown restores the start state, so Init may run again.
// Every heap message goes through Log, which formats into 2,048 bytes and hands the text to
// a replaceable hook (by default the text goes nowhere).
//
// The heaps are used from any thread; Init, Shutdown and the registry run on the main thread.
#pragma once

#include "Memory/CHeap.h"

#include <cstddef>
#include <cstdint>

enum HeapId
{
    HEAP_GAMEPLAY = 0,
    HEAP_AUDIO = 1,
    HEAP_VESKFILE = 2,
    HEAP_ANIMATION = 3,
    HEAP_RENDER = 4,
    HEAP_SCENE = 5,
    HEAP_DATA = 6,
    HEAP_SYSTEM = 7,
    HEAP_FRONTEND = 8,
    HEAP_GLOBAL = 9,
    HEAP_LANGUAGE = 10,
    HEAP_COUNT = 11
};

// Receives each formatted heap message.
using HeapLogHook = void (*)(void* user, const char* text);

class HeapManager
{
public:
    // The manager, constructed at first use and torn down last.
    static HeapManager& Get();

    // Carves the heaps; false (logged) when the start-up block or a heap's block cannot be had.
    bool Init();
    // Closes every heap, destroys the block heaps and returns the start-up block.
    void Shutdown();
    bool IsInitialised() const { return m_generalBlock != nullptr; }

    // The heap of an id (null for an id out of range) and its configured size.
    static CHeap* GetHeap(int id);
    static std::uint32_t GetHeapSize(int id);
    // The name, alignment and block-heap flags the table gives an id (null / 0 when none).
    static const char* GetHeapName(int id);
    static std::uint32_t GetHeapAlignment(int id);
    // Bytes Init asks of the general allocator: the sizes plus 128 per heap.
    static std::uint32_t StartupBlockSize();
    // The start-up block, null while the manager is down.
    const void* GetStartupBlock() const { return m_generalBlock; }
    // A pointer as the heap table prints it: its 32-bit offset from the start-up block.
    static std::uint32_t AddressOffset(const void* p);

    // Builds the "Heaps" command group.
    static void RegisterCommands();
    // Prints the registered heaps through Log.
    static void PrintHeapTable();
    // Formats a heap message and hands it to the hook.
    static void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // Installs the hook (null: discard) and returns the previous one.
    static HeapLogHook SetLogHook(HeapLogHook hook, void* user);

    // The GLOBAL heap's allocation and release for objects created with new.
    static void* GlobalAlloc(std::size_t size);
    static void GlobalFree(void* p);

    HeapManager(const HeapManager&) = delete;
    HeapManager& operator=(const HeapManager&) = delete;

private:
    HeapManager();
    ~HeapManager();

    CHeap m_heaps[HEAP_COUNT];
    std::uint32_t m_sizes[HEAP_COUNT] = {};
    void* m_blocks[HEAP_COUNT] = {};
    void* m_generalBlock = nullptr;
};
