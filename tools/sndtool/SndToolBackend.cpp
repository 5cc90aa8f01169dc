/*
 * Waits for an output back end to play a given number of frames, writes what it kept to a WAV
 * file, and reads the engine options into EngineSettings. waitFor does not report why it returned;
 * writeKept finds out by comparing the kept frames with the number asked for.
 */
#include "SndToolBackend.h"

#include "PlaySession.h"
#include "datawriters/WavFile.h"

namespace sndtool
{

void OutputBackend::waitFor(uint64_t target, double seconds) const
{
    // The expected length plus 30 seconds of grace, so a device that stalls cannot hang the tool.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds + 30.0);
    while (consumed() < target && std::chrono::steady_clock::now() < deadline && !StopRequested())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

int OutputBackend::writeKept(const std::string& out, uint64_t* frames, int channels, uint32_t rate) const
{
    const std::vector<int16_t> samples = kept();
    const uint64_t have = samples.size() / static_cast<size_t>(channels);
    // After a stop the caller's count is lowered too, so what it reports afterwards matches the
    // file.
    if (have < *frames && StopRequested())
        *frames = have;
    if (have < *frames)
    {
        std::fprintf(stderr, "sndtool: the device played %llu of %llu frames\n",
                     static_cast<unsigned long long>(have), static_cast<unsigned long long>(*frames));
        return 4;
    }
    std::string error;
    if (!WavWrite(out, samples.data(), *frames, channels, rate, &error))
    {
        std::fprintf(stderr, "sndtool: %s\n", error.c_str());
        return 4;
    }
    return 0;
}

// Returns 1 when the option was taken, 0 when it is not one of these, and -1 with the message in
// *wants. Nothing is printed here, and a refused value leaves *s unchanged.
int ApplyEngineOption(const tool::Args::Given& given, EngineSettings* s, std::string* wants)
{
    const std::string_view name = given.option->name;
    const std::string& v = given.value;
    uint64_t u = 0;
    const auto refuse = [wants](const char* text)
    {
        *wants = text;
        return -1;
    };
    if (name == "--pan")
    {
        if (!tool::ParseUnsigned(v, 0xFFFF, &u))
            return refuse("--pan wants a 16-bit angle (decimal or 0x hex)");
        s->pan = static_cast<uint32_t>(u);
    }
    else if (name == "--rate")
    {
        if (!tool::ParseUnsigned(v, 10000000, &u) || u == 0)
            return refuse("--rate wants a positive number of Hz");
        // Rates up to 10000000 are accepted but capped at 65535, so 96000 is stored as 65535.
        s->rate = static_cast<uint32_t>(u > 65535 ? 65535 : u);
    }
    else if (name == "--channels")
    {
        // The parser only bounds the value at 6, so 0, 3 and 5 are refused by hand.
        if (!tool::ParseUnsigned(v, 6, &u) || u == 0 || u == 3 || u == 5)
            return refuse("--channels wants 1, 2, 4 or 6");
        s->channels = static_cast<int>(u);
    }
    else if (name == "--quality")
    {
        if (!tool::ParseUnsigned(v, 100, &u))
            return refuse("--quality wants 0..100");
        s->quality = static_cast<int>(u);
    }
    else if (name == "--backend")
    {
        if (v != "null" && v != "sdl")
            return refuse("--backend wants null or sdl");
        s->backend = v;
    }
    else if (name == "--clock")
    {
        if (v != "virtual" && v != "real")
            return refuse("--clock wants virtual or real");
        s->clock = v;
    }
    else
        return 0;
    return 1;
}

} // namespace sndtool
