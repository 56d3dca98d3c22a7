#pragma once

// A list of Library tracks whose records are shared, not copied: a large Library's records with
// their key evidence are a few kilobytes each, and a view of most of them is handed from the loader
// to the page at every keystroke. Each entry holds an immutable record that any number of lists and
// threads may share; a list that changes an entry gets a record of its own for it, so no other
// holder ever sees the change.

#include "KeywiseTrackRecord.h"

#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

class KeywiseTrackList
{
public:
    using SharedRecord = std::shared_ptr<const KeywiseTrackRecord>;

    /** Reads the shared records as records. */
    class const_iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = KeywiseTrackRecord;
        using difference_type = std::ptrdiff_t;
        using pointer = const KeywiseTrackRecord*;
        using reference = const KeywiseTrackRecord&;

        const_iterator() = default;
        explicit const_iterator (std::vector<SharedRecord>::const_iterator position) : at (position) {}

        reference operator*() const { return **at; }
        pointer operator->() const { return at->get(); }
        reference operator[] (difference_type n) const { return *at[n]; }
        const_iterator& operator++()
        {
            ++at;
            return *this;
        }
        const_iterator operator++ (int)
        {
            auto before = *this;
            ++at;
            return before;
        }
        const_iterator& operator--()
        {
            --at;
            return *this;
        }
        const_iterator operator-- (int)
        {
            auto before = *this;
            --at;
            return before;
        }
        const_iterator& operator+= (difference_type n)
        {
            at += n;
            return *this;
        }
        const_iterator& operator-= (difference_type n)
        {
            at -= n;
            return *this;
        }
        const_iterator operator+ (difference_type n) const { return const_iterator (at + n); }
        const_iterator operator- (difference_type n) const { return const_iterator (at - n); }
        difference_type operator- (const const_iterator& other) const { return at - other.at; }
        bool operator== (const const_iterator& other) const { return at == other.at; }
        bool operator!= (const const_iterator& other) const { return at != other.at; }
        bool operator<(const const_iterator& other) const { return at < other.at; }

    private:
        std::vector<SharedRecord>::const_iterator at;
    };

    KeywiseTrackList() = default;
    explicit KeywiseTrackList (std::vector<SharedRecord> records);

    /** Moves each record into a shared one of its own. */
    KeywiseTrackList (std::vector<KeywiseTrackRecord> tracks);
    KeywiseTrackList (std::initializer_list<KeywiseTrackRecord> tracks);

    size_t size() const noexcept { return records.size(); }
    bool empty() const noexcept { return records.empty(); }
    const KeywiseTrackRecord& operator[] (size_t index) const noexcept { return *records[index]; }
    const KeywiseTrackRecord& front() const noexcept { return *records.front(); }
    const KeywiseTrackRecord& back() const noexcept { return *records.back(); }
    const_iterator begin() const noexcept { return const_iterator (records.begin()); }
    const_iterator end() const noexcept { return const_iterator (records.end()); }

    const SharedRecord& share (size_t index) const noexcept { return records[index]; }
    const std::vector<SharedRecord>& getRecords() const noexcept { return records; }
    std::vector<SharedRecord>& getRecords() noexcept { return records; }

    void reserve (size_t count) { records.reserve (count); }
    void clear() noexcept { records.clear(); }
    void push_back (SharedRecord record) { records.push_back (std::move (record)); }
    void push_back (KeywiseTrackRecord track);

    /** The entry as a record of this list's own, copied first when it may be shared; other holders
        keep the record they had. */
    KeywiseTrackRecord& edit (size_t index);

    /** Copies of the records, for a holder that keeps records by value. */
    std::vector<KeywiseTrackRecord> copyRecords() const;

private:
    std::vector<SharedRecord> records;
};
