/*
 * Shows and hides the loading screen in answer to LoadScreenEvent. Init subscribes the handler,
 * which passes a show to Show and a hide to Hide; both announce the new state with
 * LoadScreenActiveEvent. Show reads the image into a heap buffer that this object owns and lends
 * to the boot screen, so the buffer has to outlive its use there until Hide or Shutdown frees it.
 */
#include "GameRender/Common/LoadScreenRender.h"

#include "Core/GameServices.h"
#include "EventSystem/GameEvents.h"
#include "EventSystem/Router.h"
#include "Memory/IMemory.h"
#include "Platform/BuiltinData.h"
#include "Platform/DebugPrint.h"
#include "Platform/FileStream.h"

namespace
{

constexpr const char* kTag = "GameRender\\Common\\LoadScreenRender";

} // namespace

LoadScreenRender& LoadScreenRender::Get()
{
    static LoadScreenRender instance;
    return instance;
}

void LoadScreenRender::Init(IMemory* heap)
{
    m_heap = heap;
    Router::RegisterEventType<LoadScreenActiveEvent>();
    Router::RegisterEventType<LoadScreenEvent>();
    // The result is kept so that Shutdown unsubscribes only a handler that was really subscribed.
    m_subscribed = Router::Subscribe<LoadScreenEvent>(this, &LoadScreenRender::OnLoadScreen);
    m_active = 0;
    m_image = nullptr;
    m_imageSize = 0;
}

void LoadScreenRender::Shutdown()
{
    if (m_subscribed)
        Router::Unsubscribe<LoadScreenEvent>(this, &LoadScreenRender::OnLoadScreen);
    m_subscribed = false;
    // An image still held at the end goes back to its heap.
    FreeImage();
    m_active = 0;
}

void LoadScreenRender::OnLoadScreen(LoadScreenEvent* event)
{
    if (event->show)
        Show(event->screenName);
    else
        Hide();
}

void LoadScreenRender::FreeImage()
{
    if (m_image && m_heap)
        m_heap->Free(m_image, kTag, 150);
    m_image = nullptr;
    m_imageSize = 0;
}

std::uint8_t* LoadScreenRender::Load(const char* name, std::uint32_t& size)
{
    size = 0;
    cFileHandle file(name);
    if (!file.Open())
        return nullptr;
    // Tested before the cast to unsigned below, where a size of -1 would ask for 4294967295 bytes.
    const int bytes = file.GetSize();
    // An empty file, or one that cannot be sized, is used as a file that does not open.
    if (bytes <= 0 || !m_heap)
    {
        file.Close();
        return nullptr;
    }
    auto* buffer = static_cast<std::uint8_t*>(m_heap->Alloc(static_cast<std::uint32_t>(bytes), kTag, 109));
    if (!buffer)
    {
        DebugPrint("LoadScreenRender: no memory for \"%s\" (%d bytes); not shown\n", name, bytes);
        file.Close();
        return nullptr;
    }
    const int read = file.IsValid() ? file.Read(buffer, bytes) : 0;
    file.Close();
    // A short read counts as a failure: the buffer is freed here, so the caller owns one only when
    // it gets a non-null pointer.
    if (read != bytes)
    {
        m_heap->Free(buffer, kTag, 109);
        return nullptr;
    }
    size = static_cast<std::uint32_t>(bytes);
    return buffer;
}

void LoadScreenRender::Show(const char* name)
{
    Router::Raise(LoadScreenActiveEvent{1});
    if (name && name[0])
    {
        std::uint32_t size = 0;
        if (std::uint8_t* loaded = Load(name, size))
        {
            // The old image goes only after the new one has loaded, so a failed load leaves it in
            // place. Both are in memory for a moment, and the heap needs room for that.
            FreeImage();
            m_image = loaded;
            m_imageSize = size;
        }
    }
    if (m_boot)
    {
        if (m_image)
            m_boot->SetSource(m_image, m_imageSize, m_heap);
        else
        {
            const std::span<const std::uint8_t> builtin = BuiltinBootImage();
            m_boot->SetSource(builtin.data(), static_cast<std::uint32_t>(builtin.size()), m_heap);
        }
        m_boot->FadeIn();
    }
    m_active = 1;
}

void LoadScreenRender::Hide()
{
    if (m_active)
    {
        if (m_image)
        {
            if (m_boot)
                m_boot->FadeOut();
            // Freed after the fade out is requested, since the boot screen was given this pointer
            // as its source.
            FreeImage();
        }
        m_active = 0;
    }
    Router::Raise(LoadScreenActiveEvent{0});
}
