// Test doubles for the core: an IMemory over malloc that counts, records and can be told to
// fail; capture of heap-log and console text; exact-size blocks for over-read checks.
#pragma once

#include "CLI/ConsoleOutput.h"
#include "Memory/GeneralAllocator.h"
#include "Memory/HeapManager.h"
#include "Memory/IMemory.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

// An IMemory over malloc. failAt makes the n-th allocation (0-based) fail, failAll every one.
class CoreCountingMemory : public IMemory
{
public:
    ~CoreCountingMemory();
    void* Alloc(std::uint32_t size, const char* file, int line) override;
    void Free(void* p, const char* file, int line) override;

    struct Request
    {
        std::uint32_t size;
        std::string file;
        int line;
    };
    std::vector<Request> allocs;
    std::vector<Request> frees;
    int failAt = -1;
    bool failAll = false;
    std::size_t Live() const { return m_live.size(); }

private:
    std::set<void*> m_live;
};

// Collects every heap-log text while it lives.
class CoreHeapLogCapture
{
public:
    CoreHeapLogCapture();
    ~CoreHeapLogCapture();
    std::vector<std::string> lines;
    // Called for each text before it is kept (may be null).
    void (*onText)(CoreHeapLogCapture* self, const char* text) = nullptr;
    bool Contains(const std::string& text) const;

private:
    static void Hook(void* user, const char* text);
    HeapLogHook m_previous;
};

// Collects the console output while it lives.
class CoreConsoleCapture
{
public:
    CoreConsoleCapture();
    ~CoreConsoleCapture();
    std::string text;

private:
    static void Writer(void* user, const char* text);
    ConsoleWriter m_previous;
};

// A general allocator that records request sizes and can be made to fail, installed while it lives.
class CoreGeneralAllocatorSpy
{
public:
    CoreGeneralAllocatorSpy();
    ~CoreGeneralAllocatorSpy();
    static std::vector<std::size_t> requests;
    static int releases;
    static bool fail;

private:
    GeneralAllocator m_previous;
};

// A block of exactly the bytes of a text, so the address sanitizer catches any read past it.
class CoreExactBlock
{
public:
    explicit CoreExactBlock(const std::string& bytes);
    ~CoreExactBlock();
    CoreExactBlock(const CoreExactBlock&) = delete;
    CoreExactBlock& operator=(const CoreExactBlock&) = delete;
    char* data() { return m_data; }
    std::uint32_t size() const { return m_size; }

private:
    char* m_data;
    std::uint32_t m_size;
};
