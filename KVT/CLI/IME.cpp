/*
 * Runs an on-screen keyboard whose keys hang in a tree of heap-allocated items, steered by
 * numbered commands. Init builds the tree, requests texture, material and font, and subscribes to
 * ImeEvents; Shutdown undoes this and needs the heap still alive. OnImeEvent only queues; Update
 * performs the queue and lends the receiver for that time, so characters leave only from inside
 * Update. Two positions are kept: the current item, where the next move starts, and the
 * highlighted one, which Draw centres on and lets catch up after a short countdown.
 */
#include "CLI/IME.h"

#include "CLI/KeyboardFocus.h"
#include "EventSystem/Router.h"
#include "Memory/IMemory.h"
#include "Resource/ResourceManager.h"

#include <cmath>
#include <cstdio>
#include <new>

namespace
{

constexpr const char* kSource = "CLI\\IME";
constexpr int kLayoutLine = 414;
constexpr int kMaterialLine = 639;
constexpr int kLayoutFreeLine = 662;
constexpr int kItemLine = 894;
constexpr std::uint32_t kTextureLoadFlags = 0xC0000;
constexpr int kMaterialLayer = 89;
constexpr int kFontLayer = 90;
constexpr std::uint32_t kSpriteFlags = 0x1FC30;
constexpr std::uint32_t kGlyphColour = 0xFF000000u;
// Half sides, as Sprite takes them: a node is 16.5 units wide, a key 28.5. Keys one kLeaf (28.8)
// apart therefore stay 0.3 units clear of each other.
constexpr float kNodeSize = 8.25f;
constexpr float kKeySize = 14.25f;
constexpr float kLinkWidth = 3.75f;
constexpr float kLeaf = 28.8f; // every innermost node has its keys at this distance

struct Glyph
{
    // One UTF-16 unit and its terminating zero, so the face can be passed on as a string.
    char16_t text[2];
    std::uint8_t code;
};

// Entry i belongs to key code i; the space and caps-lock keys show "s" and "c".
constexpr Glyph kNormal[IMEKeyboard::kKeys] = {
    {u"c", 'c'}, {u"p", 'p'}, {u"k", 'k'}, {u"g", 'g'},   {u"j", 'j'}, {u"q", 'q'}, {u"b", 'b'}, {u",", ','},
    {u".", '.'}, {u";", ';'}, {u"y", 'y'}, {u"z", 'z'},   {u"x", 'x'}, {u"u", 'u'}, {u"v", 'v'}, {u"w", 'w'},
    {u"m", 'm'}, {u"t", 't'}, {u"l", 'l'}, {u"s", 's'},   {u"s", ' '}, {u"r", 'r'}, {u"h", 'h'}, {u"o", 'o'},
    {u"0", '0'}, {u"1", '1'}, {u"2", '2'}, {u"3", '3'},   {u"4", '4'}, {u"5", '5'}, {u"6", '6'}, {u"7", '7'},
    {u"8", '8'}, {u"9", '9'}, {u"[", '['}, {u"\\", '\\'}, {u"+", '+'}, {u"#", '#'}, {u"-", '-'}, {u"/", '/'},
    {u"]", ']'}, {u"a", 'a'}, {u"d", 'd'}, {u"i", 'i'},   {u"c", 0},   {u"n", 'n'}, {u"f", 'f'}, {u"e", 'e'},
};
// Must keep the order of kNormal, since one key code indexes both tables: entry 25 is '1' there
// and '!' here.
constexpr Glyph kShifted[IMEKeyboard::kKeys] = {
    {u"C", 'C'}, {u"P", 'P'}, {u"K", 'K'}, {u"G", 'G'}, {u"J", 'J'}, {u"Q", 'Q'},  {u"B", 'B'},
    {u"<", '<'}, {u">", '>'}, {u":", ':'}, {u"Y", 'Y'}, {u"Z", 'Z'}, {u"X", 'X'},  {u"U", 'U'},
    {u"V", 'V'}, {u"W", 'W'}, {u"M", 'M'}, {u"T", 'T'}, {u"L", 'L'}, {u"S", 'S'},  {u"s", ' '},
    {u"R", 'R'}, {u"H", 'H'}, {u"O", 'O'}, {u")", ')'}, {u"!", '!'}, {u"\"", '"'}, {u"\u00A3", 0xA3},
    {u"$", '$'}, {u"%", '%'}, {u"^", '^'}, {u"&", '&'}, {u"*", '*'}, {u"(", '('},  {u"{", '{'},
    {u"|", '|'}, {u"=", '='}, {u"~", '~'}, {u"_", '_'}, {u"?", '?'}, {u"}", '}'},  {u"A", 'A'},
    {u"D", 'D'}, {u"I", 'I'}, {u"c", 0},   {u"N", 'N'}, {u"F", 'F'}, {u"E", 'E'},
};

// Offsets of a child from its node, per direction, as multiples of the distance.
constexpr float kDx[4] = {0.0f, 1.0f, 0.0f, -1.0f};
// y grows downward, so up is -1. The index is the Direction value, which is also the move command
// 0-3.
constexpr float kDy[4] = {-1.0f, 0.0f, 1.0f, 0.0f};

// Cells of "IME_Minimal" (64 x 64): arm, highlighted arm, key, highlighted key.
struct Cell
{
    // Top left corner of a cell; Sprite adds 0.5 both ways, a 32 x 32 quarter of the texture.
    float u0, v0;
};
constexpr Cell kArm = {0.0f, 0.0f};
constexpr Cell kArmLit = {0.5f, 0.0f};
constexpr Cell kKey = {0.0f, 0.5f};
constexpr Cell kKeyLit = {0.5f, 0.5f};

void Sprite(OverlayPrimitive& prim, float cx, float cy, float half, Cell cell)
{
    OverlayDrawService& draw = OverlayDraw::Get();
    OverlayVertex v[4];
    // The four arrays list the corners clockwise from the top left and must stay in step with each
    // other.
    const float xs[4] = {cx - half, cx + half, cx + half, cx - half};
    const float ys[4] = {cy - half, cy - half, cy + half, cy + half};
    const float us[4] = {cell.u0, cell.u0 + 0.5f, cell.u0 + 0.5f, cell.u0};
    const float vs[4] = {cell.v0, cell.v0, cell.v0 + 0.5f, cell.v0 + 0.5f};
    for (int i = 0; i < 4; ++i)
    {
        v[i].x = xs[i];
        v[i].y = ys[i];
        v[i].u = us[i];
        v[i].v = vs[i];
        v[i].colour = 0xFFFFFFFFu;
    }
    draw.DrawQuadCorners(prim, v[0], v[1], v[2], v[3]);
}

// A link 3.75 units wide from (x0, y0) to (x1, y1), sampled from the middle of an arm cell.
void Link(OverlayPrimitive& prim, float x0, float y0, float x1, float y1, Cell cell)
{
    const float len = std::sqrt((x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0));
    // A link without length has no direction and would divide by zero below.
    if (len <= 0.0f)
        return;
    // The link's direction turned by a right angle and scaled to half the width. A link from (0,
    // 0) to (144, 0) gives (0, 1.875), so its long edges lie at y = 1.875 and y = -1.875.
    const float nx = -(y1 - y0) / len * kLinkWidth * 0.5f;
    const float ny = (x1 - x0) / len * kLinkWidth * 0.5f;
    OverlayVertex v[4];
    const float xs[4] = {x0 + nx, x1 + nx, x1 - nx, x0 - nx};
    const float ys[4] = {y0 + ny, y1 + ny, y1 - ny, y0 - ny};
    for (int i = 0; i < 4; ++i)
    {
        v[i].x = xs[i];
        v[i].y = ys[i];
        v[i].u = cell.u0 + 0.25f;
        v[i].v = cell.v0 + 0.25f;
        v[i].colour = 0xFFFFFFFFu;
    }
    OverlayDraw::Get().DrawQuadCorners(prim, v[0], v[1], v[2], v[3]);
}

} // namespace

// A node (four branches, null where absent) or a key (its code).
struct IMEKeyboard::Item
{
    // Tell keys from nodes by this flag, not by the code: nodes carry code 0, which is also the
    // letter c.
    bool key = false;
    Item* parent = nullptr;
    int code = 0;
    // These pointers do not own the children; Shutdown frees the items through m_layout.
    Item* children[4] = {};
    float distance[4] = {-1.0f, -1.0f, -1.0f, -1.0f}; // -1: no child
};

// Creates one item, records it in the next slot and hooks it under its parent. Slots follow
// creation order, not key codes. Returns null without a layout, with all 71 slots taken or when
// the allocation fails; nothing may then be built below it. The direction must be 0-3 and is
// ignored for the root, which has no parent.
IMEKeyboard::Item* IMEKeyboard::NewItem(bool key, Item* parent, int direction, float distance, int code)
{
    if (!m_layout || m_used >= kKeys + kNodes)
        return nullptr;
    const int slot = m_used++;
    void* block = m_heap->Alloc(sizeof(Item), kSource, kItemLine);
    if (!block)
        return nullptr; // the slot stays empty: the branch is missing
    Item* item = new (block) Item();
    item->key = key;
    item->parent = parent;
    item->code = code;
    m_layout[slot] = item;
    if (parent)
    {
        parent->children[direction] = item;
        parent->distance[direction] = distance;
    }
    return item;
}

// Adds a node with three keys, each given as direction and key code. In BuildTree the direction
// left out is the one that points back to the parent, so that MoveFrom, which takes a missing
// branch as a step back, moves the way the player pressed.
IMEKeyboard::Item* IMEKeyboard::Inner(Item* parent, int direction, float distance, const int (&keys)[3][2])
{
    Item* node = NewItem(false, parent, direction, distance, 0);
    if (node)
        for (const auto& k : keys)
            NewItem(true, node, k[0], kLeaf, k[1]);
    return node;
}

// Builds 23 nodes and 48 keys, which fill the layout exactly; a new item needs a larger kKeys or
// kNodes. The root must come first, because Root reads slot 0. A node that fails costs only its
// own subtree. Code 3, the letter g, ends up right, up, up from the root.
void IMEKeyboard::BuildTree()
{
    Item* root = NewItem(false, nullptr, 0, 0.0f, 0);
    if (!root)
        return;
    // Up: caps lock and the letters n f e, i a d.
    Item* u = NewItem(false, root, kUp, 57.6f, 0);
    if (u)
    {
        NewItem(true, u, kUp, 43.2f, kCapsLockKey);
        Inner(u, kRight, kLeaf, {{kUp, 45}, {kRight, 46}, {kDown, 47}});
        Inner(u, kLeft, kLeaf, {{kUp, 43}, {kDown, 41}, {kLeft, 42}});
    }
    // Right: g j q b k c p; , . ;; y z x u m v w.
    Item* r = NewItem(false, root, kRight, 144.0f, 0);
    // The 144-unit arm keeps this branch clear of the upper one. On the row 57.6 above the root,
    // its nearest key lies at 144 - 28.8 - 28.8 = 86.4 across, one key step beyond the upper
    // branch's outermost key at 57.6.
    if (r)
    {
        if (Item* ru = NewItem(false, r, kUp, 57.6f, 0))
        {
            NewItem(true, ru, kUp, 43.2f, 3);
            Inner(ru, kRight, kLeaf, {{kUp, 4}, {kRight, 5}, {kDown, 6}});
            Inner(ru, kLeft, kLeaf, {{kUp, 2}, {kDown, 0}, {kLeft, 1}});
        }
        Inner(r, kRight, 57.6f, {{kUp, 7}, {kRight, 8}, {kDown, 9}});
        if (Item* rd = NewItem(false, r, kDown, 57.6f, 0))
        {
            Inner(rd, kRight, kLeaf, {{kUp, 10}, {kRight, 11}, {kDown, 12}});
            NewItem(true, rd, kDown, 43.2f, 13);
            Inner(rd, kLeft, kLeaf, {{kUp, 16}, {kDown, 14}, {kLeft, 15}});
        }
    }
    // Down: t l s, space, o r h.
    if (Item* d = NewItem(false, root, kDown, 57.6f, 0))
    {
        Inner(d, kRight, kLeaf, {{kUp, 17}, {kRight, 18}, {kDown, 19}});
        NewItem(true, d, kDown, 43.2f, kSpaceKey);
        Inner(d, kLeft, kLeaf, {{kUp, 23}, {kDown, 21}, {kLeft, 22}});
    }
    // Left: # - / ] + [ \, 0 1 2 3 6 4 5, 9 7 8.
    Item* l = NewItem(false, root, kLeft, 144.0f, 0);
    if (l)
    {
        if (Item* lu = NewItem(false, l, kUp, 57.6f, 0))
        {
            NewItem(true, lu, kUp, 43.2f, 37);
            Inner(lu, kRight, kLeaf, {{kUp, 38}, {kRight, 39}, {kDown, 40}});
            Inner(lu, kLeft, kLeaf, {{kUp, 36}, {kDown, 34}, {kLeft, 35}});
        }
        if (Item* ld = NewItem(false, l, kDown, 57.6f, 0))
        {
            Inner(ld, kRight, kLeaf, {{kUp, 24}, {kRight, 25}, {kDown, 26}});
            NewItem(true, ld, kDown, 43.2f, 27);
            Inner(ld, kLeft, kLeaf, {{kUp, 30}, {kDown, 28}, {kLeft, 29}});
        }
        Inner(l, kLeft, 57.6f, {{kUp, 33}, {kDown, 31}, {kLeft, 32}});
    }
}

IMEKeyboard::Item* IMEKeyboard::Root() const
{
    return m_layout ? m_layout[0] : nullptr;
}

void IMEKeyboard::Init(IMemory* heap)
{
    // Ends an earlier Init first, so a repeated call neither loses the old tree nor subscribes
    // twice.
    Shutdown();
    m_heap = heap;
    constexpr int kSlots = kKeys + kNodes;
    void* block = heap ? heap->Alloc(sizeof(Item*) * kSlots, kSource, kLayoutLine) : nullptr;
    if (block)
    {
        m_layout = static_cast<Item**>(block);
        // The slots must be null before BuildTree: Shutdown frees what is not null, and a failed
        // item leaves its slot untouched.
        for (int i = 0; i < kSlots; ++i)
            m_layout[i] = nullptr;
        m_used = 0;
        BuildTree();
    }
    // Without a tree both are null: moves and drawing then do nothing, while the editing and shift
    // commands still work.
    m_current = m_highlighted = Root();
    m_countdown = 0;
    // Chosen before the texture and font are requested; CheckFiles names this category in its
    // messages.
    ResourceManager::SetCategory("system");
    OverlayDrawService& draw = OverlayDraw::Get();
    m_texture = draw.RegisterTexture("IME_Minimal", kTextureLoadFlags);
    m_material = draw.RegisterMaterial(m_texture, kMaterialLayer, kSource, kMaterialLine);
    m_font = draw.CreateFont("IMEFont", kFontLayer);
    m_subscribed = Router::Subscribe<ImeEvent>(this, &IMEKeyboard::OnImeEvent);
    m_queueCount = 0;
    m_active = 0;
    m_capsLock = 0;
    m_shift = 0;
}

void IMEKeyboard::Shutdown()
{
    // Both subscriptions end before the heap check below, so they are also removed after an Init
    // without a heap.
    if (m_subscribed)
        Router::Unsubscribe<ImeEvent>(this, &IMEKeyboard::OnImeEvent);
    m_subscribed = false;
    StopWatchingFiles();
    // Shutdown clears the heap pointer at its end, so a second call stops here.
    if (!m_heap)
        return;
    OverlayDrawService& draw = OverlayDraw::Get();
    draw.ReleaseMaterial(m_material);
    if (m_texture)
        draw.ReleaseTexture(m_texture);
    draw.UnloadFont(m_font);
    if (m_layout)
    {
        // Goes slot by slot rather than down the tree. The items were made with placement new, so
        // each destructor is called by hand before the memory goes back.
        for (int i = 0; i < kKeys + kNodes; ++i)
            if (m_layout[i])
            {
                m_layout[i]->~Item();
                m_heap->Free(m_layout[i], kSource, kItemLine);
            }
        m_heap->Free(m_layout, kSource, kLayoutFreeLine);
    }
    m_layout = nullptr;
    m_used = 0;
    m_current = m_highlighted = nullptr;
    m_heap = nullptr;
    m_queueCount = 0;
    m_receiver = nullptr;
}

void IMEKeyboard::WatchFiles()
{
    // Stopping first prevents a second subscription. It also sets m_filesChecked, so the flag can
    // only be cleared after it.
    StopWatchingFiles();
    m_filesChecked = false;
    m_idleSubscribed = Router::Subscribe<ResourceIdleEvent>(this, &IMEKeyboard::OnResourcesIdle);
    // Resources may be idle already, so the check is tried at once instead of waiting for an
    // event.
    CheckFiles();
}

void IMEKeyboard::StopWatchingFiles()
{
    if (m_idleSubscribed)
        Router::Unsubscribe<ResourceIdleEvent>(this, &IMEKeyboard::OnResourcesIdle);
    m_idleSubscribed = false;
    m_filesChecked = true;
}

void IMEKeyboard::OnResourcesIdle(ResourceIdleEvent* event)
{
    if (event->idle)
        CheckFiles();
}

// Reports once per WatchFiles. While loads are running the flag stays clear and a later idle event
// tries again; after the check, further events return here.
void IMEKeyboard::CheckFiles()
{
    if (m_filesChecked || !ResourceManager::IsIdle())
        return;
    m_filesChecked = true;
    const OverlayDrawService& draw = OverlayDraw::Get();

    const auto say = [](OverlayFileState state, const char* file, const char* kind, const char* shows)
    {
        if (state == OverlayFileState::Missing)
            std::fprintf(stderr, "IME: \"%s\" not found in category \"system\"; the on-screen keyboard %s\n",
                         file, shows);
        else if (state == OverlayFileState::Refused)
            std::fprintf(stderr,
                         "IME: \"%s\" refused in category \"system\": empty, cut short or not a %s; the "
                         "on-screen keyboard %s\n",
                         file, kind, shows);
    };
    say(draw.TextureFileState(m_texture), "IME_Minimal.fsh", "shape file with a texture",
        "shows placeholders for its keys");
    say(draw.FontFileState(m_font), "IMEFont.ffn", "font file", "shows no letters");
}

void IMEKeyboard::OnImeEvent(const ImeEvent* event)
{
    // With 255 commands waiting a new one is dropped, and the older ones keep their order.
    if (event && m_queueCount < kQueue)
        m_queue[m_queueCount++] = event->value;
}

void IMEKeyboard::Update(KeyInputReceiver* receiver)
{
    m_receiver = receiver;
    if (m_active)
        for (int i = 0; i < m_queueCount; ++i)
            Perform(m_queue[i]);
    // Emptied even when inactive: commands that came in meanwhile are discarded, not saved for the
    // next activation.
    m_queueCount = 0;
    // No pointer to the receiver outlives the call. Perform called on its own therefore sends no
    // characters, though moves, caps lock and shift still take effect.
    m_receiver = nullptr;
}

void IMEKeyboard::BackToRoot()
{
    // Leaves the highlight alone; Draw moves it later.
    m_current = Root();
}

void IMEKeyboard::Perform(std::uint32_t command)
{
    constexpr std::uint32_t kEditKeys[6] = {KeyboardFocus::kCharHistoryBack,    KeyboardFocus::kCharRight,
                                            KeyboardFocus::kCharHistoryForward, KeyboardFocus::kCharLeft,
                                            KeyboardFocus::kCharBackspace,      KeyboardFocus::kCharEnter};
    if (command <= 3)
        MoveFrom(static_cast<int>(command));
    else if (command <= 9)
    {
        // The table follows the command numbers from 4, so command 8 takes entry 4, Backspace.
        if (m_receiver)
            m_receiver->OnChar(kEditKeys[command - 4], m_shift != 0);
        BackToRoot();
    }
    else if (command <= 11)
    {
        // Shift is part of the command here: 10 sends Tab and 11 Shift+Tab, whatever m_shift
        // holds.
        if (m_receiver)
            m_receiver->OnChar(KeyboardFocus::kCharTab, command == 11);
        BackToRoot();
    }
    else if (command == 12)
        m_shift = 1;
    else if (command == 13)
        m_shift = 0;
}

// Takes one step through the tree. Two moves down type a space: the first makes the lower node
// current, the second reaches key 20, which Choose sends before going back to the root. A move
// also cuts short the highlight of the previous key.
void IMEKeyboard::MoveFrom(int direction)
{
    Item* at = m_current;
    if (!at)
        return;
    Item* next = at->key ? nullptr : at->children[direction];
    // Without a branch the parent becomes current; the root, which has none, stays.
    if (!next)
        next = at->parent ? at->parent : at;
    m_current = next;
    m_highlighted = next;
    m_countdown = 0;
    Choose(next);
}

void IMEKeyboard::Choose(Item* item)
{
    // Nodes are ignored, so MoveFrom can call this after each step.
    if (!item || !item->key)
        return;
    // Tested before sending, since caps lock only flips its flag and has no character to send.
    if (item->code == kCapsLockKey)
        m_capsLock = m_capsLock ? 0 : 1;
    else if (m_receiver)
        m_receiver->OnChar(CharacterOf(item->code), m_shift != 0);
    // The next command starts from the root at once, while the highlight stays on the key until
    // Draw has counted down.
    m_current = Root();
    m_countdown = kHighlightFrames;
}

std::uint8_t IMEKeyboard::CharacterOf(int key) const
{
    if (key < 0 || key >= kKeys)
        return 0;
    // Exclusive or, so shift undoes caps lock. Caps lock alone turns 'a' into 'A' and also '1'
    // into '!'; with shift on as well, both go back.
    const bool shifted = (m_capsLock != 0) != (m_shift != 0);
    return shifted ? kShifted[key].code : kNormal[key].code;
}

const char16_t* IMEKeyboard::GlyphOf(int key) const
{
    if (key < 0 || key >= kKeys)
        return u"";
    // Must match the choice in CharacterOf, or a key would show one character and send another.
    const bool shifted = (m_capsLock != 0) != (m_shift != 0);
    return shifted ? kShifted[key].text : kNormal[key].text;
}

int IMEKeyboard::CurrentDepth() const
{
    // Zero means the root or no tree at all; AtRoot tells the two apart.
    int depth = 0;
    for (const Item* i = m_current; i && i->parent; i = i->parent)
        ++depth;
    return depth;
}

bool IMEKeyboard::HighlightIsKey() const
{
    // True only while a chosen key is still lit, because Choose never leaves the current position
    // on a key.
    return m_highlighted && m_highlighted->key;
}

bool IMEKeyboard::OnHighlightPath(const Item* item) const
{
    for (const Item* i = m_highlighted; i; i = i->parent)
        if (i == item)
            return true;
    return false;
}

// Draws a subtree depth first: each link before its child and the node itself last, so the sprites
// come after the links that end at their centres.
void IMEKeyboard::DrawItem(Item* item, float x, float y, bool onPath, OverlayPrimitive& prim)
{
    if (item->key)
    {
        Sprite(prim, x, y, kKeySize, item == m_highlighted ? kKeyLit : kKey);
        return;
    }
    for (int d = 0; d < 4; ++d)
        if (Item* child = item->children[d])
        {
            const float cx = x + kDx[d] * item->distance[d];
            const float cy = y + kDy[d] * item->distance[d];
            // The parent's flag is tested first: a child can lie on the path only if its parent
            // does, so other branches need no search.
            const bool childOnPath = onPath && OnHighlightPath(child);
            Link(prim, x, y, cx, cy, childOnPath ? kArmLit : kArm);
            DrawItem(child, cx, cy, childOnPath, prim);
        }
    Sprite(prim, x, y, kNodeSize, onPath ? kArmLit : kArm);
}

// Repeats DrawItem's walk with the same offsets; change both together, or the letters leave their
// keys.
void IMEKeyboard::DrawGlyphs(Item* item, float x, float y)
{
    OverlayDrawService& draw = OverlayDraw::Get();
    if (item->key)
    {
        const float scale = item->code == kSpaceKey || item->code == kCapsLockKey ? 0.75f : 1.0f;
        const char16_t* text = GlyphOf(item->code);
        const OverlayBox box = draw.MeasureString16(m_font, text, scale, scale);
        // Centres the text and cuts the position to whole units: a box 9 wide at x = 256 gives
        // 251.5, drawn at 251.
        const float gx = std::trunc(x - static_cast<float>(box.width) * 0.5f);
        const float gy = std::trunc(y - static_cast<float>(box.height) * 0.5f);
        draw.DrawString16(m_font, text, gx, gy, scale, scale, kGlyphColour, nullptr, -1, nullptr);
        return;
    }
    for (int d = 0; d < 4; ++d)
        if (Item* child = item->children[d])
            DrawGlyphs(child, x + kDx[d] * item->distance[d], y + kDy[d] * item->distance[d]);
}

void IMEKeyboard::Draw()
{
    if (!m_active || !Root())
        return;
    // The highlighted node stands at the origin; the root sits back along its path.
    float x = kOriginX;
    float y = kOriginY;
    // Each step up the path takes off the arm that led down. With space highlighted, y is 384 -
    // 43.2 - 57.6, so the root is drawn at (256, 283.2).
    for (const Item* i = m_highlighted; i && i->parent; i = i->parent)
    {
        const Item* p = i->parent;
        for (int d = 0; d < 4; ++d)
            if (p->children[d] == i)
            {
                x -= kDx[d] * p->distance[d];
                y -= kDy[d] * p->distance[d];
            }
    }
    OverlayDrawService& draw = OverlayDraw::Get();
    OverlayPrimitive prim;
    if (draw.BeginPrimitive(prim, kOverlayPosition | kOverlayColour | kOverlayTexCoords))
    {
        DrawItem(Root(), x, y, true, prim);
        draw.CommitVertices(prim);
        draw.AddDrawRecordScreen(m_material, prim, kSpriteFlags);
    }
    if (draw.FontLoaded(m_font))
        DrawGlyphs(Root(), x, y);
    // Runs after drawing and counts Draw calls: unless a move comes first, a chosen key is drawn
    // lit five times and the fifth call passes the highlight to the root. With no countdown left,
    // as after an editing key, the old highlight is drawn once more.
    if (m_highlighted != m_current)
    {
        if (m_countdown > 0)
            --m_countdown;
        if (m_countdown <= 0)
            m_highlighted = m_current;
    }
}

IMESystem& IMESystem::Get()
{
    static IMESystem system;
    return system;
}

void IMESystem::Init(std::int32_t, char**)
{
    // The type that IMEKeyboard::Init subscribes to.
    Router::RegisterEventType<ImeEvent>();
}
