// The two file types the render system registers with the resource manager: shape files (".fsh",
// recognised by their magic; the texture manager decodes them) and model files (".FPM", FourCC
// "FPM1"). Both with buffer alignment 128.
//
// The model handler checks every offset, count, index and range of a file against its size with
// the bounded reader before it makes any table or buffer, then builds the file's ModelImage: one
// static vertex buffer per distinct vertex data (in order of first use) and one static index
// buffer per primitive. A refused file holds no buffer and no image; the refusal is printed as one
// line and kept for callers that report it. OnUnload releases the buffers, then the image.
#pragma once

#include "GameRender/Common/ModelImage.h"
#include "Resource/ResourceManager.h"

#include <string>

class IMemory;

class ShapeFileHandler final : public FileTypeHandler
{
public:
    static ShapeFileHandler& Get();
    // "SHPS", "SHPX" or "SHPI" in the first four bytes, or "SHPG" read as a big-endian word.
    bool Matches(const void* data, std::uint32_t size) override;
    bool OnLoad(void*, std::uint32_t) override { return true; }
    void OnUnload(void*, std::uint32_t) override {}
};

class ModelFileHandler final : public FileTypeHandler
{
public:
    static ModelFileHandler& Get();
    bool Matches(const void* data, std::uint32_t size) override;
    // Checks the file and builds its image and buffers; false (nothing kept) when refused.
    bool Relocate(void* data, std::uint32_t size, void* base, std::uint8_t flag) override;
    bool OnLoad(void*, std::uint32_t) override { return true; }
    // Releases the buffers and the image of the file.
    void OnUnload(void* data, std::uint32_t size) override;

    // The image built for a file buffer; null when none was.
    const ModelImage* Find(const void* data) const;
    ModelImage* FindMutable(const void* data);
    // The reason the last refused file was refused.
    const std::string& LastRefusal() const { return m_refusal; }
    // The heap images come from (the render heap when none is set).
    void SetHeap(IMemory* heap) { m_heap = heap; }
    // Images alive (tests).
    int LiveImages() const;

private:
    bool Refuse(const std::string& reason);
    IMemory* Heap() const;

    ModelImage* m_images = nullptr;
    IMemory* m_heap = nullptr;
    std::string m_refusal;
};

// Registers both handlers (the resource manager must be up).
void RegisterModelFileTypes();
