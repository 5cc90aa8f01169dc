// The platform of kvt-drawtest, brought up as the game brings it up: the host back ends given to
// the platform, the main window, the device created windowed from the display settings, the
// texture and material managers, then the renderer (Scene::Init), all over one malloc heap.
// Closing takes them down in the reverse order, so a run leaves nothing behind.
#pragma once

#include <memory>
#include <string>

namespace drawtest
{

struct DeviceOptions
{
    int width = 128;
    int height = 128;
    bool shaders = false;         // the vertex-program path
    bool renderToTexture = false; // the frame texture and its copy at the end of each frame
    bool null = false;            // the recording null back end in place of GL (tests)
    bool renderer = true; // the managers and Scene::Init (false: the caller's render system brings them)
};

class DrawDevice
{
public:
    DrawDevice();
    ~DrawDevice();
    DrawDevice(const DrawDevice&) = delete;
    DrawDevice& operator=(const DrawDevice&) = delete;

    // False with the reason when no device could be made.
    bool Open(const DeviceOptions& options, std::string& error);
    // Takes the platform down (also done by the destructor).
    void Close();

    // The renderer's name as the adapter reports it.
    std::string Renderer() const;

    // Writes the presented frame: ".png" as 8-bit RGB, ".tga" through the game's screenshot.
    // False with the reason (the file is not written).
    bool WriteFrame(const std::string& path, std::string& error) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

// Whether a file name ends in an extension WriteFrame knows (".png" or ".tga", any case).
bool KnownPictureExtension(const std::string& path);

} // namespace drawtest
