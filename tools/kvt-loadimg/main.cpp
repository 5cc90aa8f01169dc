// kvt-loadimg: a thin main over LoadImgToolMain.
#include "LoadImgTool.h"

int main(int argc, char** argv)
{
    return LoadImgToolMain(argc, argv);
}
