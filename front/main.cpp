/*
 * Sets the program's name, then hands the arguments to the menu.
 */
#include "console.h"
#include "front.h"

int main(int argc, char **argv) {
  ConsoleSetProgramName("cellquest");
  FrontMain(argc, argv);
}
