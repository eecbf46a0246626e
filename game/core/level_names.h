// The built-in levels: the game plays them in this order, and the player's
// folder names their files after them ("LEVELS\" + name). Header alone, so
// that what reads the player's folder needs none of the game's code.
#pragma once

constexpr int LEVEL_COUNT = 9;
constexpr const char *LevelNames[LEVEL_COUNT + 1] = {"",    "1-1", "1-2", "1-3", "1-4",
                                                     "1-5", "2-1", "2-2", "2-3", "2-4"}; // 1..9
