#include "RunContext.h"

#include "DeviceInfo.h"
#include "FileSystem.h"
#include "ReportWindow.h"

#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace rigscope
{

namespace
{

std::optional<std::string> HomeFromPasswordDatabase()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir)
        return std::nullopt;
    return std::string(found->pw_dir);
}

} // namespace

RunContext::RunContext(SysRoot sysRoot, CpuidSource& cpuidSource, Clock& runClock, Spawner& runSpawner,
                       EnvLookup environment, std::FILE* errStream)
    : errorLog(formatBuffer), infoLog(formatBuffer), serializer(errorLog), root(std::move(sysRoot)),
      cpuid(cpuidSource), clock(runClock), spawner(runSpawner), env(std::move(environment)), err(errStream),
      passwordHome(HomeFromPasswordDatabase)
{
    m_fileSystem = std::make_unique<FileSystem>(*this);
    m_displays = std::make_unique<DirectDrawInfo>(*this);
    m_sounds = std::make_unique<DirectSoundInfo>(*this);
}

RunContext::~RunContext() = default;

ReportWindow& RunContext::window()
{
    if (!m_window)
        m_window = std::make_unique<ReportWindow>(*this);
    return *m_window;
}

bool RunContext::WindowInUse() const
{
    return m_window && m_window->Visible();
}

} // namespace rigscope
