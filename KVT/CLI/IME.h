// The on-screen keyboard of the console, made for a game pad, and its top-level system.
//
// The 48 keys hang in a tree whose nodes offer up to four branches (up, right, down, left), so a
// key is reached by a short run of directions from the root. Choosing a key sends its character
// to the receiver (the console's key-input interface); other commands send the console's editing
// keys and switch shift. Commands arrive as ImeEvents through the router and wait in a queue of
// 255 until the console's next update, which performs them while the keyboard is active.
//
// The keyboard lives inside the console and follows its Init and Shutdown; it draws through the
// overlay service below the console's text. IMESystem only registers the event type. Main thread
// only.
#pragma once

#include "CLI/OverlayDraw.h"
#include "Core/ISystem.h"

#include <cstdint>

class IMemory;
class KeyInputReceiver;
struct ResourceIdleEvent;

// One command for the on-screen keyboard: 0-3 move up, right, down, left; 4-11 editing keys
// (history back, cursor right, history forward, cursor left, backspace, Enter, Tab, Shift+Tab);
// 12 shift on; 13 shift off. Larger values are ignored.
struct ImeEvent
{
    std::uint32_t value = 0;
};

class IMEKeyboard
{
public:
    static constexpr int kKeys = 48;
    static constexpr int kNodes = 23;
    static constexpr int kQueue = 255;
    static constexpr int kCapsLockKey = 44;
    static constexpr int kSpaceKey = 20;
    static constexpr int kHighlightFrames = 5;
    static constexpr float kOriginX = 256.0f; // where the highlighted node is drawn
    static constexpr float kOriginY = 384.0f;

    enum Direction
    {
        kUp = 0,
        kRight = 1,
        kDown = 2,
        kLeft = 3
    };

    struct Item; // a node or a key

    IMEKeyboard() = default;
    IMEKeyboard(const IMEKeyboard&) = delete;
    IMEKeyboard& operator=(const IMEKeyboard&) = delete;

    void Init(IMemory* heap);
    void Shutdown();
    // Performs the queued commands when active, sending keys to receiver; then empties the queue.
    void Update(KeyInputReceiver* receiver);
    void Draw();
    // The router's handler: queues the event's command while fewer than 255 wait.
    void OnImeEvent(const ImeEvent* event);
    // Performs one command at once (Update does this for each queued one).
    void Perform(std::uint32_t command);
    // Once the loads in flight are through, one line each for a sprite or font file that did not
    // arrive or was refused (the console starts this when the renderer starts it).
    void WatchFiles();
    void StopWatchingFiles();

    void SetActive(bool active) { m_active = active; }
    bool Active() const { return m_active; }
    bool CapsLock() const { return m_capsLock != 0; }
    bool Shift() const { return m_shift != 0; }
    int Queued() const { return m_queueCount; }
    bool Initialised() const { return m_layout != nullptr; }
    // Steps from the root to the current node.
    int CurrentDepth() const;
    bool AtRoot() const { return m_current && m_current == Root(); }
    bool HighlightIsKey() const;
    // The character a key sends now (caps lock and shift choose the table); 0 for caps lock.
    std::uint8_t CharacterOf(int key) const;
    // The glyph text a key shows now.
    const char16_t* GlyphOf(int key) const;

private:
    Item* Root() const;
    void MoveFrom(int direction);
    void Choose(Item* item);
    void BackToRoot();
    Item* NewItem(bool key, Item* parent, int direction, float distance, int code);
    Item* Inner(Item* parent, int direction, float distance, const int (&keys)[3][2]);
    void BuildTree();
    void DrawItem(Item* item, float x, float y, bool onPath, OverlayPrimitive& prim);
    void DrawGlyphs(Item* item, float x, float y);
    bool OnHighlightPath(const Item* item) const;
    void OnResourcesIdle(ResourceIdleEvent* event);
    void CheckFiles();

    IMemory* m_heap = nullptr;
    Item** m_layout = nullptr; // one slot per node and key, the root first
    int m_used = 0;
    Item* m_current = nullptr;
    Item* m_highlighted = nullptr;
    std::int32_t m_countdown = 0;
    std::uint8_t m_active = 0;
    OverlayTexture m_texture = nullptr;
    OverlayMaterial m_material = 0;
    OverlayFont m_font = kNoOverlayFont;
    KeyInputReceiver* m_receiver = nullptr;
    std::uint8_t m_capsLock = 0;
    std::uint8_t m_shift = 0;
    std::uint32_t m_queue[kQueue] = {};
    int m_queueCount = 0;
    bool m_subscribed = false;
    bool m_idleSubscribed = false;
    bool m_filesChecked = true;
};

// The top-level system: Init registers the ImeEvent type; nothing else it does shows.
class IMESystem final : public ISystem
{
public:
    static IMESystem& Get();
    void Init(std::int32_t argc, char** argv) override;
    void Shutdown() override {}
    void Start() override {}
    void Stop() override {}
    void Update() override {}
};
