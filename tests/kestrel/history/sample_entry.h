// Entries for the history tests and their driver program: verifications of
// Code 39 symbols drawn by the reader simulator's profile code, alike for
// the same tag and number.
#pragma once

#include <string>

#include "history/history.h"

namespace history_test {

// A verification from a reader: `scans` scans of 8-bit samples (scan k of
// every entry alike, each scan with its own noise), the reader's record,
// one symbol of data "TAG-N", a verdict with reasons and a results
// document; number n sets the time, the lot, the data and the verdict.
history::entry reader_entry(const std::string &tag, long long n, int scans);
// A verification from files: `scans` profiles of reflectances, each with
// its file's name and content hash, graded for one symbol.
history::entry files_entry(const std::string &tag, long long n, int scans);

} // namespace history_test
