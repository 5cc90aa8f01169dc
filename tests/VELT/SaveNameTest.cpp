// The save name: the low bytes of a localized string's shown text, cut to 31 characters, and
// nothing when the string cannot be had.
#include "VELT/MemCard/CVELT_MemoryCardManager.h"
#include "VELT/StringTestSupport.h"

#include "Common/NameHash.h"

#include <gtest/gtest.h>

namespace
{

class SaveName : public StringTest
{
};

} // namespace

TEST_F(SaveName, KeepsTheLowByteOfEachShownUnit)
{
    Build("language English\n"
          "group Menu\n"
          "string Slot\n"
          "  English \"Caf\xC3\xA9 \xE2\x82\xAC {0xA20DAF5D}\"\n"
          "string Long\n"
          "  English \"A save name of more than thirty-one characters\"\n");
    Start();
    // The field named between the braces in Slot holds 7, so the shown text ends in that digit;
    // the save name is taken from the shown text, not from the source string.
    Field(0xA20DAF5D, 2, 1, 4, {7});
    ASSERT_EQ(m.LoadGroup(Crc32_Key("Menu")), 0u);
    CVELT_MemoryCardManager& manager = CVELT_MemoryCardManager::Get();
    manager.SetGameNames("KVT");
    manager.SetSaveName(Crc32_Key("Slot"));
    EXPECT_STREQ(manager.SaveName(), "Caf\xE9 \xAC 7") << "U+00E9 and U+20AC by their low bytes";
    // Cut at 31 characters, the text ends exactly after "thirty", so the hyphen is the first one
    // lost.
    manager.SetSaveName(Crc32_Key("Long"));
    EXPECT_STREQ(manager.SaveName(), "A save name of more than thirty");
    // The long name is still set at this point, so the empty result proves that a failed lookup
    // clears the old name.
    manager.SetSaveName(Crc32_Key("Missing"));
    EXPECT_STREQ(manager.SaveName(), "");
    EXPECT_STREQ(manager.FileName(), "KVT") << "the file's name stays";
    EXPECT_EQ(m.UnloadGroup(Crc32_Key("Menu"), false), 0u) << "every string was released";
    manager.Shutdown();
}
