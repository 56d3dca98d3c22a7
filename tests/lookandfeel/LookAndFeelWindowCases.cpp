// Reference cases of tab bars, windows, tooltips, groups, table headers and text editors.

#include "LookAndFeelCaseHelpers.h"

#include "PluginPlainTextEditor.h"

#include <BinaryData.h>

namespace lookandfeelcases
{
namespace
{
// Filled by position: { T::TabsAtTop, false, true } leaves the current tab enabled and adds the
// extra component.
struct TabSpec
{
    juce::TabbedButtonBar::Orientation orientation = juce::TabbedButtonBar::TabsAtTop;
    bool disabledCurrent = false, extraComponent = false;
};

LookAndFeelReferenceCase tabCase (const char* name, TabSpec spec)
{
    // Bars at the left or right run downwards, so length and depth swap: the image is 30 x 340
    // instead of 340 x 30.
    const bool vertical = spec.orientation == juce::TabbedButtonBar::TabsAtLeft || spec.orientation == juce::TabbedButtonBar::TabsAtRight;
    const int length = 340, depth = 30;

    return componentCase (name, vertical ? depth : length, vertical ? length : depth, 1,
                          [spec] (PluginLookAndFeelManager&) -> std::unique_ptr<juce::Component> {
                              auto bar = std::make_unique<juce::TabbedButtonBar> (spec.orientation);

                              // The index -1 appends, so the tabs get the indices 0 to 3 in this
                              // order, which the calls below rely on.
                              for (auto* tab : { "LIBRARY", "MIX", "GEMS", "CONFIG" })
                                  bar->addTab (tab, juce::Colours::transparentBlack, -1);

                              bar->setCurrentTabIndex (0, false);

                              if (spec.disabledCurrent)
                                  bar->getTabButton (0)->setEnabled (false);

                              // One image covers several states at once: LIBRARY is current (and
                              // perhaps disabled), MIX is hovered, GEMS has forced keyboard focus
                              // and CONFIG stays plain.
                              bar->getTabButton (1)->setState (juce::Button::buttonOver);
                              PluginDrawState::force (*bar->getTabButton (2), PluginDrawState::forceKeyboardFocus);

                              if (spec.extraComponent)
                              {
                                  struct Dot : juce::Component
                                  {
                                      void paint (juce::Graphics& g) override
                                      {
                                          g.setColour (juce::Colour (0xff1c74cc));
                                          // In the 20 x 20 bounds set below, the 8 pixel disc has
                                          // a margin of 6 pixels on each side.
                                          g.fillEllipse (getLocalBounds().toFloat().withSizeKeepingCentre (8.0f, 8.0f));
                                      }
                                  };

                                  auto* dot = new Dot(); // the tab button owns it
                                  // A new component is 0 x 0, so it needs a size before it is
                                  // handed to the tab, or nothing of it would show.
                                  dot->setSize (20, 20);
                                  bar->getTabButton (1)->setExtraComponent (dot, juce::TabBarButton::beforeText);
                              }

                              return bar;
                          });
}

struct WindowSpec
{
    bool icon = false, hideTitle = false;
};

LookAndFeelReferenceCase windowCase (const char* name, WindowSpec spec)
{
    return componentCase (name, 320, 110, 1, [spec] (PluginLookAndFeelManager& manager) -> std::unique_ptr<juce::Component> {
        // The last argument keeps the window off the desktop, so building it opens no native
        // window. The background comes from the palette of variant 1, the same variant the case is
        // drawn with.
        auto window = std::make_unique<juce::DocumentWindow> ("Velqo Keywise DJ", manager.getLookAndFeel (1)->getPalette().background,
                                                              juce::DocumentWindow::allButtons, false);
        // With a native title bar the system would draw the title and buttons, and the look and
        // feel's own title bar would not appear in the image.
        window->setUsingNativeTitleBar (false);

        if (spec.icon)
            window->setIcon (juce::ImageCache::getFromMemory (BinaryData::keywisePicture_png, BinaryData::keywisePicture_pngSize));

        if (spec.hideTitle)
            window->getProperties().set ("hideDocumentWindowTitle", true);

        return window;
    });
}

// Fills in the render function itself instead of going through the helpers with a fixed size,
// because the image size follows from how the look and feel lays out the text.
LookAndFeelReferenceCase tooltipCase()
{
    LookAndFeelReferenceCase result;
    result.name = "tooltip wrapped";
    result.render = [] (PluginLookAndFeelManager& manager) {
        auto* lookAndFeel = manager.getLookAndFeel (1);
        const juce::String tip = "Play the next available track in this view. Tracks that are missing or still analysing are skipped.";
        // The tip is placed for a pointer at (20, 20) in a 320 x 200 area, but only the width and
        // height of the result are used: the drawing starts at the image's own origin.
        const auto bounds = lookAndFeel->getTooltipBounds (tip, { 20, 20 }, { 0, 0, 320, 200 });

        // The last argument clears the image to transparent, so pixels that the tooltip leaves
        // untouched have a defined value.
        juce::Image image (juce::Image::ARGB, bounds.getWidth(), bounds.getHeight(), true);
        juce::Graphics g (image);
        lookAndFeel->drawTooltip (g, tip, bounds.getWidth(), bounds.getHeight());
        return image;
    };
    return result;
}

// An empty text with no divider gives the separator cases, which differ from each other only in
// their size. The closure copies the arguments, since the group is built after this function has
// returned.
LookAndFeelReferenceCase groupCase (const char* name, int w, int h, const juce::String& text, bool divider, juce::Justification position)
{
    return componentCase (name, w, h, 1, [=] (PluginLookAndFeelManager&) -> std::unique_ptr<juce::Component> {
        // The first argument is the component's name, left empty; the second is the title that
        // gets drawn.
        auto group = std::make_unique<juce::GroupComponent> (juce::String(), text);
        group->setTextLabelPosition (position);

        if (divider)
            group->getProperties().set ("groupDivider", true);

        return group;
    });
}

struct HeaderSpec
{
    // This is a column id as given to addColumn, not an index: 3 is "Key" and 4 is "BPM".
    int sortColumn = 3;
    bool forwards = true;
};

LookAndFeelReferenceCase headerCase (const char* name, HeaderSpec spec)
{
    return componentCase (name, 360, 24, 1, [spec] (PluginLookAndFeelManager&) -> std::unique_ptr<juce::Component> {
        auto header = std::make_unique<juce::TableHeaderComponent>();
        // The widths add up to the width of the case: 140 + 110 + 50 + 60 = 360.
        header->addColumn ("Title", 1, 140);
        header->addColumn ("Artist", 2, 110);
        header->addColumn ("Key", 3, 50);
        header->addColumn ("BPM", 4, 60);
        // The columns must exist by now: JUCE looks the id up among them and marks that column as
        // sorted, so an earlier call would mark none.
        header->setSortColumnId (spec.sortColumn, spec.forwards);
        return header;
    });
}

// One column as the header draws it under the mouse; the header keeps that state to itself.
LookAndFeelReferenceCase headerColumnCase (const char* name, bool over, bool down)
{
    return drawnCase (name, 120, 24, [over, down] (juce::Graphics& g, PluginLookAndFeelManager& manager) {
        juce::TableHeaderComponent header;
        // Applied before the drawing, since the getLookAndFeel calls below would otherwise resolve
        // to the default look and feel rather than variant 1.
        manager.applyToComponent (1, &header);
        header.addColumn ("Artist", 2, 120);
        header.setBounds (0, 0, 120, 24);
        // The background goes first because the column is drawn over it.
        header.getLookAndFeel().drawTableHeaderBackground (g, header);
        // Here 2 is the column id and 120 x 23 the size. The column is one pixel shorter than the
        // 24 pixel header, so the background's bottom row stays outside its area. The sort flag is
        // passed directly, as no sort column is set on this header.
        header.getLookAndFeel().drawTableHeaderColumn (g, header, "Artist", 2, 120, 23, over, down, juce::TableHeaderComponent::sortedBackwards);
    });
}

// Filled by position: { false, true, true } is an enabled, empty editor without the "flat"
// property, and { true, false } is a flat, disabled one with text.
struct EditorSpec
{
    bool flat = false, enabled = true, empty = false;
    int forced = 0;
};

LookAndFeelReferenceCase editorCase (const char* name, EditorSpec spec)
{
    return componentCase (name, 220, 28, 1, [spec] (PluginLookAndFeelManager& manager) -> std::unique_ptr<juce::Component> {
        auto editor = std::make_unique<PluginPlainTextEditor>();
        editor->setFont (manager.getRegularFont (14.0f)); // as the pages set it

        if (spec.flat)
            editor->getProperties().set ("flat", true);

        editor->setTextToShowWhenEmpty ("Search the Library", juce::Colours::grey);

        // An empty editor shows the placeholder set above. With text, the false argument keeps the
        // change from being announced.
        if (! spec.empty)
            editor->setText ("Deep House 124", false);

        editor->setEnabled (spec.enabled);
        // A blinking caret would make the image depend on the moment it is taken, so it stays
        // hidden, in the focused case too.
        editor->setCaretVisible (false);
        PluginDrawState::force (*editor, spec.forced);
        return editor;
    });
}
} // namespace

void addWindowCases (std::vector<LookAndFeelReferenceCase>& cases)
{
    using T = juce::TabbedButtonBar;
    cases.push_back (tabCase ("tab bar top", { T::TabsAtTop }));
    cases.push_back (tabCase ("tab bar bottom", { T::TabsAtBottom }));
    cases.push_back (tabCase ("tab bar left", { T::TabsAtLeft }));
    cases.push_back (tabCase ("tab bar right", { T::TabsAtRight }));
    cases.push_back (tabCase ("tab disabled current", { T::TabsAtTop, true }));
    cases.push_back (tabCase ("tab extra component", { T::TabsAtTop, false, true }));

    cases.push_back (windowCase ("window title bar", {}));
    cases.push_back (windowCase ("window icon", { true }));
    cases.push_back (windowCase ("window hidden title", { false, true }));

    cases.push_back (tooltipCase());

    cases.push_back (groupCase ("group titled", 240, 90, "Transition rules", false, juce::Justification::left));
    cases.push_back (groupCase ("group centred title", 240, 90, "Key filter", false, juce::Justification::centred));
    cases.push_back (groupCase ("group groupDivider", 240, 90, "Exclusions", true, juce::Justification::left));
    // Same arguments as the next case apart from the size: 200 x 30 is wider than tall, 30 x 120
    // taller than wide.
    cases.push_back (groupCase ("group separator horizontal", 200, 30, {}, false, juce::Justification::left));
    cases.push_back (groupCase ("group separator vertical", 30, 120, {}, false, juce::Justification::left));

    cases.push_back (headerCase ("tableheader sorted forwards", {}));
    cases.push_back (headerCase ("tableheader sorted backwards", { 4, false }));
    cases.push_back (headerColumnCase ("tableheader column hover", true, false));
    // A pressed column is also under the mouse, so both flags are set.
    cases.push_back (headerColumnCase ("tableheader column pressed", true, true));

    cases.push_back (editorCase ("texteditor themed", {}));
    cases.push_back (editorCase ("texteditor empty", { false, true, true }));
    cases.push_back (editorCase ("texteditor focused", { false, true, false, PluginDrawState::forceKeyboardFocus }));
    cases.push_back (editorCase ("texteditor disabled", { false, false }));
    cases.push_back (editorCase ("texteditor flat", { true }));
    cases.push_back (editorCase ("texteditor flat disabled", { true, false }));
}
} // namespace lookandfeelcases
