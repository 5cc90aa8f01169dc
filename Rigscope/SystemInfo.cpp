/*
 * Gathers facts about the operating system, memory and SDL and puts them into the report tree. The
 * work has two passes: Acquire reads the sources into fields, then Serialize copies those fields
 * into nodes. SystemInfo drives both passes over its member collectors, and DirectXInfo also
 * drives the sound and display collectors reached through the RunContext. When one part fails it
 * is logged and the remaining parts still run. The Serialize methods here do not test the acquired
 * status, so they write whatever the fields hold.
 */
#include "SystemInfo.h"

#include "DeviceInfo.h"
#include "FileSystem.h"
#include "RunContext.h"

#include <SDL.h>

#include <exception>
#include <map>

namespace rigscope
{

std::string UnquoteOsReleaseValue(std::string_view raw)
{
    raw = Trim(raw);
    // The length test keeps a lone quote from counting as both ends. Between single quotes a
    // backslash is literal.
    if (raw.size() >= 2 && raw.front() == '\'' && raw.back() == '\'')
        return std::string(raw.substr(1, raw.size() - 2));
    if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"')
    {
        raw = raw.substr(1, raw.size() - 2);
        std::string out;
        for (std::size_t i = 0; i < raw.size(); ++i)
        {
            const char c = raw[i];
            // Inside double quotes a backslash is dropped only before a double quote, a backslash,
            // a dollar sign or a backtick: a\$b becomes a$b, but a\nb keeps its backslash.
            if (c == '\\' && i + 1 < raw.size() &&
                std::string_view("\"\\$`").find(raw[i + 1]) != std::string_view::npos)
                out += raw[++i];
            else
                out += c;
        }
        return out;
    }
    // Unquoted values may escape single characters too.
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i)
    {
        if (raw[i] == '\\' && i + 1 < raw.size())
            ++i;
        out += raw[i];
    }
    return out;
}

OperatingSystemInfo::OperatingSystemInfo(RunContext& ctx) : Serializable(ctx.serializer), m_ctx(ctx) {}

const char* OperatingSystemInfo::IdCode(int id)
{
    switch (id)
    {
        case 1:
            return "95";
        case 2:
            return "98";
        case 4:
            return "ME";
        case 8:
            return "NT";
        case 16:
            return "2K";
        case 32:
            return "XP";
        case 64:
            return "2K3";
        default:
            return "UN";
    }
}

void OperatingSystemInfo::SetId(int id)
{
    m_id = id;
    m_idSet = true;
}

bool OperatingSystemInfo::Acquire()
{
    const std::string name = m_ctx.fileSystem().KernelName();
    const std::string release = m_ctx.fileSystem().KernelRelease();
    // Both kernel strings are required. Returning here leaves m_version and the status as they
    // were.
    if (name.empty() || release.empty())
        return false;
    // The distribution from os-release: /etc first, /usr/lib when /etc has none.
    std::string text;
    // The choice rests on which file is found, not on whether the read succeeds, so an unreadable
    // file in /etc does not lead to /usr/lib.
    const char* file =
        m_ctx.root.IsRegularFile("/etc/os-release") ? "/etc/os-release" : "/usr/lib/os-release";
    // A failed read is not fatal: empty text gives no keys, and the version falls back to the
    // kernel name and release.
    if (m_ctx.root.ReadFile(file, text) != SysRoot::Status::Ok)
        text.clear();
    std::map<std::string, std::string, std::less<>> values;
    std::string_view rest = text;
    while (!rest.empty())
    {
        const std::size_t end = rest.find('\n');
        const std::string_view line = Trim(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const std::size_t eq = line.find('=');
        if (line.empty() || line.front() == '#' || eq == std::string_view::npos || eq == 0)
            continue;
        values[std::string(line.substr(0, eq))] = UnquoteOsReleaseValue(line.substr(eq + 1));
    }
    std::string distribution;
    if (auto it = values.find("PRETTY_NAME"); it != values.end() && !it->second.empty())
        distribution = it->second;
    else if (auto n = values.find("NAME"); n != values.end())
        distribution = n->second;
    // With a PRETTY_NAME of "Example 1", kernel Linux and release 1.2.3 the text is "Example 1
    // Linux 1.2.3"; without a distribution it is "Linux 1.2.3".
    m_version = distribution.empty() ? name + " " + release : distribution + " " + name + " " + release;
    return SetAcquired(true);
}

bool OperatingSystemInfo::Serialize()
{
    try
    {
        // The |= operator evaluates each call, so CloseNode runs even after a false result; ok
        // ends true when at least one call succeeded.
        bool ok = m_serializer.OpenNode("Operating_System_Info");
        ok |= m_serializer.AddLeaf("Version", m_version);
        ok |= m_serializer.AddLeafCStr("ID", IdCode(m_idSet ? m_id : 0));
        ok |= m_serializer.CloseNode();
        return ok;
    }
    catch (...)
    {
        return false;
    }
}

MemoryInfo::MemoryInfo(RunContext& ctx) : Serializable(ctx.serializer), m_ctx(ctx) {}

bool MemoryInfo::Acquire()
{
    std::string text;
    if (m_ctx.root.ReadFile("/proc/meminfo", text) != SysRoot::Status::Ok)
        return false;
    // "Key:   value kB" lines, in bytes; malformed lines are skipped.
    std::map<std::string, std::uint64_t, std::less<>> bytes;
    std::string_view rest = text;
    while (!rest.empty())
    {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        std::string_view value = Trim(line.substr(colon + 1));
        // "MemTotal:  2048 kB" leaves "2048 kB" after trimming. Values without the unit, such as
        // page counts, are skipped.
        if (value.size() < 3 || value.substr(value.size() - 3) != " kB")
            continue;
        const auto kb = ParseDecimal(Trim(value.substr(0, value.size() - 3)));
        if (!kb || *kb > UINT64_MAX / 1024)
            continue;
        // emplace keeps the first value of a repeated key; 2048 kB is stored as 2,097,152 bytes.
        bytes.emplace(std::string(Trim(line.substr(0, colon))), *kb * 1024);
    }
    const auto get = [&](std::string_view key) -> std::optional<std::uint64_t>
    {
        const auto it = bytes.find(key);
        return it == bytes.end() ? std::nullopt : std::optional<std::uint64_t>(it->second);
    };
    const auto total = get("MemTotal");
    // The upper bound keeps the 1 MiB added to totalPhysical below from wrapping. No field has
    // been changed yet when this returns.
    if (!total || *total > UINT64_MAX - 0x100000)
        return false;
    std::uint64_t available;
    if (const auto a = get("MemAvailable"))
        available = *a;
    else
        available = get("MemFree").value_or(0) + get("Buffers").value_or(0) + get("Cached").value_or(0);
    // Available must not exceed the total, or the unsigned subtraction in load would wrap.
    available = std::min(available, *total);
    // With 8 GiB in total and 2 GiB available this gives 6 * 100 / 8 = 75, any fraction dropped.
    // The product is taken in 128 bits so that it cannot overflow, and a zero total counts as 0
    // percent.
    load =
        *total == 0
            ? 0
            : static_cast<std::uint32_t>(static_cast<unsigned __int128>(*total - available) * 100 / *total);
    // The extra 1 MiB is added after load is worked out, so the percentage uses plain MemTotal. A
    // MemTotal of 2048 kB is reported as 3 MB.
    totalPhysical = *total + 0x100000;
    availablePhysical = available;
    totalPagefile = get("SwapTotal").value_or(0);
    availablePagefile = get("SwapFree").value_or(0);
    totalVirtual = get("CommitLimit").value_or(0);
    const std::uint64_t committed = get("Committed_AS").value_or(0);
    // Linux overcommit can let Committed_AS pass CommitLimit; the result is then 0 instead of a
    // wrapped value.
    availableVirtual = committed >= totalVirtual ? 0 : totalVirtual - committed;
    return SetAcquired(true);
}

bool MemoryInfo::Serialize()
{
    constexpr std::uint64_t kMb = 0x100000;
    // Division drops the fraction: 1,572,864 bytes give 1. The quotient stays below 2^44, so it
    // fits the signed type.
    const auto mb = [](std::uint64_t v) { return static_cast<std::int64_t>(v / kMb); };
    bool ok = m_serializer.OpenNode("Memory_Info");
    ok |= m_serializer.AddLeafLong("Available_Sytem_Memory", mb(availablePhysical));
    ok |= m_serializer.AddLeafLong("Available_Virtual_Memory", mb(availableVirtual));
    ok |= m_serializer.AddLeafLong("Available_Pagefile", mb(availablePagefile));
    ok |= m_serializer.AddLeafLong("Total_System_Memory", mb(totalPhysical));
    ok |= m_serializer.AddLeafLong("Total_Virtual_Memory", mb(totalVirtual));
    ok |= m_serializer.AddLeafLong("Total_Pagefile", mb(totalPagefile));
    ok |= m_serializer.CloseNode();
    return ok;
}

bool DirectXVersion::Acquire()
{
    SDL_version v{};
    // SDL_GetVersion works without SDL_Init and reports the library loaded at run time, not the
    // headers compiled against.
    SDL_GetVersion(&v);
    // Version 1.2.3 packs to 0x10200; the patch number is left out.
    m_packed = (static_cast<std::uint32_t>(v.major) << 16) | (static_cast<std::uint32_t>(v.minor) << 8);
    m_short = std::to_string(v.major) + "." + std::to_string(v.minor);
    m_long = m_short + "." + std::to_string(v.patch);
    Set(v.major, v.minor, v.patch, 0);
    return SetAcquired(true);
}

DirectXInfo::DirectXInfo(RunContext& ctx) : Serializable(ctx.serializer), m_ctx(ctx) {}

bool DirectXInfo::Acquire()
{
    // Only parts not acquired yet are tried, so calling again after a failure retries just what is
    // missing.
    if (!version.IsAcquired())
        version.Acquire();
    bool ok = version.IsAcquired();
    if (!ok)
        m_ctx.errorLog.Print("Unable to Acquire DirectX Version Number.");
    if (!m_ctx.sounds().IsAcquired())
        m_ctx.sounds().Acquire();
    if (!m_ctx.sounds().IsAcquired())
    {
        m_ctx.errorLog.Print("Unable to Acquire Direct Sound Information.");
        ok = false;
    }
    if (!m_ctx.displays().IsAcquired())
        m_ctx.displays().Acquire();
    if (!m_ctx.displays().IsAcquired())
    {
        m_ctx.errorLog.Print("Unable to Acquire Direct Draw Information.");
        ok = false;
    }
    return SetAcquired(ok);
}

bool DirectXInfo::Serialize()
{
    bool ok = m_serializer.OpenNode("DirectX_Info");
    ok |= m_serializer.OpenNode("Version");
    ok |= m_serializer.AddLeaf("Version", version.ShortText());
    ok |= m_serializer.AddLeaf("Long_Version", version.LongText());
    // The inner Version node is closed first, so that displays and sounds land beside it under
    // DirectX_Info.
    ok |= m_serializer.CloseNode();
    ok |= m_ctx.displays().Serialize();
    ok |= m_ctx.sounds().Serialize();
    ok |= m_serializer.CloseNode();
    return ok;
}

// The Serializable base is constructed before the members, so this object registers ahead of them,
// and they are destroyed before it unregisters.
SystemInfo::SystemInfo(RunContext& ctx)
    : Serializable(ctx.serializer), os(ctx), cpu(ctx), memory(ctx), directX(ctx), m_ctx(ctx)
{
}

bool SystemInfo::Acquire()
{
    Logger& info = m_ctx.infoLog;
    ErrorLogger& error = m_ctx.errorLog;
    bool ok = true;

    info.Print("Getting Operating System Information...");
    if (!os.IsAcquired())
        os.Acquire();
    if (os.IsAcquired())
        info.Print("\t%s", os.VersionText().c_str());
    else
    {
        error.Print("Unable to Acquire Operating System Information.");
        ok = false;
    }

    info.Print("Getting CPU Information...");
    if (!cpu.IsAcquired())
        cpu.Acquire();
    if (cpu.IsAcquired())
        info.Print("\t%s", cpu.Summary().c_str());
    else
    {
        error.Print("Unable to Acquire CPU Information.");
        ok = false;
    }

    info.Print("Getting Memory Information...");
    if (!memory.IsAcquired())
        memory.Acquire();
    if (memory.IsAcquired())
    {
        constexpr std::uint64_t kMb = 1048576;
        const auto mb = [](std::uint64_t v) { return static_cast<unsigned long long>(v / kMb); };
        info.Print("\tSystem  \tAvailable: %llu,\tTotal: %llu", mb(memory.availablePhysical),
                   mb(memory.totalPhysical));
        info.Print("\tVirtual \tAvailable: %llu,\tTotal: %llu", mb(memory.availableVirtual),
                   mb(memory.totalVirtual));
        info.Print("\tPagefile\tAvailable: %llu,\tTotal: %llu", mb(memory.availablePagefile),
                   mb(memory.totalPagefile));
    }
    else
    {
        error.Print("Unable to Acquire Memory Information.");
        ok = false;
    }

    info.Print("Getting DirectX Information...");
    if (!directX.IsAcquired())
        directX.Acquire();
    // This needs version, sound and display together, so the version lines are left out when sound
    // alone is missing.
    if (directX.IsAcquired())
    {
        info.Print("\tShort Version:\t%s", directX.version.ShortText().c_str());
        info.Print("\tLong Version:\t%s", directX.version.LongText().c_str());
        info.Print("\tVideo Memory:");
    }
    else
    {
        error.Print("Unable to Acquire DirectX Information.");
        ok = false;
    }
    return ok;
}

bool SystemInfo::Serialize()
{
    try
    {
        // The report order differs from the order of acquiring: DirectX_Info comes before
        // Memory_Info.
        bool ok = m_serializer.OpenNode("System_Info");
        ok |= os.Serialize();
        ok |= cpu.Serialize();
        ok |= directX.Serialize();
        ok |= memory.Serialize();
        ok |= m_serializer.CloseNode();
        return ok;
    }
    catch (const std::exception&)
    {
        ShowFatalError(m_ctx, "SystemInfo::Serialize");
        return false;
    }
    catch (...)
    {
        ShowFatalError(m_ctx, "SystemInfo::Serialize");
        return false;
    }
}

} // namespace rigscope
