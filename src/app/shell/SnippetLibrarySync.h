#pragma once
// The loop that keeps everything that depends on the stored snippets and on unlocked secure items
// in step while the store is open: it starts the snippet-shortcut registry, follows the snippet
// library (which reloads itself at every change of the stored snippets), and after every change of
// the library brings the registry's shortcuts in line, cancels a snippet run whose shortcut changed
// and, once a list is loaded, refreshes the panel's searches, the open editor and the unlocked
// snippets. Beside it, every change of the history reloads the unlocked history items. When the loop
// ends, the registry stops.
//
// Threading: GUI thread only; the store's work runs on the pools inside the operations called.
#include "app/tasks/Cancellation.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <memory>

namespace lumetra {

class ClipboardHistory;
class SnippetLibrary;

class SnippetLibrarySync {
public:
    // What the loop keeps in step: the snippet-shortcut registry, the snippet runner, the panel's
    // searches, the editor and the unlock session. The application model answers for its parts.
    class Followers : public QObject {
    public:
        using QObject::QObject;

        // The registry: started, shortcuts brought in line with the snippets, stopped.
        virtual void startShortcuts() = 0;
        virtual void syncShortcuts() = 0;
        virtual void stopShortcuts() = 0;
        // The runner: cancels a run whose snippet is gone or has another shortcut now.
        virtual void cancelChangedSnippetRun() = 0;
        // The panel's searches, while the storage is ready.
        virtual void refreshSearches() = 0;
        // The editor, once its window observes the stores.
        virtual bool editorObserves() const = 0;
        virtual void reconcileEditor() = 0;
        // The unlock session. Its operations never throw but on cancellation.
        virtual QCoro::Task<> reconcileSnippets(CancellationToken token) = 0;
        virtual QCoro::Task<> reloadUnlockedDetails(CancellationToken token) = 0;
    };

    // Starts the registry, then runs a pass at once and one more after any number of changes of the
    // library's snapshot or error (changes during a pass make one more pass), with the library's
    // change loop and the unlocked-history refresh beside it. Ends when the token is cancelled,
    // when the followers or the library go away; then ends both, and stops the registry.
    static QCoro::Task<> run(QPointer<SnippetLibrary> library, std::shared_ptr<ClipboardHistory> history,
                             QPointer<Followers> followers, CancellationToken token);

    // Reloads the unlocked history items' details once, then again at every later change of the
    // history (a change of the snippets alone does not count). Ends with the store's changes, with
    // the token, or when the followers go away.
    static QCoro::Task<> refreshUnlockedHistory(std::shared_ptr<ClipboardHistory> history,
                                                QPointer<Followers> followers, CancellationToken token);
};

} // namespace lumetra
