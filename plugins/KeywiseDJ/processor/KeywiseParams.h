#pragma once

// This product's parameter set. The framework table already holds the product's entries
// ("chordGain", "preferDark", "hostBPM"), so it adds and overrides nothing; the processor answers
// the framework's parameter accessors with its own instance.

#include "PluginParams.h"

class KeywiseParams : public PluginParams
{
};
