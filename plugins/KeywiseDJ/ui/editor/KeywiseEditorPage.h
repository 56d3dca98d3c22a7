#pragma once

// The pages of the editor. The key guide has no tab: it is opened on a key from the other pages.

enum class KeywiseEditorPage : int
{
    library = 0,
    mix = 1,
    gems = 2,
    keyGuide = 3,
    config = 4,
    update = 5,
    about = 6
};
