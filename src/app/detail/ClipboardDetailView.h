#pragma once
// The right side of the clipboard panel: the selected clip previewed above its footer. The pane
// shows the unlocked copy of a secure clip when it belongs to the selected record, else the clip as
// listed; a secure clip shown without items is locked and gets the locked placeholder instead of a
// preview. A clip of one item gets one preview by its kind (text, rich text, a link card, a file or
// data item in the embedded file preview, or "No Preview"); a clip of several items a scrolling list
// of captioned previews whose rows are built only when they scroll into view.
//
// The pane performs nothing itself: previews and the footer hand their actions to `onAction` with
// the index of the item concerned (a link card its item's index, the footer always 0), and the
// locked placeholder unlocks through `onUnlockItem`.
//
// The placeholder comes from a factory, so the pane does not depend on its type: it is made anew
// whenever the pair (record identifier, snippet or not) changes and whenever the clip turns locked
// again, so its phase and error start over; while it stays, only its authenticating flag is updated.
//
// Threading: GUI thread only; files, renders and metadata are prepared on the services' pool.
#include "app/detail/ClipboardDetailServices.h"
#include "app/items/ClipboardItemAction.h"
#include "app/items/ClipboardListItem.h"
#include "core/model/ClipboardEntry.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace lumetra {

class ClipboardDetailFooter;
class ItemAuthenticationRequest;

namespace detail {
class LazyItemList;
}

struct ClipboardDetailViewInputs {
    explicit ClipboardDetailViewInputs(ClipboardEntryDetails item) : item(std::move(item)) {}

    // The selected clip as the search loaded it (no items for a secure clip not unlocked).
    ClipboardEntryDetails item;
    // The selected list row.
    std::optional<ClipboardListItem> listItem;
    // The clip with its protected content, after the user unlocked it.
    std::optional<ClipboardEntryDetails> unlockedItem;
    // An item authentication is under way.
    bool isAuthenticatingItem = false;
    // The details the Clip Info card shows; absent: the clip shown.
    std::optional<ClipboardEntryDetails> infoItem;
    // Whether the footer's menu may change the clip's protection.
    bool canChangeProtection = false;
    // Whether the Clip Info card is open.
    bool isInfoPresented = false;

    bool operator==(const ClipboardDetailViewInputs &) const = default;
};

class ClipboardDetailView : public QWidget {
    Q_OBJECT
public:
    using Inputs = ClipboardDetailViewInputs;
    // Unlocks the clip through the request the placeholder made; the error text of a failed unlock,
    // or none.
    using UnlockItem = std::function<QCoro::Task<std::optional<QString>>(std::shared_ptr<ItemAuthenticationRequest>)>;
    // The locked placeholder and the way to tell it that an authentication is under way.
    struct LockedPlaceholder {
        QWidget *widget = nullptr;
        std::function<void(bool isAuthenticating)> setAuthenticating;
    };
    using MakeLockedPlaceholder =
        std::function<LockedPlaceholder(bool isAuthenticating, UnlockItem onUnlock, QWidget *parent)>;

    ClipboardDetailView(ClipboardDetailServices services, MakeLockedPlaceholder makeLockedPlaceholder,
                        QWidget *parent = nullptr);
    ~ClipboardDetailView() override;

    void setInputs(const Inputs &inputs);
    const std::optional<Inputs> &inputs() const { return m_inputs; }
    // Unlocks the shown secure clip with the placeholder's request and answers the failure's
    // sentence; awaited by the placeholder.
    void setOnUnlockItem(UnlockItem onUnlockItem) { m_onUnlockItem = std::move(onUnlockItem); }

    // The unlocked copy when it belongs to the selected record, else the clip as listed.
    static const ClipboardEntryDetails &displayedItem(const Inputs &inputs);
    // A secure record whose displayed details carry no items.
    static bool isLocked(const Inputs &inputs);
    // The desktop-file ids of terminals and code editors whose plain text is shown monospaced.
    // Exact, case-sensitive.
    static const QSet<QString> &monospacedSourceApps();

    // What is shown, for tests and screenshots.
    enum class Shown { nothing, locked, single, list };
    Shown shown() const { return m_shown; }
    ClipboardDetailFooter *footer() const { return m_footer; }
    QWidget *placeholder() const { return m_placeholder.widget; }
    // The preview of a one-item clip.
    QWidget *singlePreview() const { return m_single; }
    // The list of a clip of several items.
    QScrollArea *itemList() const;
    // The rows of the list built so far, and the preview of one (null while not built).
    int builtRowCount() const;
    QWidget *rowPreview(int index) const;

Q_SIGNALS:
    // An item action on the item with the given index (0: the clip as a whole).
    void actionTriggered(lumetra::ClipboardItemAction action, int itemIndex);
    // The user dismissed the Clip Info card.
    void infoDismissed();

protected:
    void changeEvent(QEvent *event) override;

private:
    struct ContentKey {
        ClipboardPreview preview;
        bool concealed = false;
        bool monospaced = false;
        bool operator==(const ContentKey &) const = default;
    };

    void refresh();
    void clearContent();
    QWidget *makeItemPreview(const ClipboardItemPreview &preview, int index, QWidget *parent);
    QWidget *clipped(QWidget *preview, QWidget *parent);
    void sendAction(ClipboardItemAction action, int index);

    ClipboardDetailServices m_services;
    MakeLockedPlaceholder m_makeLockedPlaceholder;
    UnlockItem m_onUnlockItem;
    std::optional<Inputs> m_inputs;

    QWidget *m_area = nullptr;
    QVBoxLayout *m_areaLayout = nullptr;
    ClipboardDetailFooter *m_footer = nullptr;

    Shown m_shown = Shown::nothing;
    LockedPlaceholder m_placeholder;
    std::optional<std::pair<QUuid, bool>> m_placeholderKey;
    std::optional<ContentKey> m_contentKey;
    QPointer<QWidget> m_content; // the padded single preview or the list
    QPointer<QWidget> m_single;
    QPointer<detail::LazyItemList> m_list;
};

} // namespace lumetra
