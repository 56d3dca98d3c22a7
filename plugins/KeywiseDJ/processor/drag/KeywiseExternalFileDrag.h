#pragma once

// Files handed to another program by an external drag. On Linux JUCE 7 writes each entry of the
// drag's uri-list as "file://" followed by the bare path, so a name with a space, "%" or "#" reaches
// the receiving program as another path; an entry that already looks like a URI it passes on
// unchanged. The editor's Library drag and the Mix page's drag both hand their files through here.

#include <juce_core/juce_core.h>

/** "file://" and the absolute path with every byte of its UTF-8 form percent-encoded except the
    unreserved characters (letters, digits, "-", ".", "_", "~") and "/". */
juce::String makeExternalDragFileUri (const juce::File& file);

/** One file URI per file, in order. */
juce::StringArray makeExternalDragFileUris (const juce::Array<juce::File>& files);
