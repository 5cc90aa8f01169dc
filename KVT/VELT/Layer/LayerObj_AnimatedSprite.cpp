/*
 * Runs a small command program that picks a frame and moves, scales and spins it, then draws the
 * result. Init sizes the per-frame tables from frameCount, so ReadKind has to come before it.
 * Update executes commands until a wait, the end or the command limit. Draw and GetSize then ask
 * FrameTexture for the current frame, which caches the texture and its material once the lookup
 * succeeds. ReleaseResources gives up the materials and both tables.
 */
#include "VELT/Layer/LayerObj_AnimatedSprite.h"

#include "VELT/CVELT_FrontendManager.h"
#include "VELT/Layer/LayerDrawList.h"
#include "VELT/Resource/CVELT_ResourceList.h"

#include <cmath>
#include <cstdio>

using namespace layerobj;

namespace
{
constexpr float kPi = 3.14159265f;
}

CVELT_LayerObj_AnimatedSprite::~CVELT_LayerObj_AnimatedSprite()
{
    CVELT_LayerObj_AnimatedSprite::ReleaseResources();
}

void CVELT_LayerObj_AnimatedSprite::ReadKind(const std::uint32_t* w)
{
    setId = w[0];
    frameCount = w[1] > kMaxFrames ? kMaxFrames : w[1];
    drawOrder = w[2];
    blend = static_cast<std::uint8_t>(w[3]);
    alpha = static_cast<std::uint8_t>(w[4]);
    depthCompare = static_cast<std::uint8_t>(w[5]);
    depthTest = static_cast<std::uint8_t>(w[6]);
    textureFlag = static_cast<std::uint8_t>(w[7]);
    anchor = static_cast<std::int16_t>(w[8]);
    pivotX = static_cast<std::int16_t>(w[9]);
    pivotY = static_cast<std::int16_t>(w[10]);
    // -1 marks a label as unset, because 0 is a valid program position; command 4 ignores such
    // labels.
    for (std::int32_t& l : labels)
        l = -1;
}

void CVELT_LayerObj_AnimatedSprite::SetProgram(const std::uint8_t* words, std::uint32_t count)
{
    // Only the pointer is kept, so the block has to stay in memory while the program can run.
    // Labels, wait and frame are not reset here.
    program = words;
    programWords = count;
    pc = 0;
}

std::uint32_t CVELT_LayerObj_AnimatedSprite::Command(std::uint32_t at) const
{
    // Reading past the end gives 0, the same as an end command.
    if (!program || at >= programWords)
        return 0;
    // Assembling the word from bytes, lowest first, works at any alignment of the block.
    const std::uint8_t* p = program + 4 * at;
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint32_t CVELT_LayerObj_AnimatedSprite::Init()
{
    // Existing tables make a repeated Init do nothing, so they are not leaked or cleared.
    if (materials || frameCount == 0 || !layer)
        return 0;
    void* m = layer->AllocObject(frameCount * sizeof(MaterialHandle));
    void* t = layer->AllocObject(frameCount * sizeof(TextureHandle));
    // Either both tables exist or neither does; ReleaseResources relies on this when it tests
    // materials alone.
    if (!m || !t)
    {
        if (m)
            CVELT_Heap::FreeOwned(m);
        if (t)
            CVELT_Heap::FreeOwned(t);
        return 0;
    }
    materials = static_cast<MaterialHandle*>(m);
    textures = static_cast<TextureHandle*>(t);
    for (std::uint32_t i = 0; i < frameCount; ++i)
    {
        materials[i] = -1;
        textures[i] = nullptr;
    }
    return 0;
}

std::uint32_t CVELT_LayerObj_AnimatedSprite::Update()
{
    // Each update takes 41 off the wait, and whatever goes below zero is dropped. A wait of 100
    // becomes 59, then 18, and the program resumes on the third update.
    wait -= 41;
    if (wait > 0)
        return 0;
    wait = 0;
    // The limit ends an update whose program jumps in circles without waiting; the next update
    // carries on from the same pc.
    for (std::uint32_t n = 0; n < kCommandsPerUpdate; ++n)
    {
        const std::uint32_t c = Command(pc);
        const std::uint32_t op = c >> 24;
        const std::uint32_t byte = (c >> 16) & 0xFF;
        // The operand's high byte sits in bits 8 to 15 and its low byte in bits 16 to 23. The word
        // 0x022C0100 is command 2 with half 0x012C, a wait of 300.
        const std::uint32_t half = ((c >> 8) & 0xFF) << 8 | byte;
        const auto sbyte = static_cast<std::int8_t>(byte);
        const auto shalf = static_cast<std::int16_t>(half);
        if (op == 0 || pc >= programWords)
            return 0;
        ++pc;
        switch (op)
        {
            case 1:
                // The number is not checked against frameCount here; FrameTexture returns null for
                // a frame out of range, and Draw then adds nothing.
                frame = byte;
                break;
            case 2:
                wait = static_cast<std::int32_t>(half);
                return 0;
            case 3:
                // pc has already moved on, so a jump lands on the command after the label.
                labels[byte] = static_cast<std::int32_t>(pc);
                break;
            case 4:
                if (labels[byte] >= 0)
                    pc = static_cast<std::uint32_t>(labels[byte]);
                break;
            case 5:
                // The count is of repeats, so 2 runs the body three times. 255 takes the frames
                // left: at frame 3 of 8 it gives 5. There is one counter and one start, so a loop
                // inside another overwrites the outer one.
                loopCount = byte == 255 ? (frameCount > frame ? frameCount - frame : 0) : byte;
                loopStart = pc;
                break;
            case 6:
                if (loopCount > 0)
                {
                    --loopCount;
                    pc = loopStart;
                }
                break;
            case 7:
                offsetX += sbyte;
                break;
            case 8:
                offsetY += sbyte;
                break;
            case 9:
            {
                // The 64-bit signed sum lets a step back from frame 0 reach -1 and clamp to 0
                // instead of wrapping. Steps stop at the last frame too: 7 plus 3 stays 7 when
                // there are 8.
                std::int64_t f = static_cast<std::int64_t>(frame) + sbyte;
                const std::int64_t top = frameCount > 0 ? frameCount - 1 : 0;
                frame = static_cast<std::uint32_t>(f < 0 ? 0 : f > top ? top : f);
                break;
            }
            case 10:
                adjustU = static_cast<std::int16_t>(adjustU + shalf);
                break;
            case 11:
                adjustV = static_cast<std::int16_t>(adjustV + shalf);
                break;
            case 12:
                offsetX = static_cast<float>(half);
                break;
            case 13:
                offsetY = static_cast<float>(half);
                break;
            case 14:
                pivotX = shalf;
                break;
            case 15:
                pivotY = shalf;
                break;
            case 16:
                // The operand is a signed percentage, so 50 gives 0.5 and one command can set at
                // most 1.27; commands 18 and 19 add to the scale to go beyond that.
                scaleX = sbyte * 0.01f;
                break;
            case 17:
                scaleY = sbyte * 0.01f;
                break;
            case 18:
                scaleX += sbyte * 0.01f;
                break;
            case 19:
                scaleY += sbyte * 0.01f;
                break;
            case 20:
                spin = shalf * kPi / 180.0f;
                break;
            case 21:
                spin = std::fmod(spin + shalf * kPi / 180.0f, 2.0f * kPi);
                // fmod keeps the sign of its first argument, so a negative angle is lifted by a
                // full turn: 0 less 90 degrees ends as 270.
                if (spin < 0.0f)
                    spin += 2.0f * kPi;
                break;
            default:
                break;
        }
    }
    return 0;
}

TextureHandle CVELT_LayerObj_AnimatedSprite::FrameTexture(std::uint32_t n)
{
    if (n >= frameCount)
        return nullptr;
    if (textures && textures[n])
        return textures[n];
    CVELT_FrontendManager* manager = layer ? layer->Manager() : nullptr;
    CVELT_ResourceList* resources = manager ? manager->Resources() : nullptr;
    const CVELT_ResourceEntry* e = resources ? resources->FindAfter(layer->Owner(), setId, n) : nullptr;
    auto t = e && e->type == CVELT_ResourceEntry::kTexture ? static_cast<TextureHandle>(e->handle) : nullptr;
    // A failed lookup is not cached, so the next call tries again.
    if (!TextureHandleValid(t))
        return nullptr;
    if (textures && materials)
    {
        textures[n] = t;
        // The material is registered once with the settings of this moment; changing blend, alpha
        // or the depth fields later does not affect a cached frame.
        materials[n] = RegisterLayerMaterial(t, drawOrder, "VELT\\Layer\\LayerObj_AnimatedSprite", blend,
                                             alpha, depthCompare, depthTest, textureFlag);
    }
    return t;
}

void CVELT_LayerObj_AnimatedSprite::GetSize(float out[4])
{
    if (flags & kFixedSize)
        CVELT_LayerObj::GetSize(out);
    else
    {
        TextureHandle t = FrameTexture(frame);
        out[0] = t ? static_cast<float>(t->width) : 0.0f;
        out[1] = t ? static_cast<float>(t->height) : 0.0f;
        out[2] = out[3] = 0.0f;
    }
    // The scale applies to a fixed size and a texture's size alike.
    out[0] *= scaleX;
    out[1] *= scaleY;
}

void CVELT_LayerObj_AnimatedSprite::ApplyAnchor(float v[4])
{
    v[0] += offsetX * scaleX;
    v[1] += offsetY * scaleY;
    // The pivot shifts the position only when one of the two low anchor bits is set, while Draw
    // passes the negated pivot whatever the anchor is.
    if (anchor & 3)
    {
        v[0] += pivotX * scaleX;
        v[1] += pivotY * scaleY;
    }
}

std::uint32_t CVELT_LayerObj_AnimatedSprite::Draw(const CVELT_DrawState& state)
{
    TextureHandle t = FrameTexture(frame);
    if (!t || !materials)
        return 0;
    CVELT_LayerDrawList* list = DrawList();
    CVELT_DrawSprite* s = list ? list->AddSprite() : nullptr;
    if (!s)
        return 0;
    s->id = id;
    s->x = state.position[0];
    s->y = state.position[1];
    s->z = state.position[2];
    s->rotation = spin;
    for (int i = 0; i < 4; ++i)
        s->colour[i] = state.colour[i];
    s->carried = drawOrder;
    // The index is in range because FrameTexture returns null for any frame at or past frameCount.
    s->material = materials[frame];
    const bool fixed = (flags & kFixedSize) != 0;
    s->width = (fixed ? fixedWidth : t->width) * scaleX;
    s->height = (fixed ? fixedHeight : t->height) * scaleY;
    s->pivotX = -pivotX * scaleX;
    s->pivotY = -pivotY * scaleY;
    s->flags = flags;
    s->u = static_cast<std::uint16_t>(adjustU);
    s->v = static_cast<std::uint16_t>(adjustV);
    s->lightMapId = layer ? layer->id : 0;
    return 0;
}

std::uint32_t CVELT_LayerObj_AnimatedSprite::ReleaseResources()
{
    if (materials)
    {
        // frameCount must still be the value Init allocated for. Entries at -1 never had a
        // material registered.
        for (std::uint32_t i = 0; i < frameCount; ++i)
            if (materials[i] >= 0 && EngineMaterialManager::Initialised())
                EngineMaterialManager::UnRegister_Material(&materials[i]);
        CVELT_Heap::FreeOwned(materials);
        CVELT_Heap::FreeOwned(textures);
    }
    materials = nullptr;
    textures = nullptr;
    return 0;
}

int CVELT_LayerObj_AnimatedSprite::DescribeKind(char* out, int room) const
{
    return std::snprintf(out, static_cast<std::size_t>(room), "set=0x%08X,frames=%u,order=%u,program=%u",
                         setId, frameCount, drawOrder, programWords);
}
