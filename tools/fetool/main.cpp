// fetool: a thin main over FeToolMain.
#include "FeTool.h"

int main(int argc, char** argv)
{
    return FeToolMain(argc, argv);
}
