// sndtool speech: speech events from a table and phrase sets, sequenced phrase by phrase and played
// from a stream file into a WAV.
#pragma once

extern const char kSndSpeechUsage[];

// argv[1] is "speech". Returns the process exit code.
int SndSpeechCommand(int argc, char** argv);
