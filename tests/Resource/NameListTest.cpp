// ctest label: files
// The name list with thousands of names: every text interns to one node whatever its case, texts
// with equal hashes stay apart, and Reset forgets every node.
#include "Common/NameHash.h"
#include "Host/AsciiText.h"
#include "Resource/ResourceTestFixture.h"

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace
{

class NameListTest : public ResourceTest
{
};

TEST_F(NameListTest, ThousandsOfNamesInternOnceIgnoringCase)
{
    // Names that differ only in the middle, as a folder's files do, plus the extensions they share.
    std::vector<std::string> texts = {".dat", ".fsh"};
    for (int i = 0; i < 3000; ++i)
    {
        char name[32];
        std::snprintf(name, sizeof name, i % 2 ? "f%04d.dat" : "Tex_%d_gfx.fsh", i);
        texts.push_back(name);
    }
    std::vector<NameNode*> nodes;
    std::set<NameNode*> distinct;
    for (const std::string& t : texts)
    {
        nodes.push_back(ResourceManager::InternName(t.c_str()));
        ASSERT_NE(nodes.back(), nullptr);
        distinct.insert(nodes.back());
    }
    EXPECT_EQ(distinct.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i)
    {
        SCOPED_TRACE(texts[i]);
        EXPECT_EQ(ResourceManager::InternName(AsciiUpper(texts[i]).c_str()), nodes[i]);
        EXPECT_STREQ(nodes[i]->text, texts[i].c_str()); // the first spelling is kept
        EXPECT_EQ(nodes[i]->hash, HashNameNoCase(texts[i].c_str()));
    }
}

TEST_F(NameListTest, EqualHashesStayApartAndResetForgets)
{
    // h = (h << 4) + byte: "ab" and "`r" both hash to 97 * 16 + 98.
    ASSERT_EQ(HashNameNoCase("ab"), HashNameNoCase("`r"));
    NameNode* ab = ResourceManager::InternName("ab");
    NameNode* other = ResourceManager::InternName("`r");
    EXPECT_NE(ab, other);
    EXPECT_EQ(ResourceManager::InternName("AB"), ab);
    EXPECT_EQ(ResourceManager::InternName("`R"), other);
    EXPECT_STREQ(other->text, "`r");

    // The test allocator keeps the old blocks, so a forgotten node cannot come back at its address.
    ResourceManager::Reset();
    ResourceManager::SetAllocator(&names);
    NameNode* again = ResourceManager::InternName("ab");
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, ab);
    EXPECT_EQ(ResourceManager::InternName("Ab"), again);
}

} // namespace
