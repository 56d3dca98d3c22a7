/*
 * Moves the protocol's messages between memory and a flat byte layout, with the same routines for
 * both directions. The constructor chosen fixes the direction, and the order of calls in a
 * composite routine such as trackRecord is the layout itself. A failure clears ok, after which
 * bytes and fixed move nothing more, so calls can be chained with &&. Counts that are read are
 * held against the bytes left before storage is sized by them. A writer appends into spare
 * capacity and has to end with finishWriting, which cuts the block to what was written.
 */
#include "KeywiseLibraryAgentArchive.h"

#include <cstring>

namespace KeywiseLibraryAgentProtocol
{
namespace
{
// A count is written as unsigned but read back as a signed 32-bit number, so this is the largest
// that does not arrive negative.
constexpr size_t maximumCount = 0x7FFFFFFF;
constexpr uint32_t highestKeyModel = KeywiseKeyModel::velqoModal;
constexpr uint32_t highestContourType = KeyContourType::iso226_2023;
constexpr uint32_t highestAvailabilityCode = 3;
constexpr uint32_t highestFinderColour = 7;
constexpr uint32_t highestPersonalRating = 5;
constexpr int32_t highestLevelContour = 4;
constexpr double lowestBpmOverride = 40.0;
constexpr double highestBpmOverride = 300.0;

// A track record with its availability code takes at least this many bytes: its counts
// and fixed-width numbers alone add up to 364, before any text or list element.
constexpr size_t smallestTrackRecordBytes = 256;

// A key-profile result: its profile, three key results of four counts and two numbers, and
// three percents.
constexpr size_t smallestKeyProfileResultBytes = 96;

// Texts up to this length are shared between equal values while reading a snapshot.
constexpr size_t longestSharedText = 32;
constexpr size_t mostSharedTextSlots = 1024;

// The hash only picks a slot. string() still compares the bytes, so two texts that land in the
// same slot merely displace each other.
uint32_t hashText (const uint8_t* bytes, size_t size) noexcept
{
    uint32_t hash = 2166136261u; // FNV-1a

    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * 16777619u;

    return hash;
}

static_assert (JUCE_LITTLE_ENDIAN, "the archive copies little-endian values as they lie in memory");

// NaN fails both comparisons and so counts as invalid.
bool isValidBpmOverride (double value) { return value >= lowestBpmOverride && value <= highestBpmOverride; }
}

// Keeps a pointer into the payload, not a copy, so the block has to outlive the archive and must
// not be resized while it is read.
Archive::Archive (const juce::MemoryBlock& payload)
    : reading (true), input (static_cast<const uint8_t*> (payload.getData())), inputSize (payload.getSize())
{
}

// The expected size is only a first capacity; outputSize counts the bytes really written. A good
// estimate saves growOutput from moving the block, a wrong one does no harm to the result.
Archive::Archive (juce::MemoryBlock& destination, size_t expectedSize)
    : reading (false), output (&destination)
{
    destination.setSize (expectedSize, false);
    outputData = static_cast<uint8_t*> (destination.getData());
    outputCapacity = destination.getSize();
}

bool Archive::fail() noexcept
{
    ok = false;
    return false;
}

size_t Archive::getBytesRemaining() const noexcept
{
    return reading ? inputSize - inputPosition : 0;
}

bool Archive::finishWriting()
{
    // After a failure the block still holds the fields written before it, so the caller has to
    // look at the result before using the bytes.
    if (output != nullptr)
        output->setSize (outputSize, false);

    return ok;
}

void Archive::growOutput (size_t size)
{
    // Doubling keeps the number of moves small: with 990 of 1000 bytes used and 20 more wanted,
    // the new size is the largest of 1010, 2000 and 256, so 2000. The block may move, hence the
    // fresh data pointer.
    output->setSize (juce::jmax (outputSize + size, outputCapacity * 2, (size_t) 256), false);
    outputData = static_cast<uint8_t*> (output->getData());
    outputCapacity = output->getSize();
}

bool Archive::bytes (void* value, size_t size)
{
    if (! ok)
        return false;

    if (size == 0)
        return true; // an empty value may have no data pointer, which memcpy may not be given

    if (reading)
    {
        // Written as a subtraction because inputPosition stays at or below inputSize, whereas
        // adding a huge size to the position could wrap round and pass.
        if (inputSize - inputPosition < size)
            return fail();

        std::memcpy (value, input + inputPosition, size);
        inputPosition += size;
        return true;
    }

    if (size > outputCapacity - outputSize)
        growOutput (size);

    std::memcpy (outputData + outputSize, value, size);
    outputSize += size;
    return true;
}

// One routine per fixed-width type; the width is known here, so the copy is a plain move.
template <typename Value>
bool Archive::fixed (Value& value)
{
    if (! ok)
        return false;

    if (reading)
    {
        if (inputSize - inputPosition < sizeof (Value))
            return fail();

        std::memcpy (&value, input + inputPosition, sizeof (Value));
        inputPosition += sizeof (Value);
        return true;
    }

    if (sizeof (Value) > outputCapacity - outputSize)
        growOutput (sizeof (Value));

    std::memcpy (outputData + outputSize, &value, sizeof (Value));
    outputSize += sizeof (Value);
    return true;
}

bool Archive::u32 (uint32_t& value) { return fixed (value); }
bool Archive::i32 (int32_t& value) { return fixed (value); }
bool Archive::u64 (uint64_t& value) { return fixed (value); }
bool Archive::f64 (double& value) { return fixed (value); }

// The second argument is the fewest bytes one element can take on the wire. It matters only when
// reading, where it turns the bytes left into an upper limit for the count.
bool Archive::count (size_t& value, size_t minimumElementSize)
{
    if (! reading)
    {
        if (value > maximumCount)
            return fail();

        auto bits = (uint32_t) value;
        return u32 (bits);
    }

    int32_t read = 0;

    if (! i32 (read))
        return false;

    // With 100 bytes left and elements of at least 8, a count of 12 passes and 13 fails. Without
    // this, a few bytes could claim a list of two thousand million elements and have memory taken
    // for it. jmax keeps a minimum of 0 from dividing by zero.
    if (read < 0 || (size_t) read > getBytesRemaining() / juce::jmax ((size_t) 1, minimumElementSize))
        return fail();

    value = (size_t) read;
    return true;
}

bool Archive::string (juce::String& value)
{
    if (! reading)
    {
        // JUCE keeps its text as UTF-8: its bytes are the wire's, once they are UTF-8.
        const auto text = bytesOfText (value);

        if (! isWellFormedUtf8 (reinterpret_cast<const uint8_t*> (text.data()), text.size()))
        {
            // The count has to be that of the replaced text, since a replacement may take more or
            // fewer bytes than what it replaces.
            const auto replaced = withInvalidUtf8Replaced (value);
            const auto valid = bytesOfText (replaced);
            auto size = valid.size();
            return count (size, 1) && bytes (const_cast<char*> (valid.data()), size);
        }

        // The const_cast is sound because bytes() only reads through its pointer when the archive
        // is writing.
        auto size = text.size();
        return count (size, 1) && bytes (const_cast<char*> (text.data()), size);
    }

    size_t size = 0;

    if (! count (size, 1))
        return false;

    // count() has made sure that size bytes follow this position, so the text can be hashed and
    // checked in place before the position moves.
    const auto* text = input + inputPosition;
    SharedText* shared = nullptr;

    if (shareTexts && size <= longestSharedText)
    {
        // The mask works as a remainder because snapshot() makes the table a power of two: 1024
        // slots give the mask 1023. On a hit the juce::String assignment shares the stored buffer,
        // so a repeated text needs neither a new allocation nor another UTF-8 check.
        shared = &sharedTexts[hashText (text, size) & (sharedTexts.size() - 1)];

        // Bytes equal to ones already checked and converted (an empty slot has no data pointer,
        // which memcmp may not be given even for no bytes).
        if (shared->bytes.size() == size && (size == 0 || std::memcmp (shared->bytes.data(), text, size) == 0))
        {
            inputPosition += size;
            value = shared->text;
            return true;
        }
    }

    if (! isWellFormedUtf8 (text, size))
    {
        if (! replaceDamagedTexts)
            return fail();

        // Not shared: a strict field with the same bytes must still be refused.
        inputPosition += size;
        value = utf8TextWithReplacements (text, size);
        return true;
    }

    inputPosition += size;

    // The value may hold text from earlier use, so an empty text on the wire has to clear it. The
    // cast to int cannot overflow, as count() lets through nothing above the signed 32-bit range.
    if (size > 0)
        value = juce::String::fromUTF8 (reinterpret_cast<const char*> (text), (int) size);
    else if (value.isNotEmpty())
        value = {};

    // The slot keeps a view of the payload's bytes, not a copy, and replaces whatever text was
    // there before.
    if (shared != nullptr)
        *shared = { std::string_view (reinterpret_cast<const char*> (text), size), value };

    return true;
}

bool Archive::path (juce::String& value)
{
    // Both ends hold path texts, which are already the wire's form; a URI another program wrote
    // (lower-case escapes, escaped UTF-8) is brought to the one form, so equal bytes compare equal.
    if (reading)
    {
        if (! string (value))
            return false;

        value = pathAsUtf8Text (value);
        return true;
    }

    auto text = pathAsUtf8Text (value);
    return string (text);
}

bool Archive::pathList (juce::StringArray& value)
{
    if (reading)
    {
        if (! stringList (value))
            return false;

        for (auto& text : value)
            text = pathAsUtf8Text (text);

        return true;
    }

    // Converted into a list of its own, so that writing leaves the caller's paths as they were.
    juce::StringArray texts;
    texts.ensureStorageAllocated (value.size());

    for (const auto& text : value)
        texts.add (pathAsUtf8Text (text));

    return stringList (texts);
}

bool Archive::stringList (juce::StringArray& value)
{
    auto size = (size_t) value.size();

    // Even an empty string takes its 4-byte count, so 40 bytes can hold at most 10 strings.
    if (! count (size, 4))
        return false;

    if (! reading)
    {
        for (auto& text : value)
            if (! string (text))
                return false;

        return true;
    }

    // Cleared only once the count has been accepted. A failure further on leaves the strings read
    // so far in the list.
    value.clearQuick();

    for (size_t i = 0; i < size; ++i)
    {
        juce::String text;

        if (! string (text))
            return false;

        value.add (std::move (text));
    }

    return true;
}

bool Archive::f64List (std::vector<double>& value)
{
    auto size = value.size();

    if (! count (size, 8))
        return false;

    if (reading)
        value.resize (size); // the count rule bounds this by the payload's own bytes

    // The wire's layout is the memory's: one copy for the whole list.
    return bytes (value.data(), size * sizeof (double));
}

bool Archive::byteBlock (juce::MemoryBlock& value)
{
    auto size = value.getSize();

    if (! count (size, 1))
        return false;

    if (reading)
        value.setSize (size, false);

    return bytes (value.getData(), size);
}

bool Archive::stringMap (std::map<juce::String, juce::String>& value)
{
    auto size = value.size();

    // The smallest entry is two empty strings of 4 bytes each.
    if (! count (size, 8))
        return false;

    if (! reading)
    {
        // string() does not change its argument when writing, so the cast cannot disturb the order
        // of the map's keys.
        for (auto& entry : value)
            if (! (string (const_cast<juce::String&> (entry.first)) && string (entry.second)))
                return false;

        return true;
    }

    value.clear();

    for (size_t i = 0; i < size; ++i)
    {
        juce::String key, text;

        if (! string (key) || ! string (text))
            return false;

        // When a key comes twice, the later text wins and the map ends up smaller than the count.
        value[key] = std::move (text);
    }

    return true;
}

bool Archive::keyModel (uint32_t& value)
{
    // A writer is checked before the value goes out, a reader after it came in. On a failed read
    // the bad value already stands in the caller's variable, so the message has to be dropped as a
    // whole.
    if (! reading && value > highestKeyModel)
        return fail();

    return u32 (value) && (value <= highestKeyModel || fail());
}

// The same four bytes as the unsigned form, but a negative value has to be refused by a test of
// its own.
bool Archive::keyModel (int32_t& value)
{
    if (! reading && (value < 0 || value > (int32_t) highestKeyModel))
        return fail();

    return i32 (value) && ((value >= 0 && value <= (int32_t) highestKeyModel) || fail());
}

bool Archive::keyProfile (KeywiseKeyProfile& value)
{
    if (! reading && (value.contourType < 0 || (uint32_t) value.contourType > highestContourType || ! value.isNormalised()))
        return fail();

    // i32 works on the field itself, so the field has to be exactly as wide as the wire's number.
    static_assert (sizeof (value.contourType) == 4);
    // isNormalised is asked only after both fields have arrived, since before that the profile
    // would be half old and half new.
    return i32 (value.contourType) && ((value.contourType >= 0 && (uint32_t) value.contourType <= highestContourType) || fail())
           && f64 (value.referenceSpl) && (! reading || value.isNormalised() || fail());
}

bool Archive::availabilityCode (uint32_t& value)
{
    if (! reading && value > highestAvailabilityCode)
        return fail();

    return u32 (value) && (value <= highestAvailabilityCode || fail());
}

bool Archive::query (Query& value)
{
    return u64 (value.requestId) && keyModel (value.keyModel) && keyProfile (value.keyProfile);
}

bool Archive::snapshot (Snapshot& value)
{
    // Done once per archive. The table's size must not change after this, because string() holds a
    // pointer to one of its slots while it works.
    if (reading && ! shareTexts)
    {
        // A table in proportion to the payload, so that a small one costs little.
        size_t slots = 1;

        // The table doubles as long as the larger one still has 64 payload bytes per slot. With
        // 10000 bytes left it stops at 128 slots, since 256 would need 16384.
        while (slots < mostSharedTextSlots && slots * 2 * 64 <= getBytesRemaining())
            slots *= 2;

        shareTexts = true;
        sharedTexts.resize (slots);
    }

    if (! (u64 (value.requestId) && keyModel (value.keyModel) && keyProfile (value.keyProfile) && u64 (value.revision)
           && i32 (value.trackCount) && string (value.tracksError) && string (value.groupsError) && string (value.gemsError)))
        return false;

    // Record and availability code alternate; a track without a code is written with 0.
    auto size = value.tracks.size();

    // The 8 bytes are a loose lower limit for a record and its code, so the count alone does not
    // justify reserving that many records.
    if (! count (size, 8))
        return false;

    if (reading)
    {
        // Room for as many records as the bytes can hold at least, so that a large Library is
        // not moved record by record while it grows, and a claimed count reserves nothing more.
        value.tracks.clear();
        // If 1000000 bytes are left and 100000 tracks are claimed, the count passes, as up to
        // 125000 would, but room is made for only 3906 records.
        value.tracks.reserve (juce::jmin (size, getBytesRemaining() / smallestTrackRecordBytes));
        // Four bytes for each track that took at least 8 in the count check, so this list needs at
        // most half as many bytes as the payload has left.
        value.availability.assign (size, 0);

        for (size_t i = 0; i < size; ++i)
        {
            // Records are added one at a time, so beyond the reserved room memory grows only with
            // records that have really been read. After a failure the last one is incomplete.
            value.tracks.emplace_back();

            if (! (trackRecord (value.tracks.back()) && availabilityCode (value.availability[i])))
                return false;
        }
    }
    else
    {
        for (size_t i = 0; i < size; ++i)
        {
            // A large Library takes a while to write: a snapshot nobody waits for stops early.
            if (i % 1024 == 0 && cancelCheck != nullptr && cancelCheck())
                return false;

            // A local copy, because the list of codes may be shorter than that of the tracks and
            // availabilityCode needs a variable to refer to.
            auto code = i < value.availability.size() ? value.availability[i] : 0u;

            if (! (trackRecord (value.tracks[i]) && availabilityCode (code)))
                return false;
        }
    }

    return list (value.groups, 4, [this] (KeywiseLibrary::Group& g) { return group (g); })
           && list (value.gems, 4, [this] (KeywiseLibrary::SavedGem& g) { return savedGem (g); });
}

bool Archive::trackRecord (KeywiseTrackRecord& value)
{
    // 0.0 stands for "no override" on the wire. That is unambiguous because a real override has to
    // lie between 40 and 300, so a stored 0.0 is refused below instead of being taken for none.
    auto bpmOverride = value.bpmOverride.value_or (0.0);

    if (! reading && value.bpmOverride.has_value() && ! isValidBpmOverride (bpmOverride))
        return fail();

    static_assert (sizeof (value.personalRating) == 4 && sizeof (value.numChannels) == 4);
    // One damaged text, in a file name for instance, should not cost the whole snapshot. The
    // setter restores the former value on every way out, so the fields after this record are read
    // under the caller's rule again.
    const juce::ScopedValueSetter<bool> tolerant (replaceDamagedTexts, true);
    // This chain is the record's layout for both ends. Moving, adding or removing a field changes
    // what an end built with the old order makes of every byte after it.
    const bool transferred = string (value.portableId) && path (value.path) && string (value.fileName) && path (value.parentPath)
                             && string (value.extension) && string (value.groupId) && string (value.groupName)
                             && string (value.sharedCollectionId) && string (value.sharedCollectionName) && string (value.collectionTrackId)
                             && string (value.contentHash) && pathList (value.pathAliases)
                             && list (value.finderTags, 8, [this] (KeywiseFinderTag& tag) { return finderTag (tag); })
                             && u32Bits (value.personalRating) && u64Bits (value.fileSize) && u64Bits (value.modifiedTimeMs) && u64Bits (value.scannedTimeMs)
                             && string (value.status) && string (value.error) && f64 (value.sampleRate) && u32Bits (value.numChannels)
                             && u64Bits (value.lengthInSamples) && f64 (value.durationSeconds) && identity (value.identity)
                             && string (value.key) && string (value.keycode) && string (value.keyRoot) && string (value.keyMode)
                             && u32Bits (value.keyRootValue) && u32Bits (value.keyAccuracyPercent)
                             && string (value.startKey) && string (value.startKeycode) && string (value.endKey) && string (value.endKeycode)
                             && keyModel (value.keyModel) && keyProfile (value.activeKeyProfile)
                             && list (
                                 value.keyProfiles, 4, [this] (KeywiseKeyProfileResult& result) { return keyProfileResult (result); },
                                 smallestKeyProfileResultBytes)
                             && keyAnalysisEvidence (value.keyAnalysis) && levelAnalysis (value.levelAnalysis)
                             && f64 (value.bpm) && u32Bits (value.bpmAccuracyPercent) && f64 (bpmOverride);

    if (! transferred)
        return false;

    if (reading)
    {
        // reset() matters when the record already held an override. A value such as 39.9 is
        // neither 0 nor in range and fails the message.
        if (bpmOverride == 0.0)
            value.bpmOverride.reset();
        else if (isValidBpmOverride (bpmOverride))
            value.bpmOverride = bpmOverride;
        else
            return fail(); // NaN included
    }

    return completeTrackRecord (value);
}

bool Archive::completeTrackRecord (KeywiseTrackRecord& value)
{
    // The writer checks the same rules; what completion would add to its copy is what the
    // reader adds to its own, and the writer's copy is not kept.
    if (value.fileName.isEmpty() && value.path.isEmpty())
        return fail();

    // A record needs both shared ids or a path: a collection id and a file name without
    // collectionTrackId or path are refused.
    const bool identifiesFile = (value.sharedCollectionId.isNotEmpty() && value.collectionTrackId.isNotEmpty())
                                || value.path.isNotEmpty();

    // As unsigned, a rating of -1 becomes 4294967295, so one comparison refuses negative values as
    // well as those above 5.
    if (! identifiesFile || (uint32_t) value.personalRating > highestPersonalRating)
        return fail();

    if (reading)
    {
        // The name has to be filled in first, because the identity is completed from it on the
        // next step.
        if (value.fileName.isEmpty())
            value.fileName = displayFileNameOfPath (value.path);

        value.identity.completeFromFileName (value.fileName);
    }

    return true;
}

bool Archive::group (KeywiseLibrary::Group& value)
{
    // The rules are tested after the transfer in both directions. A writer has then already
    // appended the fields, but the cleared ok makes finishWriting report the failure.
    return string (value.id) && string (value.name) && i32 (value.sortOrder) && i32 (value.trackCount)
           && string (value.sharedCollectionId) && string (value.sharedGroupId)
           && ((value.id.isNotEmpty() && value.name.isNotEmpty() && value.trackCount >= 0) || fail());
}

bool Archive::savedGem (KeywiseLibrary::SavedGem& value)
{
    static_assert (sizeof (value.rank) == 4);
    // Applies to paths too, since path() reads through string(): a damaged path arrives with
    // replacements instead of failing the list.
    const juce::ScopedValueSetter<bool> tolerant (replaceDamagedTexts, true);
    return path (value.sourcePath) && path (value.destinationPath) && string (value.sourceFileName)
           && string (value.destinationFileName) && string (value.keyProfileId) && string (value.transitionSummary)
           && string (value.contextJson) && i32 (value.rank) && u64Bits (value.createdTimeMs) && u64Bits (value.updatedTimeMs)
           && ((value.sourcePath.isNotEmpty() && value.destinationPath.isNotEmpty() && value.rank >= 0) || fail());
}

bool Archive::finderTag (KeywiseFinderTag& value)
{
    static_assert (sizeof (value.colour) == 4);
    // The cast lets one comparison refuse negative colours together with those above the highest.
    return string (value.name) && i32 (value.colour)
           && ((value.name.isNotEmpty() && (uint32_t) value.colour <= highestFinderColour) || fail());
}

bool Archive::identity (KeywiseTrackIdentity& value)
{
    return string (value.artist) && string (value.title) && string (value.trackVersion) && string (value.isrc)
           && string (value.musicBrainzRecordingId) && string (value.musicBrainzReleaseId) && stringMap (value.providerIds);
}

bool Archive::keyResult (KeywiseKeyResult& value)
{
    // With empty texts this takes four counts and two numbers, 24 bytes.
    return string (value.keyText) && string (value.keycode) && string (value.rootName) && string (value.modeName)
           && u32Bits (value.rootValue) && u32Bits (value.accuracyPercent);
}

bool Archive::keyProfileResult (KeywiseKeyProfileResult& value)
{
    // The smallest result is 12 bytes of profile, three key results of 24 and 12 bytes of
    // percents: 96, the value of smallestKeyProfileResultBytes. A field added or removed here has
    // to be carried over to that constant.
    return keyProfile (value.profile) && keyResult (value.keyResult) && keyResult (value.keyStartResult)
           && keyResult (value.keyEndResult) && u32Bits (value.conditionalModePercent)
           && u32Bits (value.startConditionalModePercent) && u32Bits (value.endConditionalModePercent);
}

bool Archive::temporalSegment (KeywiseKeyAnalysisEvidence::TemporalSegment& value)
{
    // An empty segment takes 12 bytes, a 4-byte count and one double, well above the minimum of 4
    // that keyAnalysisEvidence gives for its list.
    return f64List (value.octaveNoteValues) && f64 (value.analyzedSeconds);
}

bool Archive::keyAnalysisEvidence (KeywiseKeyAnalysisEvidence& value)
{
    return string (value.algorithm) && u32Bits (value.algorithmVersion) && u32Bits (value.version)
           && string (value.featureExtractor) && string (value.scopeModel) && u32Bits (value.octaveCount)
           && f64List (value.binFrequencies) && temporalSegment (value.firstHalf) && temporalSegment (value.secondHalf)
           && list (value.temporalSegments, 4, [this] (KeywiseKeyAnalysisEvidence::TemporalSegment& segment) { return temporalSegment (segment); });
}

bool Archive::levelAnalysis (KeywiseLevelAnalysis& value)
{
    if (! reading && (value.contour < 0 || value.contour > highestLevelContour))
        return fail();

    // The range is tested straight after the contour has been read, so a bad one ends the transfer
    // before the measurements are touched.
    return u32Bits (value.contour) && ((value.contour >= 0 && value.contour <= highestLevelContour) || fail())
           && f64 (value.windowSeconds) && f64 (value.hopSeconds) && f64 (value.lowerPercentile) && f64 (value.upperPercentile)
           && f64 (value.absoluteGateDb) && f64 (value.distributionLevelDb) && f64 (value.lowerPercentileLevelDb)
           && f64 (value.upperPercentileLevelDb) && f64 (value.integratedLufs) && u32Bits (value.momentaryMeasurementCount);
}
}
