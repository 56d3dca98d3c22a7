// The track identity read from the tags of a real file, its normal form, the file-name fallback
// and the provider searches built from it.

#include "KeywiseTest.h"

#include "KeywiseOnlineSearch.h"
#include "KeywiseTrackIdentity.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <fileref.h>
#include <tfile.h>
#include <tpropertymap.h>

#include <stdexcept>

namespace
{
// Throws at the first failed check, so the rest of the test is skipped, including the deletion of
// the fixture at its end.
void expectIdentity (bool condition, const char* message)
{
    if (! condition)
        throw std::runtime_error (message);
}

// Each value becomes its own list entry, so the two artists are handed to TagLib as separate
// values and not as one joined text.
TagLib::StringList tagValues (std::initializer_list<const char*> values)
{
    TagLib::StringList list;

    for (auto* value : values)
        list.append (TagLib::String (value, TagLib::String::UTF8));

    return list;
}
} // namespace

void KeywiseTest::runTrackIdentityTest()
{
    // The leading number would read as a Beatport id; the embedded one must win over it.
    const juce::String fileName ("4674726_unit-tests-keywise-taglib.wav");
    const auto fixture = juce::File::getCurrentWorkingDirectory().getChildFile (fileName);
    // JUCE opens an existing file for appending, so a fixture left behind by a failed run has to
    // go before the writer starts.
    fixture.deleteFile();

    {
        // This block ends the writer's life, which completes the WAV header before TagLib opens
        // the same path. If no writer is made, the unique_ptr still holds the stream and frees it.
        auto stream = std::make_unique<juce::FileOutputStream> (fixture, 16384);
        std::unique_ptr<juce::AudioFormatWriter> writer;

        if (stream->openedOk())
        {
            writer.reset (juce::WavAudioFormat().createWriterFor (stream.get(), 48000.0, 1, 16, {}, 0));

            if (writer != nullptr)
                stream.release(); // the writer owns the stream now
        }

        expectIdentity (writer != nullptr, "expected the TagLib identity fixture writer to open");

        // A tenth of a second of mono sound: 4800 samples at 48000 a second. A new buffer has
        // undefined contents, hence the clear.
        juce::AudioBuffer<float> silence (1, 4800);
        silence.clear();
        expectIdentity (writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples()),
                        "expected the TagLib identity fixture to be written");
    }

    {
        // The false skips reading the audio properties, since this step only sets tags. The block
        // closes the file before the tags are read back.
        TagLib::FileRef file (fixture.getFullPathName().toRawUTF8(), false);
        expectIdentity (! file.isNull() && file.file() != nullptr, "expected TagLib to open the WAV identity fixture");

        TagLib::PropertyMap properties;
        properties.insert ("ARTIST", tagValues ({ "Fixture Artist", "Guest Artist" }));
        properties.insert ("TITLE", tagValues ({ "Tagged Title" }));
        properties.insert ("SUBTITLE", tagValues ({ "Club Mix" }));
        properties.insert ("ISRC", tagValues ({ "US-AAA-26-00001" }));
        properties.insert ("MUSICBRAINZ_TRACKID", tagValues ({ "{12345678-1234-1234-1234-123456789abc}" }));
        properties.insert ("MUSICBRAINZ_ALBUMID", tagValues ({ "{abcdefab-1234-1234-1234-abcdefabcdef}" }));
        properties.insert ("BEATPORT_TRACK_ID", tagValues ({ "7654321" }));
        file.file()->setProperties (properties);

        expectIdentity (file.save(), "expected TagLib to save the WAV identity fixture");
    }

    // Goes back to the path instead of the properties above, so the checks cover what was really
    // saved. The searches get the file name too, whose leading number competes with the embedded
    // ID.
    const auto identity = readTrackIdentityFromTags (fixture.getFullPathName());
    const auto beatport = beatportSearchUrl (identity, fileName).toString (true);
    const auto soundCloud = soundCloudSearchUrl (identity, fileName).toString (true);
    const auto musicBrainz = identity.getMusicBrainzUrl (fileName);

    // Throws directly instead of through expectIdentity because the message has to include the
    // text that was read. The two list entries are expected joined by a comma and a space.
    if (identity.artist != "Fixture Artist, Guest Artist")
        throw std::runtime_error (("expected TagLib to preserve multiple artists for precise provider search, got ["
                                   + identity.artist + "]")
                                      .toStdString());

    expectIdentity (identity.title == "Tagged Title" && identity.trackVersion == "Club Mix",
                    "expected TagLib to read title and version metadata");
    expectIdentity (identity.isrc == "US-AAA-26-00001", "expected TagLib to read ISRC metadata");
    // The braces written around both MusicBrainz IDs must be gone, while the ISRC above keeps its
    // hyphens.
    expectIdentity (identity.musicBrainzRecordingId == "12345678-1234-1234-1234-123456789abc",
                    "expected TagLib to read and normalize a MusicBrainz recording ID");
    expectIdentity (identity.musicBrainzReleaseId == "abcdefab-1234-1234-1234-abcdefabcdef",
                    "expected TagLib to read and normalize a MusicBrainz release ID");
    expectIdentity (identity.getProviderId ("beatport") == "7654321",
                    "expected embedded Beatport identity to take precedence over filename fallback");

    // Looks for one word of each tag, none with a space in it, so the check does not depend on how
    // an address encodes spaces.
    const auto namesTags = [] (const juce::String& address) {
        return address.contains ("Fixture") && address.contains ("Tagged") && address.contains ("Club");
    };

    expectIdentity (namesTags (beatport), "expected Beatport search to use artist, title, and version tags");
    expectIdentity (namesTags (soundCloud), "expected SoundCloud search to use artist, title, and version tags");
    expectIdentity (musicBrainz.endsWith ("12345678-1234-1234-1234-123456789abc"),
                    "expected MusicBrainz lookup to use the tagged recording ID");

    // With an empty identity every field has to come from the name: "07" must not end up in the
    // artist, and the bracketed part must leave the title.
    const auto numbered = makeTrackIdentityForFile ({}, "07 - Fallback Artist - Fallback Title (Extended Mix).wav");
    expectIdentity (numbered.artist == "Fallback Artist" && numbered.title == "Fallback Title"
                        && numbered.trackVersion == "Extended Mix",
                    "expected a conventional numbered filename to supply separate artist, title, and bracketed version fields");

    // Here underscores stand for spaces and no brackets mark the version, so "Original Mix" has to
    // be recognised by its words and split from "Fallback Title".
    const auto storeNumbered = makeTrackIdentityForFile ({}, "7654321_Fallback_Artist - Fallback_Title_Original_Mix.wav");
    expectIdentity (storeNumbered.artist == "Fallback Artist" && storeNumbered.title == "Fallback Title"
                        && storeNumbered.trackVersion == "Original Mix"
                        && storeNumbered.getProviderId ("beatport") == "7654321",
                    "expected filename fallback to retain a leading Beatport ID while parsing artist, title, and a named version");

    KeywiseTrackIdentity tagged;
    tagged.title = "Tagged Title";
    // Only the title is tagged, so the name may supply the artist and the version, but "Different
    // Filename Title" must lose to the tag.
    const auto completed = makeTrackIdentityForFile (tagged, "Filename Artist - Different Filename Title (Radio Edit).wav");
    expectIdentity (completed.artist == "Filename Artist" && completed.title == "Tagged Title"
                        && completed.trackVersion == "Radio Edit",
                    "expected filename parsing to fill missing fields without replacing an available TagLib title");

    fixture.deleteFile();
}
