/*
 * Turns a module name or file path into a driver file's path, date and size, with a four-part
 * version and a table of twelve texts beside it. The constructors do the lookup and fill the
 * texts, while the version is read only when ReadFixedVersion is called. An empty path is the sign
 * that no file was found, and the FileVersionInfo constructor and ReadFixedVersion both test for
 * it.
 */
#include "DriverFile.h"

#include "FileSystem.h"
#include "RunContext.h"

#include <cstdio>
#include <ctime>

namespace rigscope
{

bool VersionNumber::Acquire()
{
    m_parts = {};
    return true;
}

void VersionNumber::Set(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d)
{
    m_parts = {a, b, c, d};
}

void VersionNumber::Format(char* buffer, std::size_t size) const
{
    if (size == 0)
        return;
    std::snprintf(buffer, size, "%.1d.%.2d.%.4d.%.4d", m_parts[0], m_parts[1], m_parts[2], m_parts[3]);
}

std::string VersionNumber::Text() const
{
    char buffer[32];
    Format(buffer, sizeof buffer);
    return buffer;
}

std::uint64_t VersionNumber::Value() const
{
    return (static_cast<std::uint64_t>(m_parts[0]) << 48) | (static_cast<std::uint64_t>(m_parts[1]) << 32) |
           (static_cast<std::uint64_t>(m_parts[2]) << 16) | m_parts[3];
}

VersionNumber VersionNumber::FromText(std::string_view text)
{
    // Anything that is not a digit only separates runs: "6.1.0-18-amd64" gives 6, 1, 0 and 18, and
    // the 64 is a fifth run that is not read.
    std::array<std::uint32_t, 4> parts{};
    std::size_t found = 0;
    std::size_t i = 0;
    while (i < text.size() && found < 4)
    {
        if (text[i] < '0' || text[i] > '9')
        {
            ++i;
            continue;
        }
        std::uint32_t value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        {
            value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
            if (value > 65535)
                value = 65535; // clamped, and kept from growing
            ++i;
        }
        parts[found++] = value;
    }
    VersionNumber v;
    v.Set(static_cast<std::uint16_t>(parts[0]), static_cast<std::uint16_t>(parts[1]),
          static_cast<std::uint16_t>(parts[2]), static_cast<std::uint16_t>(parts[3]));
    return v;
}

DriverFile::DriverFile(RunContext& ctx, std::string path)
    : m_ctx(ctx), m_path(std::move(path)), m_fileName(BaseName(m_path))
{
    DriverFile::Acquire();
}

bool DriverFile::Acquire()
{
    if (DriverFile::IsAcquired())
        return true;
    // A bare module name is looked up; an absolute path is taken when it names a file.
    const bool named = !m_path.empty() && m_path.front() == '/' && m_ctx.root.IsRegularFile(m_path);
    // A path that names no regular file falls back to a search by its base name. The result
    // replaces m_path, with an empty string when nothing matches.
    if (!named)
        m_path = m_fileName.empty() ? std::string() : m_ctx.fileSystem().FindDriverFile(m_fileName);
    if (m_path.empty())
        return false;
    const auto mtime = m_ctx.root.ModificationTime(m_path);
    if (!mtime)
        return false;
    const std::time_t t = static_cast<std::time_t>(*mtime);
    std::tm utc{};
    if (::gmtime_r(&t, &utc))
    {
        char date[64];
        // tm_mon counts from 0 and tm_year from 1900, so 5 March 2024 in UTC is written
        // "3-5-2024".
        std::snprintf(date, sizeof date, "%d-%d-%d", utc.tm_mon + 1, utc.tm_mday, utc.tm_year + 1900);
        m_date = date;
    }
    else
    {
        m_date = "N/A";
    }
    // The size's low 32 bits, as the record keeps it.
    m_size = static_cast<std::uint32_t>(m_ctx.root.FileSize(m_path).value_or(0) & 0xFFFFFFFFu);
    return SetAcquired(true);
}

const char* const FileVersionInfo::kItemNames[kItemCount] = {
    "Comments",        "InternalName",    "ProductName",  "CompanyName", "LegalCopyright",   "ProductVersion",
    "FileDescription", "LegalTrademarks", "PrivateBuild", "FileVersion", "OriginalFilename", "SpecialBuild"};

FileVersionInfo::FileVersionInfo(RunContext& ctx, std::string path, std::string companyName)
    : DriverFile(ctx, path), m_moduleName(BaseName(path)), m_companyName(std::move(companyName))
{
    // The company comes from the PCI id database, not from the file, so it is known even
    // when no file was found.
    m_items[3] = m_companyName;
    if (!Path().empty())
        FileVersionInfo::Acquire();
}

bool FileVersionInfo::Acquire()
{
    for (int i = 0; i < kItemCount; ++i)
    {
        if (!ReadItem(i))
            return SetAcquired(false);
    }
    return SetAcquired(true);
}

bool FileVersionInfo::ReadItem(int index)
{
    if (index < 0 || index >= kItemCount)
        return false;
    // Index 3 is "CompanyName" in kItemNames, so the two must change together; the other items
    // read as empty.
    m_items[static_cast<std::size_t>(index)] = index == 3 ? m_companyName : std::string();
    return true;
}

std::string FileVersionInfo::Item(int index) const
{
    if (index < 0 || index >= kItemCount)
        return {};
    return m_items[static_cast<std::size_t>(index)];
}

const VersionNumber& FileVersionInfo::ReadFixedVersion()
{
    m_version.Set(0, 0, 0, 0);
    if (Path().empty())
        return m_version;
    std::optional<std::string> text;
    // The name becomes one folder of the /sys/module path, so a slash or a dot name, which would
    // lead elsewhere, skips the read.
    if (!m_moduleName.empty() && m_moduleName.find('/') == std::string::npos && m_moduleName != ".." &&
        m_moduleName != ".")
        text = m_ctx.root.ReadValue("/sys/module/" + m_moduleName + "/version");
    // KernelRelease returns a plain string, so text holds a value from here on; an unknown release
    // is empty and parses to 0.0.0.0.
    if (!text || text->empty())
        text = m_ctx.fileSystem().KernelRelease();
    m_version = VersionNumber::FromText(*text);
    return m_version;
}

} // namespace rigscope
