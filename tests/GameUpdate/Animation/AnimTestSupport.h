// Shared by the animation tests: the library's printed text captured while a test runs, and
// the allocator it runs on.
#pragma once

#include "GameUpdate/Animation/AnimSys/Code/AnimSysMemory.h"
#include "support/CoreTestMemory.h"

#include <string>
#include <vector>

// Collects every text the library prints while it lives.
class AnimPrintCapture
{
public:
    AnimPrintCapture()
    {
        Texts().clear();
        AnimSys_SetPrintHook(&Hook);
    }
    ~AnimPrintCapture() { AnimSys_SetPrintHook(nullptr); }
    std::vector<std::string>& lines() { return Texts(); }
    std::string All() const
    {
        std::string s;
        for (const std::string& t : Texts())
            s += t;
        return s;
    }
    bool Has(const std::string& part) const { return All().find(part) != std::string::npos; }

private:
    static std::vector<std::string>& Texts()
    {
        static std::vector<std::string> texts;
        return texts;
    }
    static void Hook(const char* text) { Texts().push_back(text); }
};
