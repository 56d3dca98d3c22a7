#pragma once

// An asker for the tests: every question is recorded as it was asked (titles, messages, buttons,
// the menu's items with their submenus, ticks and enabled states) and answered at once from a
// queue of replies; a question without a reply left answers 0, as a closed window does.

#include "KeywiseEditorAsker.h"

#include <deque>
#include <vector>

class KeywiseScriptedAsker : public KeywiseEditorAsker
{
public:
    enum class Kind
    {
        alert,
        text,
        menu,
        groups
    };

    struct MenuEntry
    {
        int id = 0; // 0 for a submenu or a separator
        juce::String text;
        juce::String submenu; // the enclosing submenu's text, empty at the top
        bool enabled = true;
        bool ticked = false;
        bool isSubmenu = false;
        bool isSeparator = false;
        bool isSectionHeader = false;
    };

    struct Question
    {
        Kind kind = Kind::alert;
        KeywiseAlertRequest alert;
        KeywiseTextRequest text;
        juce::String title; // of the alert, the text dialog or the group window
        std::vector<MenuEntry> menu;

        /** The menu's item with this text (at any depth), or none. */
        const MenuEntry* findItem (const juce::String& itemText) const;
        const MenuEntry* findItem (int id) const;
    };

    struct Reply
    {
        int result = 0;
        juce::String text;                                        // a text dialog's field
        std::function<int (KeywiseLibraryGroupDialog&)> onGroups; // works the dialog, returns the window's result
    };

    void askAlert (const KeywiseAlertRequest& request, Answer answer) override;
    void askText (const KeywiseTextRequest& request, TextAnswer answer) override;
    void askMenu (const juce::PopupMenu& menu, Answer answer) override;
    void askGroups (const juce::String& title, std::shared_ptr<KeywiseLibraryGroupDialog> dialog, Answer answer) override;

    void reply (int result, const juce::String& text = {}) { replies.push_back ({ result, text, {} }); }
    void replyToGroups (std::function<int (KeywiseLibraryGroupDialog&)> script) { replies.push_back ({ 0, {}, std::move (script) }); }

    const std::vector<Question>& getQuestions() const noexcept { return questions; }
    const Question* lastQuestion() const { return questions.empty() ? nullptr : &questions.back(); }
    size_t getNumRepliesLeft() const noexcept { return replies.size(); }
    void clear()
    {
        questions.clear();
        replies.clear();
    }

    static std::vector<MenuEntry> flattenMenu (const juce::PopupMenu& menu);

private:
    Reply takeReply();
    Reply record (Question question);

    std::deque<Reply> replies;
    std::vector<Question> questions;
};
