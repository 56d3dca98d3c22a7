#pragma once

// The scanner's batch for one too long to hold in memory, as the scan tool runs it: each result
// waits on disk as it comes, outside the Library, and enters it in one write at the end; each entry
// of the report is handed over as it is ready instead of being kept in the result.

#include "KeywiseScanner.h"

/** KeywiseScanner::run with the results kept on disk: a Library that cannot take the write is
    refused before the first analysis; every analysis goes to an unnamed spool file in the Library's
    folder as it finishes, and when the batch is done the spool enters the Library in one short
    transaction, so nothing is stored before the end (a kill leaves the Library as it was, and no
    file beside it) and other writers wait only for that write. onEntry takes every entry of the
    report in the order of the sorted file list: each analysis once it is spooled, and each input
    that named nothing. The result's tracks and missingInputs stay empty, so the batch holds no more
    than the analyses under way and those finished ahead of a slower earlier file. onEntry is
    serialised with the options' callbacks. A spool that fails (a full disk) fails the batch with
    a sentence that names the Library. */
KeywiseScanner::Result runStreamingScan (const KeywiseScanner::Options& options,
                                         const std::function<void (const KeywiseScanner::TrackResult&)>& onEntry);
