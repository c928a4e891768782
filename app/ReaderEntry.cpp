// The program's entry point.
#include "app/FMReader.h"

int main(int argc, char **argv) { return ReaderMain(argc, argv); }
