// movtool: shows what a movie holds, plays it silent into pictures, and writes movies.
#include "MovTool.h"

int main(int argc, char** argv)
{
    return tool::RunTool(kMovTool, argc, argv);
}
