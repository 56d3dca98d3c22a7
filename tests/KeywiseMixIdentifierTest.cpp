#include "KeywiseMixIdentifier.h"

#include <gtest/gtest.h>

TEST (KeywiseMixIdentifier, AcceptsTheTwoUuidForms)
{
    struct Case
    {
        const char* text;
        bool valid;
    };
    const Case cases[] {
        { "0123456789abcdefABCDEF0123456789", true },
        { "12345678-1234-1234-1234-123456789abc", true },
        { "12345678-1234-1234-1234-123456789ABC", true },
        // Hyphens are allowed anywhere in the dashed form, as long as the four places hold one.
        { "12345678-1234-1234-1234-12345678-abc", true },
        { "0123456789abcdef0123456789abcde", false },   // 31
        { "0123456789abcdef0123456789abcdef0", false }, // 33
        { "0123456789abcdef0123456789abcdeg", false },
        { "0123456789abcdef-123456789abcdef", false },     // a hyphen in the short form
        { "1234567-81234-1234-1234-123456789abc", false }, // a hyphen moved
        { "12345678-1234-1234-1234x123456789abc", false },
        { "12345678-1234-1234-1234-123456789abg", false },
        { "123456781234123412341234567890abcdef", false }, // 36 digits, no hyphens
        { "", false },
        { " 0123456789abcdef0123456789abcde", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isValidMixIdentifier (c.text), c.valid) << c.text;

    // Digits from other scripts are not hexadecimal digits.
    EXPECT_FALSE (isValidMixIdentifier (juce::String::fromUTF8 ("0123456789abcdef0123456789abcde\xd9\xa1")));
}
