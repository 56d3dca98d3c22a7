#pragma once

// A private application-data root for one test: XDG_DATA_HOME points into a scratch folder for the
// scope's lifetime, so that what the product reads and writes there never meets the user's files.

#include "KeywiseTestFolder.h"

#include <cstdlib>

struct KeywiseScopedDataHome
{
    explicit KeywiseScopedDataHome (const juce::String& name = "keywise-data-home")
        : scratch (name),
          previous (juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {})),
          hadPrevious (std::getenv ("XDG_DATA_HOME") != nullptr)
    {
        ::setenv ("XDG_DATA_HOME", scratch.folder.getFullPathName().toRawUTF8(), 1);
    }

    ~KeywiseScopedDataHome()
    {
        if (hadPrevious)
            ::setenv ("XDG_DATA_HOME", previous.toRawUTF8(), 1);
        else
            ::unsetenv ("XDG_DATA_HOME");
    }

    // The application's folder inside it ("Velqo Keywise DJ"); created on first use by the product.
    juce::File appData() const { return scratch.folder.getChildFile (KEYWISE_PRODUCT_NAME); }

    KeywiseTestFolder scratch;
    const juce::String previous;
    const bool hadPrevious;
};
