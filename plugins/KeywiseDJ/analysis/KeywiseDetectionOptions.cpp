/*
 * New options start with the key profiles that makeKeyProfileList returns.
 */
#include "KeywiseDetectionOptions.h"

KeywiseDetectionOptions::KeywiseDetectionOptions()
    : keyProfiles (makeKeyProfileList())
{
}
