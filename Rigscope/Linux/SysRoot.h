// Reads the machine's facts from files under a system root ("/" on a real run, a fixture tree
// in tests). Every read is bounded, every symbolic link is resolved inside the root, and paths
// given to it are absolute paths as seen on the machine ("/proc/meminfo").
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rigscope
{

class SysRoot
{
public:
    static constexpr std::size_t kMaxFileBytes = 1024 * 1024; // whole-file reads stop here
    static constexpr std::size_t kMaxLineBytes = 4096;        // longer lines are skipped by ForEachLine

    enum class Status
    {
        Ok,
        Missing,
        Unreadable
    };

    explicit SysRoot(std::string root = "/");

    const std::string& Root() const { return m_root; }
    // The host path of a machine path: the root followed by the path.
    std::string HostPath(std::string_view path) const;

    // Reads at most kMaxFileBytes of a file.
    Status ReadFile(std::string_view path, std::string& out) const;
    // The first line of a file, trimmed of blanks; nothing when missing or unreadable.
    std::optional<std::string> ReadValue(std::string_view path) const;
    // Calls fn for each line (without its line break); lines over kMaxLineBytes are skipped.
    // fn returns false to stop early.
    Status ForEachLine(std::string_view path, const std::function<bool(std::string_view)>& fn) const;

    bool Exists(std::string_view path) const;
    bool IsDirectory(std::string_view path) const;
    bool IsRegularFile(std::string_view path) const;
    std::optional<std::uint64_t> FileSize(std::string_view path) const;
    // Modification time in seconds since the epoch.
    std::optional<std::int64_t> ModificationTime(std::string_view path) const;
    // Names in a folder, sorted bytewise, without "." and "..".
    Status List(std::string_view path, std::vector<std::string>& names) const;
    // The machine path with every symbolic link resolved, never leaving the root; nothing when
    // a part of it does not exist or the links loop.
    std::optional<std::string> Resolve(std::string_view path) const;

private:
    std::string m_root; // without a final "/" ("" for the real root)
};

// Strips blanks, tabs and line breaks at both ends.
std::string_view Trim(std::string_view text);
// Strict, locale-free parsing with overflow checks: all of the text must be the number.
std::optional<std::uint64_t> ParseDecimal(std::string_view text);
// Hexadecimal with an optional "0x" prefix.
std::optional<std::uint64_t> ParseHex(std::string_view text);
// The last part of a path.
std::string_view BaseName(std::string_view path);

} // namespace rigscope
