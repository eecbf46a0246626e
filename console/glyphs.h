// The characters the programs draw, by their code-page-437 glyphs (the
// terminal encoder turns each into its UTF-8 form).
#pragma once

#include <cstdint>

constexpr uint8_t CHAR_BLANK = ' ';
constexpr uint8_t CHAR_SMILING_FACE = 1;
constexpr uint8_t CHAR_HEART = 3;
constexpr uint8_t CHAR_SUN = 15;
constexpr uint8_t CHAR_ASTERISK = 42;
constexpr uint8_t CHAR_SLASH = 47;
constexpr uint8_t CHAR_BACKSLASH = 92;
constexpr uint8_t CHAR_LIGHT_SHADE = 176;
constexpr uint8_t CHAR_MEDIUM_SHADE = 177;
constexpr uint8_t CHAR_DOUBLE_CROSS = 206;
constexpr uint8_t CHAR_PLAYER_BODY = 215;
constexpr uint8_t CHAR_FULL_BLOCK = 219;
constexpr uint8_t CHAR_LOWER_HALF_BLOCK = 220;
