// The key codes of the keys without a character, as ReadKeyCode gives them:
// KEY_EXTENDED, then the PC keyboard's scan code of the key.
#pragma once

constexpr int KEY_EXTENDED = 0; // first code of a key without a character

// Second codes of keys without a character: the PC keyboard's scan codes.
constexpr int SCAN_F1 = 59; // F1..F10 are 59..68
constexpr int SCAN_F10 = 68;
constexpr int SCAN_HOME = 71;
constexpr int SCAN_UP = 72;
constexpr int SCAN_PAGE_UP = 73;
constexpr int SCAN_LEFT = 75;
constexpr int SCAN_RIGHT = 77;
constexpr int SCAN_END = 79;
constexpr int SCAN_DOWN = 80;
constexpr int SCAN_PAGE_DOWN = 81;
constexpr int SCAN_INSERT = 82;
constexpr int SCAN_DELETE = 83;
constexpr int SCAN_F11 = 133;
constexpr int SCAN_F12 = 134;
