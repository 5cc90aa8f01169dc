// What kvt-layer run shows of the scripts' natives: objects' fields watched each frame (--watch),
// the natives' outside effects and the tracks' starts and ends (--events), and natives called by
// name before a frame's dispatch (--call), exactly as a script's call would make them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class CVELT_FrontendManager;
class CVELT_Layer;
class ScriptSpace;

struct ScriptedOptions
{
    struct Watch
    {
        std::uint32_t id = 0;
        std::string field;
    };
    struct Word
    {
        enum Kind
        {
            kNumber,
            kFloat,
            kObject,
            kText,
            kWideText,
        } kind = kNumber;
        std::uint32_t value = 0;
        std::string text;
    };
    struct Call
    {
        std::uint32_t frame = 0;
        std::string name;
        std::uint32_t id = 0;
        std::vector<Word> words;
    };
    std::vector<Watch> watches;
    std::vector<Call> calls;
    bool events = false;
};

// Takes one of --watch, --events, --call: 0, the tool's exit for a bad value, or -1 for another
// option.
int ParseScriptedOption(const std::string& name, const std::string& value, ScriptedOptions& o);

class ScriptedRun
{
public:
    explicit ScriptedRun(const ScriptedOptions& options);
    ~ScriptedRun();
    ScriptedRun(const ScriptedRun&) = delete;
    ScriptedRun& operator=(const ScriptedRun&) = delete;

    // Before the frame's dispatch: the calls of that frame, through the manager's registered table.
    void BeforeDispatch(std::uint32_t frame, CVELT_FrontendManager& manager, ScriptSpace& space,
                        std::span<CVELT_Layer* const> layers);
    // After the frame's draw: the watched fields.
    void AfterFrame(std::span<CVELT_Layer* const> layers);

private:
    const ScriptedOptions& m_options;
};
