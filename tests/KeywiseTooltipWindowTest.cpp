/*
 * Steps a tooltip window through chosen mouse positions and times: a fake environment supplies
 * both, so a 1500 ms wait takes no real time. The fixture puts a component with a tip inside a
 * table, and the timing tests ask for its tip through tipAt. The window remembers its target and
 * the start of the wait between calls, so the order of calls within a test matters and each answer
 * depends on the ones before. A separate test follows a label whose tooltip repeats its text, also
 * after editing.
 */
#include "KeywiseTooltipLabel.h"
#include "KeywiseTooltipWindow.h"

#include <gtest/gtest.h>

namespace
{
// A virtual mouse and clock, moved by the test.
struct VirtualWorld : KeywiseTooltipWindow::Environment
{
    // The table has no parent and sits at 0, 0, so these coordinates are also positions inside the
    // table.
    juce::Point<float> mouse;
    juce::uint32 now = 0;

    juce::Point<float> getMousePosition() override { return mouse; }
    juce::uint32 getMillisecondCounter() override { return now; }
    bool isForegroundProcess() override { return true; }
};

struct Tipped : juce::Component, juce::SettableTooltipClient
{
};

struct FourRows : juce::TableListBoxModel
{
    int getNumRows() override { return 4; }
    void paintRowBackground (juce::Graphics&, int, int, int, bool) override {}
    void paintCell (juce::Graphics&, int, int, int, int, bool) override {}
};

class KeywiseTooltipWindowTest : public ::testing::Test
{
protected:
    KeywiseTooltipWindowTest()
    {
        auto owned = std::make_unique<VirtualWorld>();
        // The window takes ownership in the next step, so this plain pointer is good only while
        // the window lives.
        world = owned.get();
        window = std::make_unique<KeywiseTooltipWindow> (nullptr, 1500, std::move (owned));

        // Columns 1 and 2 meet at x = 100; rows 20 px high below a 28 px header.
        table.getHeader().addColumn ("Title", 1, 100);
        table.getHeader().addColumn ("Artist", 2, 100);
        table.setRowHeight (20);
        table.setBounds (0, 0, 300, 200);
        cell.setTooltip ("Deep House Track.wav");
        table.addAndMakeVisible (cell);
    }

    // The modifier state is global to the process; without the reset a held button would carry
    // over into the next test.
    ~KeywiseTooltipWindowTest() override { juce::ModifierKeys::currentModifiers = {}; }

    // Position and time are set before the question, because the window reads them back through
    // its environment.
    juce::String tipAt (juce::Component& component, float x, float y, juce::uint32 time)
    {
        world->mouse = { x, y };
        world->now = time;
        return window->getTipFor (component);
    }

    // Declared first so that JUCE is running before the window, table and cell are built and until
    // they have been destroyed.
    const juce::ScopedJuceInitialiser_GUI gui;
    VirtualWorld* world = nullptr;
    std::unique_ptr<KeywiseTooltipWindow> window;
    // Declared before the table, which keeps a pointer to it and must be destroyed first.
    FourRows model;
    juce::TableListBox table { "Tracks", &model };
    Tipped cell;
};

const juce::String tip ("Deep House Track.wav");
} // namespace

TEST_F (KeywiseTooltipWindowTest, TipAppearsAfterTheWholeDelayOnOneTarget)
{
    struct Step
    {
        const char* what;
        float x, y;
        juce::uint32 time;
        bool shows;
    };

    // Distance counts from where the wait began, not from the previous step: 62 is 12 px from 50
    // and keeps it, while 63 is 13 px away and restarts it, although the mouse moved just 1 px.
    // The restart at 1700 ends at 1700 + 1500 = 3200. Row one covers y 28 to 48, so 40 to 49
    // changes row, and 98 to 102 crosses the column edge at 100; both restart the wait despite the
    // short move.
    const Step steps[] = {
        { "the wait begins", 50, 40, 0, false },
        { "not before the delay", 50, 40, 1499, false },
        { "at the delay", 50, 40, 1500, true },
        { "a 12 px move keeps the wait", 62, 40, 1600, true },
        { "13 px restarts it", 63, 40, 1700, false },
        { "counted from the restart", 63, 40, 3199, false },
        { "shown again", 63, 40, 3200, true },
        { "the next row of the table, 9 px down, restarts it", 63, 49, 3300, false },
        { "and shows after the delay", 63, 49, 4800, true },
        { "another spot restarts it", 98, 49, 4900, false },
        { "and shows after the delay", 98, 49, 6400, true },
        { "the next column, 4 px away, restarts it", 102, 49, 6500, false },
        { "and shows after the delay", 102, 49, 8000, true },
    };

    for (auto& step : steps)
        EXPECT_EQ (tipAt (cell, step.x, step.y, step.time), step.shows ? tip : juce::String()) << step.what;

    EXPECT_EQ (window->getWatchedComponent(), &cell);
}

TEST_F (KeywiseTooltipWindowTest, AChangedTipTextOrAnotherComponentRestartsTheWait)
{
    Tipped other;
    other.setTooltip ("Other");
    table.addAndMakeVisible (other);

    EXPECT_EQ (tipAt (cell, 50, 40, 0), "");
    EXPECT_EQ (tipAt (cell, 50, 40, 1500), tip);

    cell.setTooltip ("Renamed Track.wav");
    EXPECT_EQ (tipAt (cell, 50, 40, 1600), "");
    EXPECT_EQ (tipAt (cell, 50, 40, 3100), "Renamed Track.wav");

    // The mouse has not moved, so it is the new component alone that restarts the wait: 3200 +
    // 1500 = 4700.
    EXPECT_EQ (tipAt (other, 50, 40, 3200), "");
    EXPECT_EQ (tipAt (other, 50, 40, 4700), "Other");

    // An empty tip also drops the watched component, so no old target is left to resume.
    cell.setTooltip ({});
    EXPECT_EQ (tipAt (cell, 50, 40, 9000), "") << "no tip, no wait";
    EXPECT_EQ (window->getWatchedComponent(), nullptr);
}

TEST_F (KeywiseTooltipWindowTest, AHeldMouseButtonGivesNoTip)
{
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    EXPECT_EQ (tipAt (cell, 50, 40, 0), "");
    EXPECT_EQ (tipAt (cell, 50, 40, 5000), "");

    // The 5100 ms that passed with the button down count for nothing; the tip is due at 5100 +
    // 1500 = 6600.
    juce::ModifierKeys::currentModifiers = {};
    EXPECT_EQ (tipAt (cell, 50, 40, 5100), "") << "the wait starts when the button is released";
    EXPECT_EQ (tipAt (cell, 50, 40, 6600), tip);
}

TEST_F (KeywiseTooltipWindowTest, TheWaitRunsAcrossTheCounterWrap)
{
    // This is 256 ms before the 32-bit counter wraps, so the later readings are 744 and 1244.
    // Unsigned subtraction of the start still gives 1000 and 1500, where a plain comparison with
    // the start would fail.
    const juce::uint32 start = 0xffffff00u;
    EXPECT_EQ (tipAt (cell, 50, 40, start), "");
    EXPECT_EQ (tipAt (cell, 50, 40, start + 1000u), "") << "wrapped past zero, 1000 ms later";
    EXPECT_EQ (tipAt (cell, 50, 40, start + 1500u), tip);
}

TEST_F (KeywiseTooltipWindowTest, ADeletedTargetIsForgotten)
{
    auto doomed = std::make_unique<Tipped>();
    doomed->setTooltip ("Gone soon");
    table.addAndMakeVisible (*doomed);

    EXPECT_EQ (tipAt (*doomed, 50, 40, 0), "");
    EXPECT_EQ (tipAt (*doomed, 50, 40, 1500), "Gone soon");
    // The window must notice the deletion by itself: nothing tells it here, and a kept pointer
    // would dangle.
    doomed.reset();
    EXPECT_EQ (window->getWatchedComponent(), nullptr);

    EXPECT_EQ (tipAt (cell, 50, 40, 1600), "") << "another target starts afresh";
    EXPECT_EQ (window->getWatchedComponent(), &cell);
}

TEST_F (KeywiseTooltipWindowTest, TheFrameworkWindowWaitsNothingAndTakesNoClicks)
{
    // Both start as true, so the check passes only if the call really writes false.
    bool takesClicks = true, childrenTakeClicks = true;
    window->getInterceptsMouseClicks (takesClicks, childrenTakeClicks);
    EXPECT_FALSE (takesClicks || childrenTakeClicks);
    EXPECT_EQ (window->getDelayMilliseconds(), 1500);
}

TEST (KeywiseTooltipLabel, TooltipRepeatsTheText)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    KeywiseTooltipLabel label;
    EXPECT_EQ (label.getTooltip(), "");

    label.setText ("Sunset Warmup (Extended Mix)", juce::dontSendNotification);
    EXPECT_EQ (label.getTooltip(), "Sunset Warmup (Extended Mix)");

    label.setEditable (true);
    label.showEditor();
    ASSERT_NE (label.getCurrentTextEditor(), nullptr);
    label.getCurrentTextEditor()->setText ("Typed by the user", false);
    // False means the typed text is kept, not discarded, so the tooltip has to follow an edit as
    // well as setText.
    label.hideEditor (false);
    EXPECT_EQ (label.getTooltip(), "Typed by the user");

    label.setText ({}, juce::sendNotification);
    EXPECT_EQ (label.getTooltip(), "");
}
