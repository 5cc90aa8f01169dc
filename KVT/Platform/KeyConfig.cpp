// The key map: its default, the file "KeyConfig.data" in the save folder (version word, then the
// 71 entries as u16 channel and u16 control id), and the localised key names.
#include "Common/ByteReader.h"
#include "Common/NameHash.h"
#include "Host/Files.h"
#include "Platform/InputMaps.h"
#include "Platform/PadManager.h"
#include "Platform/pc/PCPlatform.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

constexpr std::uint32_t kSep = kMapSeparator;

// Sections 0 and 1: the keyboard layouts of players 0 and 1; 2 and 3: the joystick layouts.
constexpr std::uint32_t kDefaultKeyMap[PadManager::kKeyMapEntries] = {
    0x00000003, 0x00000000, 0x00F20001, 0x00FA0002, 0x00F50004, 0x00F70005, 0x00020006,
    0x00010009, 0x0076000C, 0x00770010, 0x00770011, 0x0075000F, 0x0072000E, 0x00710012,
    0x00730013, 0x00460016, 0x000B000C, 0x000C0010, 0x000C0011, kSep,

    0x00000003, 0x00000000, 0x003B0001, 0x00490002, 0x00480004, 0x004A0005, 0x00000006,
    0x00000009, 0x004E000C, 0x004F0010, 0x004F0011, 0x004D000F, 0x0040000E, 0x003F0012,
    0x00410013, 0x00630016, kSep,

    0x00040003, 0x00050000, 0x00230001, 0x00270002, 0x00290004, 0x00250005, 0x00000006,
    0x00000009, 0x0013000C, 0x00140010, 0x00140011, 0x0015000F, 0x0016000E, 0x00180012,
    0x00190013, 0x00170016, kSep,

    0x00040003, 0x00050000, 0x00230001, 0x00270002, 0x00290004, 0x00250005, 0x00000006,
    0x00000009, 0x0013000C, 0x00140010, 0x00140011, 0x0015000F, 0x0016000E, 0x00180012,
    0x00190013, 0x00170016, kMapEnd};

bool DefaultWriter(const char* path, const void* data, std::uint32_t size)
{
    return host::FilesAtomicReplace(path, data, size);
}

// Never null: SetKeyConfigWriter puts DefaultWriter back for a null argument, so SaveKeyConfig
// calls it unchecked.
KeyConfigWriter g_writer = DefaultWriter;
// True from the first Say until TakeKeyConfigMessage clears it: text then stands on the console
// line without a newline.
bool g_lineOpen = false;

// The messages end no line.
void Say(const char* text)
{
    std::fputs(text, stdout);
    // With no newline in the text, a line-buffered stdout would hold the message back without this
    // flush.
    std::fflush(stdout);
    g_lineOpen = true;
}

} // namespace

const std::uint32_t* PadManager::DefaultKeyMap()
{
    return kDefaultKeyMap;
}

// Reading clears the flag, so several messages since the last call give one true, and the next
// call false.
bool PadManager::TakeKeyConfigMessage()
{
    const bool open = g_lineOpen;
    g_lineOpen = false;
    return open;
}

KeyConfigWriter PadManager::SetKeyConfigWriter(KeyConfigWriter writer)
{
    const KeyConfigWriter old = g_writer;
    g_writer = writer ? writer : DefaultWriter;
    return old;
}

// Accepts a map when kMapEnd comes within the array after at least three separators, and each
// other entry before it has a channel below kChannelLimit in its low half and a control id up to
// and including kControlCount in its high half. 0x00F20001 is control id 0xF2 on channel 1.
// Entries after kMapEnd are not looked at.
bool PadManager::IsValidKeyMap(const std::uint32_t* entries)
{
    int separators = 0;
    for (int i = 0; i < kKeyMapEntries; ++i)
    {
        const std::uint32_t e = entries[i];
        if (e == kMapEnd)
            return separators >= 3;
        if (e == kMapSeparator)
        {
            ++separators;
            continue;
        }
        if ((e & 0xFFFF) >= static_cast<std::uint32_t>(kChannelLimit) ||
            (e >> 16) > static_cast<std::uint32_t>(kControlCount))
            return false;
    }
    // Without an end marker inside the array, a walk that stops only at kMapEnd would run past it.
    return false;
}

void PadManager::LoadKeyConfig()
{
    if (m_keyConfigPath.empty())
        return;
    const std::string path = host::FilesResolve(m_keyConfigPath, true);
    std::vector<std::uint8_t> data;
    if (path.empty() || !host::FilesReadAll(path, &data))
        return;
    LoadKeyConfigData(data.data(), data.size());
}

// Builds the new map in a copy, so a rejected file leaves keyMap as it was.
void PadManager::LoadKeyConfigData(const std::uint8_t* data, std::size_t size)
{
    ByteReader reader(data, size);
    if (size < 4 || reader.U32() != kKeyConfigVersion)
        return;
    // A short file replaces only the bytes it holds.
    std::uint32_t merged[kKeyMapEntries];
    std::memcpy(merged, keyMap, sizeof merged);
    const std::size_t bytes = std::min<std::size_t>(reader.Remaining(), kKeyMapBytes);
    for (std::size_t i = 0; i < bytes; ++i)
    {
        // Bytes are little-endian within an entry: i = 6 lands in entry 1 at shift 16, the low
        // byte of its control id.
        const std::uint32_t shift = 8 * static_cast<std::uint32_t>(i % 4);
        std::uint32_t& e = merged[i / 4];
        e = (e & ~(0xFFu << shift)) | static_cast<std::uint32_t>(reader.U8()) << shift;
    }
    // The merged map is checked, not the file alone, because a file cut inside an entry joins new
    // bytes to old ones.
    if (!IsValidKeyMap(merged))
    {
        Say("Key config rejected");
        return;
    }
    std::memcpy(keyMap, merged, sizeof keyMap);
    InputMaps::PlayerControls().Recount();
    Say(bytes == 0 ? "No key config file present" : "Key config read OK");
}

void PadManager::SaveKeyConfig()
{
    if (m_keyConfigPath.empty())
        return;
    std::uint8_t data[4 + kKeyMapBytes];
    // Writes the low byte first whatever the host's byte order: 0x00F20001 becomes 01 00 F2 00,
    // the channel and then the control id, as LoadKeyConfigData expects.
    const auto put = [&](int at, std::uint32_t v)
    {
        for (int b = 0; b < 4; ++b)
            data[at + b] = static_cast<std::uint8_t>(v >> (8 * b));
    };
    put(0, kKeyConfigVersion);
    for (int i = 0; i < kKeyMapEntries; ++i)
        put(4 + 4 * i, keyMap[i]);
    const std::string path = host::FilesResolve(m_keyConfigPath, true);
    if (path.empty() || !g_writer(path.c_str(), data, sizeof data))
        Say("Key config save failed");
    else
        Say("Key config save OK");
}

void PadManager::BuildLocalisedKeyNames()
{
    PCPlatformServices* services = PCPlatform::Services();
    if (!services || !keyboard.device)
        return;
    for (int n = 1; n <= 256; ++n)
    {
        char name[32];
        std::snprintf(name, sizeof name, "Localised_PC_Key_%d", n);
        std::u16string text;
        // Keys without a name get no string registered.
        if (keyboard.device->keyName(static_cast<std::uint32_t>(n), text) != host::InputResult::Ok ||
            text.empty())
            continue;
        services->RegisterDynamicString(Crc32_Key(name), text.c_str());
    }
}
