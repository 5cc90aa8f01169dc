#include "GameSystem/KernelSystem.h"

#include "CLI/CLIRegistry.h"
#include "EventSystem/Router.h"
#include "EventSystem/GameEvents.h"
#include "GameSystem/BootScreen.h"
#include "Memory/HeapManager.h"
#include "Platform/BuiltinData.h"
#include "Platform/DebugPrint.h"
#include "Platform/pc/PCPlatform.h"

namespace
{
void Discard(const char*) {}
} // namespace

KernelSystem& KernelSystem::Get()
{
    static KernelSystem instance;
    return instance;
}

void KernelSystem::Init(std::int32_t argc, char** argv)
{
    HeapManager::Get().Init();
    DebugPrintSetHook(Discard);
    CLIRegistry::Get().SetAllocator(HeapManager::GetHeap(HEAP_SYSTEM));
    // The boot image fades in once the device exists and out at the end of the platform's start-up.
    const std::span<const std::uint8_t> boot = BuiltinBootImage();
    BootScreen::SetSource(boot.data(), static_cast<std::uint32_t>(boot.size()),
                          HeapManager::GetHeap(HEAP_SCENE));
    static const PlatformStartHooks hooks = {BootScreen::OnGraphicsReady, BootScreen::OnBootDone};
    std::int32_t count = argc;
    PCPlatform::Init(PCPlatform::Get(), HeapManager::GetHeap(HEAP_VESKFILE), &count, argv, &hooks);
}

void KernelSystem::Update()
{
    PCPlatform& p = PCPlatform::Get();
    PCPlatform::PumpMessages(p);
    if (p.quit)
        Router::Raise(QuitEvent{});
}

void RegisterCoreEventTypes()
{
    Router::RegisterEventType<GameTickEvent, LatchedEventChannel8>();
    Router::RegisterEventType<RenderTickEvent, LatchedEventChannel8>();
    Router::RegisterEventType<QuitEvent>();
}
