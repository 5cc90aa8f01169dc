/*
 * Hands the process arguments to MatchToolMain and returns its status.
 */
#include "MatchTool.h"

int main(int argc, char** argv)
{
    return MatchToolMain(argc, argv);
}
