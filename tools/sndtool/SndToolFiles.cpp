#include "SndToolFiles.h"

#include "ToolCommand.h"
#include "ToolFiles.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace sndtool
{

bool ParseUnsigned(const std::string& s, uint64_t max, uint64_t* v)
{
    const char* b = s.data();
    const char* e = b + s.size();
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
    {
        b += 2;
        base = 16;
    }
    uint64_t x = 0;
    const auto r = std::from_chars(b, e, x, base);
    if (r.ec != std::errc() || r.ptr != e || b == e || x > max)
        return false;
    *v = x;
    return true;
}

bool ParseDouble(const std::string& s, double* v)
{
    double x = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), x);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || s.empty() || !std::isfinite(x))
        return false;
    *v = x;
    return true;
}

bool ParseNumber(const std::string& s, int64_t lo, int64_t hi, int64_t* out)
{
    if (s.empty())
        return false;
    char* end = nullptr;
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

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    const std::string temp = path + ".tmp";
    {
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
    char* cwd = realpath(".", nullptr);
    std::string s = cwd != nullptr ? std::string(cwd) + "/" + path : path;
    std::free(cwd);
    return s;
}

void PrintHelp(std::initializer_list<const char*> texts)
{
    static constexpr tool::ExitCode kExits[] = {
        {3, "the engine refused to start"},
        {4, "the output could not be written, or the device played too little"},
        {5, "cycle found a difference (threads, files or heap blocks left)"},
    };
    std::fputs("Usage: ", stdout);
    for (const char* text : texts)
        std::fputs(text, stdout);
    tool::PrintExitStatus(kExits, stdout);
}

} // namespace sndtool
