/*
 * Keeps a position index and derives the value from it, so the two have to change together.
 * Loading turns the initial value into an index through SetIndex, and pad events move it by one.
 * Each of these ends in a script: 4 after SetIndex, 3 or 2 after a step up or down, 1 or 0 when a
 * step meets the upper or lower end.
 */
#include "VELT/Layer/LayerObj_Slider.h"

#include "VELT/CVELT_Pool.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
float Fixed(std::uint32_t w)
{
    // Signed 16.16 fixed point: 0x00008000 gives 0.5 and 0xFFFF8000 gives -0.5.
    return static_cast<float>(static_cast<std::int32_t>(w)) / 65536.0f;
}
} // namespace

void CVELT_LayerObj_Slider::ReadKind(const std::uint32_t* w)
{
    minimum = Fixed(w[0]);
    maximum = Fixed(w[1]);
    positions = w[2];
    initial = Fixed(w[3]);
    SubscribePads();
    // With maximum = minimum (or one position) the load index is 0.
    double at = 0.0;
    // With minimum 0, maximum 1, 5 positions and initial 0.6 this gives 0.6 x 4 = 2.4, which the
    // cast below cuts to index 2.
    if (maximum != minimum && positions > 1)
        at =
            static_cast<double>(initial - minimum) / static_cast<double>(maximum - minimum) * (positions - 1);
    if (!std::isfinite(at))
        at = 0.0;
    // The range is tested before the cast because converting a double that does not fit is
    // undefined. SetIndex then holds the result to the last position.
    SetIndex(at <= 0.0 ? 0 : at >= 4294967295.0 ? 0xFFFFFFFFll : static_cast<std::int64_t>(at));
}

void CVELT_LayerObj_Slider::SetEntry(std::uint32_t i, std::uint32_t v)
{
    if (i < 5)
        scripts[i] = v;
}

float CVELT_LayerObj_Slider::ComputeValue() const
{
    if (positions <= 1)
        return 0.0f;
    return static_cast<float>(index) / static_cast<float>(positions - 1) * (maximum - minimum);
}

void CVELT_LayerObj_Slider::SetIndex(std::int64_t i)
{
    const std::int64_t top = positions > 1 ? static_cast<std::int64_t>(positions) - 1 : 0;
    index = static_cast<std::uint32_t>(i < 0 ? 0 : i > top ? top : i);
    value = ComputeValue();
    RunSliderScript(4);
}

std::uint32_t CVELT_LayerObj_Slider::Init()
{
    value = ComputeValue();
    return 0;
}

void CVELT_LayerObj_Slider::RunSliderScript(std::uint32_t which)
{
    std::uint32_t bits = 0;
    // Script words are integers, so the float travels as its bit pattern: 0.5 arrives as
    // 0x3F000000.
    std::memcpy(&bits, &value, 4);
    std::uint32_t words[4] = {handle, index, bits, 0};
    RunScript(kSliderScriptKind + which, scripts[which], words);
}

std::uint32_t CVELT_LayerObj_Slider::OnPadEvent(const CVELT_Event& e)
{
    // With option 2 set, both low bits of the event's value are required; otherwise bit 2 alone is
    // enough.
    const std::uint32_t need = (options & 2) ? 3u : 2u;
    if (e.type != 1 || (e.value & need) != need)
        return 0;
    const bool vertical = (options & 1) != 0;
    const bool down = (e.extra & (vertical ? 0x10u : 0x40u)) != 0;
    const bool up = (e.extra & (vertical ? 0x20u : 0x80u)) != 0;
    const std::uint32_t last = positions > 1 ? positions - 1 : 0;
    // Up is tested first, so an event with both directions set counts as up.
    if (up)
    {
        if (index >= last)
            RunSliderScript(1);
        else
        {
            ++index;
            value = ComputeValue();
            RunSliderScript(3);
        }
    }
    else if (down)
    {
        if (index == 0)
            RunSliderScript(0);
        else
        {
            --index;
            value = ComputeValue();
            RunSliderScript(2);
        }
    }
    return 0;
}

int CVELT_LayerObj_Slider::DescribeKind(char* out, int room) const
{
    return std::snprintf(out, static_cast<std::size_t>(room),
                         "min=%.4f,max=%.4f,positions=%u,index=%u,value=%.4f", static_cast<double>(minimum),
                         static_cast<double>(maximum), positions, index, static_cast<double>(value));
}
