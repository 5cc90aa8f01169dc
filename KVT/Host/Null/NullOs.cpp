/*
 * Splits OS calls between the real back end and state a test controls. Thread, process-exit and
 * log-file calls go on to RealOs(), with the scripted failures checked first; output text,
 * environment and processor data are served from members. One mutex guards the maps, strings and
 * nice list, while the single-value switches are atomics read without it. Captured output is
 * returned by copy, so a test can inspect it while other threads keep writing.
 */
#include "Host/Null/NullOs.h"

namespace host
{

bool NullOs::StartThread(NativeThread& out, ThreadEntry entry, void* arg, std::size_t stackBytes)
{
    int left = m_failStarts.load();
    while (left > 0)
    {
        // A failed exchange reloads left, so the loop tests the fresh count and racing starts
        // never use up the same failure twice. After FailThreadStarts(2), two calls return false
        // and the third reaches RealOs().
        if (m_failStarts.compare_exchange_weak(left, left - 1))
            return false;
    }
    return RealOs().StartThread(out, entry, arg, stackBytes);
}

void NullOs::JoinThread(NativeThread& thread)
{
    RealOs().JoinThread(thread);
}
void NullOs::DetachThread(NativeThread& thread)
{
    RealOs().DetachThread(thread);
}
void NullOs::ExitThread()
{
    RealOs().ExitThread();
    __builtin_unreachable();
}
std::int32_t NullOs::CurrentThreadId()
{
    return RealOs().CurrentThreadId();
}

bool NullOs::SetThreadNice(std::int32_t tid, int nice)
{
    {
        // Recorded before the refusal test, so NiceRequests() also lists raises that were refused.
        // The lock ends before the real call.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nice.emplace_back(tid, nice);
    }
    if (nice < 0 && m_refuseRaises)
        return false;
    // Only ever lower priority for real; a raise the test allows is recorded and granted.
    return nice < 0 ? true : RealOs().SetThreadNice(tid, nice);
}

void NullOs::NameThread(const char* name)
{
    RealOs().NameThread(name);
}
void NullOs::ExitProcess(int status)
{
    RealOs().ExitProcess(status);
    __builtin_unreachable();
}

void NullOs::WriteStdout(const char* text, std::size_t length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stdout.append(text, length);
}

void NullOs::WriteDebugger(const char* text, std::size_t length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_debugger.append(text, length);
}

int NullOs::ProcessorCount()
{
    return m_processors;
}

const char* NullOs::GetEnv(const char* name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = name ? m_env.find(name) : m_env.end();
    // The pointer refers to the string in the map, so it holds only until that name is set again
    // or unset.
    return it == m_env.end() ? nullptr : it->second.c_str();
}

bool NullOs::Cpuid(std::uint32_t leaf, CpuidRegs& out)
{
    // Reset first, so a false return and an unscripted leaf both leave value-initialised
    // registers; the unscripted leaf still returns true.
    out = CpuidRegs{};
    if (m_noCpuid)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_cpuid.find(leaf);
    if (it != m_cpuid.end())
        out = it->second;
    return true;
}

std::uint32_t NullOs::NominalMhz()
{
    return m_mhz;
}
int NullOs::OpenLog(const char* path)
{
    return RealOs().OpenLog(path);
}

long NullOs::WriteLog(int fd, const void* data, std::size_t length)
{
    if (m_failLogWrites)
        return -1;
    return RealOs().WriteLog(fd, data, length);
}

void NullOs::CloseLog(int fd)
{
    RealOs().CloseLog(fd);
}

void NullOs::SetCpuid(std::uint32_t leaf, CpuidRegs regs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cpuid[leaf] = regs;
}

void NullOs::SetEnv(const std::string& name, const std::string& value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_env[name] = value;
}

void NullOs::UnsetEnv(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_env.erase(name);
}

std::string NullOs::Stdout()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stdout;
}

std::string NullOs::Debugger()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_debugger;
}

void NullOs::ClearOutput()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stdout.clear();
    m_debugger.clear();
}

std::vector<std::pair<std::int32_t, int>> NullOs::NiceRequests()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nice;
}

} // namespace host
