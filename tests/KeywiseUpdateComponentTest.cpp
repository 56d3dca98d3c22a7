// The UPDATE page fed by the test (never the network): what each kind of answer shows, the size
// limit on the answer, natural sorting of versions, and the download links, which open only as
// http or https and reach the desktop's opener as one argument, never through a shell.

#include "KeywiseUpdateComponent.h"

#include "KeywiseEditorTestSupport.h"
#include "KeywiseStubOpener.h"
#include "KeywiseTestFolder.h"
#include "LookAndFeelReferenceCases.h"
#include "PluginExternalLink.h"
#include "PluginLookAndFeelManager.h"

#include "KeywiseFreshChildProcess.h"
#include "KeywiseWaitLimit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>

using namespace keywiseeditortest;

namespace
{
// The exact address a failed check must offer: its row shows this in the download column, so the
// user still has a way to look for a release.
const juce::String downloadPage = "https://velqo.example/download/";
const juce::String manualHint = " Use the download link below to check manually.";

// Puts the given entries inside the product list of a whole answer. Several entries are passed as
// one string with commas between them, since nothing is added here; an empty string gives a valid
// answer with an empty list.
juce::String feedOf (const juce::String& projects)
{
    return R"({"projects": [)" + projects + "]}";
}

// One page with what it needs to live, made afresh for each test that uses it. The page is not put
// on a window, so these tests run without a display.
struct UpdatePage
{
    UpdatePage()
    {
        // Without the window the answer can be read as soon as the click on the check button
        // returns, which the tests below rely on. The path with the window is checked in a child
        // process at the end.
        page.setUsesProgressWindow (false);
        page.setSize (1120, 532);
        flushMessages(); // the table's initial sort, on no rows yet
    }

    // The next check reads this answer; no answer stands for no connection.
    void answerWith (std::optional<juce::String> text)
    {
        // The opener is kept by the page and called later, so it holds its own copy of the text.
        // The stream in turn copies the bytes (the last argument), and so does not depend on that
        // copy either.
        page.setFeedOpener ([text]() -> std::unique_ptr<juce::InputStream> {
            if (! text.has_value())
                return nullptr;

            return std::make_unique<juce::MemoryInputStream> (text->toRawUTF8(), text->getNumBytesAsUTF8(), true);
        });
    }

    // Reads one column from the top row down, in the order the table shows at that moment, so the
    // same call checks both content and sorting. No rows give an empty array.
    juce::StringArray column (int columnId) const
    {
        juce::StringArray texts;

        for (int row = 0; row < (int) page.getRows().size(); ++row)
            texts.add (page.getCellText (row, columnId));

        return texts;
    }

    // The order of these three matters: JUCE must be up before the first component is made and go
    // down after the last, and the manager must outlive the page that was given it. Members are
    // destroyed from the bottom up.
    const juce::ScopedJuceInitialiser_GUI gui;
    PluginLookAndFeelManager manager;
    KeywiseUpdateComponent page { manager };
};
} // namespace

TEST (KeywiseUpdateComponent, NothingIsLoadedBeforeTheFirstCheck)
{
    UpdatePage fixture;
    auto& page = fixture.page;
    EXPECT_TRUE (page.getRows().empty());
    EXPECT_EQ (page.getCatalogueStatus().getText(), "Choose Check for Updates to load the current release catalog.");
    EXPECT_EQ (page.getEmptyNote().getText(), "Release information has not been loaded yet.");
    EXPECT_TRUE (page.getEmptyNote().isVisible());
    EXPECT_EQ (page.getCheckButton().getTooltip(), "Load current Velqo Software release information from velqo.example");

    // The page's texts as the user sees them.
    for (auto* text : { "SOFTWARE UPDATE", "Keywise DJ", "Installed version 1.3.4", "AVAILABLE RELEASES" })
        EXPECT_NO_THROW (label (page, text)) << text;
}

TEST (KeywiseUpdateComponent, EachAnswerEndsInItsRowsAndStatus)
{
    UpdatePage fixture;
    auto& page = fixture.page;
    // Fills a valid answer up to an exact size in bytes. Spaces after the closing brace are legal
    // JSON, so the answers of 1048576 and 1048577 bytes differ in nothing but their length, and a
    // failure can come from the limit alone.
    const auto padded = [] (int bytes) {
        auto text = feedOf (R"({"name": "Keywise DJ", "version": "1.3.4", "download": "https://velqo.example/a"})");
        return text + juce::String::repeatedString (" ", bytes - text.getNumBytesAsUTF8());
    };

    struct Case
    {
        const char* what;
        std::optional<juce::String> answer;
        // The expected columns from the top row down; empty arrays stand for a table without rows.
        juce::StringArray names, current, latest;
        juce::String status, emptyNote;
    };

    // The cases run one after another on the same page, so each also shows that an answer replaces
    // the rows and texts of the one before. In the last case 1.5.0 stands before 1.3.4 for the
    // same product: both get a row, but the status names 1.5.0.
    const Case cases[] {
        { "no connection", std::nullopt, { "Update check failed" }, { "-" }, { "-" }, "Could not connect to the Velqo Software update service." + manualHint, {} },
        { "not JSON", juce::String ("<html>moved</html>"), { "Update check failed" }, { "-" }, { "-" }, "The update service returned invalid data." + manualHint, {} },
        { "no product list", juce::String (R"({"projects": 3})"), { "Update check failed" }, { "-" }, { "-" }, "The update service did not return a product list." + manualHint, {} },
        { "more than 1 MiB", padded (1024 * 1024 + 1), { "Update check failed" }, { "-" }, { "-" }, "The update service returned invalid data." + manualHint, {} },
        { "exactly 1 MiB", padded (1024 * 1024), { "Keywise DJ" }, { "1.3.4" }, { "1.3.4" }, "Keywise DJ 1.3.4 is the current release.", {} },
        { "a numeric version is skipped",
          feedOf (R"({"name": "Keywise DJ", "version": 1.4, "download": "https://velqo.example/a"})"),
          {},
          {},
          {},
          "Release information loaded, but Keywise DJ was not listed.",
          "The update service returned no product releases." },
        { "an older release", feedOf (R"({"name": "Keywise DJ", "version": "1.3.3", "download": "https://velqo.example/a"})"), { "Keywise DJ" }, { "1.3.4" }, { "1.3.3" }, "Installed version 1.3.4; latest published version 1.3.3.", {} },
        { "the first entry decides",
          feedOf (R"({"name": "Other Tool", "version": "2.0", "download": "https://velqo.example/o"},
                     {"name": "Keywise DJ", "version": "1.5.0", "download": "https://velqo.example/a"},
                     {"name": "Keywise DJ", "version": "1.3.4", "download": "https://velqo.example/b"})"),
          { "Other Tool", "Keywise DJ", "Keywise DJ" },
          { "-", "1.3.4", "1.3.4" },
          { "2.0", "1.5.0", "1.3.4" },
          "Installed version 1.3.4; latest published version 1.5.0.",
          {} },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        fixture.answerWith (c.answer);
        click (page.getCheckButton());

        EXPECT_EQ (fixture.column (KeywiseUpdateComponent::productColumn), c.names);
        EXPECT_EQ (fixture.column (KeywiseUpdateComponent::currentVersionColumn), c.current);
        EXPECT_EQ (fixture.column (KeywiseUpdateComponent::latestVersionColumn), c.latest);
        EXPECT_EQ (page.getCatalogueStatus().getText(), c.status);
        EXPECT_EQ (page.getEmptyNote().getText(), c.emptyNote);
        // The note stands in for missing rows. A failed check has a row of its own and therefore
        // hides it.
        EXPECT_EQ (page.getEmptyNote().isVisible(), c.names.isEmpty());

        if (c.names == juce::StringArray { "Update check failed" })
            EXPECT_EQ (page.getCellText (0, KeywiseUpdateComponent::downloadColumn), downloadPage);
    }
}

TEST (KeywiseUpdateComponent, VersionsSortNaturally)
{
    UpdatePage fixture;
    auto& page = fixture.page;
    // Hands the rows straight to the page, so that no feed or check takes part in what is sorted.
    page.showUpdateResult ({ { { "A", "1.9.0", "https://velqo.example/a" },
                               { "B", "1.10.0", "https://velqo.example/b" },
                               { "C", "1.2.0", "https://velqo.example/c" } },
                             {} });

    // As plain text the order would be 1.10.0, 1.2.0, 1.9.0, because '1' sorts before '2' and '9'.
    // Compared by number, 10 comes after 9.
    page.sortOrderChanged (KeywiseUpdateComponent::latestVersionColumn, true);
    EXPECT_EQ (fixture.column (KeywiseUpdateComponent::latestVersionColumn), (juce::StringArray { "1.2.0", "1.9.0", "1.10.0" }));

    page.sortOrderChanged (KeywiseUpdateComponent::latestVersionColumn, false);
    EXPECT_EQ (fixture.column (KeywiseUpdateComponent::latestVersionColumn), (juce::StringArray { "1.10.0", "1.9.0", "1.2.0" }));
}

TEST (KeywiseUpdateComponent, LinksOpenOnlyAsWebAddressesAndAsOneArgument)
{
    UpdatePage fixture;
    auto& page = fixture.page;
    auto opener = std::make_unique<KeywiseStubOpener> ("keywise-update-links");
    const auto record = opener->record;
    const auto shellRan = opener->folder.folder.getChildFile ("shell-ran");

    // A shell given this text would run the touch command and leave the file behind, and would
    // also cut the line at the ampersand and the space. Both traces are looked for below.
    const juce::String webLink = "https://velqo.example/get?a=1&b=$(touch " + shellRan.getFullPathName() + ")";
    page.showUpdateResult ({ { { "Keywise DJ", "1.3.4", webLink },
                               { "Local", "1.0", "file:///etc/passwd" },
                               { "Plain", "1.0", "http://velqo.example/x" },
                               { "Script", "1.0", "javascript:alert(1)" } },
                             {} });
    // The table makes its cell components when it is laid out; before that, getCellComponent has
    // nothing to return for these rows.
    page.resized();

    struct Case
    {
        int row;
        bool enabled;
    };

    for (auto c : { Case { 0, true }, Case { 1, false }, Case { 2, true }, Case { 3, false } })
    {
        auto* button = dynamic_cast<juce::HyperlinkButton*> (page.getTable().getCellComponent (KeywiseUpdateComponent::downloadColumn, c.row));
        // Stops the test here, because the next lines use the pointer. It also covers the cast of
        // row 0 after the loop, which is not checked again.
        ASSERT_NE (button, nullptr) << c.row;
        EXPECT_EQ (button->isEnabled(), c.enabled) << c.row;
        // The tooltip gives the address for disabled links too, so the user can see what was not
        // made clickable.
        EXPECT_EQ (button->getTooltip(), "Open " + page.getCellText (c.row, KeywiseUpdateComponent::downloadColumn));
    }

    auto* first = dynamic_cast<juce::Button*> (page.getTable().getCellComponent (KeywiseUpdateComponent::downloadColumn, 0));
    click (*first);
    EXPECT_TRUE (runMessagesUntil ([&] { return record.existsAsFile(); }, keywiseWaitLimitMs));
    // The stub records the number of arguments and then each on its own line. An address split at
    // its space would begin with 2 instead of 1.
    EXPECT_EQ (juce::StringArray::fromLines (record.loadFileAsString().trimEnd()), (juce::StringArray { "1", webLink }));
    EXPECT_FALSE (shellRan.exists());
    opener.reset();
    // The call itself refuses the address as well, so the protection does not rest on the disabled
    // button.
    EXPECT_FALSE (PluginExternalLink::open ("file:///etc/passwd"));
}

namespace
{
// Runs in a child process with its own display connection; the exit code names the first failed step.
void checkBehindTheProgressWindowAndExit()
{
    const DisplayChildProcess child (60);
    auto manager = makeDefaultPaletteManager (false);
    auto window = makeDesktopWindow (*manager, 1120, 532);

    KeywiseUpdateComponent page (*manager);
    page.setBounds (window->getLocalBounds());
    window->addAndMakeVisible (page);
    dispatchPendingMessages();

    // Atomic because the opener waits for it on another thread while this one sets it. The opener
    // refers to this local variable, which stays alive since the process leaves through _Exit and
    // not by returning.
    std::atomic<bool> release { false };
    page.setFeedOpener ([&release]() -> std::unique_ptr<juce::InputStream> {
        // Held until the test has seen the check running behind its window.
        while (! release)
            juce::Thread::sleep (5);

        const juce::String text = R"({"projects": [{"name": "Keywise DJ", "version": "1.4.0", "download": "https://velqo.example/a"}]})";
        return std::make_unique<juce::MemoryInputStream> (text.toRawUTF8(), text.getNumBytesAsUTF8(), true);
    });

    // Ends the process at once, without destructors or exit handlers, so a worker still waiting in
    // the opener cannot hold up the exit.
    auto fail = [] (int step) { std::_Exit (step); };
    page.setUsesProgressWindow (true);
    page.checkForUpdates();

    auto* modal = juce::Component::getCurrentlyModalComponent();

    // The order of the tests matters: the name is read after the cast has shown that there is a
    // modal component.
    if (! page.isChecking() || dynamic_cast<juce::AlertWindow*> (modal) == nullptr || modal->getName() != "Checking for updates ...")
        fail (1); // the window is up and the check runs

    // The condition does not come true, so this handles messages for the full 200 ms, time enough
    // for a wrongly shown result to appear.
    dispatchMessagesUntil ([] { return false; }, 200);

    if (! page.isChecking() || ! page.getRows().empty())
        fail (2); // the message thread went on while the feed was held, and nothing was shown yet

    release = true;

    if (! dispatchMessagesUntil ([&] { return ! page.isChecking(); }, keywiseWaitLimitMs))
        fail (3);

    if (page.getCatalogueStatus().getText() != "Installed version 1.3.4; latest published version 1.4.0."
        || juce::Component::getCurrentlyModalComponent() != nullptr)
        fail (4); // the result is shown and the window gone

    std::_Exit (0);
}
} // namespace

TEST (KeywiseUpdateComponent, ACheckBehindTheProgressWindowLeavesTheMessageThreadFreeOnDisplay)
{
    if (! isDisplayAvailable())
        GTEST_SKIP() << "needs a display, which the suite starts when only tests that need one run";

    const KeywiseFreshChildProcess freshChild;
    // The empty pattern accepts any error output; the exit code decides. A code from 1 to 4 in the
    // failure message is the step that went wrong.
    EXPECT_EXIT (checkBehindTheProgressWindowAndExit(), testing::ExitedWithCode (0), "");
}
