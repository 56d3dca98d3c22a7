#pragma once

// Named states of the Mix settings page for screenshots, reached through the page's own controls so
// that their handlers store the values. Each returns whether the page then shows what it should.

#include "KeywiseMixSettingsPage.h"

/** The settings scenario names without the "mix." prefix, in capture order. */
juce::StringArray getMixSettingsScenarioNames();

/** Applies the named scenario to the page and its working document (the whole-track scenario sets
    the document directly first); false for an unknown name or an unmet requirement. */
bool applyMixSettingsScenario (KeywiseMixSettingsPage& page, KeywiseMixDocument& document, const juce::String& name);
