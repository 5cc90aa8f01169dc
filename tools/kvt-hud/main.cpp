/*
 * Hands the command line to HudToolMain and returns its status.
 */
#include "HudRun.h"

int main(int argc, char** argv)
{
    return HudToolMain(argc, argv);
}
