// CVELT_PadInput: pads 0 and 1 read once per front-end update and turned into screen events.
//
// Each pad gives ten digital button flags and two sticks. The flags map to button bits 0x10, 0x20,
// 0x40, 0x80, 0x01, 0x02, 0x08, 0x04, 0x200 and 0x100, in flag order. A frame posts, on channel 1,
// the released buttons {type 1, value 1}, the pressed one {type 1, value 2} (only the first new
// press counts, plus auto-repeats), the accept button 0x01 {type 2} or else the back button 0x02
// {type 3}, and each moved stick {type 4 or 8, x and y × 65536}. Auto-repeat: a held button in the
// repeat mask repeats repeatDelay + 1 frames after its press, then every repeatInterval + 1 frames.
//
// No buttons are read while the console is open, nor in the two frames after SwitchOff. Input is
// reported blocked while the debug move mode is on or when the event pool runs out; pad 1 is then
// not processed that frame.
#pragma once

#include <cstdint>

class CVELT_Pool;

struct CVELT_PadReading
{
    bool flags[10] = {};
    float sticks[4] = {}; // first stick x, y, second stick x, y; -1 .. 1
};

// Where the readings come from: the platform's pad manager, or a test's script.
class CVELT_PadSource
{
public:
    // False when the pad gives nothing this frame (its last reading is kept).
    virtual bool Read(std::uint8_t pad, CVELT_PadReading& out) = 0;

protected:
    ~CVELT_PadSource() = default;
};

struct CVELT_PadRecord
{
    std::uint32_t enabled = 0;
    std::uint32_t options = 0; // bit 0: auto-repeat on
    std::uint32_t buttons = 0;
    std::uint32_t previousButtons = 0;
    std::uint32_t repeatMask = 0;
    std::uint32_t swallowMask = 0; // held buttons ignored once
    std::uint8_t repeatCounters[16] = {};
    std::uint8_t repeatDelay = 32;    // frames before the first repeat
    std::uint8_t repeatInterval = 16; // frames between repeats
    std::uint8_t pad = 0;
    float sticks[4] = {};
    float previousSticks[4] = {};
};

class CVELT_PadInput
{
public:
    static constexpr std::uint32_t kOptionRepeat = 1;
    static constexpr std::uint32_t kFlagBits[10] = {0x10, 0x20, 0x40, 0x80,  0x01,
                                                    0x02, 0x08, 0x04, 0x200, 0x100};

    // Both records at rest, pads numbered 0 and 1.
    void Init();
    // Reads and processes pad 0 then pad 1; true when the input is blocked this frame.
    bool Update(CVELT_Pool& events);
    // No buttons are read in the next two frames.
    void SwitchOff() { m_offFrames = 2; }
    // The source of readings (null: the platform's pad manager).
    void SetSource(CVELT_PadSource* source) { m_source = source; }

    CVELT_PadRecord& Pad(int i) { return m_pads[i & 1]; }
    std::uint32_t Processed() const { return m_processed; }

    // The event value of a stick axis: trunc(v × 65536) cut to 32 bits, 0 for NaN.
    static std::int32_t StickValue(float v);

private:
    bool Process(CVELT_PadRecord& p, CVELT_Pool& events, bool readButtons);

    CVELT_PadRecord m_pads[2];
    std::uint32_t m_processed = 0;
    std::uint32_t m_offFrames = 0;
    CVELT_PadSource* m_source = nullptr;
};
