// The solver's exit codes: what the solver returns and what the menu and the
// launcher's solve command read from it.
#pragma once

constexpr int SOLVE_FOUND = 0;
constexpr int SOLVE_NOT_FOUND = 1; // time, memory or Ctrl-C ran out first
constexpr int SOLVE_USAGE_OR_FILE = 2;
constexpr int SOLVE_IMPOSSIBLE = 3;
constexpr int SOLVE_SLACK_SHORT = 4; // a way was found and written, with less slack than --slack asked
