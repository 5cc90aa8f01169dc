/*
 * Wraps system calls for files, kernel names and user data, turning failure into false or an empty
 * optional. WriteFileAtomic depends most on order: it fills a temporary file, syncs and closes it,
 * then renames it over the target, so a reader opening the path finds the old file or the whole
 * new one. Error text is taken from errno, so it has to be fetched before a later call overwrites
 * it.
 */
#include "Linux/Posix.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

namespace rigscope::posix
{

namespace
{

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty())
    {
        // write may take fewer bytes than offered; the loop continues with the rest, and an
        // interrupting signal only causes a retry.
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void SetError(std::string* error)
{
    if (error)
        *error = ErrorText(errno);
}

} // namespace

bool Exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder that already exists counts as success, which covers another process creating it between
// the caller's check and mkdir.
bool MakeFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) == 0)
        return true;
    // Something in the way: the look at it leaves its own reason in errno ("Not a directory" for a
    // file named like the folder's path).
    return errno == EEXIST && IsFolder(path);
}

std::string ErrorText(int code)
{
    char buffer[256];
    return ::strerror_r(code, buffer, sizeof buffer);
}

bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string* error)
{
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    {
        // A device or a pipe with a reader: replacing it would be wrong, so write into it. The
        // open never waits: a pipe without a reader, a socket or a folder is refused.
        if (S_ISDIR(st.st_mode) || S_ISSOCK(st.st_mode))
        {
            if (error)
                *error = S_ISDIR(st.st_mode) ? "is a folder" : "is a socket";
            return false;
        }
        const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
        {
            if (errno == ENXIO && S_ISFIFO(st.st_mode))
            {
                if (error)
                    *error = "is a pipe with no reader";
            }
            else
                SetError(error);
            return false;
        }
        // Only the open had to be non-blocking. With the flag left on, a full pipe would fail the
        // write with EAGAIN instead of waiting.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0)
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        const bool ok = WriteAll(fd, bytes);
        if (!ok)
            SetError(error);
        ::close(fd);
        return ok;
    }
    const std::size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // rename works only within one file system, so the temporary file sits beside the target:
    // "out/a.txt" uses "out/.a.txt." plus six characters that mkostemp writes into name.
    std::string temp = dir + "." + base + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
    {
        SetError(error);
        return false;
    }
    temp = name.data();
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // mkostemp creates the file with mode 0600; with a mask of 022 this gives 0644, as for an
    // ordinary new file.
    bool ok = ::fchmod(fd, 0666 & ~mask) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    if (!ok)
        SetError(error);
    // close can report a write error late. Testing ok second closes fd in either case and keeps
    // the first error text.
    if (::close(fd) != 0 && ok)
    {
        ok = false;
        SetError(error);
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0)
    {
        ok = false;
        SetError(error);
    }
    if (!ok)
    {
        const int saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
    }
    return ok;
}

bool KernelNames(std::string* name, std::string* release)
{
    utsname u{};
    if (::uname(&u) != 0)
        return false;
    *name = u.sysname;
    *release = u.release;
    return true;
}

std::optional<std::string> CurrentFolder()
{
    std::vector<char> buffer(4096);
    if (!::getcwd(buffer.data(), buffer.size()))
        return std::nullopt;
    return std::string(buffer.data());
}

unsigned UserId()
{
    return ::getuid();
}

std::optional<std::string> HomeFromPasswordDatabase()
{
    // sysconf gives -1 when it has no limit to name; 16384 is used then.
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r can return 0 when the user has no entry, leaving found null. pw_dir points into
    // buffer, so the text is copied out.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir)
        return std::nullopt;
    return std::string(found->pw_dir);
}

} // namespace rigscope::posix
