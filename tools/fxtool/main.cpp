/*
 * Hands the process arguments to FxToolMain and returns its status.
 */
#include "FxTool.h"

int main(int argc, char** argv)
{
    return FxToolMain(argc, argv);
}
