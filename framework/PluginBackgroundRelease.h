#pragma once

// Frees large data on a thread of its own. Freeing a Library's worth of records takes from tens of
// milliseconds to a second; a thread that must stop or answer quickly (a worker told to stop, a
// loader dropping its last read) hands the data over instead and goes on at once. The data must
// be owned by nothing else: the release thread only destroys it, touching nothing of the sender.
//
// One process-wide thread, started at the first hand-over; it frees in hand-over order, a vector
// part by part, and is joined at process exit, after it freed everything still waiting.

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

class PluginBackgroundRelease
{
public:
    /** Takes the object (moved from) and destroys it on the release thread. When the thread cannot
        be started, it is destroyed here. */
    template <typename Object>
    static void release (Object&& object)
    {
        static_assert (! std::is_lvalue_reference<Object>::value, "hand the object over with std::move");
        post (std::make_unique<Holder<std::decay_t<Object>>> (std::move (object)));
    }

    /** Waits until everything handed over before the call has been destroyed. */
    static void waitUntilReleased();

    struct Item
    {
        virtual ~Item() = default;
        /** Frees a part of the object; true when nothing of it is left. */
        virtual bool releasePart() = 0;
    };

private:
    // A vector goes a few elements at a time, with a pause between: one thread freeing at full
    // speed holds the allocator's locks so often that a thread freeing or ending beside it (the
    // one that handed the records over) waits as long as the whole release.
    static constexpr size_t elementsPerPart = 64;

    template <typename Element>
    static bool releasePartOf (std::vector<Element>& elements)
    {
        const auto kept = elements.size() > elementsPerPart ? elements.size() - elementsPerPart : 0;
        elements.erase (elements.begin() + (std::ptrdiff_t) kept, elements.end());

        if (kept > 0)
            return false;

        std::vector<Element>().swap (elements);
        return true;
    }

    template <typename Object>
    static bool releasePartOf (Object& object)
    {
        [[maybe_unused]] const auto released = std::move (object);
        return true;
    }

    template <typename Object>
    struct Holder final : Item
    {
        explicit Holder (Object&& o) : object (std::move (o)) {}
        bool releasePart() override { return releasePartOf (object); }
        Object object;
    };

    static void post (std::unique_ptr<Item> item);
};
