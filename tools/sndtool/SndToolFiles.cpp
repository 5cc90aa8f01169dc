/*
 * Turns option text into bounded integers, reads files whole or split into lines, and replaces
 * files through a temporary one. ReadLines is built on ReadFile, so both fail alike and leave
 * errno for the caller's message. No state is kept between calls.
 */
#include "SndToolFiles.h"

#include "ToolFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace sndtool
{

bool ParseNumber(const std::string& s, int64_t lo, int64_t hi, int64_t* out)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    // Base 0 lets the prefix choose, so "010" is 8. An overflowing value saturates, and trailing
    // text such as "12k" is refused.
    const long long v = std::strtoll(s.c_str(), &end, 0);
    if (end == nullptr || *end != 0 || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>* out)
{
    return tool::ReadWholeFile(path, out);
}

bool ReadLines(const std::string& path, std::vector<std::string>* lines)
{
    std::vector<uint8_t> bytes;
    if (!ReadFile(path, &bytes))
        return false;
    lines->clear();
    size_t start = 0;
    while (start < bytes.size())
    {
        size_t end = start;
        while (end < bytes.size() && bytes[end] != '\n')
            ++end;
        lines->emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                            bytes.begin() + static_cast<std::ptrdiff_t>(end));
        // Steps over the newline, so "a\n\nb\n" gives "a", "" and "b" with no empty line after the
        // last newline.
        start = end + 1;
    }
    return true;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    const std::string temp = path + ".tmp";
    {
        // The inner block closes the stream, flushing it, before the rename below.
        std::ofstream f(temp, std::ios::binary | std::ios::trunc);
        if (!f)
            return false;
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!f)
            return false;
    }
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

std::string Absolute(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    // realpath allocates the string, hence the free. If it fails, the path comes back unchanged.
    char* cwd = realpath(".", nullptr);
    std::string s = cwd != nullptr ? std::string(cwd) + "/" + path : path;
    std::free(cwd);
    return s;
}

std::string OptionFault(const tool::ArgsFault& fault)
{
    const std::string word(fault.word);
    if (fault.kind == tool::ArgsFault::Kind::MissingValue ||
        (fault.kind == tool::ArgsFault::Kind::UnknownOption && !fault.next))
        return "option " + word + " needs a value";
    return tool::DefaultFaultText(fault);
}

} // namespace sndtool
