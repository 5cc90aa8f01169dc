// kvt-layer: a thin main over LayerToolMain.
#include "LayerRun.h"

int main(int argc, char** argv)
{
    return LayerToolMain(argc, argv);
}
