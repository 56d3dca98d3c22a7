#pragma once

// Where a plug-in finds the application to start it: the file "app-path" in the application-data
// folder names the running executable. The application rewrites it at every start that prepares
// its Library service, so that a moved or updated installation is found.

#include <juce_core/juce_core.h>

/** Writes the executable's absolute path to "app-path" in the folder through a temporary file
    (mode 0600) that then replaces it. Returns the error sentence, empty on success. */
juce::String writeApplicationPathFile (const juce::File& folder, const juce::File& executable);
