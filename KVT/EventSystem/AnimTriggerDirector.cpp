/*
 * Splits a trigger name at its underscores, first for an on/off switch and then for a category,
 * and raises the matching cue event through the Router. The trigger channel calls ParseSwitch and
 * then Route on the same copy, so Route reads the name and on byte that ParseSwitch left. An on
 * switch pushes a rule onto a linked list, an off switch removes one, and the end of a cut-scene
 * routes those left as off cues. Rules live on the heap given to Init, and without it none are
 * stored.
 */
#include "EventSystem/AnimTriggerDirector.h"

#include "Host/AsciiText.h"
#include "Memory/IMemory.h"
#include "EventSystem/Router.h"

#include <cstring>
#include <new>

namespace
{

constexpr const char* kTag = "EventSystem\\AnimTriggerDirector";
constexpr std::size_t kSwitchChars = 4;
constexpr std::size_t kCategoryChars = 30;

// Whether the first n characters of text are word, ignoring ASCII case.
bool PartIs(const char* text, std::size_t n, const char* word)
{
    return AsciiEqualNoCase(std::string_view(text, n), word);
}

// A name that is empty or begins with "_" has neither switch nor category.
bool HasParts(const char* name)
{
    return name && name[0] != '\0' && name[0] != '_';
}

} // namespace

AnimTriggerDirector& AnimTriggerDirector::Get()
{
    static AnimTriggerDirector director;
    return director;
}

AnimTriggerDirector::~AnimTriggerDirector()
{
    if (AnimTriggerEventChannel::GetDirector() == this)
        AnimTriggerEventChannel::SetDirector(nullptr);
}

void AnimTriggerDirector::Init(IMemory* heap)
{
    // Old rules go back to the heap they came from before m_heap is replaced.
    FreeRules();
    m_heap = heap;
    Router::RegisterEventType<AnimAudioTriggerEvent>();
    Router::RegisterEventType<AnimParticleTriggerEvent>();
    AnimTriggerEventChannel::SetDirector(this);
}

void AnimTriggerDirector::Shutdown()
{
    // Needs m_heap still set, or the rules would be dropped without being freed.
    FreeRules();
    if (AnimTriggerEventChannel::GetDirector() == this)
        AnimTriggerEventChannel::SetDirector(nullptr);
    m_heap = nullptr;
}

void AnimTriggerDirector::Subscribe()
{
    // While the event type has no channel, m_subscribed stays false and a later call can try
    // again.
    if (!m_subscribed && EventType<CutSceneEvent>::channel)
        m_subscribed = Router::Subscribe<CutSceneEvent>(this, &AnimTriggerDirector::OnCutScene);
}

void AnimTriggerDirector::Unsubscribe()
{
    if (m_subscribed)
        Router::Unsubscribe<CutSceneEvent>(this, &AnimTriggerDirector::OnCutScene);
    m_subscribed = false;
}

void AnimTriggerDirector::ParseSwitch(AnimTriggerEvent* event)
{
    if (!event || !HasParts(event->name))
        return;
    const char* name = event->name;
    const char* underscore = std::strchr(name, '_');
    const std::size_t first = underscore ? static_cast<std::size_t>(underscore - name) : 0;
    // "ON_AUDIO_Crowd" has its first underscore at 2, so the switch is "ON" and the name becomes
    // "AUDIO_Crowd"; Route then finds the category "AUDIO" and the cue "Crowd".
    if (underscore && first <= kSwitchChars && PartIs(name, first, "on"))
    {
        // The switch is stripped before the rule is stored, because the rule's name is later given
        // straight to Route, which expects the category first.
        event->name = underscore + 1;
        event->on = 1;
        AddRule(*event);
    }
    else if (underscore && first <= kSwitchChars && PartIs(name, first, "off"))
    {
        event->name = underscore + 1;
        event->on = 0;
        RemoveRule(event->userId, event->name);
    }
    else
        event->on = 1;
}

bool AnimTriggerDirector::Route(AnimTriggerEvent* event)
{
    if (!event || !HasParts(event->name))
        return false;
    const char* name = event->name;
    const char* underscore = std::strchr(name, '_');
    std::size_t length = underscore ? static_cast<std::size_t>(underscore - name) : std::strlen(name);
    if (length > kCategoryChars)
        length = kCategoryChars;
    // A name with no "_" after its category is all category, with an empty cue name.
    AnimCue cue{underscore ? underscore + 1 : "", event->userId, event->on};
    if (PartIs(name, length, "audio"))
        Router::Raise(AnimAudioTriggerEvent{cue});
    else if (PartIs(name, length, "particle"))
        Router::Raise(AnimParticleTriggerEvent{cue});
    else if (PartIs(name, length, "cs"))
        Router::Raise(CutsceneTriggerEvent{cue});
    else
        return false;
    return true;
}

void AnimTriggerDirector::OnCutScene(const CutSceneEvent* event)
{
    if (!event || event->state != 1)
        return;
    // Detached first: what the off cues' subscribers switch on meanwhile starts a new list.
    Rule* rule = m_rules;
    m_rules = nullptr;
    while (rule)
    {
        // The next link is read before the block is freed, and the free waits until Route returns,
        // because off.name still points into that block.
        Rule* next = rule->next;
        AnimTriggerEvent off = rule->event;
        off.on = 0;
        Route(&off);
        if (m_heap)
            m_heap->Free(rule, kTag, 158);
        rule = next;
    }
}

int AnimTriggerDirector::RuleCount() const
{
    int n = 0;
    for (const Rule* r = m_rules; r; r = r->next)
        ++n;
    return n;
}

const char* AnimTriggerDirector::RuleName(int i) const
{
    const Rule* r = m_rules;
    for (; r && i > 0; --i)
        r = r->next;
    // A negative index skips the loop and gives null, as does one past the end.
    return r && i == 0 ? r->event.name : nullptr;
}

void AnimTriggerDirector::AddRule(const AnimTriggerEvent& event)
{
    // A rule that cannot be allocated is routed but not remembered.
    if (!m_heap)
        return;
    const std::size_t length = std::strlen(event.name);
    // Keeps the block size at or below 0xFFFF0001, so the cast to 32 bits cannot cut it short.
    if (length > 0xFFFF0000u - sizeof(Rule))
        return;
    void* block = m_heap->Alloc(static_cast<std::uint32_t>(sizeof(Rule) + length + 1), kTag, 189);
    if (!block)
        return;
    char* copy = static_cast<char*>(block) + sizeof(Rule);
    std::memcpy(copy, event.name, length + 1);
    Rule* rule = new (block) Rule{event, m_rules};
    // The initialiser copied the caller's name pointer, which need not outlive the dispatch, so it
    // is replaced by the copy in the rule's own block.
    rule->event.name = copy;
    m_rules = rule;
}

void AnimTriggerDirector::RemoveRule(std::int32_t userId, const char* name)
{
    // Walks the links rather than the rules, so the head is unlinked like any other. Only the
    // newest match goes: after two equal on cues, one off leaves one rule.
    for (Rule** link = &m_rules; *link; link = &(*link)->next)
    {
        Rule* rule = *link;
        if (rule->event.userId == userId && AsciiEqualNoCase(rule->event.name, name))
        {
            *link = rule->next;
            m_heap->Free(rule, kTag, 208);
            return;
        }
    }
}

void AnimTriggerDirector::FreeRules()
{
    while (m_rules)
    {
        Rule* next = m_rules->next;
        if (m_heap)
            m_heap->Free(m_rules, kTag, 219);
        m_rules = next;
    }
}
