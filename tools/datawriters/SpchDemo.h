// The example speech set: a table (A 1, B 2), its phrase-set file and the samples stream file, with
// every variant 0.3 s of a sine at 22 050 Hz PCM16, length scale 0.
//   event 5 (flag 0x04): slots set 10 (400, 500, 600 Hz; history 2), set 20 by the sub-id in
//   argument 1 (sub-id 0 at 700 Hz, 1 at 800 Hz), set 30 (900, 1000 Hz);
//   event 6: set 40 (1100 to 1400 Hz) with an enable mask in 2 slices.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SpchDemoFiles
{
    std::vector<uint8_t> table;   // ".evt"
    std::vector<uint8_t> phrases; // ".phr"
    std::vector<uint8_t> samples; // ".str"
    std::string requests;         // the example request lines
};

bool SpchDemoWrite(SpchDemoFiles* out, std::string* error);
