/*
 * Answers questions without showing anything: each ask function fills a Question, and record
 * stores it and takes the next reply from the front of the queue. The answer then runs before the
 * ask function returns, unlike on screen. Code under test may therefore ask its next question from
 * inside an answer, and that question takes the following reply.
 */
#include "KeywiseScriptedAsker.h"

#include "KeywiseLibraryGroupDialog.h"

namespace
{
// Walks depth first, so a submenu's own entry comes directly before its items. Items carry the
// text of the nearest submenu only: "Deep" inside "Inner" inside "Outer" gets "Inner".
void flattenInto (const juce::PopupMenu& menu, const juce::String& submenu, std::vector<KeywiseScriptedAsker::MenuEntry>& entries)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        KeywiseScriptedAsker::MenuEntry entry;
        entry.id = item.itemID;
        entry.text = item.text;
        entry.submenu = submenu;
        entry.enabled = item.isEnabled;
        entry.ticked = item.isTicked;
        entry.isSeparator = item.isSeparator;
        entry.isSectionHeader = item.isSectionHeader;
        // Read from the item itself, so a submenu without items is marked too.
        entry.isSubmenu = item.subMenu != nullptr;
        entries.push_back (entry);

        if (item.subMenu != nullptr)
            flattenInto (*item.subMenu, item.text, entries);
    }
}
} // namespace

std::vector<KeywiseScriptedAsker::MenuEntry> KeywiseScriptedAsker::flattenMenu (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> entries;
    flattenInto (menu, {}, entries);
    return entries;
}

const KeywiseScriptedAsker::MenuEntry* KeywiseScriptedAsker::Question::findItem (const juce::String& itemText) const
{
    // The first match in menu order wins, and submenus and headers count as well, so a repeated
    // text finds the upper one.
    for (const auto& entry : menu)
        if (entry.text == itemText)
            return &entry;

    return nullptr;
}

const KeywiseScriptedAsker::MenuEntry* KeywiseScriptedAsker::Question::findItem (int id) const
{
    // Submenus and separators are skipped because they are not choices and can share the id 0.
    for (const auto& entry : menu)
        if (entry.id == id && ! entry.isSubmenu && ! entry.isSeparator)
            return &entry;

    return nullptr;
}

KeywiseScriptedAsker::Reply KeywiseScriptedAsker::takeReply()
{
    // A default Reply has result 0, empty text and no group script.
    if (replies.empty())
        return {};

    auto next = std::move (replies.front());
    replies.pop_front();
    return next;
}

KeywiseScriptedAsker::Reply KeywiseScriptedAsker::record (Question question)
{
    // Stored before a reply is taken, so a question is recorded even when no reply is left. The
    // vector may reallocate here, which invalidates pointers from an earlier lastQuestion call.
    questions.push_back (std::move (question));
    return takeReply();
}

void KeywiseScriptedAsker::askAlert (const KeywiseAlertRequest& request, Answer answer)
{
    Question question;
    question.kind = Kind::alert;
    question.alert = request;
    question.title = request.title;
    const auto next = record (std::move (question));

    if (answer != nullptr)
        answer (next.result);
}

void KeywiseScriptedAsker::askText (const KeywiseTextRequest& request, TextAnswer answer)
{
    Question question;
    question.kind = Kind::text;
    question.text = request;
    question.title = request.title;
    const auto next = record (std::move (question));

    if (answer != nullptr)
        answer (next.result, next.text);
}

void KeywiseScriptedAsker::askMenu (const juce::PopupMenu& menu, Answer answer)
{
    Question question;
    question.kind = Kind::menu;
    question.menu = flattenMenu (menu);

    // A disabled item cannot be chosen on screen either.
    auto next = record (std::move (question));
    // The question was moved into the list, so the item is looked up there. It is the last one, as
    // no answer has run yet.
    const auto* chosen = questions.back().findItem (next.result);

    // A reply of 3 gives 3 only when item 3 exists and is enabled; otherwise the answer is 0, like
    // a dismissed menu. The value is worked out before the call, so an answer that asks again
    // cannot disturb it.
    if (answer != nullptr)
        answer (chosen != nullptr && chosen->enabled ? next.result : 0);
}

void KeywiseScriptedAsker::askGroups (const juce::String& title, std::shared_ptr<KeywiseLibraryGroupDialog> dialog, Answer answer)
{
    Question question;
    question.kind = Kind::groups;
    question.title = title;
    auto next = record (std::move (question));
    // A script from replyToGroups works the dialog right here and its return value becomes the
    // result. A plain reply, or a null dialog, uses the reply's number instead.
    const auto result = next.onGroups != nullptr && dialog != nullptr ? next.onGroups (*dialog) : next.result;

    if (answer != nullptr)
        answer (result);
}
