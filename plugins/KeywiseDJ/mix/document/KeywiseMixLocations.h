#pragma once

#include <juce_core/juce_core.h>

// Where a catalogue folder keeps a Mix and its history. The ids are checked with
// isValidMixIdentifier before they get here, since they become file names.

/** folder/mixes/<id>.kwxmix */
juce::File mixFileFor (const juce::File& folder, const juce::String& mixId);

/** folder/mix-history/<id> */
juce::File mixHistoryFolderFor (const juce::File& folder, const juce::String& mixId);

/** historyFolder/<revisionId>.kwxmix */
juce::File revisionFileFor (const juce::File& historyFolder, const juce::String& revisionId);
