// vsoasm, vsodump and vsorun: the script module assembler, reader and runner, as library code
// under thin mains.
#pragma once

int VsoAsmMain(int argc, char** argv);
int VsoDumpMain(int argc, char** argv);
int VsoRunMain(int argc, char** argv);
