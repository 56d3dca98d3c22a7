#pragma once

// The product's application object: the framework's start sequence with the product's
// command-line tools and self-checks plugged in.

#include "PluginStandaloneFilterApp.h"

class KeywiseStandaloneFilterApp : public PluginStandaloneFilterApp
{
public:
    KeywiseStandaloneFilterApp();
};
