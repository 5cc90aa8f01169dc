// vsodump: a thin main over VsoDumpMain.
#include "VsoTools.h"

int main(int argc, char** argv)
{
    return VsoDumpMain(argc, argv);
}
