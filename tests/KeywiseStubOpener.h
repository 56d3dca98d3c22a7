#pragma once

// A stand-in for the desktop's opener "xdg-open", first on PATH while it lives, that records how
// many arguments it was given and its first one, one per line, in its record file.

#include "KeywiseTestFolder.h"

#include <cstdlib>

struct KeywiseStubOpener
{
    explicit KeywiseStubOpener (const juce::String& folderName)
        : folder (folderName),
          record (folder.folder.getChildFile ("opened.txt")),
          previousPath (juce::SystemStats::getEnvironmentVariable ("PATH", ""))
    {
        const auto opener = folder.folder.getChildFile ("xdg-open");
        opener.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" + record.getFullPathName() + ".part'\nmv '"
                                    + record.getFullPathName() + ".part' '" + record.getFullPathName() + "'\n",
                                false, false, "\n");
        opener.setExecutePermission (true);
        ::setenv ("PATH", (folder.folder.getFullPathName() + ":" + previousPath).toRawUTF8(), 1);
    }

    ~KeywiseStubOpener() { ::setenv ("PATH", previousPath.toRawUTF8(), 1); }

    KeywiseStubOpener (const KeywiseStubOpener&) = delete;
    KeywiseStubOpener& operator= (const KeywiseStubOpener&) = delete;

    KeywiseTestFolder folder;
    const juce::File record;
    const juce::String previousPath;
};
