// kvt-loadimg: codes pictures for the loading-screen decoder, decodes them as the game does, wraps
// them as shape files and converts one-row images to and from MPEG video streams.
#pragma once

int LoadImgToolMain(int argc, char** argv);
