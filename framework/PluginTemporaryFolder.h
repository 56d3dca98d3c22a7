#pragma once

// The per-user temporary folder: $XDG_RUNTIME_DIR when the session has one whose name is UTF-8,
// else the folder "Temporary" in the application-data folder, created with mode 0700. Never a
// shared /tmp folder, where other users could see or replace what the program writes.

#include <juce_core/juce_core.h>

// An invalid file when neither folder can be had. With createWhenMissing false the data folder's
// "Temporary" is returned only when it is there already (a clean-up has nothing to look for in a
// folder that was never made, and must not make one).
juce::File getUserTemporaryDirectory (bool createWhenMissing = true);
