// Where the processor identification answers come from: the instruction itself, or a table
// recorded with "cpuid -1 -r" that tests and the facts tool replay.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace rigscope
{

struct CpuidRegs
{
    std::uint32_t eax = 0;
    std::uint32_t ebx = 0;
    std::uint32_t ecx = 0;
    std::uint32_t edx = 0;
};

class CpuidSource
{
public:
    virtual ~CpuidSource() = default;
    // The answer for a leaf with ECX = sub-leaf.
    virtual CpuidRegs Query(std::uint32_t leaf, std::uint32_t sub = 0) = 0;
};

// Executes the instruction (zeros on a machine without it).
class HardwareCpuid final : public CpuidSource
{
public:
    CpuidRegs Query(std::uint32_t leaf, std::uint32_t sub = 0) override;
};

// Answers from a table; leaves that are not listed answer zeros.
class TableCpuid final : public CpuidSource
{
public:
    CpuidRegs Query(std::uint32_t leaf, std::uint32_t sub = 0) override;
    void Set(std::uint32_t leaf, std::uint32_t sub, const CpuidRegs& regs);
    // Reads lines "0xLEAF 0xSUB: eax=0x.. ebx=0x.. ecx=0x.. edx=0x.."; other lines are
    // ignored. Returns the number of rows taken.
    int Parse(std::string_view text);

private:
    std::map<std::pair<std::uint32_t, std::uint32_t>, CpuidRegs> m_rows;
};

} // namespace rigscope
