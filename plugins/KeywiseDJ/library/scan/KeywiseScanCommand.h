#pragma once

// The "--keywise-scan" command-line tool: one scanner batch (runStreamingScan, so that neither the
// results nor the report of a long batch wait in memory) over the files and folders of
// "--keywise-scan-path" and "--keywise-scan-inputs" into the database of "--keywise-scan-db", with a
// one-line JSON report on standard output or in "--keywise-scan-output". It uses the scanner
// directly: the persistent queue tables are neither read nor written.

#include "KeywiseScanner.h"

/** False when the arguments hold no "--keywise-scan"; otherwise runs the tool and stores its exit
    code. */
bool runScanCommandLine (const juce::ArgumentList& arguments, int& exitCode);

/** 1 when the report could not be written or the run has an error (its text then also goes to
    standard error), else 0: tracks that failed to analyse do not change it. */
int runScanCommand (const juce::ArgumentList& arguments);

/** The scanner options of the command line; no callbacks. */
KeywiseScanner::Options parseScanOptions (const juce::ArgumentList& arguments);

/** The report, one line followed by "\n". */
juce::String scanResultToJson (const KeywiseScanner::Result& result);

juce::var trackResultToJson (const KeywiseScanner::TrackResult& trackResult);
