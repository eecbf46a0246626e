// The level editor's record and procedures.
#pragma once

[[noreturn]] void EditorMain();
