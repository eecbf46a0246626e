#include "console.h"
#include "editor.h"

int main() {
  ConsoleSetProgramName("editor");
  ConsoleSetKeyReminder(EDITOR_KEY_REMINDER);
  ConsoleOpen();
  EditorMain();
}
