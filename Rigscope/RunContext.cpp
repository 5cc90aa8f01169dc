/*
 * Builds the objects a run shares: three helpers at construction, the report window only on the
 * first call of window().
 */
#include "RunContext.h"

#include "DeviceInfo.h"
#include "FileSystem.h"
#include "ReportWindow.h"

#include "Linux/Posix.h"

namespace rigscope
{

RunContext::RunContext(SysRoot sysRoot, CpuidSource& cpuidSource, Clock& runClock, Spawner& runSpawner,
                       EnvLookup environment, std::FILE* errStream)
    : errorLog(formatBuffer), infoLog(formatBuffer), serializer(errorLog), root(std::move(sysRoot)),
      cpuid(cpuidSource), clock(runClock), spawner(runSpawner), env(std::move(environment)), err(errStream),
      passwordHome(posix::HomeFromPasswordDatabase)
{
    // The helpers receive the whole context, so they are made after the initialiser list has set
    // up its members.
    m_fileSystem = std::make_unique<FileSystem>(*this);
    m_displays = std::make_unique<DirectDrawInfo>(*this);
    m_sounds = std::make_unique<DirectSoundInfo>(*this);
}

RunContext::~RunContext() = default;

ReportWindow& RunContext::window()
{
    // If the constructor throws, m_window stays null and a later call tries again.
    if (!m_window)
        m_window = std::make_unique<ReportWindow>(*this);
    return *m_window;
}

bool RunContext::WindowInUse() const
{
    return m_window && m_window->Visible();
}

} // namespace rigscope
