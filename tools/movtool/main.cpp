// movtool: shows what a movie holds, plays it silent into pictures, and writes movies.
#include "MovTool.h"

#include <cstdio>
#include <cstring>

namespace
{
struct Command
{
    const char* name;
    int (*run)(const std::vector<std::string>&);
    const char* usage;
};
const Command kCommands[] = {
    {"info", MovToolInfo, "movtool info FILE                 one line per chunk, then the counts"},
    {"frames", MovToolFrames,
     "movtool frames FILE OUTDIR [--yuv OUT.yuv]   play silent, one PPM per shown frame"},
    {"wrap-mpeg", MovToolWrapMpeg,
     "movtool wrap-mpeg IN.m2v OUT [--fps RATE] [--audio IN.wav | --no-audio]   one chunk per picture"},
    {"encode-intra", MovToolEncodeIntra,
     "movtool encode-intra IN.ppm... --out OUT [--quality Q] [--fps RATE] [--audio IN.wav | --no-audio]"},
    {"mpeg2-fields", MovToolMpeg2Fields,
     "movtool mpeg2-fields IN.y4m OUT.m2v [--frame-pictures] [--b-pictures 0|1|2] [--dual-prime] "
     "[--bottom-first] "
     "[--gop N]"},
};

void Help(FILE* f)
{
    std::fprintf(f, "usage:\n");
    for (const Command& c : kCommands)
        std::fprintf(f, "  %s\n", c.usage);
    std::fprintf(f,
                 "Each command explains itself with --help. Exit status: 0 success, 1 malformed or refused "
                 "input, 2 usage error.\n");
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        Help(stderr);
        return 2;
    }
    if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))
    {
        Help(stdout);
        return 0;
    }
    for (const Command& c : kCommands)
        if (!std::strcmp(argv[1], c.name))
            return c.run(std::vector<std::string>(argv + 2, argv + argc));
    std::fprintf(stderr, "movtool: unknown command '%s' (try movtool --help)\n", argv[1]);
    return 2;
}
