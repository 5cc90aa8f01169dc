// Fixtures of the native tests: a front-end manager with layers built from layer sources, and
// calls of the front end's natives by name with words and a script space of the test's own.
#pragma once

#include "VELT/CVELT_FrontendManager.h"
#include "VELT/Layer/CVELT_Layer.h"
#include "VELT/Layer/CVELT_LayerObj.h"
#include "VELT/Script/FENatives.h"
#include "VELT/Script/FrontendCalls.h"
#include "VELT/Script/NativeIds.h"
#include "VELT/Script/ScriptSpace.h"
#include "VELT/VeltTestSupport.h"
#include "Platform/pc/CVELT_DrawList.h"
#include "datawriters/LayerSource.h"
#include "support/CoreTestMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

// The front-end manager over the test rig with one draw list; layers come from layer sources.
struct NativeKit
{
    VeltRig rig;
    CoreCountingMemory parent;
    CVELT_FrontendManager manager;
    std::unique_ptr<CVELT_DrawList> list = std::make_unique<CVELT_DrawList>();
    std::vector<std::string> trace;

    NativeKit()
    {
        EXPECT_EQ(manager.Create(&parent, CVELT_FrontendManager::kHeapBytes, 64, 128, 4096, {}, 4), 0u);
        manager.SetDrawList(list.get());
        FrontendCalls::Reset();
        FrontendCalls::Get().trace = [](void* user, const char* line)
        { static_cast<NativeKit*>(user)->trace.push_back(line); };
        FrontendCalls::Get().traceUser = this;
    }
    // The layers go before the draw list they were drawn into.
    ~NativeKit()
    {
        manager.Destroy();
        FrontendCalls::Reset();
    }

    CVELT_Layer* Layer(const std::string& source)
    {
        const LayerModule built = BuildLayerModule(source);
        EXPECT_EQ(built.error, "") << built.errorLine;
        CVELT_ScriptModule* module = rig.Link(built.bytes);
        EXPECT_TRUE(module && module->IsUsable());
        std::uint32_t stream = 0;
        std::int32_t kind = 0;
        rig.manager.FindExport(module, 0xE2A6B60C, &stream, &kind);
        CVELT_Layer* layer = CVELT_Layer::Create(&manager, module, stream, CVELT_Layer::kHeapBytes,
                                                 reinterpret_cast<CVELT_Screen*>(this));
        layer->id = module->Id();
        ++layer->refCount;
        manager.AddLayer(layer);
        EXPECT_EQ(layer->Parse(), 0u);
        layer->inputBlocked = false;
        return layer;
    }
    bool Traced(const std::string& line) const
    {
        for (const std::string& l : trace)
            if (l == line)
                return true;
        return false;
    }
};

// The object of a layer with an id (the CRC-32 of its name in the source).
CVELT_LayerObj* ObjectNamed(CVELT_Layer* layer, const char* name);

// Bytes mapped into a script space of their own, for the natives' address arguments.
struct ScriptBytes
{
    ScriptSpace space;
    std::vector<std::uint8_t> bytes;
    std::uint32_t base = 0;

    explicit ScriptBytes(std::uint32_t size = 4096) : bytes(size) { base = space.Map(bytes.data(), size); }
    std::uint32_t Word(std::uint32_t offset) const
    {
        std::uint32_t w = 0;
        std::memcpy(&w, bytes.data() + offset, 4);
        return w;
    }
    void Put(std::uint32_t offset, const void* data, std::size_t size)
    {
        std::memcpy(bytes.data() + offset, data, size);
    }
};

struct NativeResult
{
    std::uint32_t value = 0;
    bool faulted = false;
    float AsFloat() const { return BitsFloat(value); }
};

// Calls the front end's native of that name with the words, as a script's call would.
NativeResult CallNative(const char* name, std::vector<std::uint32_t> words, ScriptSpace* space = nullptr);

inline std::uint32_t Fb(float f)
{
    return FloatBits(f);
}
