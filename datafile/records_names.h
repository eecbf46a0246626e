// The records the game keeps of a player's runs (with --record) and the menu
// reads: their folder, its files and the summary's first line.
#pragma once

constexpr const char *RECORDS_FOLDER = "RECORDS";
constexpr const char *SUMMARY_FILE = "RECORDS\\SUMMARY.TXT";
constexpr const char *LAST_FILE = "RECORDS\\LAST.TXT";
constexpr const char *SUMMARY_HEADER = "cellquest-records 1";
