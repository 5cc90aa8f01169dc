// HudElement: the base of every HUD element, and the containers that arrange them into the tree.
//
// An element has a view mask, a position in its parent's frame (canvas units) and an active
// flag, and ten operations in the order the HUD calls them. HudElementGroup passes them to its
// children; HudElementSwitch updates and draws only its current child; HudSlideGroup slides its
// children between two offsets. Elements are allocated from the HUD manager's heap with HudNew
// and freed with HudDelete; a container holds at most 32 children.
#pragma once

#include "Common/Matrix44.h"
#include "Common/RenderComponent.h"

#include <cstdint>
#include <new>
#include <utility>

class IMemory;

// View-mask bits: the views an element is drawn in.
enum HudViewMask : std::uint32_t
{
    kHudViewFull = 0x02,       // view 0, any layout
    kHudViewSingle = 0x04,     // view 1 in layout 0
    kHudViewSplitA1 = 0x08,    // view 1 in layout 1
    kHudViewSplitA2 = 0x10,    // view 2 in layout 1
    kHudViewSplitB1 = 0x20,    // view 1 in layout 2
    kHudViewSplitB2 = 0x40,    // view 2 in layout 2
    kHudViewEverywhere = 0x7E, // every view
};

// Whether a mask draws in a view of a layout (0 one view, 1 and 2 the two split arrangements).
bool HudMaskShows(std::uint32_t mask, std::uint32_t view, std::uint32_t layout);

class HudElement
{
public:
    HudElement(std::uint32_t mask, float px, float py) : viewMask(mask), x(px), y(py) {}
    virtual ~HudElement() = default;
    HudElement(const HudElement&) = delete;
    HudElement& operator=(const HudElement&) = delete;

    virtual void Subscribe() {}
    virtual void Unsubscribe() {}
    virtual void Update(RenderViewSet* context, const std::uint64_t* time) = 0;
    virtual void Render(const RenderView* view, const std::uint64_t* time, const Matrix44& matrix) = 0;
    virtual void OnMatchStart() {}
    virtual void OnMatchEnd() {}
    virtual void Activate() { active = 1; }
    virtual void Deactivate() { active = 0; }
    // The mask test for the view under the manager's layout.
    virtual bool IsVisibleIn(const RenderView* view) const;

    // What the tree printer shows: the class name, the children it walks, a switch's current child,
    // a slide group's current offset.
    virtual const char* KindName() const = 0;
    virtual int ChildCount() const { return 0; }
    virtual HudElement* Child(int) const { return nullptr; }
    virtual int CurrentChild() const { return -1; }
    virtual void Offset(float& ox, float& oy) const
    {
        ox = 0.0f;
        oy = 0.0f;
    }

    std::uint32_t viewMask = 0;
    float x = 0.0f;
    float y = 0.0f;
    std::uint8_t active = 0;
    // Set while subscribed: an element shared by several containers subscribes once.
    std::uint8_t subscribed = 0;
};

// The heap HudNew allocates from (the manager's), with the source name "HUD\HudElement".
IMemory* HudHeap();
void HudSetHeap(IMemory* heap);
void* HudAllocate(std::size_t bytes);
void HudFree(void* block);

// A new element from the HUD heap, or null when the heap refuses.
template <class T, class... A> T* HudNew(A&&... args)
{
    void* p = HudAllocate(sizeof(T));
    return p ? new (p) T(std::forward<A>(args)...) : nullptr;
}

// Destroys an element and returns its block to the HUD heap; null does nothing.
void HudDelete(HudElement* element);

class HudElementGroup : public HudElement
{
public:
    static constexpr int kMaxChildren = 32;

    using HudElement::HudElement;
    // Deletes the children it owns (those added with owned = true).
    ~HudElementGroup() override;

    // Appends a child; false (nothing added) for null or a full group.
    bool Add(HudElement* child, bool owned = true);

    void Subscribe() override;
    void Unsubscribe() override;
    void Update(RenderViewSet* context, const std::uint64_t* time) override;
    void Render(const RenderView* view, const std::uint64_t* time, const Matrix44& matrix) override;
    void OnMatchStart() override;
    void OnMatchEnd() override;
    void Activate() override;
    void Deactivate() override;

    const char* KindName() const override { return "HudElementGroup"; }
    int ChildCount() const override { return m_count; }
    HudElement* Child(int i) const override { return i >= 0 && i < m_count ? m_children[i] : nullptr; }

protected:
    HudElement* m_children[kMaxChildren] = {};
    bool m_owned[kMaxChildren] = {};
    int m_count = 0;
};

class HudElementSwitch : public HudElement
{
public:
    static constexpr int kMaxChildren = 32;
    static constexpr int kMaxOptions = 7;

    HudElementSwitch(std::uint32_t mask, float px, float py, int options);
    ~HudElementSwitch() override;

    // Appends a child (owned children are deleted with the switch); its index, or -1 when refused.
    int Add(HudElement* child, bool owned = true);
    // Option `option` shows child `child` (-1 none).
    void SetOption(int option, int child);
    // Makes the child of an option current; an option outside the table selects none.
    void SelectOption(int option);
    // Makes child `index` current, deactivating the old one and activating the new one while the
    // switch is active; the current index again does nothing.
    void Select(int index);

    void Subscribe() override;
    void Unsubscribe() override;
    void Update(RenderViewSet* context, const std::uint64_t* time) override;
    void Render(const RenderView* view, const std::uint64_t* time, const Matrix44& matrix) override;
    void OnMatchStart() override;
    void OnMatchEnd() override;
    void Activate() override;
    void Deactivate() override;

    const char* KindName() const override { return "HudElementSwitch"; }
    int ChildCount() const override { return m_count; }
    HudElement* Child(int i) const override { return i >= 0 && i < m_count ? m_children[i] : nullptr; }
    int CurrentChild() const override { return m_current; }
    int Option(int option) const { return option >= 0 && option < m_options ? m_table[option] : -1; }

protected:
    HudElement* CurrentElement() const { return Child(m_current); }

    HudElement* m_children[kMaxChildren] = {};
    bool m_owned[kMaxChildren] = {};
    int m_count = 0;
    int m_current = -1;
    int m_options = 0;
    int m_table[kMaxOptions] = {-1, -1, -1, -1, -1, -1, -1};
};

class HudSlideGroup : public HudElementGroup
{
public:
    static constexpr std::int32_t kStep = 41; // ms per update

    HudSlideGroup(std::uint32_t mask, float px, float py, std::int32_t durationMs, float fromX, float fromY,
                  float toX, float toY);

    void Update(RenderViewSet* context, const std::uint64_t* time) override;
    void Render(const RenderView* view, const std::uint64_t* time, const Matrix44& matrix) override;
    const char* KindName() const override { return "HudSlideGroup"; }
    void Offset(float& ox, float& oy) const override;

    std::int32_t duration = 0;
    std::int32_t state = 0; // 0 idle, 1 sliding in, 2 sliding out
    std::int32_t elapsed = 0;
    float from[2] = {};
    float to[2] = {};
};
