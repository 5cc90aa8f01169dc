// savetool: a thin main over SaveToolMain.
#include "SaveTool.h"

int main(int argc, char** argv)
{
    return SaveToolMain(argc, argv);
}
