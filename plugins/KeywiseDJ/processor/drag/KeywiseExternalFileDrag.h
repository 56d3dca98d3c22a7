#pragma once

// Files handed to another program by an external drag. On Linux JUCE 7 writes each entry of the
// drag's uri-list as "file://" followed by the bare path, so a name with a space, "%" or "#" reaches
// the receiving program as another path; an entry that already looks like a URI it passes on
// unchanged. The Library, Gems and Mix pages' drags all hand their files through here.

#include <juce_core/juce_core.h>

/** One URI per path text, in order: "file://" and the path's bytes with every byte percent-encoded
    except the unreserved characters (letters, digits, "-", ".", "_", "~") and "/", so that a path
    that is no UTF-8 goes out byte for byte. */
juce::StringArray makeExternalDragFileUris (const juce::StringArray& pathTexts);
