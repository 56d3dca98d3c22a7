// The key-character reference: the shipped resource, and the loader's rules on small fixture texts
// made from a valid 84-entry document with one thing broken per case.

#include "KeywiseAffectiveKeyReference.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace
{
// Both root tables are indexed by semitones above C, but the ids are spelled with sharps and the
// display names with flats: index 1 gives the id "c-sharp-ionian" beside the displayRoot "Db".
const char* const rootWords[] { "c", "c-sharp", "d", "d-sharp", "e", "f", "f-sharp", "g", "g-sharp", "a", "a-sharp", "b" };
const char* const flatRoots[] { "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B" };
const char* const churchModes[] { "Ionian", "Dorian", "Phrygian", "Lydian", "Mixolydian", "Aeolian", "Locrian" };

// The document as text pieces, in the resource's own order (root from C, church modes), so that a
// case can break one field of one entry.
struct Fixture
{
    juce::String name = "Fixture reference", note = "A note.", provenance = "Written for the test.";
    std::vector<juce::StringPairArray> entries;
    // Kept apart from the other fields so that a case can write a root that is no plain integer,
    // such as 3.0 or a quoted "0". It must stay as long as entries, because toText reads both with
    // the same index; a case that removes an entry removes its root too.
    std::vector<juce::String> rawRoots; // the root as written, per entry

    Fixture()
    {
        // Roots count from C here, while Re3Key counts from A (its root 3 is C). The position in
        // the document is therefore not the position in the loaded table: the entry for C ionian
        // is written first and ends up at 3 * 7 + 0 = 21.
        for (int r = 0; r < 12; ++r)
        {
            for (int m = 0; m < 7; ++m)
            {
                juce::StringPairArray entry;
                entry.set ("id", juce::String (rootWords[r]) + "-" + juce::String (churchModes[m]).toLowerCase());
                // Held as text and written into the JSON without quotes, so a case that sets "7"
                // produces the number 7.
                entry.set ("mode", juce::String (m));
                entry.set ("displayRoot", flatRoots[r]);
                entry.set ("modeName", churchModes[m]);
                // The text carries the entry's position in the document, which lets a test tell
                // which entry reached a given slot of the table.
                entry.set ("description", "Entry " + juce::String (r * 7 + m) + ".");
                entries.push_back (entry);
                rawRoots.push_back (juce::String (r));
            }
        }
    }

    juce::String toText() const
    {
        juce::StringArray items;

        for (size_t i = 0; i < entries.size(); ++i)
        {
            const auto& e = entries[i];

            // A "raw" value stands for the whole entry, so its other fields and its root are left
            // out. This is how a case puts something other than an object into the list.
            if (e.containsKey ("raw"))
            {
                items.add (e["raw"]);
                continue;
            }

            // Strings go through juce::JSON::toString for their quotes and escapes; root and mode
            // are inserted as they are, which leaves their JSON type to the case.
            items.add ("{\"id\": " + juce::JSON::toString (e["id"]) + ", \"root\": " + rawRoots[i] + ", \"mode\": " + e["mode"]
                       + ", \"displayRoot\": " + juce::JSON::toString (e["displayRoot"]) + ", \"modeName\": "
                       + juce::JSON::toString (e["modeName"]) + ", \"description\": " + juce::JSON::toString (e["description"]) + "}");
        }

        return "{\"name\": " + juce::JSON::toString (name) + ", \"note\": " + juce::JSON::toString (note) + ", \"provenance\": "
               + juce::JSON::toString (provenance) + ", \"entries\": [" + items.joinIntoString (",\n") + "]}";
    }
};

KeywiseAffectiveKeyReference loadText (const juce::String& text)
{
    KeywiseAffectiveKeyReference reference;
    const auto bytes = text.toStdString();
    reference.load (bytes.data(), (int) bytes.size());
    return reference;
}

// The state a failed load must leave behind: in each slot the key is still -1/-1 and the id and
// the texts are empty.
bool allEntriesEmpty (const KeywiseAffectiveKeyReference& reference)
{
    for (const auto& entry : reference.entries)
        if (entry.key.root != -1 || entry.key.mode != -1 || entry.id.isNotEmpty() || entry.description.isNotEmpty()
            || entry.modeName.isNotEmpty() || entry.displayRoot.isNotEmpty())
            return false;

    return true;
}

const juce::String prefix ("The embedded key-character reference ");
} // namespace

TEST (KeywiseAffectiveKeyReference, ShippedResourceLoadsEveryKeyAtItsIndex)
{
    const auto& reference = getAffectiveKeyReference();
    ASSERT_TRUE (reference.loaded) << reference.error;
    EXPECT_TRUE (reference.error.isEmpty());
    EXPECT_EQ (&reference, &getAffectiveKeyReference());
    EXPECT_TRUE (reference.name.isNotEmpty() && reference.note.isNotEmpty() && reference.provenance.isNotEmpty());

    std::set<juce::String> descriptions;

    for (int r = 0; r < 12; ++r)
    {
        for (int m = 0; m < 7; ++m)
        {
            const auto* entry = reference.findEntry (Re3Key (r, m));
            // Compares addresses, so the entry has to sit in the slot root * 7 + mode and not
            // merely be equal to it. The assertion also ends the test on a null pointer before the
            // lines below follow it.
            ASSERT_EQ (entry, &reference.entries[(size_t) (r * 7 + m)]) << r << "/" << m;
            EXPECT_TRUE (entry->key == Re3Key (r, m));
            EXPECT_EQ (entry->displayRoot, getRootName (r));
            EXPECT_EQ (entry->modeName, getModeName (m));
            EXPECT_FALSE (entry->description.containsChar ('#')) << entry->id;
            descriptions.insert (entry->description);
        }
    }

    EXPECT_EQ (descriptions.size(), 84u) << "every key has a text of its own";

    const auto* cIonian = reference.findEntry (Re3Key (3, KeywiseKeyMode::ionian));
    EXPECT_EQ (cIonian->id, "c-ionian");
    EXPECT_EQ (cIonian->modeName, "Ionian");
    // The stored word is the one getModeName gives, which is lower case for dorian but "Ionian"
    // for ionian.
    EXPECT_EQ (reference.findEntry (Re3Key (3, KeywiseKeyMode::dorian))->modeName, "dorian");
    EXPECT_EQ (reference.findEntry (Re3Key (0, KeywiseKeyMode::aeolian))->id, "a-aeolian");
    // The last slot is 11 * 7 + 6 = 83, and root 11 counted from A is G sharp.
    EXPECT_EQ (reference.entries.back().id, "g-sharp-locrian");
}

TEST (KeywiseAffectiveKeyReference, BrokenDocumentsFailWithTheirMessage)
{
    struct Case
    {
        const char* what;
        std::function<juce::String()> text;
        juce::String message;
        // Set where the message goes on with the parser's own detail: then only its beginning is
        // compared, and that some text follows.
        bool prefixOnly = false;
    };

    // Turns an edit into a function that builds its own valid document and breaks it, so no case
    // sees another's change. The edit is captured by value because the returned function outlives
    // this call.
    const auto edited = [] (std::function<void (Fixture&)> edit) {
        return [edit] {
            Fixture fixture;
            edit (fixture);
            return fixture.toText();
        };
    };

    // Each edit leaves the rest consistent, so that only one rule can fail. Entry 21 has root 21 /
    // 7 = 3, which makes "3.0" the right value in the wrong form, and entry 7 has root 1, for
    // which "C#" is the right pitch in the wrong spelling.
    const Case cases[] {
        { "unparsable", [] { return juce::String ("{\"entries\": ["); }, prefix + "could not be parsed: ", true },
        { "an array on top", [] { return juce::String ("[1, 2]"); }, prefix + "must be a JSON object" },
        { "no entries", [] { return juce::String ("{\"name\": \"x\"}"); }, prefix + "must contain all 84 root and mode combinations" },
        { "83 entries", edited ([] (Fixture& f) { f.entries.pop_back(); f.rawRoots.pop_back(); }),
          prefix + "must contain all 84 root and mode combinations" },
        { "an entry that is no object", edited ([] (Fixture& f) { f.entries[10].set ("raw", "[7]"); }), prefix + "contains an invalid entry" },
        { "a root written 3.0", edited ([] (Fixture& f) { f.rawRoots[21] = "3.0"; }), prefix + "contains invalid root or mode indices" },
        { "a root written as text", edited ([] (Fixture& f) { f.rawRoots[0] = "\"0\""; }), prefix + "contains invalid root or mode indices" },
        { "a root of 12", edited ([] (Fixture& f) { f.rawRoots[83] = "12"; }), prefix + "contains out-of-range root or mode indices" },
        { "a mode of 7", edited ([] (Fixture& f) { f.entries[3].set ("mode", "7"); }), prefix + "contains out-of-range root or mode indices" },
        { "displayRoot C# for root 1", edited ([] (Fixture& f) { f.entries[7].set ("displayRoot", "C#"); }),
          prefix + "contains incomplete or inconsistent data" },
        { "a mode word of another mode", edited ([] (Fixture& f) { f.entries[1].set ("modeName", "Aeolian"); }),
          prefix + "contains incomplete or inconsistent data" },
        { "an empty description", edited ([] (Fixture& f) { f.entries[40].set ("description", ""); }),
          prefix + "contains incomplete or inconsistent data" },
        // The copy of entry 0 at position 5 stops the load there, before the broken root of entry 80.
        { "a duplicate, reported at the second entry", edited ([] (Fixture& f) {
              // Entries 0 to 6 share root 0, so the copy changes the mode from 5 to 0 and takes
              // the id and texts along; it is a valid entry in itself and fails only as a repeat.
              f.entries[5] = f.entries[0];
              f.rawRoots[5] = f.rawRoots[0];
              f.rawRoots[80] = "3.0";
          }),
          prefix + "contains duplicate root and mode indices" },
        { "an empty provenance", edited ([] (Fixture& f) { f.provenance = ""; }), prefix + "is missing its editorial context" },
    };

    for (const auto& c : cases)
    {
        const auto reference = loadText (c.text());
        EXPECT_FALSE (reference.loaded) << c.what;

        if (c.prefixOnly)
            EXPECT_TRUE (reference.error.startsWith (c.message) && reference.error.length() > c.message.length()) << c.what << ": " << reference.error;
        else
            EXPECT_EQ (reference.error, c.message) << c.what;

        // In the duplicate case entries 0 to 4 were valid, so this also shows that entries
        // accepted before the failure are dropped again.
        EXPECT_TRUE (allEntriesEmpty (reference)) << c.what;
        EXPECT_EQ (reference.findEntry (Re3Key (3, 0)), nullptr) << c.what;
    }
}

TEST (KeywiseAffectiveKeyReference, MissingBytesAndKeptEditorialContext)
{
    // The text would parse and the pointer is valid, so the size alone has to cause the error;
    // further down a null pointer with a positive size does the same for the pointer.
    for (const int size : { 0, -1 })
    {
        KeywiseAffectiveKeyReference reference;
        reference.load ("{}", size);
        EXPECT_EQ (reference.error, prefix + "is missing");
    }

    KeywiseAffectiveKeyReference none;
    none.load (nullptr, 10);
    EXPECT_EQ (none.error, prefix + "is missing");
    EXPECT_FALSE (none.loaded);

    // The editorial fields were read before the entries, and a failure keeps them.
    Fixture fixture;
    fixture.provenance = "";
    const auto reference = loadText (fixture.toText());
    EXPECT_EQ (reference.name, "Fixture reference");
    EXPECT_EQ (reference.note, "A note.");
}

TEST (KeywiseAffectiveKeyReference, ModeWordsAreReadIgnoringCaseAndStoredInDisplayCase)
{
    Fixture fixture;
    fixture.entries[1].set ("modeName", "DORIAN"); // C dorian
    fixture.entries[3].set ("modeName", "lydian"); // C lydian
    const auto reference = loadText (fixture.toText());
    ASSERT_TRUE (reference.loaded) << reference.error;
    EXPECT_EQ (reference.findEntry (Re3Key (3, KeywiseKeyMode::dorian))->modeName, "dorian");
    EXPECT_EQ (reference.findEntry (Re3Key (3, KeywiseKeyMode::lydian))->modeName, "Lydian");
    EXPECT_EQ (reference.findEntry (Re3Key (3, KeywiseKeyMode::dorian))->id, "c-dorian");
    // A lies 9 semitones above C, so A aeolian is entry 9 * 7 + 5 = 68 of the document, yet it is
    // found at slot 0 * 7 + 5 = 5 of the table.
    EXPECT_EQ (reference.findEntry (Re3Key (0, KeywiseKeyMode::aeolian))->description, "Entry " + juce::String (9 * 7 + 5) + ".");
}

TEST (KeywiseAffectiveKeyReference, KeysOutsideTheTableFindNothing)
{
    const auto& reference = getAffectiveKeyReference();
    ASSERT_TRUE (reference.loaded);

    // Re3Key's constructor wraps the root, so out-of-range keys are set field by field.
    const std::pair<int, int> outside[] { { 12, 0 }, { -1, 0 }, { 3, 7 }, { 3, -1 } };

    // Root and mode need a range check each, since the combined index can look valid: 3 * 7 + 7 =
    // 28 and 3 * 7 - 1 = 20 both lie within the 84 slots but belong to other keys.
    for (const auto& [root, mode] : outside)
    {
        Re3Key key;
        key.root = root;
        key.mode = mode;
        EXPECT_EQ (reference.findEntry (key), nullptr) << root << "/" << mode;
    }
}
