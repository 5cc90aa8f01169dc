// AnimTriggerDirector: sorts fired animation triggers by name before the trigger channel's
// subscribers see them.
//
// A name reads as [switch "_"] category ["_" cue]. The switch (at most 4 characters, "ON" or
// "OFF" in any case) turns a sustained cue on or off; ON cues are remembered as rules until
// their OFF, the end of the next cut-scene (which sends every remembered cue its off) or
// Shutdown. Categories "AUDIO", "PARTICLE" and "CS" (compared by at most 30 characters, any
// case) are re-sent as their own events with the cue name and consumed; any other name goes to
// the channel's subscribers as it arrived. Its work happens inside the trigger channel's
// dispatch; Update does nothing. Main thread only.
#pragma once

#include "Core/GameTask.h"
#include "EventSystem/AnimCueEvents.h"
#include "EventSystem/AnimTriggerEvent.h"

class AnimTriggerDirector final : public GameTask, public IAnimTriggerDirector
{
public:
    static AnimTriggerDirector& Get();

    // Keeps the heap for rules, empties the rules, registers the audio and particle events
    // and installs itself as the trigger channel's director.
    void Init(IMemory* heap) override;
    // Frees every rule without sending anything and uninstalls itself.
    void Shutdown() override;
    // Hears CutSceneEvent when that type is registered.
    void Subscribe() override;
    void Unsubscribe() override;
    void Update() override {}

    void ParseSwitch(AnimTriggerEvent* event) override;
    bool Route(AnimTriggerEvent* event) override;

    // A cut-scene end routes every rule once more with its on byte 0, then frees them all.
    void OnCutScene(const CutSceneEvent* event);

    // The remembered cues, newest first.
    int RuleCount() const;
    const char* RuleName(int i) const;

    AnimTriggerDirector() = default;
    ~AnimTriggerDirector();
    AnimTriggerDirector(const AnimTriggerDirector&) = delete;
    AnimTriggerDirector& operator=(const AnimTriggerDirector&) = delete;

private:
    struct Rule
    {
        AnimTriggerEvent event; // name points at the rule's own copy, which follows the record
        Rule* next;
    };

    void AddRule(const AnimTriggerEvent& event);
    void RemoveRule(std::int32_t userId, const char* name);
    void FreeRules();

    IMemory* m_heap = nullptr;
    Rule* m_rules = nullptr;
    bool m_subscribed = false;
};
