// The display and sound device lists. Display devices are the DRM cards and the PCI display
// controllers of sysfs; sound devices are the ALSA cards of /proc/asound. Each device is
// described from its own sysfs device: PCI names from the id database, its bound driver as a
// module file, and (amdgpu) its memory.
#pragma once

#include "DriverFile.h"
#include "Serializer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rigscope
{

class RunContext;
class SysRoot;

inline constexpr int kMaxSoundDevices = 20;

// Vendor and device names from pci.ids (/usr/share/misc, else /usr/share/hwdata).
struct PciNames
{
    std::string vendor;                // empty when unknown
    std::optional<std::string> device; // nothing when unknown
};
PciNames LookupPciNames(const SysRoot& root, std::uint16_t vendor, std::uint16_t device);

// The PCI identity of a sysfs device folder.
struct PciIdentity
{
    std::uint16_t vendor = 0, device = 0, subVendor = 0, subDevice = 0;
    std::uint8_t revision = 0;
    std::uint32_t domain = 0;
    std::uint8_t bus = 0, slot = 0, function = 0;
};
// Nothing for a device that is not a PCI device (no vendor and device ids).
std::optional<PciIdentity> ReadPciIdentity(const SysRoot& root, const std::string& devicePath);
// "%08X-%04X-%04X-%02X%02X%02X%02X%02X%02X%02X%02X" of the identity; zeros for none.
std::string PciGuidText(const std::optional<PciIdentity>& id);

// The bound driver of a device folder: its name and its module name (the driver's name when
// it is built in). Both empty when no driver is bound.
struct BoundDriver
{
    std::string name;
    std::string module;
};
BoundDriver ReadBoundDriver(const SysRoot& root, const std::string& devicePath);

class DisplayDevice final : public Acquirable, public Serializable
{
public:
    // devicePath: the resolved sysfs device (machine path).
    DisplayDevice(RunContext& ctx, std::string devicePath);
    bool Acquire() override;
    bool QueryVideoMemory();
    bool Serialize() override;
    const std::string& DevicePath() const { return m_devicePath; }

    std::string name;
    std::string manufacturer;
    std::string guid;
    // bytes
    std::uint64_t videoMemory = 0, localTotal = 0, localFree = 0, nonLocalTotal = 0, nonLocalFree = 0,
                  textureTotal = 0, textureFree = 0;

private:
    RunContext& m_ctx;
    std::string m_devicePath;
    std::string m_driverName;
    std::unique_ptr<FileVersionInfo> m_driver;
};

class DirectDrawInfo final : public Acquirable, public Serializable
{
public:
    explicit DirectDrawInfo(RunContext& ctx);
    bool Acquire() override;
    bool Serialize() override;
    const std::vector<std::unique_ptr<DisplayDevice>>& Devices() const { return m_devices; }

private:
    bool Listed(const std::string& devicePath) const;
    RunContext& m_ctx;
    int m_count = 0;
    std::vector<std::unique_ptr<DisplayDevice>> m_devices;
};

class SoundDevice final : public Serializable
{
public:
    SoundDevice(RunContext& ctx, int card, std::string shortName);
    bool Serialize() override;

    int card;
    std::string name;
    std::string manufacturer;

private:
    std::unique_ptr<FileVersionInfo> m_driver;
};

class DirectSoundInfo final : public Acquirable, public Serializable
{
public:
    explicit DirectSoundInfo(RunContext& ctx);
    bool Acquire() override;
    bool Serialize() override;
    const std::vector<std::unique_ptr<SoundDevice>>& Devices() const { return m_devices; }

private:
    RunContext& m_ctx;
    int m_count = 0;
    std::vector<std::unique_ptr<SoundDevice>> m_devices;
};

} // namespace rigscope
