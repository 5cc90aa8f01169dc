/*
 * Answers processor identification queries from the instruction or from a table. To fill the
 * table, Parse cuts a text into lines, ParseRow checks a line word by word, and Set stores the row
 * under its leaf and sub-leaf pair, the same key that Query looks up.
 */
#include "Linux/CpuidSource.h"

#include "Linux/SysRoot.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace rigscope
{

CpuidRegs HardwareCpuid::Query(std::uint32_t leaf, std::uint32_t sub)
{
    CpuidRegs r;
#if defined(__x86_64__) || defined(__i386__)
    // This macro does not check leaf against the highest one the processor supports.
    __cpuid_count(leaf, sub, r.eax, r.ebx, r.ecx, r.edx);
#else
    (void)leaf;
    (void)sub;
#endif
    return r;
}

CpuidRegs TableCpuid::Query(std::uint32_t leaf, std::uint32_t sub)
{
    const auto it = m_rows.find({leaf, sub});
    return it == m_rows.end() ? CpuidRegs{} : it->second;
}

void TableCpuid::Set(std::uint32_t leaf, std::uint32_t sub, const CpuidRegs& regs)
{
    m_rows[{leaf, sub}] = regs;
}

namespace
{

// Takes the next blank-separated word.
std::string_view NextWord(std::string_view& line)
{
    line = Trim(line);
    const std::size_t end = line.find_first_of(" \t");
    // Without a blank, end is npos: the word is the whole rest and line becomes empty, so a
    // further call returns an empty word.
    const std::string_view word = line.substr(0, end);
    line = end == std::string_view::npos ? std::string_view() : line.substr(end);
    return word;
}

std::optional<std::uint32_t> Hex32(std::string_view text)
{
    if (text.size() < 3 || text[0] != '0' || text[1] != 'x')
        return std::nullopt;
    const auto v = ParseHex(text);
    if (!v || *v > 0xFFFFFFFFu)
        return std::nullopt;
    return static_cast<std::uint32_t>(*v);
}

bool ParseRow(std::string_view line, std::uint32_t& leaf, std::uint32_t& sub, CpuidRegs& regs)
{
    const auto l = Hex32(NextWord(line));
    std::string_view subWord = NextWord(line);
    if (!l || subWord.empty() || subWord.back() != ':')
        return false;
    subWord.remove_suffix(1);
    const auto s = Hex32(subWord);
    if (!s)
        return false;
    std::uint32_t* const slots[4] = {&regs.eax, &regs.ebx, &regs.ecx, &regs.edx};
    const char* const names[4] = {"eax=", "ebx=", "ecx=", "edx="};
    for (int i = 0; i < 4; ++i)
    {
        const std::string_view word = NextWord(line);
        // A missing word is empty and fails here, so substr(4) below is reached only with four
        // characters or more.
        if (word.substr(0, 4) != names[i])
            return false;
        const auto v = Hex32(word.substr(4));
        if (!v)
            return false;
        *slots[i] = *v;
    }
    if (!Trim(line).empty())
        return false;
    // Set only once the whole line has passed. regs can be part-filled after a failure, so the
    // caller must not use it then; Parse starts each line with a fresh one.
    leaf = *l;
    sub = *s;
    return true;
}

} // namespace

int TableCpuid::Parse(std::string_view text)
{
    int rows = 0;
    while (!text.empty())
    {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        std::uint32_t leaf = 0, sub = 0;
        CpuidRegs regs;
        if (ParseRow(line, leaf, sub, regs))
        {
            // A repeated leaf and sub-leaf replaces the earlier row but still adds to the count.
            Set(leaf, sub, regs);
            ++rows;
        }
    }
    return rows;
}

} // namespace rigscope
