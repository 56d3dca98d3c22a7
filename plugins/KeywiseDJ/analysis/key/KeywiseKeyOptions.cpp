/*
 * Builds the standard profile list anew for each default-constructed options value.
 */
#include "KeywiseKeyOptions.h"

KeywiseKeyOptions::KeywiseKeyOptions()
    : keyProfiles (makeKeyProfileList())
{
}
