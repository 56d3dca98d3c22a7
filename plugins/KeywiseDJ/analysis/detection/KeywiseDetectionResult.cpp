/*
 * Maps status codes to text and finds a key profile's entry by linear search, shared by const and
 * mutable callers.
 */
#include "KeywiseDetectionResult.h"

juce::String KeywiseDetectionStatus::getText (int status)
{
    switch (status)
    {
        case ok: return "ok";
        case canceled: return "canceled";
        case fileNotFound: return "file not found";
        case unsupportedAudioFormat: return "unsupported audio format";
        case detectionUnavailable: return "detection unavailable";
        default: return "unknown";
    }
}

const KeywiseKeyProfileResult* KeywiseDetectionResult::findProfileResult (const KeywiseKeyProfile& profile) const
{
    // By reference, as the returned pointer aims into keyProfiles and dangles once that vector is
    // cleared or reallocates.
    for (const auto& entry : keyProfiles)
        if (entry.profile.matches (profile))
            return &entry;

    return nullptr;
}

KeywiseKeyProfileResult* KeywiseDetectionResult::findProfileResult (const KeywiseKeyProfile& profile)
{
    // Casting to const first picks the other overload; without it this call would recurse
    // endlessly.
    return const_cast<KeywiseKeyProfileResult*> (static_cast<const KeywiseDetectionResult&> (*this).findProfileResult (profile));
}
