#pragma once

// Command-line questions that any part of the program may ask: which mode the process runs in,
// where its per-user data lives, and how the command-line tools read options and write reports.

#include <juce_events/juce_events.h>

#include <string_view>

bool hasCommandLineOption (const juce::String& option);
bool isUnitTestMode();
bool isCaptureMode();

juce::File getCaptureStateDirectory();
juce::File getAppDataDirectory();
juce::String getProductNameAndVersion();

/** The process's arguments (without the program), each read from its own bytes: JUCE's list
    decodes them as UTF-8 and overruns its buffer on bytes that are no UTF-8. */
juce::ArgumentList getProcessArguments();
juce::StringArray getProcessArgumentTexts();

/** The arguments joined into one line as JUCE's getCommandLineParameters joins them. */
juce::String getProcessCommandLineText();

/** One argument as the program holds it, always UTF-8: its own text when its bytes are UTF-8;
    else the value of "--option=value" (or the whole argument) as the "file://" URI of the absolute
    path it names, a relative one taken below `workingFolder`. A zero byte ends the argument. */
juce::String commandLineArgumentText (std::string_view bytes, std::string_view workingFolder);

/** The arguments of a command line laid out as /proc/self/cmdline holds it (each ended by a zero
    byte, the program first), each as commandLineArgumentText makes it; empty ones are dropped. */
juce::StringArray commandLineArgumentsOfBytes (std::string_view raw, std::string_view workingFolder);
juce::String getCommandLineOptionValue (const juce::ArgumentList& arguments, const juce::String& option);

// The path text of a path given on the command line: a "file://" URI (or "file:/path") as the
// bytes it names, one that starts with "/" as it stands, anything else (even a leading "~", which
// no shell expanded) below the current working folder; "." and ".." resolved, by bytes.
juce::String resolveCommandLinePath (const juce::String& text);

class PluginUtf8PathLink;

// The message with the path of a link made for `pathText` (PluginUtf8PathLink) named as the real
// path is shown: the user never named the link, which is gone once the tool ends.
juce::String withLinkNamedAsItsPath (const juce::String& message, const PluginUtf8PathLink& link, const juce::String& pathText);

// A path option that JUCE's own rule resolves (getChildFile of the working folder), except that a
// file URI is resolved by its bytes; one that names bytes that are no UTF-8 gives juce::File().
juce::File resolveCommandLineOptionFile (const juce::String& value);

// The values of every `option` and the entries of the list file named by `listFileOption` (a JSON
// array of paths, or an object whose member names are paths, as a detection report is), each once
// in the order first given, each a path text: a plain UTF-8 entry as given, a "file://" URI as the
// path text of its bytes, an entry that is no UTF-8 as the URI of its absolute path.
juce::StringArray collectOptionPaths (const juce::ArgumentList& arguments,
                                      const juce::String& option,
                                      const juce::String& listFileOption);
void addPathsFromListFile (const juce::File& listFile, juce::StringArray& paths);

bool writeCommandOutput (const juce::ArgumentList& arguments,
                         const juce::String& outputOption,
                         const juce::String& label,
                         const juce::String& text);

// The text on standard error, flushed: the tools' messages for the user at the terminal.
void writeToStandardError (const juce::String& text);

// Every line feed not already preceded by a carriage return becomes CR LF, as the reports and
// documents on disk are written.
juce::String withCrLfLineEnds (const juce::String& text);
