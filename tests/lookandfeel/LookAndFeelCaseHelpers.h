#pragma once

// Building blocks of the reference cases, shared by the case files of each group of widgets.

#include "LookAndFeelReferenceCases.h"

namespace lookandfeelcases
{
using Draw = std::function<void (juce::Graphics&, PluginLookAndFeelManager&)>;
using MakeComponent = std::function<std::unique_ptr<juce::Component> (PluginLookAndFeelManager&)>;

// A w x h image filled with the palette's background, then drawn on.
LookAndFeelReferenceCase drawnCase (const juce::String& name, int w, int h, Draw draw,
                                    LookAndFeelReferenceCase::Probe probe = {});

// A component made for the case, given the look-and-feel variant, laid out at w x h and painted
// with its children on the palette's background.
LookAndFeelReferenceCase componentCase (const juce::String& name, int w, int h, int variant, MakeComponent make,
                                        LookAndFeelReferenceCase::Probe probe = {});

juce::Colour backgroundOf (PluginLookAndFeelManager& manager);

// Empty when the pixel is within the tolerance of the expected colour, else a description.
juce::String expectPixel (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance,
                          const juce::String& what);
juce::String expectDifferent (const juce::Image& image, int x, int y, int otherX, int otherY, int minimumDifference,
                              const juce::String& what);
int channelDistance (juce::Colour a, juce::Colour b);

// Joins the failures of several probes into one text.
juce::String joinFailures (std::initializer_list<juce::String> failures);

void addCoreCases (std::vector<LookAndFeelReferenceCase>& cases);
void addSliderCases (std::vector<LookAndFeelReferenceCase>& cases);
void addButtonCases (std::vector<LookAndFeelReferenceCase>& cases);
void addToggleCases (std::vector<LookAndFeelReferenceCase>& cases);
void addLabelCases (std::vector<LookAndFeelReferenceCase>& cases);
void addWindowCases (std::vector<LookAndFeelReferenceCase>& cases);
void addBrowserCases (std::vector<LookAndFeelReferenceCase>& cases);
void addSharedWidgetCases (std::vector<LookAndFeelReferenceCase>& cases);
void addKeyGuideCases (std::vector<LookAndFeelReferenceCase>& cases);
void addTrajectoryCases (std::vector<LookAndFeelReferenceCase>& cases);
void addMixPageCases (std::vector<LookAndFeelReferenceCase>& cases);
void addGemFinderCases (std::vector<LookAndFeelReferenceCase>& cases);
void addSharePageCases (std::vector<LookAndFeelReferenceCase>& cases);
void addGroupDialogCases (std::vector<LookAndFeelReferenceCase>& cases);
} // namespace lookandfeelcases
