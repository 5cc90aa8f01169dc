/*
 * Builds a fake machine tree on disk by joining a root folder and a machine path as plain text, so
 * "/proc/x" lands at root + "/proc/x" and paths must start with a slash. File, Folder and Link do
 * the writing, and Kernel and the Add methods compose them into the layouts of procfs, sysfs and
 * /lib/modules. Links between entries are relative, which keeps them inside the tree wherever the
 * root lies.
 */
#include "FixtureRoot.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace rigscope::test
{

namespace fs = std::filesystem;

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the six X's in this buffer, so
    // afterwards it holds the real folder name.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/rigscope-test-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir()
{
    // Errors go into ec because a destructor must not throw; a failed walk still goes on to
    // remove_all.
    std::error_code ec;
    // Folders a test made read-only are opened up first so they can be removed.
    for (auto it = fs::recursive_directory_iterator(m_path, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    {
        // is_directory and chmod both follow links, so without the symlink test a link's target
        // would get the new mode. The mode changes before the iterator descends into the folder.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            ::chmod(it->path().c_str(), 0700);
    }
    fs::remove_all(m_path, ec);
}

namespace
{

std::string Hex(unsigned v, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*x", digits, v);
    return text;
}

} // namespace

FixtureRoot::FixtureRoot(std::string dir) : m_root(std::move(dir))
{
    // A caller's folder leaves m_temp null, so it stays on disk when this object goes away.
    if (m_root.empty())
    {
        m_temp = std::make_unique<TempDir>();
        m_root = m_temp->Path();
    }
}

void FixtureRoot::Folder(const std::string& path) const
{
    fs::create_directories(m_root + path);
}

void FixtureRoot::File(const std::string& path, const std::string& content) const
{
    fs::create_directories(fs::path(m_root + path).parent_path());
    std::ofstream out(m_root + path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

void FixtureRoot::Link(const std::string& path, const std::string& target) const
{
    fs::create_directories(fs::path(m_root + path).parent_path());
    std::error_code ec;
    // create_symlink fails on an existing name, so an old link is removed first; this lets two
    // devices share one driver. A missing entry is no error here.
    fs::remove(m_root + path, ec);
    fs::create_symlink(target, m_root + path);
}

void FixtureRoot::SetModificationTime(const std::string& path, std::int64_t seconds) const
{
    utimbuf times{static_cast<time_t>(seconds), static_cast<time_t>(seconds)};
    ::utime((m_root + path).c_str(), &times);
}

void FixtureRoot::Kernel(const std::string& name, const std::string& release) const
{
    File("/proc/sys/kernel/ostype", name + "\n");
    File("/proc/sys/kernel/osrelease", release + "\n");
}

std::string PciDevicePath(const std::string& address)
{
    return "/sys/devices/pci0000:00/" + address;
}

void FixtureRoot::AddPci(const PciDevice& d) const
{
    const std::string dev = PciDevicePath(d.address);
    File(dev + "/vendor", Hex(d.vendor, 4) + "\n");
    File(dev + "/device", Hex(d.device, 4) + "\n");
    File(dev + "/subsystem_vendor", Hex(d.subVendor, 4) + "\n");
    File(dev + "/subsystem_device", Hex(d.subDevice, 4) + "\n");
    File(dev + "/revision", Hex(d.revision, 2) + "\n");
    File(dev + "/class", d.cls + "\n");
    // Targets count from the folder holding the link: three steps up from /sys/bus/pci/devices is
    // /sys.
    Link("/sys/bus/pci/devices/" + d.address, "../../../devices/pci0000:00/" + d.address);
    if (!d.driver.empty())
    {
        Folder("/sys/bus/pci/drivers/" + d.driver);
        Link(dev + "/driver", "../../../bus/pci/drivers/" + d.driver);
        if (!d.module.empty())
        {
            Folder("/sys/module/" + d.module);
            Link("/sys/bus/pci/drivers/" + d.driver + "/module", "../../../../module/" + d.module);
        }
    }
}

void FixtureRoot::AddDrmCard(int n, const std::string& devicePath) const
{
    const std::string card = "card" + std::to_string(n);
    // As on a real machine: the class entry links into the device's drm folder, whose
    // device link goes back up to the device.
    const std::string drm = devicePath + "/drm/" + card;
    Folder(drm);
    Link(drm + "/device", "../../../" + fs::path(devicePath).filename().string());
    // substr(4) drops "/sys", so devicePath must start with it. Card 0 on 0000:03:00.0 gives
    // "../../devices/pci0000:00/0000:03:00.0/drm/card0", and "../.." from /sys/class/drm is /sys.
    Link("/sys/class/drm/" + card, "../.." + drm.substr(4));
}

void FixtureRoot::AddSoundCardDevice(int n, const std::string& devicePath) const
{
    const std::string card = "card" + std::to_string(n);
    const std::string sound = devicePath + "/sound/" + card;
    Folder(sound);
    Link(sound + "/device", "../../../" + fs::path(devicePath).filename().string());
    Link("/sys/class/sound/" + card, "../.." + sound.substr(4));
}

void FixtureRoot::AddModuleFile(const std::string& release, const std::string& relativePath,
                                std::int64_t mtime) const
{
    const std::string base = "/lib/modules/" + release + "/";
    File(base + relativePath, "module");
    // The time is set after the write, since writing would replace it with the current one.
    SetModificationTime(base + relativePath, mtime);
    // File truncates, so the old list is read whole and written back with one more line. On the
    // first call the file is absent and dep stays empty.
    std::ifstream in(m_root + base + "modules.dep");
    std::string dep((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    File(base + "modules.dep", dep + relativePath + ":\n");
}

} // namespace rigscope::test
