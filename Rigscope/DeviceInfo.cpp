/*
 * Builds the display and sound device lists from sysfs and procfs and writes them out as nested
 * nodes. Each list's Acquire finds the devices and constructs one object per device; that
 * constructor already reads identity, names and bound driver, so a device is described as soon as
 * it exists. Display devices then need Acquire and QueryVideoMemory for manufacturer and memory
 * figures, which the list calls on each one after both of its scans. Serialize reads only what was
 * gathered before plus the driver file details, so it belongs after Acquire.
 */
#include "DeviceInfo.h"

#include "RunContext.h"

#include <algorithm>
#include <cstdio>

namespace rigscope
{

namespace
{

// Nothing comes back both when the value can't be read and when ParseHex rejects it, so callers
// treat the two cases alike.
std::optional<std::uint64_t> ReadHexFile(const SysRoot& root, const std::string& path)
{
    const auto v = root.ReadValue(path);
    if (!v)
        return std::nullopt;
    return ParseHex(*v);
}

// Lower case and zero padded because LookupPciNames compares the text exactly with the keys in
// pci.ids: 0x1af becomes "01af".
std::string Hex4(std::uint16_t v)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04x", v);
    return text;
}

// "0000:03:00.0" into its parts.
bool ParsePciAddress(std::string_view name, PciIdentity& id)
{
    // For "0000:03:00.0" the separators are at 4, 7 and 10, giving domain "0000", bus "03", slot
    // "00" and function "0". A missing colon passes npos on as the next start, where find again
    // yields npos, so one test afterwards covers every missing separator.
    const std::size_t c1 = name.find(':');
    const std::size_t c2 = name.find(':', c1 == std::string_view::npos ? c1 : c1 + 1);
    const std::size_t dot = name.find('.', c2 == std::string_view::npos ? c2 : c2 + 1);
    if (c1 == std::string_view::npos || c2 == std::string_view::npos || dot == std::string_view::npos)
        return false;
    const auto domain = ParseHex(name.substr(0, c1));
    const auto bus = ParseHex(name.substr(c1 + 1, c2 - c1 - 1));
    const auto slot = ParseHex(name.substr(c2 + 1, dot - c2 - 1));
    const auto function = ParseHex(name.substr(dot + 1));
    // The limits are the PCI field widths: 8 bits of bus, 5 of slot, 3 of function. They also make
    // the narrowing casts below lossless. id is written only after every check has passed, so a
    // failed parse leaves it untouched.
    if (!domain || !bus || !slot || !function || *domain > 0xFFFF || *bus > 0xFF || *slot > 0x1F ||
        *function > 7)
        return false;
    id.domain = static_cast<std::uint32_t>(*domain);
    id.bus = static_cast<std::uint8_t>(*bus);
    id.slot = static_cast<std::uint8_t>(*slot);
    id.function = static_cast<std::uint8_t>(*function);
    return true;
}

std::optional<std::uint64_t> ReadDecimalFile(const SysRoot& root, const std::string& path)
{
    const auto v = root.ReadValue(path);
    if (!v)
        return std::nullopt;
    return ParseDecimal(*v);
}

} // namespace

// Scans the id database line by line; a callback result of false ends the scan. Vendors start in
// the first column ("1002  Name"), their devices follow with one tab, and subsystem entries with
// two. A vendor that is found without the device still yields its vendor name.
PciNames LookupPciNames(const SysRoot& root, std::uint16_t vendor, std::uint16_t device)
{
    PciNames names;
    const std::string vendorKey = Hex4(vendor);
    const std::string deviceKey = Hex4(device);
    for (const char* file : {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"})
    {
        bool inVendor = false;
        const SysRoot::Status status = root.ForEachLine(
            file,
            [&](std::string_view line)
            {
                if (line.empty() || line.front() == '#')
                    return true;
                if (line.front() != '\t')
                {
                    // Once our vendor has matched, the next unindented line starts another vendor,
                    // so the device isn't listed. The "C " test keeps class codes from being taken
                    // for vendor ids.
                    if (inVendor || line.substr(0, 2) == "C ")
                        return false; // past our vendor, or into the class list
                    if (line.size() > 6 && line.substr(0, 4) == vendorKey && line.substr(4, 2) == "  ")
                    {
                        inVendor = true;
                        names.vendor = std::string(Trim(line.substr(6)));
                    }
                    return true;
                }
                // A second tab marks a subsystem line, which must not match as a device. The key
                // sits at 1 to 4 and two spaces at 5 and 6, so the name starts at 7; the size test
                // guarantees at least one character there.
                if (inVendor && line.size() > 7 && line[1] != '\t' && line.substr(1, 4) == deviceKey &&
                    line.substr(5, 2) == "  ")
                {
                    names.device = std::string(Trim(line.substr(7)));
                    return false;
                }
                return true;
            });
        // The second path is tried only if the first file is missing. A file that exists but lacks
        // the ids ends the search too.
        if (status != SysRoot::Status::Missing)
            break;
    }
    return names;
}

// Vendor and device ids are required; the rest is optional and stays 0 when unreadable or out of
// range. The address comes from the folder's own name, so devicePath must end in the PCI address
// for those fields to be filled.
std::optional<PciIdentity> ReadPciIdentity(const SysRoot& root, const std::string& devicePath)
{
    const auto vendor = ReadHexFile(root, devicePath + "/vendor");
    const auto device = ReadHexFile(root, devicePath + "/device");
    if (!vendor || !device || *vendor > 0xFFFF || *device > 0xFFFF)
        return std::nullopt;
    PciIdentity id;
    id.vendor = static_cast<std::uint16_t>(*vendor);
    id.device = static_cast<std::uint16_t>(*device);
    const auto sv = ReadHexFile(root, devicePath + "/subsystem_vendor");
    const auto sd = ReadHexFile(root, devicePath + "/subsystem_device");
    const auto rev = ReadHexFile(root, devicePath + "/revision");
    id.subVendor = sv && *sv <= 0xFFFF ? static_cast<std::uint16_t>(*sv) : 0;
    id.subDevice = sd && *sd <= 0xFFFF ? static_cast<std::uint16_t>(*sd) : 0;
    id.revision = rev && *rev <= 0xFF ? static_cast<std::uint8_t>(*rev) : 0;
    // Parsed into a separate object so that only the four address fields are copied and the ids
    // read above are kept.
    PciIdentity address;
    if (ParsePciAddress(BaseName(devicePath), address))
    {
        id.domain = address.domain;
        id.bus = address.bus;
        id.slot = address.slot;
        id.function = address.function;
    }
    return id;
}

// Packs the identity into a stable, GUID-like key. Vendor 1002, device 73BF, subsystem 1DA2:440E,
// revision C1 at 0000:03:00.0 gives "100273BF-1DA2-440E-C100000300000000". Because the address is
// included, two identical cards in different slots get different texts. The last group is 16
// digits without a further dash, so a reader must not expect the usual five-group form.
std::string PciGuidText(const std::optional<PciIdentity>& id)
{
    const PciIdentity v = id.value_or(PciIdentity{});
    const std::uint32_t data1 = (static_cast<std::uint32_t>(v.vendor) << 16) | v.device;
    const std::uint8_t data4[8] = {v.revision,
                                   static_cast<std::uint8_t>(v.domain >> 8),
                                   static_cast<std::uint8_t>(v.domain),
                                   v.bus,
                                   v.slot,
                                   v.function,
                                   0,
                                   0};
    // The text is 35 characters (8 + 4 + 4 + 16 digits and three dashes) plus the terminator.
    char text[48];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X%02X%02X%02X%02X%02X%02X", data1, v.subVendor,
                  v.subDevice, data4[0], data4[1], data4[2], data4[3], data4[4], data4[5], data4[6],
                  data4[7]);
    return text;
}

// Follows the folder's "driver" link and takes the last path component as the driver name, then
// does the same with the driver's own "module" link.
BoundDriver ReadBoundDriver(const SysRoot& root, const std::string& devicePath)
{
    BoundDriver driver;
    const auto resolved = root.Resolve(devicePath + "/driver");
    if (!resolved)
        return driver;
    driver.name = std::string(BaseName(*resolved));
    const auto module = root.Resolve(*resolved + "/module");
    driver.module = module ? std::string(BaseName(*module)) : driver.name;
    return driver;
}

// The identity decides the name: the database's device name, else "Device " with the hex id, else,
// for a device without PCI ids, the driver's name. m_driver is created in every case, even with no
// driver bound, because Acquire and Serialize dereference it unchecked.
DisplayDevice::DisplayDevice(RunContext& ctx, std::string devicePath)
    : Serializable(ctx.serializer), m_ctx(ctx), m_devicePath(std::move(devicePath))
{
    const auto id = ReadPciIdentity(ctx.root, m_devicePath);
    const BoundDriver driver = ReadBoundDriver(ctx.root, m_devicePath);
    m_driverName = driver.name;
    guid = PciGuidText(id);
    std::string vendorName;
    if (id)
    {
        const PciNames names = LookupPciNames(ctx.root, id->vendor, id->device);
        vendorName = names.vendor;
        name = names.device.value_or("Device " + Hex4(id->device));
    }
    else
    {
        name = driver.name;
    }
    m_driver = std::make_unique<FileVersionInfo>(ctx, driver.module, vendorName);
}

// The manufacturer comes from the driver's file information rather than directly from the PCI
// vendor name, and is empty until this has run.
bool DisplayDevice::Acquire()
{
    manufacturer = m_driver->Item(3);
    return true;
}

// Reads the memory counters that amdgpu publishes in the device folder; with another driver it
// returns false at once and all figures stay 0. The two pools are independent: if one can't be
// read, it is logged and counts as 0, while the other is still reported and the result is false.
bool DisplayDevice::QueryVideoMemory()
{
    if (m_driverName != "amdgpu")
        return false;
    const auto get = [&](const char* leaf) { return ReadDecimalFile(m_ctx.root, m_devicePath + "/" + leaf); };
    bool ok = true;
    const auto vramTotal = get("mem_info_vram_total");
    const auto vramUsed = get("mem_info_vram_used");
    if (vramTotal && vramUsed)
    {
        localTotal = *vramTotal;
        // Total and used are read one after the other and can change in between, so used may
        // exceed total. Clamping to 0 stops the unsigned subtraction from wrapping to a huge
        // value.
        localFree = *vramUsed > *vramTotal ? 0 : *vramTotal - *vramUsed;
    }
    else
    {
        m_ctx.infoLog.Print("Unable to get local memory information.");
        ok = false;
    }
    const auto gttTotal = get("mem_info_gtt_total");
    const auto gttUsed = get("mem_info_gtt_used");
    if (gttTotal && gttUsed)
    {
        nonLocalTotal = *gttTotal;
        nonLocalFree = *gttUsed > *gttTotal ? 0 : *gttTotal - *gttUsed;
    }
    else
    {
        m_ctx.infoLog.Print("Unable to get non-local memory information.");
        ok = false;
    }
    // Saturates at the 64-bit maximum instead of wrapping, so a combined figure is never smaller
    // than either part.
    const auto sum = [](std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; };
    textureTotal = sum(localTotal, nonLocalTotal);
    textureFree = sum(localFree, nonLocalFree);
    // The larger of the two pools, not their sum; the sum is what textureTotal holds.
    videoMemory = std::max(localTotal, nonLocalTotal);
    return ok;
}

// Writes no node around the whole device: DirectDrawInfo::Serialize opens "Display_Device" before
// calling this and closes it afterwards.
bool DisplayDevice::Serialize()
{
    Serializer& s = m_serializer;
    // Bytes to units of 1024 * 1024: 8589934592 becomes 8192.0.
    const auto mb = [](std::uint64_t v) { return static_cast<double>(v) / 1048576.0; };
    bool ok = s.AddLeaf("Name", name);
    ok |= s.AddLeaf("Manufacturer", manufacturer);
    ok |= s.AddLeaf("GUID", guid);
    ok |= s.OpenNode("Memory");
    ok |= s.AddLeafDouble("Video_Memory", mb(videoMemory));
    ok |= s.AddLeafDouble("Local_Memory_Total", mb(localTotal));
    ok |= s.AddLeafDouble("Local_Memory_Available", mb(localFree));
    ok |= s.AddLeafDouble("Non-Local_Memory_Total", mb(nonLocalTotal));
    ok |= s.AddLeafDouble("Non-Local_Memory_Available", mb(nonLocalFree));
    ok |= s.AddLeafDouble("Texture_Memory_Total", mb(textureTotal));
    ok |= s.AddLeafDouble("Texture_Memory_Available", mb(textureFree));
    ok |= s.CloseNode();
    ok |= s.OpenNode("Driver");
    ok |= s.AddLeaf("File", m_driver->FileName());
    ok |= s.AddLeaf("Version", m_driver->ReadFixedVersion().Text());
    ok |= s.AddLeaf("Date", m_driver->DateText());
    ok |= s.CloseNode();
    return ok;
}

DirectDrawInfo::DirectDrawInfo(RunContext& ctx) : Serializable(ctx.serializer), m_ctx(ctx) {}

// Compares resolved paths, so a device reached both through its DRM card and through the PCI bus
// is recognised as the same one. Callers must pass a path that went through Resolve.
bool DirectDrawInfo::Listed(const std::string& devicePath) const
{
    return std::any_of(m_devices.begin(), m_devices.end(),
                       [&](const auto& d) { return d->DevicePath() == devicePath; });
}

// Collects in two passes, DRM cards first and then PCI display controllers not yet listed, and
// only then queries each device. An unreadable folder is logged and the other pass still runs.
// Once acquired, further calls return at once, which keeps devices from being appended twice.
bool DirectDrawInfo::Acquire()
{
    if (IsAcquired())
        return true;
    try
    {
        const SysRoot& root = m_ctx.root;
        if (!root.IsDirectory("/sys/bus") && !root.IsDirectory("/sys/class"))
        {
            m_ctx.errorLog.Print("Unable to read /sys: display devices unknown.");
            return false;
        }
        std::vector<std::string> names;
        // DRM cards first, in rising number, each standing for its device.
        if (root.List("/sys/class/drm", names) == SysRoot::Status::Unreadable)
            m_ctx.errorLog.Print("Unable to Enumerate DirectDraw drivers.");
        std::vector<std::pair<std::uint64_t, std::string>> cards;
        for (const std::string& n : names)
        {
            // The size test demands something after "card", and what follows must parse as a
            // number for the entry to count.
            if (n.size() > 4 && n.compare(0, 4, "card") == 0)
            {
                if (const auto number = ParseDecimal(std::string_view(n).substr(4)))
                    cards.emplace_back(*number, n);
            }
        }
        // Pairs sort by the number first, so card2 comes before card10, which sorting by name
        // would reverse.
        std::sort(cards.begin(), cards.end());
        for (const auto& [number, card] : cards)
        {
            const std::string cardPath = "/sys/class/drm/" + card;
            auto device = root.Resolve(cardPath + "/device");
            // A card without a "device" link is represented by its own resolved folder.
            if (!device)
                device = root.Resolve(cardPath);
            if (device && !Listed(*device))
                m_devices.push_back(std::make_unique<DisplayDevice>(m_ctx, *device));
        }
        // Then the PCI display controllers no card stands for, in address order.
        if (root.List("/sys/bus/pci/devices", names) == SysRoot::Status::Unreadable)
            m_ctx.errorLog.Print("Unable to Enumerate DirectDraw drivers.");
        for (const std::string& n : names)
        {
            const std::string path = "/sys/bus/pci/devices/" + n;
            // Base class 03 is the PCI code for display controllers, so comparing the first four
            // characters accepts 0x030000 (VGA) as well as 0x030200 (3D controller).
            const auto cls = root.ReadValue(path + "/class");
            if (!cls || cls->compare(0, 4, "0x03") != 0)
                continue;
            const auto device = root.Resolve(path);
            if (device && !Listed(*device))
                m_devices.push_back(std::make_unique<DisplayDevice>(m_ctx, *device));
        }
        m_count = static_cast<int>(m_devices.size());
        for (auto& device : m_devices)
        {
            device->Acquire();
            // The result is not needed: a device without memory figures stays in the list with
            // zeros.
            device->QueryVideoMemory();
        }
        return SetAcquired(true);
    }
    catch (...)
    {
        return true;
    }
}

bool DirectDrawInfo::Serialize()
{
    bool ok = m_serializer.OpenNode("DirectDraw_Info");
    ok |= m_serializer.AddLeafInt("Number_of_Display_Devices", m_count);
    for (auto& device : m_devices)
    {
        ok |= m_serializer.OpenNode("Display_Device");
        ok |= device->Serialize();
        ok |= m_serializer.CloseNode();
    }
    ok |= m_serializer.CloseNode();
    return ok;
}

// Everything is read here, so sound devices have no Acquire step. The name falls back to the
// card's id file when the card line had none. A card without a device link, or one that isn't on
// PCI, keeps an empty manufacturer, but m_driver is still created because Serialize relies on it.
SoundDevice::SoundDevice(RunContext& ctx, int cardNumber, std::string shortName)
    : Serializable(ctx.serializer), card(cardNumber), name(std::move(shortName))
{
    const std::string number = std::to_string(card);
    if (name.empty())
        name = ctx.root.ReadValue("/proc/asound/card" + number + "/id").value_or("");
    const auto device = ctx.root.Resolve("/sys/class/sound/card" + number + "/device");
    std::string vendorName;
    BoundDriver driver;
    if (device)
    {
        if (const auto id = ReadPciIdentity(ctx.root, *device))
            vendorName = LookupPciNames(ctx.root, id->vendor, id->device).vendor;
        driver = ReadBoundDriver(ctx.root, *device);
    }
    m_driver = std::make_unique<FileVersionInfo>(ctx, driver.module, vendorName);
    manufacturer = vendorName;
}

bool SoundDevice::Serialize()
{
    Serializer& s = m_serializer;
    bool ok = s.OpenNode("Sound_Device");
    ok |= s.AddLeaf("Name", name);
    ok |= s.AddLeaf("Manufacturer", manufacturer);
    ok |= s.OpenNode("Driver");
    ok |= s.AddLeaf("File", m_driver->FileName());
    ok |= s.AddLeaf("Version", m_driver->ReadFixedVersion().Text());
    ok |= s.AddLeaf("Date", m_driver->DateText());
    ok |= s.CloseNode();
    ok |= s.CloseNode();
    return ok;
}

DirectSoundInfo::DirectSoundInfo(RunContext& ctx) : Serializable(ctx.serializer), m_ctx(ctx) {}

namespace
{

// " N [id      ]: driver - short name" into its number and short name.
bool ParseCardLine(std::string_view line, int& card, std::string& shortName)
{
    std::string_view rest = line;
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9')
        ++digits;
    // The bound keeps the later cast to int in range.
    const auto number = ParseDecimal(rest.substr(0, digits));
    if (!number || *number > 1000000)
        return false;
    rest.remove_prefix(digits);
    if (rest.empty() || rest.front() != ' ')
        return false;
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    if (rest.empty() || rest.front() != '[')
        return false;
    const std::size_t close = rest.find("]:");
    if (close == std::string_view::npos)
        return false;
    rest = rest.substr(close + 2);
    // The separator includes its spaces, so the hyphen inside a driver name such as "HDA-Intel"
    // doesn't split it. The text before it must hold a driver name.
    const std::size_t dash = rest.find(" - ");
    if (dash == std::string_view::npos || Trim(rest.substr(0, dash)).empty())
        return false;
    card = static_cast<int>(*number);
    shortName = std::string(Trim(rest.substr(dash + 3)));
    return true;
}

} // namespace

// No /proc/asound means no sound system, which is a valid result with zero devices. An unreadable
// card list is a failure instead and leaves the object unacquired, so a later call tries again.
bool DirectSoundInfo::Acquire()
{
    if (IsAcquired())
        return true;
    try
    {
        if (!m_ctx.root.IsDirectory("/proc/asound"))
        {
            m_count = 0;
            return SetAcquired(true);
        }
        std::string text;
        const SysRoot::Status status = m_ctx.root.ReadFile("/proc/asound/cards", text);
        if (status == SysRoot::Status::Unreadable)
            return false;
        std::string_view rest = text;
        // Walks the text one line at a time and stops at kMaxSoundDevices. Lines that
        // ParseCardLine rejects, such as the indented detail line under each card, are skipped and
        // don't count towards the limit.
        while (!rest.empty() && m_devices.size() < static_cast<std::size_t>(kMaxSoundDevices))
        {
            const std::size_t end = rest.find('\n');
            const std::string_view line = rest.substr(0, end);
            // A last line without a newline gives npos: the line is then all that is left, and
            // emptying rest ends the loop.
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            int card = 0;
            std::string shortName;
            if (ParseCardLine(line, card, shortName))
                m_devices.push_back(std::make_unique<SoundDevice>(m_ctx, card, std::move(shortName)));
        }
        m_count = static_cast<int>(m_devices.size());
        return SetAcquired(true);
    }
    catch (...)
    {
        return true;
    }
}

// Unlike the display list, no node is opened per device here, since SoundDevice::Serialize writes
// its own "Sound_Device" node.
bool DirectSoundInfo::Serialize()
{
    bool ok = m_serializer.OpenNode("DirectSound_Info");
    for (auto& device : m_devices)
        ok |= device->Serialize();
    ok |= m_serializer.CloseNode();
    return ok;
}

} // namespace rigscope
