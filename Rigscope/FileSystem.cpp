/*
 * Prepares the folders that output goes to, words the errors, and finds a kernel module's file.
 * The module search reads the kernel release first, because the release names the folder that
 * holds modules.dep; it then goes through the entries until a matching one has a file behind it.
 * Error texts come from errno, so LastErrorText has to run before another call can change it. The
 * output folder is worked out once and kept; creating it is a separate call.
 */
#include "FileSystem.h"

#include "Linux/Posix.h"
#include "ReportWindow.h"
#include "RunContext.h"

#include <cerrno>
#include <cstdio>
#include <vector>

namespace rigscope
{

bool FileExists(const std::string& path)
{
    return posix::Exists(path);
}

bool CreateDirectoryEx(RunContext& ctx, std::string_view path)
{
    // Empty parts are dropped, so doubled or trailing separators make no difference: "/a//b\c"
    // gives a, b and c, made in turn as "/a/", "/a/b/" and "/a/b/c/".
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < path.size())
    {
        std::size_t j = i;
        while (j < path.size() && path[j] != '/' && path[j] != '\\')
            ++j;
        if (j > i)
            parts.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    std::string prefix = (!path.empty() && path.front() == '/') ? "/" : "";
    for (const std::string_view part : parts)
    {
        prefix += part;
        prefix += '/';
        // The length includes the closing slash. Folders made before the limit or a failure is met
        // stay in place.
        if (prefix.size() > kMaxPathLength)
        {
            ctx.errorLog.Print(
                "CreateDirectoryEx: Unable to create directory, path length exceeds the max aloud.");
            return false;
        }
        if (FileExists(prefix))
            continue;
        if (!posix::MakeFolder(prefix))
        {
            // Taken before the log calls, which may set errno themselves.
            const std::string reason = LastErrorText();
            ctx.errorLog.Print("CreateDirectoryEx: Unable to create directory, ::CreateDirectory failed");
            ctx.errorLog.Print("CreateDirectoryEx: Windows returned: %s", reason.c_str());
            return false;
        }
    }
    return true;
}

std::string LastErrorText()
{
    const int code = errno;
    if (code == 0)
        return "Unable to get last error message.";
    return posix::ErrorText(code);
}

void ShowFatalError(RunContext& ctx, const char* text)
{
    const std::string reason = LastErrorText();
    char message[512];
    // snprintf cuts the message at 511 characters, so a long text can push the system's reason
    // out.
    std::snprintf(message, sizeof message, "Rigscope returned:\n\t%s\n\nWindows returned:\n\t%s",
                  text ? text : "", reason.c_str());
    if (ctx.WindowInUse() && ctx.window().ShowErrorBox(message))
        return;
    std::fprintf(ctx.err, "%s\n", message);
    std::fflush(ctx.err);
}

bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string* error)
{
    return posix::WriteFileAtomic(path, bytes, error);
}

std::string FileSystem::GetOutputFolder()
{
    // Once a folder is stored, later changes to the environment have no effect on this object.
    if (!m_outputFolder.empty())
        return m_outputFolder;
    const auto absolute = [](const std::optional<std::string>& v)
    { return v && !v->empty() && v->front() == '/'; };
    const auto withSlash = [](std::string s)
    {
        if (s.back() != '/')
            s += '/';
        return s;
    };
    if (const auto data = m_ctx.env("XDG_DATA_HOME"); absolute(data))
        m_outputFolder = withSlash(*data) + "Rigscope/";
    else if (const auto home = m_ctx.env("HOME"); absolute(home))
        m_outputFolder = withSlash(*home) + ".local/share/Rigscope/";
    else if (const auto pw = m_ctx.passwordHome ? m_ctx.passwordHome() : std::nullopt; absolute(pw))
        m_outputFolder = withSlash(*pw) + ".local/share/Rigscope/";
    else
        m_outputFolder = "Rigscope/";
    return m_outputFolder;
}

bool FileSystem::CreatePath(std::string_view path)
{
    return CreateDirectoryEx(m_ctx, path);
}

namespace
{

// Module names treat "-" and "_" as the same character.
bool SameModuleName(std::string_view a, std::string_view b)
{
    // Equal lengths keep b[i] in range in the loop; "snd-hda-intel" then equals "snd_hda_intel".
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        const char x = a[i] == '-' ? '_' : a[i];
        const char y = b[i] == '-' ? '_' : b[i];
        if (x != y)
            return false;
    }
    return true;
}

// The module name of a modules.dep file entry: its base name without ".ko" and a
// compression suffix.
std::optional<std::string_view> ModuleOfEntry(std::string_view entry)
{
    std::string_view name = BaseName(entry);
    // "kernel/net/foo.ko.xz" becomes "foo.ko" here and "foo" below. At most one suffix is removed.
    for (const std::string_view suffix : {".xz", ".zst", ".gz"})
    {
        if (name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix)
        {
            name.remove_suffix(suffix.size());
            break;
        }
    }
    // A bare ".ko" is refused too, so a returned name has at least one character.
    if (name.size() <= 3 || name.substr(name.size() - 3) != ".ko")
        return std::nullopt;
    name.remove_suffix(3);
    return name;
}

} // namespace

std::string FileSystem::FindDriverFile(std::string_view moduleName)
{
    const std::string release = KernelRelease();
    // The release becomes a folder name in the path, so a slash or "..", which could lead out of
    // /lib/modules, ends the search.
    if (moduleName.empty() || release.empty() || release.find('/') != std::string::npos || release == "..")
        return {};
    const std::string base = "/lib/modules/" + release + "/";
    std::string found;
    m_ctx.root.ForEachLine(base + "modules.dep",
                           [&](std::string_view line)
                           {
                               const std::size_t colon = line.find(':');
                               if (colon == std::string_view::npos)
                                   return true;
                               // What follows the colon lists the modules this one depends on, not
                               // its own file.
                               const std::string_view entry = Trim(line.substr(0, colon));
                               const auto module = ModuleOfEntry(entry);
                               if (!module || !SameModuleName(*module, moduleName))
                                   return true;
                               // Entries are relative to the release folder; an absolute one stays under the
                               // root.
                               std::string path =
                                   entry.front() == '/' ? std::string(entry) : base + std::string(entry);
                               // A listed file that does not exist is passed over; returning true
                               // goes on to the next line, false ends the reading.
                               if (m_ctx.root.IsRegularFile(path))
                               {
                                   found = std::move(path);
                                   return false;
                               }
                               return true;
                           });
    return found;
}

std::string FileSystem::KernelName()
{
    if (const auto v = m_ctx.root.ReadValue("/proc/sys/kernel/ostype"); v && !v->empty())
        return *v;
    std::string name, release;
    // uname describes the running system, so it may answer only when no other root is set.
    if (m_ctx.root.Root().empty() && posix::KernelNames(&name, &release))
        return name;
    return {};
}

std::string FileSystem::KernelRelease()
{
    if (const auto v = m_ctx.root.ReadValue("/proc/sys/kernel/osrelease"); v && !v->empty())
        return *v;
    std::string name, release;
    // The same limit as in KernelName: under another root, the running system's release would send
    // FindDriverFile to the wrong folder.
    if (m_ctx.root.Root().empty() && posix::KernelNames(&name, &release))
        return release;
    return {};
}

} // namespace rigscope
