// The rules the game natives decide themselves: the key-binding table's walks and the collectible
// cards' masks, as their natives and the tests reach them.
#pragma once

#include <cstdint>

// Key bindings: 71 words, blocks of entries separated by 0xF0F0F0F0 and ended by 0xFFFFFFFF; an
// entry holds an action in its low 16 bits and a key code in its high 16 bits (0xF000xxxx words
// include another block and are no entries). No walk reads past the 71 words.
namespace keybindings
{
constexpr std::uint32_t kEntries = 71;
constexpr std::uint32_t kSeparator = 0xF0F0F0F0u;
constexpr std::uint32_t kEnd = 0xFFFFFFFFu;

// The key of the block's first entry with the action; 0 when none.
std::uint32_t Get(const std::uint32_t* table, std::uint32_t block, std::uint32_t action);
// The block's first entry with the action gets the key; action 16 binds 17 too.
void Set(std::uint32_t* table, std::uint32_t block, std::uint32_t action, std::uint32_t key);
// Clears the key of the block's first entry that holds it (and of a real entry after an
// action-16 entry); true when no entry held it.
bool ReleaseInBlock(std::uint32_t* table, std::uint32_t block, std::uint32_t key);
// The block, then, unless the key lies in 4..10 or 19..42, the other block; true when neither held
// the key.
bool Release(std::uint32_t* table, std::uint32_t block, std::uint32_t otherBlock, std::uint32_t key);
} // namespace keybindings

// The player's block: the preset of the player-controls map.
std::uint32_t KeyBlock(int player);

// Collectible cards: 15 groups, one 16-bit mask per group in the held field (0xACFE6233) and the
// awarded field (0x1527016B), the held count in 0xA20DAF5D.
namespace cards
{
constexpr std::uint32_t kGroups = 15;
constexpr std::uint32_t kGroupSizes[kGroups] = {10, 10, 10, 10, 4, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6};

// On: both masks of the group get the card; off: only the held mask loses it.
void SetAwarded(std::uint32_t group, std::uint32_t index, bool on);
// The held cards below each group's size; at 103 card 3 of group 4 is awarded and 104 returned.
std::uint32_t Count();
} // namespace cards
