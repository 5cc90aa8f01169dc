// LoadScreenRender ("loadscreen", the loading pass): owns LoadScreenEvent and
// LoadScreenActiveEvent. A show loads the named image (a shape file read relative to the data
// root), hands it or the built-in image to the boot screen, which fades it in, and announces that
// the loading screen is up; a hide fades out a loaded image, frees it and announces the end. The
// work is all in the event handler, so it runs while the render system is stopped too.
//
// One image is held at a time: a file that loads frees the held image first, and a name that
// cannot be loaded keeps the held image (or shows the built-in one).
#pragma once

#include "Common/RenderComponent.h"

#include <cstdint>

class BootScreenService;
struct LoadScreenEvent;

class LoadScreenRender final : public RenderComponent
{
public:
    static LoadScreenRender& Get();

    void Init(IMemory* heap) override;
    void Shutdown() override;

    void OnLoadScreen(LoadScreenEvent* event);

    // The boot screen the fades go to (null: nothing is shown).
    void SetBootScreen(BootScreenService* boot) { m_boot = boot; }
    bool Active() const { return m_active != 0; }
    const void* Image() const { return m_image; }
    std::uint32_t ImageSize() const { return m_imageSize; }

private:
    void Show(const char* name);
    void Hide();
    // Reads a file whole into the heap; null (with a line naming the file when the allocation
    // fails) when it cannot be used.
    std::uint8_t* Load(const char* name, std::uint32_t& size);
    void FreeImage();

    BootScreenService* m_boot = nullptr;
    std::uint32_t m_active = 0;
    std::uint8_t* m_image = nullptr; // owned, from the heap
    std::uint32_t m_imageSize = 0;
    bool m_subscribed = false;
};
