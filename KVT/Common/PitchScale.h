// The match's pitch scale: every hoop and route position of the pitch is multiplied by it.
#pragma once

// 1.0 unless the pitch's owner sets it (0 to 10000).
extern float pitch_scale;
