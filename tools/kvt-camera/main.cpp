/*
 * Hands the command line to CameraToolMain and returns its exit code.
 */
#include "CameraTool.h"

int main(int argc, char** argv)
{
    return CameraToolMain(argc, argv);
}
