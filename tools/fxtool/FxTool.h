// fxtool: the particle system from outside (the runner; main.cpp is a thin shell over it).
#pragma once

int FxToolMain(int argc, char** argv);
