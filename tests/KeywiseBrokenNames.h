#pragma once

// File and folder names whose bytes are no UTF-8 where JUCE's UTF-8 reading goes wrong: a lead
// byte with its sequence cut off by the end of the name, a lone continuation byte, overlong forms,
// an encoded surrogate and bytes that start no sequence at all.

#include <string>
#include <vector>

inline const char* const keywiseBrokenNames[] = {
    "a\xc3", "a\xe3\x81", "a\xf0", "a\xf0\x9f", "a\xff", "lone\x80-byte", "\xc0\xaf-overlong", "\xe0\x80\xaf",
    "\xed\xa0\x80-surrogate", "\xc0", "\xc1", "\xf5", "\xf8", "\xfc", "\xfe", "\xff\xfe",
};

/** The folder below `root` for one of eight path lengths: their paths differ by one byte, so that a
    name ends once at each offset of JUCE's four-byte rounding of a text's storage. */
inline std::string keywiseBrokenNameFolder (const std::string& root, int lengthIndex)
{
    return root + "/" + std::string ((size_t) lengthIndex + 1, 'd');
}

constexpr int keywiseBrokenNameLengths = 8;
