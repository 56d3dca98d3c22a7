/*
 * Checks a link or folder, finds the desktop's opener on PATH and starts it detached. Both ways in
 * refuse bad input before they search for the opener, and both report a start, not whether
 * anything was shown.
 */
#include "PluginExternalLink.h"

#include "PluginDetachedProcess.h"
#include "PluginPathText.h"

#include <unistd.h>

namespace
{
// Takes the first match in PATH order, or an empty File when there is none.
juce::File findOnPath (const juce::String& program)
{
    const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/local/bin:/usr/bin:/bin");

    for (const auto& folder : juce::StringArray::fromTokens (path, ":", {}))
    {
        // A relative entry would depend on whatever folder the process happens to be in.
        if (! juce::File::isAbsolutePath (folder))
            continue;

        const auto candidate = juce::File (folder).getChildFile (program);

        // The file test is needed too, since a folder also passes the X_OK check.
        if (candidate.existsAsFile() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate;
    }

    return {};
}
} // namespace

bool PluginExternalLink::isOpenable (const juce::String& link)
{
    const auto lower = link.trim().toLowerCase();
    const auto scheme = lower.startsWith ("https://")  ? juce::String ("https://")
                        : lower.startsWith ("http://") ? juce::String ("http://")
                                                       : juce::String();

    // A link with spaces around it is refused, not trimmed, because open hands on the text exactly
    // as given.
    if (scheme.isEmpty() || link != link.trim())
        return false;

    // A control character (a line break among them) has no place in a link and could confuse the opener.
    for (auto c : link)
        if (c < 0x20 || c == 0x7f)
            return false;

    const auto host = lower.substring (scheme.length()).upToFirstOccurrenceOf ("/", false, false);
    return host.isNotEmpty();
}

bool PluginExternalLink::open (const juce::String& link)
{
    if (! isOpenable (link))
        return false;

    const auto opener = findOnPath ("xdg-open");

    if (opener == juce::File())
        return false;

    return PluginDetachedProcess::start ({ opener.getFullPathName(), link });
}

bool PluginExternalLink::openFolderAt (const juce::String& folderPathText)
{
    if (folderPathText.isEmpty() || ! statusOfPath (folderPathText).isFolder)
        return false;

    const auto opener = findOnPath ("xdg-open");

    if (opener == juce::File())
        return false;

    return PluginDetachedProcess::start ({ opener.getFullPathName(), folderPathText });
}
