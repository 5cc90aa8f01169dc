// sndtool music.
#include "MusicCommand.h"

#include <cstdio>

const char kSndMusicUsage[] =
    "sndtool music --path FILE.mpf --part FILE.mus [--part ...] --seconds S [--script FILE] [--at "
    "T:CALL]...\n"
    "        [--hold MS] [--debug FLAGS] [--log] [common]\n"
    "        CALL: event N | branch NODE | volume PERCENT | stop | flush        (T: seconds of output)\n";

int SndMusicCommand(int, char**)
{
    std::fputs("sndtool: music is not built yet\n", stderr);
    return 1;
}

const char* SndMusicCheck(const std::vector<uint8_t>&, std::string* reason)
{
    *reason = "path files are not read by this build";
    return reason->c_str();
}

bool SndMusicDemo(const std::string&, std::string*)
{
    return true;
}
