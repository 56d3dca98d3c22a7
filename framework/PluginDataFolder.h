#pragma once

// Where the per-user folders come from, the environment read by its own bytes (JUCE's reader
// decodes them as UTF-8, which bytes that are not throw off), and why a folder cannot be had, in
// sentences for the user.

#include <juce_core/juce_core.h>

#include <string>

/** The per-user data root of the freedesktop base-directory rules as bytes ($XDG_DATA_HOME, else
    $HOME/.local/share) and the variable it comes from; empty bytes when neither is absolute. */
struct PluginDataRoot
{
    std::string bytes;
    const char* variable = "";
};

PluginDataRoot findDataRoot();

/** The path text of the program's folder in the data root. */
juce::String dataFolderPathText (const PluginDataRoot& root);

/** The folder, made with mode 0700 when it is missing. */
juce::Result makeDataFolder (const juce::File& folder);

/** $XDG_RUNTIME_DIR's bytes; empty when it is unset. */
std::string findRuntimeFolderBytes();

/** Why getAppDataDirectory gives none: the refusal of every part of the program that needs it. */
juce::String describeMissingAppDataDirectory();

/** Why getUserTemporaryDirectory gives none. */
juce::String describeMissingUserTemporaryDirectory();

/** Why a PluginUtf8PathLink to the path text (a file URI: its name is no UTF-8) reaches nothing. */
juce::String describeUnreachablePath (const juce::String& pathText);
