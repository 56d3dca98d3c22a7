#pragma once

/** The view in which the key guide opens at a key: the 24 Major and minor cards, or the twelve
    tonics of one of the seven modes. A key link reports the view its table asked for, so a Library
    of major/minor keys opens the simple view and a modal one the advanced view.
*/
enum class KeywiseKeyGuideView : int
{
    majorMinor = 0,
    advancedModes = 1
};
