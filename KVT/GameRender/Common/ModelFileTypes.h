// The two file types the render system registers with the resource manager: shape files (".fsh",
// recognised by their magic; the texture manager decodes them) and model files (".FPM", FourCC
// "FPM1"). Both with buffer alignment 128.
//
// The model handler is least until the model files are read: it recognises "FPM1", answers true
// to the rest and keeps nothing.
#pragma once

#include "Resource/ResourceManager.h"

class ShapeFileHandler final : public FileTypeHandler
{
public:
    static ShapeFileHandler& Get();
    // "SHPS", "SHPX", "SHPI" or "SHPG" in the first four bytes.
    bool Matches(const void* data, std::uint32_t size) override;
    bool OnLoad(void*, std::uint32_t) override { return true; }
    void OnUnload(void*, std::uint32_t) override {}
};

class ModelFileHandler final : public FileTypeHandler
{
public:
    static ModelFileHandler& Get();
    bool Matches(const void* data, std::uint32_t size) override;
    bool OnLoad(void*, std::uint32_t) override { return true; }
    void OnUnload(void*, std::uint32_t) override {}
};

// Registers both handlers (the resource manager must be up).
void RegisterModelFileTypes();
