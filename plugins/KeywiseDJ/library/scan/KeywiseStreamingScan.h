#pragma once

// The scanner's batch for one too long to hold in memory, as the scan tool runs it: the Library
// write begins before the first analysis and each result enters it as it comes, and each entry of
// the report is handed over as it is ready instead of being kept in the result.

#include "KeywiseScanner.h"

/** KeywiseScanner::run with the write open from the start: a Library that cannot take it is
    refused before the first analysis, every analysis enters the one transaction as it finishes
    and the transaction commits when the batch is done, so nothing is stored before the end (a
    kill leaves the Library as it was). onEntry takes every entry of the report in the order of the
    sorted file list: each analysis once it has entered the write, and each input that named
    nothing. The result's tracks and missingInputs stay empty, so the batch holds no more than the
    analyses under way and those finished ahead of a slower earlier file. onEntry is serialised
    with the options' callbacks. The write holds the Library's write lock throughout: other
    writers wait for it as for any write, within their busy timeout; readers see the Library as it
    was until the commit (WAL). */
KeywiseScanner::Result runStreamingScan (const KeywiseScanner::Options& options,
                                         const std::function<void (const KeywiseScanner::TrackResult&)>& onEntry);
