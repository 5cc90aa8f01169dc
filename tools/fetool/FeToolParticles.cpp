// fetool particles: the front end's particle system over scripted emitters.
#include "FeTool.h"

#include "ToolArgs.h"
#include "VELT/CVELT_ParticleSystem.h"
#include "VELT/FrontendRandom.h"

#include <cstdio>
#include <memory>
#include <sstream>

namespace
{

// An emitter with the frames it is registered in, both ends included. The defaults cover every
// frame from 1 on, so an emitter without a "frames" word is active for the whole run.
struct ScriptEmitter
{
    std::string name;
    CVELT_ParticleEmitter emitter;
    std::uint32_t first = 1;
    std::uint32_t last = 0xFFFFFFFFu;
};

// Ties a script word to the float member it sets, so a new float setting needs only a row in
// kKeys.
struct Key
{
    const char* name;
    float CVELT_ParticleEmitter::*field;
};

// Only float members fit here; "frames" and "emitting" are handled ahead of the lookup in
// ParseEmitters. Names must stay unique, since the search there runs to the end and a later
// duplicate would win.
constexpr Key kKeys[] = {
    {"x", &CVELT_ParticleEmitter::x},
    {"y", &CVELT_ParticleEmitter::y},
    {"r", &CVELT_ParticleEmitter::red},
    {"g", &CVELT_ParticleEmitter::green},
    {"b", &CVELT_ParticleEmitter::blue},
    {"rate", &CVELT_ParticleEmitter::rateBase},
    {"rateRange", &CVELT_ParticleEmitter::rateRange},
    {"life", &CVELT_ParticleEmitter::lifeBase},
    {"lifeRange", &CVELT_ParticleEmitter::lifeRange},
    {"solid", &CVELT_ParticleEmitter::solid},
    {"size", &CVELT_ParticleEmitter::sizeBase},
    {"sizeRange", &CVELT_ParticleEmitter::sizeRange},
    {"grow", &CVELT_ParticleEmitter::sizeGrowth},
    {"speed", &CVELT_ParticleEmitter::speedBase},
    {"speedRange", &CVELT_ParticleEmitter::speedRange},
    {"spin", &CVELT_ParticleEmitter::spinBase},
    {"spinRange", &CVELT_ParticleEmitter::spinRange},
    {"dx", &CVELT_ParticleEmitter::directionX},
    {"dy", &CVELT_ParticleEmitter::directionY},
    {"spread", &CVELT_ParticleEmitter::spread},
    {"drag", &CVELT_ParticleEmitter::drag},
    {"ax", &CVELT_ParticleEmitter::accelerationX},
    {"ay", &CVELT_ParticleEmitter::accelerationY},
};

// Reads lines of the form "emitter NAME KEY=VALUE ...". Words apply from left to right, so a
// repeated key keeps its last value. On an error the emitters of earlier lines stay in out, and
// the caller gives up on false.
bool ParseEmitters(const std::string& text, std::vector<ScriptEmitter>& out, std::string& reason)
{
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line))
    {
        ++number;
        const std::size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        std::istringstream words(line);
        std::string word;
        if (!(words >> word))
            continue;
        const std::string at = "line " + std::to_string(number) + ": ";
        if (word != "emitter")
        {
            reason = at + "'" + word + "' is not \"emitter\"";
            return false;
        }
        ScriptEmitter e;
        if (!(words >> e.name))
        {
            reason = at + "an emitter needs a name";
            return false;
        }
        // Tested before the new emitter is added, so a script may fill all kEmitters places and
        // only the next emitter line is refused.
        if (out.size() == CVELT_ParticleState::kEmitters)
        {
            reason = at + "more than 32 emitters";
            return false;
        }
        while (words >> word)
        {
            // Splits at the first '='. A word without one becomes the key as a whole, with an
            // empty value.
            const std::size_t eq = word.find('=');
            const std::string key = word.substr(0, eq);
            const std::string value = eq == std::string::npos ? "" : word.substr(eq + 1);
            if (key == "frames")
            {
                // "frames=10-20" gives first 10 and last 20. The order of the two is not checked:
                // 5-3 is accepted and matches no frame.
                const std::size_t dash = value.find('-');
                std::uint64_t a = 0;
                std::uint64_t b = 0;
                if (dash == std::string::npos ||
                    !tool::ParseUnsigned(value.substr(0, dash), 0xFFFFFFFFu, &a) ||
                    !tool::ParseUnsigned(value.substr(dash + 1), 0xFFFFFFFFu, &b))
                {
                    reason = at + "frames wants A-B, not '" + value + "'";
                    return false;
                }
                e.first = static_cast<std::uint32_t>(a);
                e.last = static_cast<std::uint32_t>(b);
                continue;
            }
            // The number is read before the key is looked up, so a word wrong in both ways is
            // reported for its value.
            double v = 0;
            if (!tool::ParseDouble(value, &v))
            {
                reason = at + "'" + word + "' wants KEY=NUMBER";
                return false;
            }
            if (key == "emitting")
            {
                // Any value other than zero counts as on: 0.5 gives 1.
                e.emitter.emitting = v != 0 ? 1 : 0;
                continue;
            }
            const Key* k = nullptr;
            for (const Key& c : kKeys)
                if (key == c.name)
                    k = &c;
            if (!k)
            {
                reason = at + "unknown key '" + key + "'";
                return false;
            }
            e.emitter.*(k->field) = static_cast<float>(v);
        }
        out.push_back(e);
    }
    return true;
}

// The alpha of each slot's quad in this frame.
class AlphaQueue final : public CVELT_ParticleQueue
{
public:
    // Called back during the system's update. The slot is checked before it indexes alpha; a quad
    // with a slot out of range is still collected.
    void Quad(int slot, const CVELT_ParticleQuad& quad) override
    {
        if (slot >= 0 && slot < CVELT_ParticleState::kParticles)
            alpha[slot] = quad.vertexAlpha;
        if (quads)
            quads->push_back(quad);
    }
    // Null until the last frame, so the quads of earlier frames are not collected.
    std::vector<CVELT_ParticleQuad>* quads = nullptr;
    std::uint32_t alpha[CVELT_ParticleState::kParticles] = {};
};

} // namespace

// Runs the system for frames 1 to frames and appends a "frame" line and one line for each live
// particle. With frames at 0 the loop does not run, so out and last are left as they were.
bool FeToolParticles(const std::string& script, std::uint32_t frames, std::string& out, std::string& reason,
                     std::vector<CVELT_ParticleQuad>* last)
{
    std::vector<ScriptEmitter> emitters;
    if (!ParseEmitters(script, emitters, reason))
        return false;
    // Done ahead of the first update, so that a run does not carry on the random sequence of an
    // earlier one in the same process.
    FrontendRandom::Reset();
    // Value-initialised, and kept off the stack.
    auto state = std::make_unique<CVELT_ParticleState>();
    AlphaQueue queue;
    char line[256];
    for (std::uint32_t frame = 1; frame <= frames; ++frame)
    {
        // Registers again on each frame of the range. The system gets the address of an element of
        // emitters, which stays valid because the vector no longer changes after parsing and lives
        // until the return.
        for (const ScriptEmitter& e : emitters)
            if (frame >= e.first && frame <= e.last)
                CVELT_ParticleSystem::Register(*state, &e.emitter);
        // Has to come before the update, as the quads arrive in Quad while that runs. The clear
        // drops what the caller's vector held before.
        if (last && frame == frames)
        {
            last->clear();
            queue.quads = last;
        }
        CVELT_ParticleSystem::Update(*state, queue);
        std::snprintf(line, sizeof line, "frame %u\n", frame);
        out += line;
        for (int i = 0; i < CVELT_ParticleState::kParticles; ++i)
        {
            const CVELT_Particle& p = state->particles[i];
            // A slot without an emitter holds no particle to print.
            if (!p.emitter)
                continue;
            const char* name = "";
            // Matched by address rather than by name, so two emitters of the same name but
            // different settings are told apart.
            for (const ScriptEmitter& e : emitters)
                if (&e.emitter == p.emitter)
                    name = e.name.c_str();
            std::snprintf(line, sizeof line,
                          "p %d emitter=%s life=%d fade=%d x=%.3f y=%.3f rot=%.4f size=%.3f alpha=%u\n", i,
                          name, p.life, p.fadeTicks, static_cast<double>(p.x), static_cast<double>(p.y),
                          static_cast<double>(p.rotation), static_cast<double>(p.size), queue.alpha[i]);
            out += line;
        }
    }
    return true;
}
