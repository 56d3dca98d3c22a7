// The Mix page's sub-pages as the refresh, the rule editor and the browsers reach them.

#include "KeywiseMixComponent.h"

void KeywiseMixComponent::refreshExclusionsPage() {}
void KeywiseMixComponent::hideExclusionsPage() {}
bool KeywiseMixComponent::isSharePageVisible() const { return false; }
void KeywiseMixComponent::refreshSharePage() {}
void KeywiseMixComponent::closeSharePage() { resized(); }
void KeywiseMixComponent::refreshSettingsPage() {}
void KeywiseMixComponent::refreshSelectionSummary()
{
    selectionSummaryLabel.setText (generationNotice, juce::dontSendNotification);
}

void KeywiseMixComponent::saveRule (KeywiseRelationRule rule, int ruleIndex)
{
    juce::ignoreUnused (rule, ruleIndex);
}

void KeywiseMixComponent::showMixBrowser() {}
void KeywiseMixComponent::createNewMix() {}
void KeywiseMixComponent::showMixActionsMenu() {}
