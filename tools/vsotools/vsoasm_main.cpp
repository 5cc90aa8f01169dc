// vsoasm: a thin main over VsoAsmMain.
#include "VsoTools.h"

int main(int argc, char** argv)
{
    return VsoAsmMain(argc, argv);
}
