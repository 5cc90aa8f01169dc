// A device's driver as a file: the kernel module that drives it, found through modules.dep,
// with its date and a four-part version; and the version-resource texts the reports read
// (only "CompanyName" has a counterpart: the device's PCI vendor name).
#pragma once

#include "Serializer.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace rigscope
{

class RunContext;

// Four 16-bit parts a.b.c.d, written "%0.1d.%0.2d.%0.4d.%0.4d".
class VersionNumber : public Acquirable
{
public:
    bool Acquire() override;
    void Set(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d);
    // Writes the text into buffer (always terminated).
    void Format(char* buffer, std::size_t size) const;
    std::string Text() const;
    std::uint64_t Value() const;
    VersionNumber& Self() { return *this; }
    std::uint16_t Part(int i) const { return m_parts[static_cast<std::size_t>(i)]; }
    // The first four runs of digits of a text, missing ones 0, each clamped to 65535.
    static VersionNumber FromText(std::string_view text);

private:
    std::array<std::uint16_t, 4> m_parts{};
};

class DriverFile : public Acquirable
{
public:
    // path: a module name, or a machine path of the file.
    DriverFile(RunContext& ctx, std::string path);
    bool Acquire() override;
    const std::string& Path() const { return m_path; }
    const std::string& FileName() const { return m_fileName; }
    const std::string& DateText() const { return m_date; }
    std::uint32_t Size() const { return m_size; }

protected:
    RunContext& m_ctx;

private:
    std::uint32_t m_size = 0;
    std::string m_path;
    std::string m_fileName;
    std::string m_date;
};

class FileVersionInfo : public DriverFile
{
public:
    static constexpr int kItemCount = 12;
    static const char* const kItemNames[kItemCount];

    FileVersionInfo(RunContext& ctx, std::string path, std::string companyName = {});
    bool Acquire() override;
    bool ReadItem(int index);
    // The item text; empty when missing or the index is outside 0 to 11.
    std::string Item(int index) const;
    // The fixed version: the module's own version, else the kernel release; 0 when no
    // file was found.
    const VersionNumber& ReadFixedVersion();

private:
    std::string m_moduleName;
    std::string m_companyName;
    std::array<std::string, kItemCount> m_items;
    VersionNumber m_version;
};

} // namespace rigscope
