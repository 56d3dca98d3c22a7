#pragma once

// The look-and-feel of every component of the product, built on JUCE's version 4 look. Its colours
// come from PluginLookAndFeelManager's palette: fifteen named palette colours, JUCE's colour scheme
// and a fixed list of JUCE colour ids, light or dark by the brightness of the background. It draws
// the standard controls itself, and components ask for a variant of their look through boolean
// component properties ("themed", "highlight", "noshadow", ...). Only the manager makes instances,
// one per variant; the variants differ only in their accent colour.
//
// The drawing is split by control across PluginLookAndFeel*.cpp; this file's source holds the
// colours and the helpers the drawers share.

#include "PluginDrawState.h"

#include <juce_gui_basics/juce_gui_basics.h>

class PluginLookAndFeelManager;

class PluginLookAndFeel : public juce::LookAndFeel_V4
{
public:
    struct Palette
    {
        juce::Colour accent, primary, background, text, surface, surfaceHighlight, controlBackground,
            trackFill, controlBackgroundOn, controlOutline, divider, primaryTint, windowOutline, emphasis,
            secondaryText;
    };

    ~PluginLookAndFeel() override;

    // Rebuilds palette, scheme and colour ids from the manager's derived colours and counts the
    // rebuild, so components can tell that their colours are stale.
    void rebuildColours();

    const Palette& getPalette() const noexcept { return palette; }
    int getVariant() const noexcept { return variant; }
    bool isLightPalette() const noexcept { return isLight; }
    int getChangeCounter() const noexcept { return changeCounter; }
    PluginLookAndFeelManager& getManager() const noexcept { return manager; }

    // Toward the text (darker with a light palette, brighter with a dark one) or away from it.
    juce::Colour shadeTowardForeground (juce::Colour colour, float amount) const;
    juce::Colour shadeTowardBackground (juce::Colour colour, float amount) const;

    // The combo-box-like field; the area is rounded to whole pixels in place.
    void drawField (juce::Graphics& g, juce::Rectangle<float>& area, juce::Colour fill, bool enabled, bool hot,
                    bool pressed, bool highlighted, bool arrow) const;
    void drawFieldArrow (juce::Graphics& g, float x, float y, float w, float h) const;
    void drawFieldShadow (juce::Graphics& g, const juce::Component& component, juce::Rectangle<float> area) const;
    static void drawSoftShadow (juce::Graphics& g, juce::Rectangle<float> area, float corner, juce::Colour colour,
                                juce::Point<float> offset, float spread);
    static void drawInnerGlow (juce::Graphics& g, const juce::Path& shape, juce::Colour colour, float width,
                               juce::Point<float> offset);

    // Each of x, y, width and height to the nearest integer, halves to even.
    static juce::Rectangle<float> snapToPixels (juce::Rectangle<float> area);
    static float roundHalfEven (float value);

    // A boolean component property as juce::var converts it; absent reads false.
    static bool hasFlag (const juce::Component& component, const juce::Identifier& property);

    // A font that has lost its typeface (Font::boldened, a style set by name, JUCE's own drawing
    // code bolding one of our fonts) is looked up by name through the default look-and-feel: the
    // embedded families resolve to the embedded faces, never to whatever the system has.
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    //==============================================================================
    // Buttons (PluginLookAndFeelButtons.cpp) and toggle buttons (PluginLookAndFeelToggles.cpp).
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked, bool isEnabled,
                      bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    // Sliders (PluginLookAndFeelSliders.cpp).
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, const juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;

    // Labels (PluginLookAndFeelLabels.cpp).
    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;
    // The label's text in the current font and colour: fitted and wrapped ("wordWrap"), line by
    // line ("multiline" or a line break in the text), else one line with an ellipsis.
    void drawLabelText (juce::Graphics&, const juce::Label&, juce::Rectangle<int> area) const;

    // Combo boxes and popup menus (PluginLookAndFeelMenus.cpp).
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Label* createComboBoxTextBox (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;
    void drawComboBoxTextWhenNothingSelected (juce::Graphics&, juce::ComboBox&, juce::Label&) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuBackgroundWithOptions (juce::Graphics&, int width, int height, const juce::PopupMenu::Options&) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon, const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;
    int getMenuWindowFlags() override;
    void preparePopupMenuWindow (juce::Component&) override;

    // Tabs, windows, tooltips, groups, table headers and text editors (PluginLookAndFeelWindows.cpp).
    int getTabButtonBestWidth (juce::TabBarButton&, int tabDepth) override;
    juce::Rectangle<int> getTabButtonExtraComponentBounds (const juce::TabBarButton&, juce::Rectangle<int>& textArea,
                                                           juce::Component& extraComponent) override;
    void drawTabButton (juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;
    void drawTabbedButtonBarBackground (juce::TabbedButtonBar&, juce::Graphics&) override;
    void drawResizableWindowBorder (juce::Graphics&, int w, int h, const juce::BorderSize<int>& border,
                                    juce::ResizableWindow&) override;
    void drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics&, int w, int h, int titleSpaceX, int titleSpaceW,
                                     const juce::Image* icon, bool drawTitleTextOnLeft) override;
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;
    void drawGroupComponentOutline (juce::Graphics&, int w, int h, const juce::String& text, const juce::Justification&,
                                    juce::GroupComponent&) override;
    void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName, int columnId,
                                int width, int height, bool isMouseOver, bool isMouseDown, int columnFlags) override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    // Alert windows (PluginLookAndFeelWindows.cpp): the title in the label face, the message in the
    // regular face, and the icon inside the frame, in the column that the alert keeps free for it.
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea, juce::TextLayout&) override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;
    // Where drawAlertBox draws the alert's icon; empty for an alert without one.
    static juce::Rectangle<int> getAlertIconArea (const juce::AlertWindow&);

    // JUCE's own file dialog in the embedded faces: the title in the title face, the file list and
    // the file name field in the ordinary faces (PluginLookAndFeelWindows.cpp).
    juce::AttributedString createFileChooserHeaderText (const juce::String& title, const juce::String& instructions) override;
    void drawFileBrowserRow (juce::Graphics&, int width, int height, const juce::File&, const juce::String& filename,
                             juce::Image* icon, const juce::String& fileSizeDescription, const juce::String& fileTimeDescription,
                             bool isDirectory, bool isItemSelected, int itemIndex, juce::DirectoryContentsDisplayComponent&) override;
    void layoutFileBrowserComponent (juce::FileBrowserComponent&, juce::DirectoryContentsDisplayComponent*, juce::FilePreviewComponent*,
                                     juce::ComboBox* currentPathBox, juce::TextEditor* filenameBox, juce::Button* goUpButton) override;

private:
    friend class PluginLookAndFeelManager;
    PluginLookAndFeel (PluginLookAndFeelManager& owner, int variantIndex);

    void rebuildPalette();
    void applyColourScheme();
    void applyColourIds();

    // The base colour of a dark control: blended toward black, dimmed when disabled, darker while
    // pressed, else a little brighter while hot.
    static juce::Colour darkControlBase (juce::Colour colour, float towardBlack, bool enabled, bool pressed, bool hot);

    static juce::Path roundedRectanglePath (juce::Rectangle<float> area, float corner);
    // The manager's surface texture over the area, clipped to the shape (rounded-rectangle form).
    void drawSurfaceTextureIn (juce::Graphics&, const juce::Path& clip, juce::Rectangle<float> area, float opacity, int slot) const;
    // Three 1 px edges of a recessed shape: its outline, an inner line 1 px in, and the inner line
    // again 1 px lower in the light colour.
    static void drawRecessedEdges (juce::Graphics&, juce::Rectangle<float> area, float corner, juce::Colour outer,
                                   juce::Colour inner, juce::Colour light, float innerCorner);

    struct ButtonFacts;
    void paintLightButton (juce::Graphics&, const ButtonFacts&) const;
    void paintGroupedDarkButton (juce::Graphics&, const ButtonFacts&) const;
    void paintPlainDarkButton (juce::Graphics&, const ButtonFacts&) const;
    void paintButtonText (juce::Graphics&, juce::TextButton&, const ButtonFacts&);
    void paintDarkToggleCard (juce::Graphics&, const juce::ToggleButton&, bool hot, bool down) const;
    void paintLightTickBox (juce::Graphics&, juce::Rectangle<float>, juce::Colour marker, bool ticked, bool enabled, bool hot,
                            bool down) const;
    void paintDarkTickBox (juce::Graphics&, juce::Rectangle<float>, juce::Colour marker, bool ticked, bool enabled, bool hot,
                           bool down) const;

    void paintMenuBackground (juce::Graphics&, int width, int height, bool insideParent) const;
    juce::TextLayout layoutTooltipText (const juce::String& text, float maximumWidth, juce::Colour colour);
    bool isSliderTextBox (const juce::Label&);

    struct SliderFacts;
    void paintLightLinearSlider (juce::Graphics&, const SliderFacts&) const;
    void paintDarkLinearSlider (juce::Graphics&, const SliderFacts&) const;
    void paintSliderWell (juce::Graphics&, const SliderFacts&, juce::Rectangle<float>, juce::Colour base) const;
    void paintSliderInnerTrack (juce::Graphics&, const SliderFacts&, juce::Rectangle<float>, juce::Colour base) const;
    void paintSliderValueBar (juce::Graphics&, const SliderFacts&, juce::Rectangle<float> track, juce::Rectangle<float> bar,
                              juce::Colour base, juce::Colour value, juce::Colour accentColour) const;
    void paintDarkSliderThumb (juce::Graphics&, const SliderFacts&, juce::Rectangle<float>, juce::Colour base,
                               juce::Colour value, juce::Colour accentColour) const;

    PluginLookAndFeelManager& manager;
    const int variant;
    bool isLight = false;
    Palette palette;
    int changeCounter = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginLookAndFeel)
};
