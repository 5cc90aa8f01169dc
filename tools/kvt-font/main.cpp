// kvt-font: a thin main over FontToolMain.
#include "FontTool.h"

int main(int argc, char** argv)
{
    return FontToolMain(argc, argv);
}
