// Builds system-root trees for the reporter's tests: files of /proc, /sys, /etc, /usr and
// /lib/modules, and sysfs-style symbolic links, in a temporary folder removed afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace rigscope::test
{

// A temporary folder, removed with everything in it on destruction.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

struct PciDevice
{
    std::string address = "0000:03:00.0";
    std::uint16_t vendor = 0x1002, device = 0x73bf, subVendor = 0x1002, subDevice = 0x0e3a;
    std::uint8_t revision = 0xc1;
    std::string cls = "0x030000";
    std::string driver; // bound driver, empty for none
    std::string module; // its module, empty for a built-in driver
};

class FixtureRoot
{
public:
    // Writes into dir, or into a temporary folder of its own.
    explicit FixtureRoot(std::string dir = {});
    const std::string& Root() const { return m_root; }

    // Machine paths ("/proc/meminfo"); folders are made as needed.
    void File(const std::string& path, const std::string& content) const;
    void Link(const std::string& path, const std::string& target) const;
    void Folder(const std::string& path) const;
    void SetModificationTime(const std::string& path, std::int64_t seconds) const;

    void Kernel(const std::string& name, const std::string& release) const;
    // A PCI device under /sys/devices/pci0000:00 with its bus link and driver links.
    void AddPci(const PciDevice& d) const;
    // /sys/class/drm/card<n> standing for the device at a machine path.
    void AddDrmCard(int n, const std::string& devicePath) const;
    // A line of /proc/asound/cards is written by the caller; this links card<n>'s device.
    void AddSoundCardDevice(int n, const std::string& devicePath) const;
    // A module file listed in modules.dep for the release.
    void AddModuleFile(const std::string& release, const std::string& relativePath, std::int64_t mtime) const;

private:
    std::unique_ptr<TempDir> m_temp; // the folder made when none was given
    std::string m_root;
};

// The machine path of a PCI device added by AddPci.
std::string PciDevicePath(const std::string& address);

} // namespace rigscope::test
