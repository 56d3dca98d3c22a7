#pragma once

#include <juce_core/juce_core.h>

/** Whether a drop of these path texts brings audio: true at the first path that names an existing
    folder, or an existing file whose extension (that of its file name) is a supported audio
    extension, ignoring case. Nothing is opened or read; an empty list is false. */
bool isInterestedInAudioPaths (const juce::StringArray& paths);
