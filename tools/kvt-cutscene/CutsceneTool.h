// kvt-cutscene: parses cut-scene scripts and prints every field they set.
#pragma once

#include <cstdio>

class CutsceneScript;

int CutsceneToolMain(int argc, char** argv);

// The parse command's lines for a parsed script.
void CutsceneToolPrintScript(const CutsceneScript& script, std::FILE* out);
