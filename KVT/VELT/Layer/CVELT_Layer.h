// CVELT_Layer: a loaded front-end layer as the screens meet it.
//
// A screen builds a layer from the stream its script module exports, shares it with other screens
// when the screen list says "NoReload", draws it every frame and releases it by id. The layer file,
// its objects and their drawing belong to the layer code; until it is built, Create makes no layer
// (a test may install a factory of its own), so screens load their modules and leave their layer
// slots empty.
#pragma once

#include <cstdint>

class CVELT_FrontendManager;
class CVELT_Screen;
class CVELT_ScriptModule;

// The fields of a layer object that the debug commands read and write.
struct CVELT_LayerObjFields
{
    std::uint32_t id = 0;   // CRC-32 of the object's name
    float position[4] = {}; // x, y, z, w
    float colour[4] = {};   // red, green, blue, alpha
    std::uint16_t fixedWidth = 0;
    std::uint16_t fixedHeight = 0;
};

class CVELT_Layer
{
public:
    static constexpr std::uint32_t kHeapBytes = 0x14000;

    using Factory = CVELT_Layer* (*)(CVELT_FrontendManager* manager, CVELT_ScriptModule* module,
                                     std::uint32_t stream, std::uint32_t heapBytes, CVELT_Screen* owner);

    // A new layer over the stream (a script address), or null.
    static CVELT_Layer* Create(CVELT_FrontendManager* manager, CVELT_ScriptModule* module,
                               std::uint32_t stream, std::uint32_t heapBytes, CVELT_Screen* owner);
    // Replaces how layers are made (null: no layer).
    static void SetFactory(Factory factory);

    virtual ~CVELT_Layer() = default;
    // Reads the stream into objects; 0 or a status.
    virtual std::uint32_t Parse() = 0;
    // Queues the layer's objects into the frame's draw list; 0 or a status.
    virtual std::uint32_t Draw() = 0;
    virtual void RunEnterScripts() = 0;
    virtual void RunLeaveScripts() = 0;
    // The objects' Init in creation order, until one returns non-zero.
    virtual void InitObjects() = 0;
    virtual void AcquireResources() = 0;
    virtual void ReleaseResources() = 0;
    // The layer's objects in creation order, as the debug commands see them.
    virtual std::uint32_t ObjectCount() const { return 0; }
    virtual CVELT_LayerObjFields* ObjectFields(std::uint32_t) { return nullptr; }
    // Frees the layer (the last reference went).
    virtual void Destroy() { delete this; }

    std::uint32_t id = 0; // CRC-32 of the module's file name without its extension
    std::uint32_t refCount = 0;
    bool inputBlocked = false;
    bool drawnThisFrame = false;
    CVELT_ScriptModule* module = nullptr;
    CVELT_Layer* next = nullptr; // the manager's layer list
};
