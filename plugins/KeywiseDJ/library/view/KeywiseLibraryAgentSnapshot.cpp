/*
 * Tells whether a snapshot was made for a given key model and profile.
 */
#include "KeywiseLibraryAgentSnapshot.h"

namespace KeywiseLibraryAgentProtocol
{
bool Snapshot::matchesKeyContext (uint32_t otherKeyModel, const KeywiseKeyProfile& otherProfile) const
{
    return keyModel == otherKeyModel && keyProfile.matches (otherProfile);
}
}
