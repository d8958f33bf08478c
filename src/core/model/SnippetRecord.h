#pragma once
// Snippets: their global shortcuts, their records, what a save does with the shortcut, and the
// failure of a save. Plain values, safe to copy between threads.
#include "core/model/ClipboardRecord.h"

#include <QDateTime>
#include <QString>
#include <exception>
#include <optional>
#include <string>
#include <variant>

namespace lumetra {

// A snippet's global shortcut. The key and modifiers are stored as platform-neutral numbers (the
// US-layout key codes 0-127 such as V = 9; the modifier masks below) and translated to X keycodes and modifier
// states only at the X11 boundary.
struct SnippetShortcut {
    enum class Action { copy, typeText };

    static constexpr qint64 commandModifier = 256; // Super for global shortcuts
    static constexpr qint64 shiftModifier = 512;
    static constexpr qint64 optionModifier = 2048; // Alt
    static constexpr qint64 controlModifier = 4096;

    qint64 keyCode = 0;
    qint64 modifiers = 0;
    Action action = Action::copy;

    bool operator==(const SnippetShortcut &) const = default;
};

QString toRaw(SnippetShortcut::Action action);
// Exact, case-sensitive: "copy" or "typeText"; nothing for any other text.
std::optional<SnippetShortcut::Action> snippetShortcutActionFromRaw(const QString &raw);

// A snippet. Its record's title is the snippet's name.
struct SnippetRecord {
    ClipboardRecord record;
    QString contentText; // the content as text, kept beside the payload for search
    QDateTime updatedAt;
    std::optional<SnippetShortcut> shortcut;

    const QUuid &id() const { return record.id; }
    const QString &title() const { return record.title; }

    bool operator==(const SnippetRecord &other) const
    {
        return record == other.record && textEquals(contentText, other.contentText) && updatedAt == other.updatedAt &&
               shortcut == other.shortcut;
    }
};

// What a snippet save does with the shortcut: set it (none removes it), or leave it as stored.
struct SnippetShortcutUpdate {
    struct Set {
        std::optional<SnippetShortcut> shortcut;
        bool operator==(const Set &) const = default;
    };
    struct Unchanged {
        bool operator==(const Unchanged &) const = default;
    };
    std::variant<Set, Unchanged> value;

    static SnippetShortcutUpdate set(std::optional<SnippetShortcut> shortcut) { return {Set{shortcut}}; }
    static SnippetShortcutUpdate unchanged() { return {Unchanged{}}; }
    bool isUnchanged() const { return std::holds_alternative<Unchanged>(value); }
    // The shortcut to set; meaningful only when the update is not `unchanged`.
    const Set *setValue() const { return std::get_if<Set>(&value); }

    bool operator==(const SnippetShortcutUpdate &) const = default;
};

// A snippet save failed because the requested shortcut already belongs to another snippet.
class SnippetSaveError : public std::exception {
public:
    enum class Kind { shortcutConflict };

    static SnippetSaveError shortcutConflict(QString snippetName)
    {
        return SnippetSaveError(Kind::shortcutConflict, std::move(snippetName));
    }

    Kind kind() const noexcept { return m_kind; }
    // The name of the snippet that holds the shortcut.
    const QString &snippetName() const noexcept { return m_snippetName; }
    // Never holds content; the snippet editor builds the user's sentence from the name.
    const char *what() const noexcept override { return "shortcutConflict"; }

    bool operator==(const SnippetSaveError &other) const
    {
        return m_kind == other.m_kind && textEquals(m_snippetName, other.m_snippetName);
    }

private:
    SnippetSaveError(Kind kind, QString snippetName) : m_kind(kind), m_snippetName(std::move(snippetName)) {}
    Kind m_kind;
    QString m_snippetName;
};

} // namespace lumetra
