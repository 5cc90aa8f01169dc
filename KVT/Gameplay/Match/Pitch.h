// The pitch's settings that the match reads.
#pragma once

// The height map a match starts with (0..2); the pitch's console command sets it.
extern int DefaultHeightMap;
