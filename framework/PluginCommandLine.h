#pragma once

// Command-line questions that any part of the program may ask: which mode the process runs in,
// where its per-user data lives, and how the command-line tools read options and write reports.

#include <juce_events/juce_events.h>

bool hasCommandLineOption (const juce::String& option);
bool isUnitTestMode();
bool isCaptureMode();

juce::File getCaptureStateDirectory();
juce::File getAppDataDirectory();
juce::String getProductNameAndVersion();

juce::ArgumentList getProcessArguments();
juce::String getCommandLineOptionValue (const juce::ArgumentList& arguments, const juce::String& option);

// A path given on the command line: one that starts with "/" as it stands, anything else (even a
// leading "~", which no shell expanded) below the current working folder; "." and ".." resolved.
juce::File resolveCommandLinePath (const juce::String& text);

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
