/*
 * Overwrites each field of a result from one key, so nothing of an earlier key remains; the
 * percentage is stored unchecked.
 */
#include "KeywiseKeyResult.h"

void fillKeyResult (KeywiseKeyResult& result, const Re3Key& key, int percent, bool flatSpelling, bool padKeycode)
{
    result.keyText = key.toShortText (flatSpelling);
    result.keycode = key.getKeycode (padKeycode);
    result.rootName = key.getRootName (flatSpelling);
    result.modeName = key.getModeName();
    result.rootValue = key.root;
    result.accuracyPercent = percent;
}
