/*
 * Names the program, opens the console, then runs the editor.
 */
#include "console.h"
#include "editor.h"

int main() {
  ConsoleSetProgramName("editor");
  ConsoleOpen();
  EditorMain();
}
