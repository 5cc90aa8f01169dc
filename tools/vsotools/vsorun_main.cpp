// vsorun: a thin main over VsoRunMain.
#include "VsoTools.h"

int main(int argc, char** argv)
{
    return VsoRunMain(argc, argv);
}
