#pragma once

// The standalone window's settings file (device set-up, window place, the processor's state),
// opened so that JUCE's readers never meet a text they cannot read safely.

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

// A file JUCE's XML reader cannot read safely is set aside beside it (".unreadable") and a fresh
// one begins. The values the window's holder decodes on its own are dropped when they cannot be
// decoded safely: a device set-up that is XML too deep, a state block with a damaged byte count.
std::unique_ptr<juce::PropertiesFile> openStandaloneSettingsFile (const juce::File& file,
                                                                  const juce::PropertiesFile::Options& options);
