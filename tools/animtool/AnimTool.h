// animtool: packs animation sets from a text description, and lists and decodes them through
// the animation library's own load path.
#pragma once

int AnimToolMain(int argc, char** argv);
