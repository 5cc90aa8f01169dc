// Output folder, folder creation, driver-file search and the error texts the other parts use.
// The output folder and the report files live on the real file system; the machine's facts
// are read through the run context's SysRoot.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rigscope
{

class RunContext;

inline constexpr std::size_t kMaxPathLength = 4096; // PATH_MAX

// True when the path's attributes can be read.
bool FileExists(const std::string& path);
// Creates every missing folder of the path (parts split at "\" and "/", mode 0700).
bool CreateDirectoryEx(RunContext& ctx, std::string_view path);
// The text of errno, or "Unable to get last error message." when errno is 0.
std::string LastErrorText();
// Shows a fatal error: a message box while the report window is in use, else standard error.
void ShowFatalError(RunContext& ctx, const char* text);
// Writes a whole file through a temporary file in the same folder, fsync and rename, so a
// failure leaves an existing file as it was. A path that names something other than a
// regular file (such as /dev/null) is written in place.
bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string* error = nullptr);

class FileSystem
{
public:
    explicit FileSystem(RunContext& ctx) : m_ctx(ctx) {}

    // $XDG_DATA_HOME/Rigscope/ (absolute XDG_DATA_HOME only), else $HOME/.local/share/Rigscope/,
    // else the same under the password database's home folder, else "Rigscope/". Ends in "/".
    std::string GetOutputFolder();
    bool CreatePath(std::string_view path);
    // The machine path of a kernel module's file from modules.dep ("-" and "_" equal), or "".
    std::string FindDriverFile(std::string_view moduleName);
    // The kernel name and release: /proc/sys/kernel/ostype and osrelease under the root, or
    // uname on the real root when those cannot be read. Empty when unknown.
    std::string KernelName();
    std::string KernelRelease();

private:
    RunContext& m_ctx;
    std::string m_outputFolder;
};

} // namespace rigscope
