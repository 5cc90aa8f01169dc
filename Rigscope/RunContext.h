// Everything one run uses, in one object: the loggers and their shared buffer, the report
// tree, the device-list collectors, the report window, and the Linux sources of facts (the
// system root, the CPUID source, the clock, the spawner, the environment). Tests build as many
// contexts as they like in one process, each with its own sources.
#pragma once

#include "Linux/InstanceLock.h"
#include "Linux/SysRoot.h"
#include "Logger.h"
#include "Serializer.h"

#include <cstdio>
#include <memory>
#include <string>

namespace rigscope
{

class Clock;
class CpuidSource;
class DirectDrawInfo;
class DirectSoundInfo;
class FileSystem;
class ReportWindow;
class Spawner;

struct WindowOptions
{
    bool allowAnyDriver = false; // tests: accept SDL's dummy driver for the report window
    bool requireDisplay = true;  // a window only when DISPLAY or WAYLAND_DISPLAY is set
};

class RunContext
{
public:
    RunContext(SysRoot root, CpuidSource& cpuid, Clock& clock, Spawner& spawner, EnvLookup env,
               std::FILE* err = stderr);
    ~RunContext();
    RunContext(const RunContext&) = delete;
    RunContext& operator=(const RunContext&) = delete;

    char formatBuffer[kFormatBufferSize] = {};
    ErrorLogger errorLog;
    Logger infoLog;
    Serializer serializer;

    const SysRoot root;
    CpuidSource& cpuid;
    Clock& clock;
    Spawner& spawner;
    EnvLookup env;
    std::FILE* err; // where the dialog sink and fatal errors write without a window
    WindowOptions windowOptions;
    // The home folder from the password database (replaceable in tests).
    std::function<std::optional<std::string>()> passwordHome;
    // Tests: runs after the support run has written the stylesheet, style file and images
    // into the output folder (given with its trailing "/"), before the report is gathered.
    std::function<void(const std::string& folder)> afterOutputPrepared;

    FileSystem& fileSystem() { return *m_fileSystem; }
    DirectDrawInfo& displays() { return *m_displays; }
    DirectSoundInfo& sounds() { return *m_sounds; }
    // The report window, made on first use; it may be without a visible window.
    ReportWindow& window();
    bool HasWindow() const { return m_window != nullptr; }
    // True while a visible report window is in use.
    bool WindowInUse() const;

private:
    std::unique_ptr<FileSystem> m_fileSystem;
    std::unique_ptr<DirectDrawInfo> m_displays;
    std::unique_ptr<DirectSoundInfo> m_sounds;
    std::unique_ptr<ReportWindow> m_window;
};

} // namespace rigscope
