#pragma once

#include "KeywiseKeyGuideView.h"
#include "KeywiseModeRelation.h"
#include "PluginLookAndFeelManager.h"

#include <functional>
#include <optional>
#include <vector>

/** The key cell of the track tables: a key text above a smaller code line, each key the text names
    underlined as a link that opens the key guide there. The owner says what the cell shows and does
    through setKey; the cell only lays out, paints and hit-tests. Outside its links it is transparent
    to the mouse, so presses there reach the table row beneath. Message thread only.
*/
class KeywiseKeyLinkComponent : public juce::Component,
                                public juce::SettableTooltipClient
{
public:
    using KeyClicked = std::function<void (KeywiseModeRelation::State, KeywiseKeyGuideView)>;

    /** The characters of the key text that link one key, and where they lie in the cell. */
    struct LinkArea
    {
        int firstCharacter = 0;
        int characterCount = 0;
        KeywiseModeRelation::State key;
        juce::Rectangle<float> bounds;
    };

    explicit KeywiseKeyLinkComponent (PluginLookAndFeelManager& manager);
    ~KeywiseKeyLinkComponent() override;

    /** Everything the cell shows and does; the callbacks may be empty. keys are the keys the text
        names, in the order it names them. */
    void setKey (const juce::String& keyText, const juce::String& codeText, std::optional<juce::Colour> ownColour,
                 std::vector<KeywiseModeRelation::State> keys, std::function<void()> onMouseDown,
                 std::function<void()> onPopupMenu, KeyClicked onKeyClicked, KeywiseKeyGuideView view, bool highlighted);

    /** The first link whose bounds hold the point (right and bottom edges excluded). */
    std::optional<LinkArea> findLinkAt (int x, int y) const;

    const std::vector<LinkArea>& getLinkAreas() const noexcept { return linkAreas; }
    const juce::String& getCodeText() const noexcept { return codeText; }
    const juce::Font& getFittedFont() const noexcept { return fittedFont; }

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void updateLinkAreas();
    juce::Colour getKeyTextColour() const;

    PluginLookAndFeelManager& lookAndFeelManager;
    juce::String keyText;
    juce::String codeText;
    std::optional<juce::Colour> ownColour;
    juce::Font textFont, smallFont, fittedFont;
    std::vector<KeywiseModeRelation::State> keys;
    std::vector<LinkArea> linkAreas;
    std::function<void()> onMouseDown;
    std::function<void()> onPopupMenu;
    KeyClicked onKeyClicked;
    KeywiseKeyGuideView view = KeywiseKeyGuideView::advancedModes;
    bool highlighted = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeywiseKeyLinkComponent)
};
