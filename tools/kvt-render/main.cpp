/*
 * Hands the command line to RenderToolMain and returns its status.
 */
#include "RenderTool.h"

int main(int argc, char** argv)
{
    return RenderToolMain(argc, argv);
}
