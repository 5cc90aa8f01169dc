// sndtool bank: packs WAV files into a sample bank, lists a bank's zones, decodes a zone through
// the engine's codec nodes and plays a patch through the whole engine.
#pragma once

extern const char kSndBankUsage[];

// argv[1] is "bank". Returns the process exit code.
int SndBankCommand(int argc, char** argv);
