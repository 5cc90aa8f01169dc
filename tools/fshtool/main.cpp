// fshtool: a thin main over FshToolMain.
#include "FshTool.h"

int main(int argc, char** argv)
{
    return FshToolMain(argc, argv);
}
