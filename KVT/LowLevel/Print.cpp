/*
 * Formatted text passes from PRINT_print through PRINT_vprint to the output function of each
 * enabled device, provided its channel is enabled. The switches sit in two slot tables, filled
 * from constant copies on first use by an accessor or by PRINT_init, which the first print calls
 * by itself. PRINT_init clears enabled bits set before it, then applies the defaults and the two
 * environment lists. The log file's descriptor lives outside the tables, so an open log outlasts
 * PRINT_shutdown.
 */
#include "Host/AsciiText.h"
#include "LowLevel/Print.h"

#include <atomic>
#include <mutex>
#include <cstdio>
#include <cstring>

#include "Host/Os.h"
#include "LowLevel/LowLevel.h"

namespace
{

struct Channel
{
    const char* name;
    std::uint32_t flags;
};

struct Device
{
    const char* name;
    PRINT_OUTPUT output;
    std::uint32_t flags;
};

void ConsoleOutput(int, const char* text)
{
    host::GetOs().WriteStdout(text, std::strlen(text));
}
void DebuggerOutput(int, const char* text)
{
    host::GetOs().WriteDebugger(text, std::strlen(text));
}

// PRINT_init empties the slots from these numbers on, so "vigl" (14) and "capture" (15) are in the
// tables only until the module starts.
constexpr int kFirstDroppedChannel = 14;
constexpr int kFirstDroppedDevice = 4;
constexpr std::size_t kListChars = 255;

// The tables as built, restored by PRINT_shutdown so a new start sees them again.
const Channel kChannels[16] = {
    {"all", PRINT_DEFINED},      {"vesk", PRINT_DEFINED},   {"alert", PRINT_DEFINED | PRINT_ENABLED},
    {"general", PRINT_DEFINED},  {"memory", PRINT_DEFINED}, {"connection", PRINT_DEFINED},
    {"graphics", PRINT_DEFINED}, {"file", PRINT_DEFINED},   {"input", PRINT_DEFINED},
    {"system", PRINT_DEFINED},   {"3d", PRINT_DEFINED},     {"font", PRINT_DEFINED},
    {"codec", PRINT_DEFINED},    {"math", PRINT_DEFINED},   {"vigl", PRINT_DEFINED},
    {"capture", PRINT_DEFINED},
};

// The position is the slot number and must agree with the PRINT_DEVICE_ constants. A slot without
// a name cannot be chosen from a list.
const Device kDevices[PRINT_DEVICES] = {
    {nullptr, nullptr, 0},           {"console", ConsoleOutput, 0},
    {"debugger", DebuggerOutput, 0}, {"file log", PRINTFILE_print, 0},
    {nullptr, nullptr, 0},           {nullptr, nullptr, 0},
    {nullptr, nullptr, 0},           {nullptr, nullptr, 0},
};

Channel g_channels[PRINT_CHANNELS];
Device g_devices[PRINT_DEVICES];
std::atomic<bool> g_initialised{false};
std::mutex g_initMutex;
// Separate from g_initialised because the accessors need filled tables without starting the
// module.
std::atomic<bool> g_tablesBuilt{false};
int g_logFd = -1;

void BuildTables()
{
    for (int i = 0; i < PRINT_CHANNELS; ++i)
        g_channels[i] = i < 16 ? kChannels[i] : Channel{nullptr, 0};
    for (int i = 0; i < PRINT_DEVICES; ++i)
        g_devices[i] = kDevices[i];
    g_tablesBuilt = true;
}

void EnsureTables()
{
    if (!g_tablesBuilt)
        BuildTables();
}

// Counts equal leading characters, ignoring case, and stops at the end of either string: "mem"
// against "memory" gives 3, "max" against "math" gives 2.
int MatchLength(const char* name, const char* token)
{
    int n = 0;
    while (token[n] && name[n] && AsciiLower(token[n]) == AsciiLower(name[n]))
        ++n;
    return n;
}

// The slot whose name shares the longest prefix (at least 1) with the token; the lowest slot among
// equals; -1 when none.
template <typename Slot> int Choose(const Slot* slots, int count, const char* token)
{
    int best = -1;
    int bestLength = 0;
    for (int i = 0; i < count; ++i)
    {
        if (!slots[i].name)
            continue;
        const int length = MatchLength(slots[i].name, token);
        // The strict comparison keeps the lowest slot on a tie: "al" scores 2 for both "all" and
        // "alert" and chooses "all", while "ale" scores 3 for "alert". An empty token scores 0 and
        // chooses nothing.
        if (length > bestLength)
        {
            best = i;
            bestLength = length;
        }
    }
    return best;
}

// Lower-cased copy, cut to 255 characters.
void CopyList(char (&out)[kListChars + 1], const char* value)
{
    // strtok_r writes into the string it splits, so the lists are parsed from this copy and the
    // environment's own text stays unchanged.
    std::size_t i = 0;
    for (; i < kListChars && value[i]; ++i)
        out[i] = AsciiLower(value[i]);
    out[i] = '\0';
}

void SetEnabled(std::uint32_t& flags, bool on)
{
    flags = on ? (flags | PRINT_ENABLED) : (flags & ~PRINT_ENABLED);
}

// Tokens act from left to right, so a later one overrides an earlier: "all,-file" leaves every
// channel on except "file".
void ApplyChannelList(const char* value)
{
    char list[kListChars + 1];
    CopyList(list, value);
    char* save = nullptr;
    for (char* token = strtok_r(list, " ,;", &save); token; token = strtok_r(nullptr, " ,;", &save))
    {
        bool on = true;
        // The sign must touch the name: in "- file" it stands alone, leaves an empty token that is
        // skipped, and "file" is then turned on.
        if (*token == '-' || *token == '!')
        {
            on = false;
            ++token;
        }
        const int slot = Choose(g_channels, PRINT_CHANNELS, token);
        if (slot < 0)
            continue;
        if (slot == PRINT_ALL)
        {
            // "all" reaches the empty slots as well, so an unnamed channel such as 40 prints;
            // "vesk" below is limited to slots with PRINT_DEFINED.
            for (auto& c : g_channels)
                SetEnabled(c.flags, on);
        }
        else if (slot == PRINT_VESK)
        {
            for (auto& c : g_channels)
            {
                if (c.flags & PRINT_DEFINED)
                    SetEnabled(c.flags, on);
            }
        }
        else
        {
            SetEnabled(g_channels[slot].flags, on);
        }
    }
}

void ApplyDeviceList(const char* value)
{
    char list[kListChars + 1];
    CopyList(list, value);
    char* save = nullptr;
    // A space splits "file log" in two: "file" chooses the device and "log" matches no name.
    for (char* token = strtok_r(list, " ,", &save); token; token = strtok_r(nullptr, " ,", &save))
    {
        bool on = true;
        if (*token == '-')
        {
            on = false;
            ++token;
        }
        const int slot = Choose(g_devices, PRINT_DEVICES, token);
        if (slot >= 0)
            SetEnabled(g_devices[slot].flags, on);
    }
}

void DebuggerText(const char* text)
{
    host::GetOs().WriteDebugger(text, std::strlen(text));
}

} // namespace

void PRINT_init()
{
    if (g_initialised.load(std::memory_order_acquire))
        return;
    // A first print from two threads at once starts the module once; the flag is published only
    // when the tables are complete, so a printing thread never reads them half-built.
    std::lock_guard<std::mutex> lock(g_initMutex);
    if (g_initialised.load(std::memory_order_acquire))
        return;
    // Fills the tables only if they are still empty, so an output installed with
    // PRINT_setdeviceoutput before the start is kept in slots 0 to 3.
    EnsureTables();
    for (auto& d : g_devices)
        d.flags &= ~PRINT_ENABLED;
    for (auto& c : g_channels)
        c.flags &= ~PRINT_ENABLED;
    for (int i = kFirstDroppedDevice; i < PRINT_DEVICES; ++i)
        g_devices[i] = Device{nullptr, nullptr, 0};
    for (int i = kFirstDroppedChannel; i < PRINT_CHANNELS; ++i)
        g_channels[i] = Channel{nullptr, 0};
    g_channels[PRINT_ALERT].flags |= PRINT_ENABLED;
    host::Os& os = host::GetOs();
    if (const char* channels = os.GetEnv("PRINT_CHANNEL"))
        ApplyChannelList(channels);
    // With the console output set to null before the start, the console stays off and PRINT_DEVICE
    // is not read at all.
    if (g_devices[PRINT_DEVICE_CONSOLE].output)
    {
        // On before the list is applied, so that "-console" can turn it off.
        g_devices[PRINT_DEVICE_CONSOLE].flags |= PRINT_ENABLED;
        if (const char* devices = os.GetEnv("PRINT_DEVICE"))
            ApplyDeviceList(devices);
    }
    g_initialised.store(true, std::memory_order_release);
}

void PRINT_shutdown()
{
    g_initialised = false;
    // The log file keeps its own state; everything else returns to the tables as built.
    const bool logEnabled = (g_devices[PRINT_DEVICE_FILELOG].flags & PRINT_ENABLED) != 0;
    // Also drops replaced output functions. logEnabled had to be read first, since this overwrites
    // the flags.
    BuildTables();
    if (logEnabled && g_logFd >= 0)
        g_devices[PRINT_DEVICE_FILELOG].flags |= PRINT_ENABLED;
}

void PRINT_vprint(int channel, const char* format, va_list args)
{
    if (!g_initialised.load(std::memory_order_acquire))
        PRINT_init();
    if (channel < 0 || channel >= PRINT_CHANNELS || !(g_channels[channel].flags & PRINT_ENABLED))
        return;
    char text[PRINT_TEXTBYTES];
    text[0] = '\0';
    if (format)
        std::vsnprintf(text, sizeof text, format, args);
    for (const auto& d : g_devices)
    {
        if ((d.flags & PRINT_ENABLED) && d.output)
            d.output(channel, text);
    }
}

void PRINT_print(int channel, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    PRINT_vprint(channel, format, args);
    va_end(args);
}

void PRINT_enabledevice(int slot, int on)
{
    if (slot < 0 || slot >= PRINT_DEVICES)
        return;
    EnsureTables();
    SetEnabled(g_devices[slot].flags, on != 0);
}

std::uint32_t PRINT_channelflags(int channel)
{
    EnsureTables();
    return channel >= 0 && channel < PRINT_CHANNELS ? g_channels[channel].flags : 0;
}

std::uint32_t PRINT_deviceflags(int slot)
{
    EnsureTables();
    return slot >= 0 && slot < PRINT_DEVICES ? g_devices[slot].flags : 0;
}

const char* PRINT_channelname(int channel)
{
    EnsureTables();
    return channel >= 0 && channel < PRINT_CHANNELS ? g_channels[channel].name : nullptr;
}

PRINT_OUTPUT PRINT_setdeviceoutput(int slot, PRINT_OUTPUT output)
{
    if (slot < 0 || slot >= PRINT_DEVICES)
        return nullptr;
    EnsureTables();
    const PRINT_OUTPUT previous = g_devices[slot].output;
    g_devices[slot].output = output;
    return previous;
}

bool PRINTFILE_open(const char* path)
{
    // An open log is closed first, so a failed open leaves no log open.
    PRINTFILE_close();
    const int fd = host::GetOs().OpenLog(path);
    if (fd < 0)
    {
        char text[512];
        std::snprintf(text, sizeof text, "Failed to open %s for writing.\n", path ? path : "");
        DebuggerText(text);
        return false;
    }
    g_logFd = fd;
    CLEANUP_add(PRINTFILE_close);
    PRINT_enabledevice(PRINT_DEVICE_FILELOG, 1);
    return true;
}

void PRINTFILE_print(int, const char* text)
{
    if (g_logFd < 0)
        return;
    const std::size_t length = std::strlen(text);
    // A short write counts as a failure too. The message goes straight to the debugger: sent with
    // PRINT_print, it could come back to this function through the device table.
    if (host::GetOs().WriteLog(g_logFd, text, length) != static_cast<long>(length))
        DebuggerText("PRINTFILE_print: write failed.\n");
}

void PRINTFILE_close()
{
    if (g_logFd < 0)
        return;
    host::GetOs().CloseLog(g_logFd);
    g_logFd = -1;
    PRINT_enabledevice(PRINT_DEVICE_FILELOG, 0);
}
