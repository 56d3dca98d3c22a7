#pragma once

#include "KeywiseDetector.h"

#include <juce_core/juce_core.h>

/** The "--keywise-detect" command-line tool: detects every file named by "--keywise-detect-path"
    and "--keywise-detect-inputs", one after another on the calling thread, and writes one JSON report
    keyed by the input texts to standard output or to "--keywise-detect-output".
*/

/** False when the arguments hold no "--keywise-detect" option. Otherwise runs the tool and sets the
    exit code: 1 without inputs or when the report could not be written, else 0 (files that could
    not be analysed carry their status in the report). */
bool runDetectCommand (const juce::ArgumentList& arguments, int& exitCode);

/** The report object of one file, keys in the report's order; the conventional and
    compatibility-adjusted keys only when asked for and the evidence is valid. */
juce::var makeDetectionReportEntry (const KeywiseDetectionResult& result, const KeywiseDetector::Options& options,
                                    bool conventionalKeys);

/** "key", "keycode", "root", "mode", "rootValue", "accuracyPercent". */
juce::var keyResultToReportJson (const KeywiseKeyResult& result);
