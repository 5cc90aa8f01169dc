/*
 * Maps machine paths to host paths by putting the root in front, then reads, tests and lists what
 * is there. ReadFile, ForEachLine and List tell an absent path (ENOENT, ENOTDIR) from one that
 * cannot be opened; the other queries fold both into false or nothing. Resolve walks a path part
 * by part and follows links itself, so that an absolute link target starts again at the root.
 * Nothing but the root is kept between calls, so they need no order. The free functions at the end
 * work on text alone.
 */
#include "Linux/SysRoot.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rigscope
{

namespace
{

// Resolve gives up at the 41st link, which is how a loop of links ends.
constexpr int kMaxLinks = 40;

// Empty parts vanish, so "//proc/meminfo/" gives "proc" and "meminfo", and "/" gives no parts; "."
// and ".." are kept for Resolve to deal with.
std::vector<std::string> SplitPath(std::string_view path)
{
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i < path.size())
    {
        while (i < path.size() && path[i] == '/')
            ++i;
        std::size_t j = i;
        while (j < path.size() && path[j] != '/')
            ++j;
        if (j > i)
            parts.emplace_back(path.substr(i, j - i));
        i = j;
    }
    return parts;
}

class FileHandle
{
public:
    explicit FileHandle(int fd) : m_fd(fd) {}
    ~FileHandle()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

SysRoot::SysRoot(std::string root) : m_root(std::move(root))
{
    while (!m_root.empty() && m_root.back() == '/')
        m_root.pop_back();
}

std::string SysRoot::HostPath(std::string_view path) const
{
    std::string out = m_root;
    // A path without a leading slash gets one, so "proc" under "/fix" gives "/fix/proc" and not
    // "/fixproc".
    if (path.empty() || path.front() != '/')
        out += '/';
    out += path;
    return out;
}

SysRoot::Status SysRoot::ReadFile(std::string_view path, std::string& out) const
{
    out.clear();
    // O_NONBLOCK keeps the open from hanging on a pipe that has no writer.
    const FileHandle fd(::open(HostPath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.Get() < 0)
        return (errno == ENOENT || errno == ENOTDIR) ? Status::Missing : Status::Unreadable;
    char chunk[16384];
    while (out.size() < kMaxFileBytes)
    {
        // The last request shrinks to what the limit still allows; a larger file is cut at
        // kMaxFileBytes and still counts as Ok.
        const std::size_t want = std::min(sizeof chunk, kMaxFileBytes - out.size());
        const ssize_t got = ::read(fd.Get(), chunk, want);
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            out.clear();
            return Status::Unreadable;
        }
        if (got == 0)
            break;
        out.append(chunk, static_cast<std::size_t>(got));
    }
    return Status::Ok;
}

std::optional<std::string> SysRoot::ReadValue(std::string_view path) const
{
    std::string text;
    if (ReadFile(path, text) != Status::Ok)
        return std::nullopt;
    // Without a line break find gives npos and substr takes the whole text; an empty file gives an
    // empty string, not nothing.
    const std::size_t end = text.find('\n');
    return std::string(Trim(std::string_view(text).substr(0, end)));
}

// Lines are put together across chunks: line holds the start of one whose end lies in a later
// chunk, and tooLong marks one already given up. A 9000-byte line at the start of a file fills the
// first 8192-byte chunk and is dropped there; its line break in the next chunk clears the mark.
SysRoot::Status SysRoot::ForEachLine(std::string_view path,
                                     const std::function<bool(std::string_view)>& fn) const
{
    std::FILE* file = std::fopen(HostPath(path).c_str(), "rbe");
    if (!file)
        return (errno == ENOENT || errno == ENOTDIR) ? Status::Missing : Status::Unreadable;
    std::string line;
    bool tooLong = false;
    bool stop = false;
    char chunk[8192];
    while (!stop)
    {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, file);
        if (got == 0)
            break;
        std::size_t start = 0;
        for (std::size_t i = 0; i < got && !stop; ++i)
        {
            if (chunk[i] != '\n')
                continue;
            if (!tooLong)
            {
                line.append(chunk + start, i - start);
                if (line.size() <= kMaxLineBytes)
                    stop = !fn(line);
            }
            line.clear();
            tooLong = false;
            start = i + 1;
        }
        if (stop)
            break;
        if (!tooLong)
        {
            line.append(chunk + start, got - start);
            if (line.size() > kMaxLineBytes)
            {
                tooLong = true;
                line.clear();
            }
        }
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        return Status::Unreadable;
    // The last line may lack a line break. What is left is within the limit, because a longer rest
    // would have set tooLong.
    if (!stop && !tooLong && !line.empty())
        fn(line);
    return Status::Ok;
}

bool SysRoot::Exists(std::string_view path) const
{
    struct stat st;
    return ::stat(HostPath(path).c_str(), &st) == 0;
}

bool SysRoot::IsDirectory(std::string_view path) const
{
    struct stat st;
    return ::stat(HostPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool SysRoot::IsRegularFile(std::string_view path) const
{
    struct stat st;
    return ::stat(HostPath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::uint64_t> SysRoot::FileSize(std::string_view path) const
{
    struct stat st;
    if (::stat(HostPath(path).c_str(), &st) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::int64_t> SysRoot::ModificationTime(std::string_view path) const
{
    struct stat st;
    if (::stat(HostPath(path).c_str(), &st) != 0)
        return std::nullopt;
    return static_cast<std::int64_t>(st.st_mtime);
}

SysRoot::Status SysRoot::List(std::string_view path, std::vector<std::string>& names) const
{
    names.clear();
    DIR* dir = ::opendir(HostPath(path).c_str());
    if (!dir)
        return (errno == ENOENT || errno == ENOTDIR) ? Status::Missing : Status::Unreadable;
    while (const dirent* entry = ::readdir(dir))
    {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return Status::Ok;
}

std::optional<std::string> SysRoot::Resolve(std::string_view path) const
{
    std::vector<std::string> done;                   // resolved parts so far
    std::vector<std::string> todo = SplitPath(path); // parts still to walk, in reverse order
    // Reversed, so the next part is taken from the back and the parts of a link can be pushed on
    // there.
    std::reverse(todo.begin(), todo.end());
    int links = 0;
    while (!todo.empty())
    {
        std::string part = std::move(todo.back());
        todo.pop_back();
        if (part == ".")
            continue;
        if (part == "..")
        {
            // At the root ".." has nothing to remove, so the path cannot climb out of it.
            if (!done.empty())
                done.pop_back();
            continue;
        }
        std::string machine;
        for (const std::string& d : done)
            machine += "/" + d;
        machine += "/" + part;
        const std::string host = HostPath(machine);
        struct stat st;
        // lstat looks at the link itself; stat would follow it on the host, where an absolute
        // target ignores the root.
        if (::lstat(host.c_str(), &st) != 0)
            return std::nullopt;
        if (!S_ISLNK(st.st_mode))
        {
            done.push_back(std::move(part));
            continue;
        }
        if (++links > kMaxLinks)
            return std::nullopt;
        char target[4096];
        const ssize_t n = ::readlink(host.c_str(), target, sizeof target - 1);
        if (n <= 0)
            return std::nullopt;
        const std::string_view link(target, static_cast<std::size_t>(n));
        // A relative target goes on from the link's folder, since done does not hold the link's
        // own name. If /a/l points to "../b", done is "a", ".." removes it and the result is "/b".
        if (link.front() == '/')
            done.clear();
        std::vector<std::string> more = SplitPath(link);
        for (auto it = more.rbegin(); it != more.rend(); ++it)
            todo.push_back(std::move(*it));
    }
    std::string out;
    for (const std::string& d : done)
        out += "/" + d;
    return out.empty() ? std::string("/") : out;
}

std::string_view Trim(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::optional<std::uint64_t> ParseDecimal(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text)
    {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before it can happen. The maximum is 18446744073709551615: with value
        // 1844674407370955161 a next digit of 5 passes, while 6 lowers the bound to
        // 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::uint64_t> ParseHex(std::string_view text)
{
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    // Sixteen digits fill the 64 bits exactly, so no overflow test is needed below. Leading zeros
    // count as digits, and "0x" alone is refused.
    if (text.empty() || text.size() > 16)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text)
    {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        value = (value << 4) | static_cast<std::uint64_t>(digit);
    }
    return value;
}

std::string_view BaseName(std::string_view path)
{
    // A path that ends in a slash gives an empty name.
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace rigscope
