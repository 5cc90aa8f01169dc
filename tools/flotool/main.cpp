// flotool: a thin main over FloToolMain.
#include "FloTool.h"

int main(int argc, char** argv)
{
    return FloToolMain(argc, argv);
}
