#pragma once

#include <juce_core/juce_core.h>

/** What a path names once every link on it is followed, decided from the file's type without
    opening it. Everything that reads a file a user named or a folder walk found asks this first:
    opening a named pipe for reading blocks until some writer appears, and a socket or a device (a
    link to /dev/zero, say) is no document or audio file either. JUCE's own test takes a socket for
    a folder and a pipe for a file. */
enum class PluginFileKind
{
    missing, // nothing there, an empty path, a dangling link or a link loop
    folder,
    regular,
    other // a named pipe, a socket, a character or block device
};

/** When given, errorNumber takes stat's errno for a missing path (ENOENT for an empty one), else 0. */
PluginFileKind getFileKind (const juce::File& file, int* errorNumber = nullptr);

/** getFileKind for a path text, asked by its bytes (a file URI's included). */
PluginFileKind getFileKind (const juce::String& pathText, int* errorNumber = nullptr);

/** True when the path names a regular file after links are followed. */
bool isRegularFile (const juce::File& file);

/** The file's whole text when it is a regular file (as juce::File::loadFileAsString reads it, but
    with one U+FFFD for each byte that starts no well-formed UTF-8 sequence, a zero byte included),
    else an empty text without opening it: a document reader then gives its own sentence for it. */
juce::String loadRegularFileAsString (const juce::File& file);

/** A path cut at the last `delimiter` byte: JUCE counts the characters of a name that is no UTF-8
    differently from one call to the next, so its character indexes cannot cut such a name. */
struct PluginPathSplit
{
    bool found = false;
    juce::String before, after; // without the delimiter; `after` is the whole path when not found
};

PluginPathSplit splitPathAtLast (const juce::String& path, char delimiter);
