/*
 * Builds the chooser on top of the shared holder, whose launch shows the dialog and whose finished
 * callback passes the results on to the answer. The holder is captured by reference and must
 * outlive the chooser.
 */
#include "KeywiseLibraryFileChooser.h"

KeywiseLibraryFileChooser makeKeywiseLibraryFileChooser (PluginFileChooser& holder, juce::Component& owner)
{
    KeywiseLibraryFileChooser chooser;
    // The owner may be deleted before a request comes; the SafePointer then gives launch a null
    // parent instead of a dangling one.
    chooser.choose = [&holder, safeOwner = juce::Component::SafePointer<juce::Component> (&owner)] (const KeywiseLibraryFileChooser::Request& request, KeywiseLibraryFileChooser::Answer answer) {
        holder.launch (
            request.title, request.initialFile, request.patterns, request.flags,
            [answer = std::move (answer)] (const juce::FileChooser& finished) { answer (finished.getResults()); },
            safeOwner.getComponent());
    };

    return chooser;
}
