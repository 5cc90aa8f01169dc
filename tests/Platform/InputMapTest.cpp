/*
 * Drives InputMap with hand-made control descriptors, state bytes and binding tables, then checks
 * the 16-bit value each channel ends up with. TableSource lays out the raw state, EngineMap builds
 * a map over it, and Update reads the state through the bindings. A table entry carries the
 * control id in its high half and the channel in its low half; other entries separate sections,
 * include one or end the table. The last test uses the real maps and keyboard instead, to show
 * that two players read different sections.
 */
#include "Platform/InputFixture.h"

#include <cstring>

namespace
{

// A one-port source with a descriptor table and a state record of the test's choosing.
class TableSource final : public PadSource
{
public:
    std::uint8_t GetPortCount() override { return 1; }
    bool IsPortConnected(std::uint8_t port) override { return port == 0; }
    std::uint32_t GetControlCount(std::uint8_t) override
    {
        return static_cast<std::uint32_t>(controls.size());
    }
    // Points into the vector, so `controls` must not be resized while a map still uses the table.
    const std::uint32_t* GetControlTable(std::uint8_t) override { return controls.data(); }
    const std::uint8_t* GetPortState(std::uint8_t) override { return state.data(); }
    std::uint8_t GetPadIndex(std::uint8_t port) override { return port; }
    std::uint32_t GetStateSize() override { return static_cast<std::uint32_t>(state.size()); }

    // Writes a signed value low byte first: -2000 is 0xF830 and is stored as 30 F8. Both bytes
    // must already exist.
    void S16(std::size_t at, std::int16_t v)
    {
        const auto u = static_cast<std::uint16_t>(v);
        state[at] = static_cast<std::uint8_t>(u);
        state[at + 1] = static_cast<std::uint8_t>(u >> 8);
    }

    std::vector<std::uint32_t> controls;
    std::vector<std::uint8_t> state;
};

// Channel 0 is centred, 1 and 3 are buttons and 2 is a half axis; the tests below rely on these
// positions.
constexpr std::uint8_t kKinds[4] = {kChannelCentred, kChannelButton, kChannelHalf, kChannelButton};

struct EngineMap
{
    // The map receives raw pointers into `table` and `storage`. Members are built in the order
    // they are declared, so both vectors must stay above `map`. Copying this struct would leave
    // the new map pointing into the old vectors.
    EngineMap(TableSource& source, std::vector<std::uint32_t> entries)
        : table(std::move(entries)), storage(InputMap::StorageBytes(4, 1)),
          map("Test", storage.data(), &source, kKinds, table.data(), 4, 1,
              static_cast<std::uint32_t>(table.size()))
    {
    }
    std::vector<std::uint32_t> table;
    std::vector<std::uint8_t> storage;
    InputMap map;
};

using InputMapTest = InputTest;

TEST_F(InputMapTest, SixteenBitAxesMergeByMaximumOrByDistance)
{
    TableSource src;
    src.controls = {kControlTypeS16 | 1, kControlTypeS16 | kControlInvert | 2, kControlTypeS16 | 3,
                    kControlTypeS16 | kControlByDistance | 4};
    // Four 16-bit controls take two bytes each in table order, so ids 1 to 4 sit at bytes 0, 2, 4
    // and 6.
    src.state.assign(8, 0);
    struct Case
    {
        std::int16_t a, b;
        std::uint16_t plain;    // axes 1 and 3 on channel 0
        std::uint16_t distance; // axes 1 and 4 (the later one by distance)
    };
    // A value v is held as v + 0x8000. For 1000 and -2000 the maximum is 1000, while by distance
    // -2000 wins because it lies farther from the centre. In the tie, 0x8004 and 0x7FFA are both 5
    // away from 0x7FFF. In the last row 0xFFFF is 32768 away and 0 is 32767 away, so both rules
    // give 0xFFFF.
    const Case cases[] = {{0, 0, 0x8000, 0x8000},
                          {1000, -2000, 0x8000 + 1000, 0x8000 - 2000},
                          {-3000, 2000, 0x8000 + 2000, 0x8000 - 3000},
                          {4, -6, 0x8004, 0x7FFA}, // equally far from 0x7FFF: the later value
                          {32767, -32768, 0xFFFF, 0xFFFF}};
    for (const Case& c : cases)
    {
        EngineMap plain(src, {0x00010000, 0x00030000, kMapEnd});
        EngineMap distance(src, {0x00010000, 0x00040000, kMapEnd});
        src.S16(0, c.a);
        // The same b goes to controls 3 and 4, so the two maps merge equal inputs and differ only
        // in their rule.
        src.S16(4, c.b);
        src.S16(6, c.b);
        plain.map.Update();
        distance.map.Update();
        EXPECT_EQ(plain.map.Value(0, 0), c.plain) << c.a << " " << c.b;
        EXPECT_EQ(distance.map.Value(0, 0), c.distance) << c.a << " " << c.b;
    }
    // Inverted at +32767 gives 0; at rest a centred channel holds 0x8000.
    EngineMap inverted(src, {0x00020000, 0x00010001, kMapEnd});
    src.S16(0, 0);
    // 32767 is held as 0xFFFF, and inverting takes it from 0xFFFF, which leaves 0.
    src.S16(2, 32767);
    inverted.map.Update();
    EXPECT_EQ(inverted.map.Value(0, 0), 0);
    EXPECT_EQ(inverted.map.Value(0, 1), 0x8000);
}

TEST_F(InputMapTest, EightBitAndBitControlsFollowTheirTypes)
{
    TableSource src;
    // u8, s8, pressure, then bits (ids 4, 5); the pressure id 3 also exists as bit id 3.
    src.controls = {kControlTypeU8 | 1, kControlTypeS8 | 2, kControlTypePressure | 3, kControlTypeBit | 3,
                    kControlTypeBit | 5};
    // One byte each for u8, s8 and pressure, then a byte of packed bits. 0x03 sets its two lowest
    // bits, which belong to the bit controls with ids 3 and 5.
    src.state = {0x40, 0x80, 0x10, 0x03};
    EngineMap m(src, {0x00010000, 0x00020002, 0x00030001, 0x00030003, 0x00050003, kMapEnd});
    m.map.Update();
    // An 8-bit value fills both bytes of the channel: 0x40 x 0x101 = 0x4040.
    EXPECT_EQ(m.map.Value(0, 0), 0x4040);
    // (-128 + 127) x 256 is -256, which wraps to 65280 = 0xFF00.
    EXPECT_EQ(m.map.Value(0, 2), 0xFF00) << "s8 -128: ((v + 0x7F) x 0x100) mod 65536";
    // Pressure 0x10 alone could not give a full value here, so 0xFFFF shows that id 3 was resolved
    // to the bit control.
    EXPECT_EQ(m.map.Value(0, 1), 0xFFFF) << "the bit form wins on a button channel";
    EXPECT_EQ(m.map.Value(0, 3), 0xFFFF);
    for (std::uint16_t ch = 0; ch < 4; ++ch)
        EXPECT_TRUE(m.map.IsValid(0, ch));
}

TEST_F(InputMapTest, BadTablesBindNothing)
{
    TableSource src;
    src.controls = {kControlTypeBit | 1};
    src.state = {0x01};
    // A channel past the map and a preset past the last section bind nothing.
    EngineMap wide(src, {0x00010032, 0x00010001, kMapEnd});
    // The first entry names channel 0x32 = 50 in a map of four. It is skipped, and the entry after
    // it must still bind.
    wide.map.Update();
    EXPECT_EQ(wide.map.Value(0, 1), 0xFFFF);
    wide.map.SetPreset(0, 9);
    wide.map.Update();
    EXPECT_FALSE(wide.map.IsValid(0, 1));
    EXPECT_EQ(wide.map.FindSection(0), -1);
    // An include of a missing section binds nothing; the rest of the section still does.
    EngineMap include(src, {0xF0000007, 0x00010001, kMapEnd});
    include.map.Update();
    EXPECT_EQ(include.map.Value(0, 1), 0xFFFF);

    // With the end marker this makes 257 words: 256 entries are one more than a map accepts.
    std::vector<std::uint32_t> tooLong(256, 0x00010001);
    tooLong.push_back(kMapEnd);
    // The second table's only section includes itself. In the third, section 0 includes 1 and
    // section 1 includes 0, so following the includes would never end.
    for (const auto& table : {tooLong, std::vector<std::uint32_t>{0x00010001, 0xF0000000, kMapEnd},
                              std::vector<std::uint32_t>{0xF0000001, kMapSeparator, 0xF0000000, kMapEnd}})
    {
        // Captured around the constructor, because the table is checked and reported there and not
        // in Update.
        testing::internal::CaptureStderr();
        EngineMap bad(src, table);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find("Test"), std::string::npos);
        EXPECT_FALSE(bad.map.Active());
        // Updating a refused map must be harmless and still leave its channels unbound.
        bad.map.Update();
        EXPECT_FALSE(bad.map.IsValid(0, 1));
    }
    // A 255-entry table is fine.
    std::vector<std::uint32_t> full(255, 0x00010001);
    full.push_back(kMapEnd);
    EngineMap ok(src, full);
    EXPECT_TRUE(ok.map.Active());
}

TEST_F(InputMapTest, RebindingRuleMatchesSixteenBitControlsToCentredChannels)
{
    // The pairing is strict both ways: a 16-bit control needs a centred channel, and a bit fits a
    // button but not a centred channel.
    EXPECT_TRUE(InputMap::CanBind(kControlTypeS16 | 4, kChannelCentred));
    EXPECT_FALSE(InputMap::CanBind(kControlTypeS16 | 4, kChannelHalf));
    EXPECT_TRUE(InputMap::CanBind(kControlTypeBit | 50, kChannelButton));
    EXPECT_FALSE(InputMap::CanBind(kControlTypeBit | 50, kChannelCentred));
}

TEST_F(InputMapTest, PlayersUseTheirOwnSections)
{
    ASSERT_TRUE(Start(InputProfileBuilder().Build(), true));
    InputMap& pc = InputMaps::PlayerControls();
    // Up and W both feed channel 1, each in its own player's section, so one key must never show
    // in the other player's value.
    Key(0xC8); // Up
    GameInput::Get().Update();
    EXPECT_EQ(pc.Value(0, 1), 0xFFFF);
    EXPECT_EQ(pc.Value(1, 1), 0);
    Key(0xC8, false);
    Key(0x11); // W
    GameInput::Get().Update();
    EXPECT_EQ(pc.Value(0, 1), 0);
    EXPECT_EQ(pc.Value(1, 1), 0xFFFF);
    // Preset 2 (the joystick layout) ignores the keyboard sections.
    pc.SetPreset(1, 2);
    GameInput::Get().Update();
    // W is still held down, so the 0 comes from the change of preset and not from a released key.
    EXPECT_EQ(pc.Value(1, 1), 0);
    EXPECT_TRUE(pc.IsValid(1, 3)) << "the joystick X binding";
    EXPECT_EQ(pc.Value(1, 3), 0x8000) << "a pad at rest";
}

} // namespace
