// kvt-font: makes ".ffn" fonts with FreeType and shows and measures them as the game reads them.
#pragma once

int FontToolMain(int argc, char** argv);
