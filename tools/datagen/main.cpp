/*
 * Passes the command line to DataSetMain and returns its exit code.
 */
#include "DataSet.h"

int main(int argc, char** argv)
{
    return DataSetMain(argc, argv);
}
