/*
 * Turns an embedded JSON resource into a table of texts for 84 keys and looks single keys up in
 * it. The loader checks the document's shape, then each entry, and converts the resource's root
 * and mode numbering before it stores anything. The first failed check goes through fail, which
 * empties the table again, so a lookup sees either the whole table or nothing. Loading expects
 * empty slots, because a filled slot counts as a duplicate. The shared instance is built and
 * loaded once, inside a function-local static, and is const from then on.
 */
#include "KeywiseAffectiveKeyReference.h"

#include <BinaryData.h>

namespace
{
const juce::String messagePrefix ("The embedded key-character reference ");

// The resource's church-order mode (Ionian, Dorian, Phrygian, Lydian, Mixolydian, Aeolian, Locrian)
// as a KeywiseKeyMode index.
constexpr int modeFromChurchOrder[KeywiseKeyMode::count] { KeywiseKeyMode::ionian, KeywiseKeyMode::dorian,
                                                           KeywiseKeyMode::phrygian, KeywiseKeyMode::lydian,
                                                           KeywiseKeyMode::mixolydian, KeywiseKeyMode::aeolian,
                                                           KeywiseKeyMode::locrian };

// "3" parses as an integer, "3.0" as a double: only the first is an index.
bool isJsonInteger (const juce::var& value)
{
    return value.isInt() || value.isInt64();
}

juce::String textOf (const juce::DynamicObject& object, const char* property)
{
    return object.getProperty (property).toString();
}
} // namespace

void KeywiseAffectiveKeyReference::load (const char* data, int size)
{
    if (data == nullptr || size <= 0)
        return fail (messagePrefix + "is missing");

    juce::var document;

    if (const auto parsed = juce::JSON::parse (juce::String::fromUTF8 (data, size), document); parsed.failed())
        return fail (messagePrefix + "could not be parsed: " + parsed.getErrorMessage());

    const auto* top = document.getDynamicObject();

    if (top == nullptr)
        return fail (messagePrefix + "must be a JSON object");

    const auto* list = top->getProperty ("entries").getArray();

    if (list == nullptr || list->size() != entryCount)
        return fail (messagePrefix + "must contain all 84 root and mode combinations");

    // These three texts are stored before the entries are checked, and fail does not reset them.
    // Whether they are empty is tested only after the loop.
    name = textOf (*top, "name");
    note = textOf (*top, "note");
    provenance = textOf (*top, "provenance");

    for (const auto& element : *list)
    {
        const auto* object = element.getDynamicObject();

        if (object == nullptr)
            return fail (messagePrefix + "contains an invalid entry");

        const auto rootValue = object->getProperty ("root"), modeValue = object->getProperty ("mode");

        // The type is tested before the casts below because a var would also convert a string or a
        // fraction, and 1.5 would pass as 1.
        if (! isJsonInteger (rootValue) || ! isJsonInteger (modeValue))
            return fail (messagePrefix + "contains invalid root or mode indices");

        const auto resourceRoot = (juce::int64) rootValue, resourceMode = (juce::int64) modeValue;

        if (resourceRoot < 0 || resourceRoot > 11 || resourceMode < 0 || resourceMode > 6)
            return fail (messagePrefix + "contains out-of-range root or mode indices");

        Re3Key key;
        // Shifts a root counted from C to one counted from A: C is 0 and becomes 3, A is 9 and
        // becomes 12 % 12 = 0.
        key.root = (int32_t) ((resourceRoot + 3) % 12);
        key.mode = modeFromChurchOrder[resourceMode];

        Entry entry;
        entry.key = key;
        entry.id = textOf (*object, "id");
        entry.displayRoot = textOf (*object, "displayRoot");
        entry.modeName = key.getModeDisplayName();
        entry.description = textOf (*object, "description");

        const bool consistent = entry.id.isNotEmpty() && entry.displayRoot == getRootName (key.root)
                                && textOf (*object, "modeName").equalsIgnoreCase (entry.modeName)
                                && entry.description.isNotEmpty();

        if (! consistent)
            return fail (messagePrefix + "contains incomplete or inconsistent data");

        // Every index is in range, the list has exactly as many elements as the table has slots,
        // and a used slot is refused below. A load that succeeds has therefore filled each slot
        // once.
        auto& target = entries[(size_t) (key.root * KeywiseKeyMode::count + key.mode)];

        if (target.key.root >= 0 && target.key.mode != -1)
            return fail (messagePrefix + "contains duplicate root and mode indices");

        target = std::move (entry);
    }

    if (name.isEmpty() || note.isEmpty() || provenance.isEmpty())
        return fail (messagePrefix + "is missing its editorial context");

    error.clear();
    loaded = true;
}

void KeywiseAffectiveKeyReference::fail (const juce::String& message)
{
    entries.fill (Entry());
    loaded = false;
    error = message;
}

const KeywiseAffectiveKeyReference::Entry* KeywiseAffectiveKeyReference::findEntry (const Re3Key& key) const noexcept
{
    // An unset key has -1 for root and mode, so it is turned away here before it could form an
    // index.
    if (! loaded || key.root < 0 || key.root > 11 || key.mode < 0 || key.mode >= KeywiseKeyMode::count)
        return nullptr;

    return &entries[(size_t) (key.root * KeywiseKeyMode::count + key.mode)];
}

const KeywiseAffectiveKeyReference& getAffectiveKeyReference()
{
    static const KeywiseAffectiveKeyReference reference = [] {
        KeywiseAffectiveKeyReference loading;
        int size = 0;
        const char* data = BinaryData::getNamedResource ("affectiveKeys_json", size);
        loading.load (data, size);
        return loading;
    }();

    return reference;
}
