/*
 * Plays a set of 32 x 32 brightness frames as a light map over a layer and fires triggers on the
 * light under objects. Play finds the set by id and PlayBytes starts it; each Update then blends
 * two neighbouring frames, hands them to the draw list, tests the triggers and moves the counter
 * on by one. At the end it lets go of the set and runs the end function. The frame bytes are not
 * copied, so they must stay in memory while the playback runs.
 */
#include "VELT/Resource/CVELT_LayerImage.h"

#include "VELT/CVELT_FrontendManager.h"
#include "VELT/CVELT_Pool.h"
#include "VELT/CVELT_ScreenManager.h"
#include "VELT/Layer/CVELT_Layer.h"
#include "VELT/Layer/CVELT_LayerObj.h"
#include "VELT/Layer/LayerDrawList.h"
#include "VELT/Resource/CVELT_ResourceList.h"
#include "VELT/Script/CVELT_VM.h"
#include "VELT/VeltStatus.h"

#include <cmath>
#include <cstring>
#include <new>

namespace
{

constexpr std::uint32_t kHeader = 4;
// One byte for each of the 32 * 32 cells that CellOf numbers.
constexpr std::uint32_t kFrameBytes = 1024;

std::int32_t Ticks(std::uint32_t ms)
{
    // The factor lies just under 0.024 and the cast cuts the fraction off, so 1000 ms gives 23
    // ticks, not 24.
    return static_cast<std::int32_t>(static_cast<float>(ms) * 0.023999998f);
}

// The cell under a position, or -1 outside the 32 x 32 map of 32-unit cells.
std::int32_t CellOf(const float at[4])
{
    const float x = at[0], y = at[1];
    // Written as a negated test so that a NaN position also gives -1.
    if (!(x >= 0.0f && x < 1024.0f && y >= 0.0f && y < 1024.0f))
        return -1;
    const auto ix = static_cast<std::int32_t>(x);
    const auto iy = static_cast<std::int32_t>(y);
    // Clearing the low five bits of y gives the row times 32. Position (100, 70) is 64 + 3 = cell
    // 67.
    return (iy & ~31) + (ix >> 5);
}

} // namespace

std::uint32_t CVELT_LayerImage::FrameCount() const
{
    if (!imageSet || imageBytes < kHeader)
        return 0;
    const std::uint32_t count = imageSet[2];
    // The count in the header is held to the frames that fit: a set of 2052 bytes has 2 frames
    // even if its header says 5.
    const std::uint32_t room = (imageBytes - kHeader) / kFrameBytes;
    return count < room ? count : room;
}

std::uint32_t CVELT_LayerImage::Play(std::uint32_t imageId, bool playBackwards, std::uint32_t durationMs,
                                     std::uint32_t function)
{
    CVELT_FrontendManager* manager = layer ? layer->Manager() : nullptr;
    CVELT_ResourceList* resources = manager ? manager->Resources() : nullptr;
    const CVELT_ResourceEntry* e = resources ? resources->FindEntry(layer->Owner(), imageId) : nullptr;
    if (!e)
        return 1;
    // An entry of another type still plays, with no frames: the time runs and the end function is
    // called as usual.
    const auto* raw =
        e->type == CVELT_ResourceEntry::kRaw ? static_cast<const CVELT_RawFile*>(e->handle) : nullptr;
    PlayBytes(raw ? static_cast<const std::uint8_t*>(raw->data) : nullptr, raw ? raw->size : 0, playBackwards,
              durationMs, function);
    return 0;
}

// Replaces a running playback at once, without calling its end function. A duration of 0 lasts for
// one Update.
void CVELT_LayerImage::PlayBytes(const std::uint8_t* set, std::uint32_t size, bool playBackwards,
                                 std::uint32_t durationMs, std::uint32_t function)
{
    imageSet = set;
    imageBytes = set ? size : 0;
    length = Ticks(durationMs);
    backwards = playBackwards;
    endFunction = function;
    active = true;
    counter = 0;
}

// Ids are not checked for duplicates; RemoveTrigger takes the first match in the list.
std::uint32_t CVELT_LayerImage::AddTrigger(std::uint32_t triggerId, CVELT_LayerObj* object, float threshold,
                                           std::int32_t direction, bool oneShot)
{
    void* at = layer ? layer->AllocObject(sizeof(CVELT_ImageTrigger)) : nullptr;
    if (!at)
        return velt::kHeapNoMemory;
    auto* t = new (at) CVELT_ImageTrigger;
    t->owner = this;
    t->id = triggerId;
    t->threshold = threshold;
    t->direction = direction;
    t->oneShot = oneShot ? 1 : 0;
    t->object = object;
    t->cell = object ? CellOf(object->absolute) : -1;
    triggers.Append(t);
    return 0;
}

void CVELT_LayerImage::RemoveTrigger(std::uint32_t triggerId)
{
    for (CVELT_ImageTrigger* t = triggers.first; t; t = t->next)
        if (t->id == triggerId)
        {
            // The loop has to end after this, since t->next is gone once the trigger is freed.
            triggers.Unlink(t);
            t->~CVELT_ImageTrigger();
            CVELT_Heap::FreeOwned(t);
            return;
        }
}

void CVELT_LayerImage::FreeTriggers()
{
    while (CVELT_ImageTrigger* t = triggers.first)
    {
        triggers.Unlink(t);
        t->~CVELT_ImageTrigger();
        CVELT_Heap::FreeOwned(t);
    }
}

void CVELT_LayerImage::Update()
{
    if (!active)
        return;
    const std::uint32_t frames = FrameCount();
    std::int32_t i = 0, next = 0;
    float f = 0.0f;
    if (frames > 0 && length > 0)
    {
        // With 4 frames, length 48 and counter 18, p is 1.5: frame 1 blends halfway into 2, or
        // backwards frame 2 into 1.
        const float p = static_cast<float>(counter) / static_cast<float>(length) * static_cast<float>(frames);
        i = static_cast<std::int32_t>(p);
        f = p - static_cast<float>(i);
        next = i + 1;
        if (backwards)
        {
            i = static_cast<std::int32_t>(frames) - i - 1;
            next = i - 1;
        }
        if (next < 0 || next >= static_cast<std::int32_t>(frames))
        {
            // The last frame has no neighbour to blend with, so it is held.
            f = 0.0f;
            next = i;
        }
    }
    else if (frames > 0 && backwards)
        i = next = static_cast<std::int32_t>(frames) - 1;
    if (i < 0 || (frames > 0 && i >= static_cast<std::int32_t>(frames)))
        i = next = 0;
    CVELT_LayerDrawList* list = CVELT_LayerObj::DrawList();
    if (CVELT_DrawLightMap* o = list ? list->AddOverlay() : nullptr)
    {
        o->id = layer ? layer->id : 0;
        o->frames = imageSet;
        o->frameBytes = imageBytes;
        o->frameA = static_cast<std::uint32_t>(i);
        o->frameB = static_cast<std::uint32_t>(next);
        o->factor = f;
        o->slot = 0;
    }
    if (frames > 0)
    {
        const std::uint8_t* a = imageSet + kHeader + kFrameBytes * static_cast<std::uint32_t>(i);
        const std::uint8_t* b = imageSet + kHeader + kFrameBytes * static_cast<std::uint32_t>(next);
        for (CVELT_ImageTrigger* t = triggers.first; t;)
        {
            // Taken now because a one-shot trigger is freed further down.
            CVELT_ImageTrigger* following = t->next;
            // Worked out anew each time, so the trigger follows its object; off the map it is
            // skipped.
            t->cell = t->object ? CellOf(t->object->absolute) : -1;
            if (t->cell >= 0)
            {
                const float va = a[t->cell] / 255.0f;
                // Blended on a scale of 0 to 1, as the threshold is: bytes 51 and 102 at factor
                // 0.5 give 0.3.
                const float v = va + (b[t->cell] / 255.0f - va) * f;
                // Tests the level, not a crossing, so a trigger that is not one-shot fires in each
                // Update while its condition holds.
                const bool fire = (t->direction == -1 && v < t->threshold) ||
                                  (t->direction == 0 && v == t->threshold) ||
                                  (t->direction == 1 && v > t->threshold);
                if (fire)
                {
                    CVELT_FrontendManager* manager = layer ? layer->Manager() : nullptr;
                    CVELT_ScreenManager* screens = manager ? manager->Screens() : nullptr;
                    // With no free event the event is left out, but the hook below still runs.
                    if (CVELT_Event* e = screens ? screens->Events().TakeFree() : nullptr)
                    {
                        e->channel = 2;
                        e->type = 1;
                        e->pad = t->oneShot;
                        e->value = t->id;
                        // The brightness travels as the float's bits, not as a converted integer.
                        std::memcpy(&e->extra, &v, 4);
                    }
                    const CVELT_LayerHooks& hooks = LayerHooks();
                    if (hooks.trigger)
                        hooks.trigger(hooks.user, t->id, v);
                    if (t->oneShot)
                    {
                        triggers.Unlink(t);
                        t->~CVELT_ImageTrigger();
                        CVELT_Heap::FreeOwned(t);
                    }
                }
            }
            t = following;
        }
    }
    ++counter;
    if (counter >= length)
    {
        // Cleared before the end function runs, so a playback started by that script is not wiped
        // out here.
        active = false;
        imageSet = nullptr;
        imageBytes = 0;
        CVELT_FrontendManager* manager = layer ? layer->Manager() : nullptr;
        CVELT_ScriptModule* module = layer ? layer->GetModule() : nullptr;
        if (endFunction && module && manager && manager->Machine())
        {
            std::uint32_t words[1] = {layer->FirstTop() ? layer->FirstTop()->handle : 0};
            CVELT_VM::ExecuteScript(endFunction, manager->Machine(), module, words, nullptr);
        }
    }
}
