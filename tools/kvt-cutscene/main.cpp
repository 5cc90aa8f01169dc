/*
 * Hands the command line to CutsceneToolMain and returns its exit status.
 */
#include "CutsceneTool.h"

int main(int argc, char** argv)
{
    return CutsceneToolMain(argc, argv);
}
