// ststool: a thin main over StsToolMain.
#include "StsTool.h"

int main(int argc, char** argv)
{
    return StsToolMain(argc, argv);
}
