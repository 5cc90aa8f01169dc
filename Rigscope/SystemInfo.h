// The aggregate a run builds: the operating system, processor, memory and multimedia-stack
// collectors, acquired in a fixed order with progress lines and serialized under
// System_Info.
#pragma once

#include "CpuInfo.h"
#include "DriverFile.h"
#include "Serializer.h"

#include <cstdint>
#include <string>

namespace rigscope
{

class RunContext;

class OperatingSystemInfo final : public Acquirable, public Serializable
{
public:
    explicit OperatingSystemInfo(RunContext& ctx);
    bool Acquire() override;
    bool Serialize() override;
    // "95", "98", "ME", "NT", "2K", "XP", "2K3", or "UN" for any other id (Linux included).
    static const char* IdCode(int id);
    void SetId(int id);
    const std::string& VersionText() const { return m_version; }

private:
    RunContext& m_ctx;
    std::string m_version = "n/a";
    int m_id = 0;
    bool m_idSet = false;
};

class MemoryInfo final : public Acquirable, public Serializable
{
public:
    explicit MemoryInfo(RunContext& ctx);
    bool Acquire() override;
    bool Serialize() override;

    std::uint32_t load = 0; // percent in use
    std::uint64_t availablePhysical = 0, totalPhysical = 0, availablePagefile = 0, totalPagefile = 0,
                  totalVirtual = 0, availableVirtual = 0; // bytes

private:
    RunContext& m_ctx;
};

// The multimedia library's version: SDL2's run-time version.
class DirectXVersion final : public VersionNumber
{
public:
    bool Acquire() override;
    const std::string& ShortText() const { return m_short; }
    const std::string& LongText() const { return m_long; }
    std::uint32_t Packed() const { return m_packed; }

private:
    std::string m_short;
    std::string m_long;
    std::uint32_t m_packed = 0;
};

class DirectXInfo final : public Acquirable, public Serializable
{
public:
    explicit DirectXInfo(RunContext& ctx);
    bool Acquire() override;
    bool Serialize() override;
    DirectXVersion version;

private:
    RunContext& m_ctx;
};

class SystemInfo final : public Serializable
{
public:
    explicit SystemInfo(RunContext& ctx);
    bool Acquire();
    bool Serialize() override;

    OperatingSystemInfo os;
    CpuInfo cpu;
    MemoryInfo memory;
    DirectXInfo directX;

private:
    RunContext& m_ctx;
};

// One os-release(5) value: unquoted, with its escapes undone.
std::string UnquoteOsReleaseValue(std::string_view raw);

} // namespace rigscope
