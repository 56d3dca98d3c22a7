#pragma once

// JUCE makes the Strings of a drop and of a pasted text straight from the bytes another program
// put in a property of our window, taking them for UTF-8, and a file's entry of a drop is
// percent-decoded into bytes the same way: a file name that is no UTF-8 becomes a String that
// JUCE's own iterators overrun. installX11SelectionText puts a filter in front of JUCE's reading
// of X events which, when such a text arrives, reads the property first and, where JUCE would take
// in bytes that are no UTF-8, writes it again on our window in a form JUCE decodes safely: each
// file of a drop to its path text (PluginPathText.h), any other text with one U+FFFD for each
// byte that is no UTF-8.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

/** How JUCE reads a selection's bytes. */
enum class PluginSelectionReading
{
    fileList, // a drop's "text/uri-list": one entry a line, "file://" cut out, escapes decoded
    text      // any other text, as UTF-8
};

/** The bytes to put in place of a selection's, so that JUCE reads from them exactly the path texts
    of the files the entries name (a file list) or the text with replacements (a text); nothing
    when JUCE reads the bytes safely as they are. JUCE reads no more than `readLimit` bytes of a
    text (a zero byte ends it). */
std::optional<std::string> rewrittenSelectionBytes (std::string_view bytes, PluginSelectionReading reading,
                                                    size_t readLimit = std::string_view::npos);

/** Call it on the message thread once windows can be opened; later calls, and calls in a process
    without X, do nothing. installX11DragSource calls it, so that the two filters are put in
    front of each new X connection of JUCE in the same order. */
void installX11SelectionText();

/** Whether the filter is in front of JUCE's X events. */
bool isX11SelectionTextInstalled();
