/*
 * Tests and compares publication records field by field; a field added to the struct must join
 * both functions, or a change in it alone goes unnoticed.
 */
#include "KeywiseMixPublicationState.h"

bool KeywiseMixPublicationState::isEmpty() const
{
    return id.isEmpty() && url.isEmpty() && serviceUrl.isEmpty() && contentHash.isEmpty()
           && pendingContentHash.isEmpty() && ! pending;
}

bool KeywiseMixPublicationState::operator== (const KeywiseMixPublicationState& other) const
{
    return id == other.id && url == other.url && serviceUrl == other.serviceUrl && contentHash == other.contentHash
           && pendingContentHash == other.pendingContentHash && pending == other.pending;
}
