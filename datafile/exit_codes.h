// Exit codes every program shares beside the run-time error numbers of
// datafile.h: how a program says it was started with options it does not
// take.
#pragma once

constexpr int EXIT_USAGE = 64;
