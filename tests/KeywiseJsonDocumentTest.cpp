/*
 * Fixes the exact messages of the JSON document reader and the exact bytes of its writer. The
 * reader gets the text, a label for messages, the expected format name and a variable for the
 * parsed value; its error message is empty on success. Syntax errors, a wrong format and an
 * unsupported version each have their own wording. The writer creates missing parent folders and
 * reports one it cannot create.
 */
#include "KeywiseJsonDocument.h"

#include "KeywiseTestFolder.h"

#include <gtest/gtest.h>

TEST (KeywiseJsonDocumentTest, TheReaderWordsEveryFailureAlike)
{
    struct Case
    {
        const char* text;
        const char* error;
    };

    // Blank text counts as a wrong format, not as a syntax error. The format name must match in
    // case, a missing version reads as 0, and both "1" and 1.5 pass as version 1.
    const Case cases[] {
        { "", "Mix catalog has an unsupported format" },
        { "  \r\n", "Mix catalog has an unsupported format" },
        { "[1, 2]", "Mix catalog has an unsupported format" },
        { R"({"format": "Velqo-Keywise-DJ-Mix-Catalog", "version": 1})", "Mix catalog has an unsupported format" },
        { R"({"format": "velqo-keywise-dj-mix-catalog"})", "Mix catalog version 0 is not supported" },
        { R"({"format": "velqo-keywise-dj-mix-catalog", "version": 2})", "Mix catalog version 2 is not supported" },
        { R"({"format": "velqo-keywise-dj-mix-catalog", "version": "1"})", "" },
        { R"({"format": "velqo-keywise-dj-mix-catalog", "version": 1.5})", "" },
    };

    for (const auto& c : cases)
    {
        juce::var parsed;
        const auto result = readJsonDocument (c.text, "Mix catalog", "velqo-keywise-dj-mix-catalog", parsed);
        EXPECT_EQ (result.getErrorMessage(), c.error) << c.text;
    }

    juce::var parsed;
    // The text is 11 characters long, so column 12 is the position just past its end. Only the
    // start of the message is compared here.
    const auto broken = readJsonDocument ("{\"format\": ", "Mix catalog", "velqo-keywise-dj-mix-catalog", parsed);
    EXPECT_TRUE (broken.getErrorMessage().startsWith ("Mix catalog could not be parsed: the file is damaged or is not a Keywise DJ "
                                                      "document (line 1, column 12: "))
        << broken.getErrorMessage();
    // The label is used as passed in, so a file name works as well as a description.
    EXPECT_EQ (readJsonDocument ("garbage", "garbage.kwxmix", "velqo-keywise-dj-mix", parsed).getErrorMessage(),
               "garbage.kwxmix could not be parsed: the file is damaged or is not a Keywise DJ document (line 1, column 1: "
               "Expected '{' or '[')");

    // The value is there for the caller even when the version is refused.
    readJsonDocument (R"({"format": "velqo-keywise-dj-mix-catalog", "version": 2, "mixes": []})", "Mix catalog",
                      "velqo-keywise-dj-mix-catalog", parsed);
    EXPECT_TRUE (parsed.hasProperty ("mixes"));
}

TEST (KeywiseJsonDocumentTest, TheWriterMakesFoldersAndWritesOneUtf8LineEndingInCrLf)
{
    KeywiseTestFolder folder;
    const auto target = folder.folder.getChildFile ("new/deeper/mixes.json");

    // The object is reference counted, and the juce::var made from it below takes over its
    // ownership.
    auto* object = new juce::DynamicObject();
    object->setProperty ("format", "velqo-keywise-dj-mix-catalog");
    object->setProperty ("version", 1);
    object->setProperty ("name", juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9 set")));
    object->setProperty ("items", juce::Array<juce::var> { 1, 2.5 });
    ASSERT_TRUE (writeJsonDocument (target, juce::var (object)).wasOk());

    juce::MemoryBlock bytes;
    // Loading the raw bytes keeps the CR LF visible. Properties come out in the order they were
    // set, and the accented letter stays as its UTF-8 bytes.
    ASSERT_TRUE (target.loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), juce::String (juce::CharPointer_UTF8 (
                                     "{\"format\": \"velqo-keywise-dj-mix-catalog\", \"version\": 1, \"name\": \"Caf\xc3\xa9 set\", "
                                     "\"items\": [1, 2.5]}\r\n")));

    // A rewrite replaces the whole file.
    ASSERT_TRUE (writeJsonDocument (target, juce::var (new juce::DynamicObject())).wasOk());
    // The new text is far shorter than the first, so any remainder of the old content would show.
    EXPECT_EQ (target.loadFileAsString(), "{}\r\n");

    // A file standing where the folder should be.
    const auto blocker = folder.folder.getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    const auto failed = writeJsonDocument (blocker.getChildFile ("doc.json"), juce::var());
    // The error names the folder that could not be created, not the document.
    EXPECT_EQ (failed.getErrorMessage(), "Could not create " + blocker.getFullPathName());
}
