// PlatformOverlayDraw: the platform's OverlayDrawService, over FONT, the texture and material
// managers and the frame (Scene). Fonts live in a fixed table of the service; a handle is the
// index of its slot. The game's entry installs the one instance (OverlayDraw::Install).
#pragma once

#include "CLI/OverlayDraw.h"

// The platform's service, for the entry to install.
OverlayDrawService& PlatformOverlayDraw();
