#include "KeywiseTrackList.h"

KeywiseTrackList::KeywiseTrackList (std::vector<SharedRecord> sharedRecords) : records (std::move (sharedRecords)) {}

KeywiseTrackList::KeywiseTrackList (std::vector<KeywiseTrackRecord> tracks)
{
    records.reserve (tracks.size());

    for (auto& track : tracks)
        records.push_back (std::make_shared<KeywiseTrackRecord> (std::move (track)));
}

KeywiseTrackList::KeywiseTrackList (std::initializer_list<KeywiseTrackRecord> tracks)
{
    records.reserve (tracks.size());

    for (const auto& track : tracks)
        records.push_back (std::make_shared<KeywiseTrackRecord> (track));
}

void KeywiseTrackList::push_back (KeywiseTrackRecord track)
{
    records.push_back (std::make_shared<KeywiseTrackRecord> (std::move (track)));
}

KeywiseTrackRecord& KeywiseTrackList::edit (size_t index)
{
    // A count of one is a record no other list holds (and only this list could hand it on). Every
    // shared record is made as a modifiable one, so changing it in place is sound.
    auto& entry = records[index];

    if (entry.use_count() != 1)
        entry = std::make_shared<KeywiseTrackRecord> (*entry);

    return const_cast<KeywiseTrackRecord&> (*entry);
}

std::vector<KeywiseTrackRecord> KeywiseTrackList::copyRecords() const
{
    std::vector<KeywiseTrackRecord> copies;
    copies.reserve (records.size());

    for (const auto& record : records)
        copies.push_back (*record);

    return copies;
}
