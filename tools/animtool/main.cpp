// animtool: a thin main over AnimToolMain.
#include "AnimTool.h"

int main(int argc, char** argv)
{
    return AnimToolMain(argc, argv);
}
