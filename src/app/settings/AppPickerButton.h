#pragma once
// "Add Apps…": the button with which a settings page chooses applications by desktop-file id. It
// opens a window-modal dialog over the installed desktop entries (icon, name, the id as tooltip;
// several may be chosen at once). The entries are only read, never run, so a chosen id is one the
// capture can assign to a copy. When the dialog is accepted, each chosen entry is read again off the
// GUI thread and its id handed to the owner in the order of choosing (repetitions kept; an entry gone
// or unreadable by then is skipped without a word). Entries that cannot be listed give the alert
// "Couldn’t Select Apps" with the failure's sentence.
//
// Threading: GUI thread; listing and reading entries run on the data pool.
#include "app/tasks/Cancellation.h"
#include "platform/desktop/DesktopEntries.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QDialog>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QListView;

namespace lumetra {

class SourceAppIcons;
class WorkerPool;

// The desktop-file ids of the chosen entries, in the order given: each entry is read again from its
// file; one gone, unreadable or no longer an application is skipped; repetitions stay. Blocking.
QList<QString> appBundleIdentifiers(const QList<DesktopEntry> &chosen);

// What the picker reads entries and icons with; everything must outlive the button.
struct AppPickerServices {
    WorkerPool &pool;
    std::shared_ptr<DesktopEntries> entries;
    // Icons of the listed entries; the generic application symbol when absent.
    SourceAppIcons *icons = nullptr;
    CancellationToken lifetime;
};

// The installed entries as rows: the name (the id for a nameless entry), the icon loaded when the
// row is first shown, the id as tooltip. Sorted by name as the settings' lists are.
class AppPickerListModel : public QAbstractListModel {
    Q_OBJECT
public:
    AppPickerListModel(QList<DesktopEntry> entries, SourceAppIcons *icons, const CancellationToken &lifetime,
                       QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    const DesktopEntry &entryAt(int row) const { return m_entries.at(row); }
    // Icons asked for by the rows drawn whose load has not ended yet.
    int iconsLoading() const { return m_iconsLoading; }

private:
    QCoro::Task<> loadIcon(QString id, CancellationToken token);

    QList<DesktopEntry> m_entries;
    SourceAppIcons *const m_icons;
    CancellationSource m_lifetime;
    mutable QSet<QString> m_requested;
    mutable int m_iconsLoading = 0;
    QHash<QString, QIcon> m_loaded;
    QIcon m_genericIcon;
};

// The dialog: the list (several rows at once) and Cancel / Add. `chosen` follows the order in which
// rows were selected.
class AppPickerDialog : public QDialog {
    Q_OBJECT
public:
    AppPickerDialog(QList<DesktopEntry> entries, SourceAppIcons *icons, const CancellationToken &lifetime,
                    QWidget *parent = nullptr);

    QListView *list() const { return m_list; }
    AppPickerListModel *model() const { return m_model; }
    QPushButton *addButton() const { return m_addButton; }
    QList<DesktopEntry> chosen() const;

private:
    QListView *m_list;
    AppPickerListModel *m_model;
    QPushButton *m_addButton;
    QList<int> m_order; // selected rows, in the order they were selected
};

class AppPickerButton : public QPushButton {
    Q_OBJECT
public:
    // The owner gives the help tip with setToolTip; the chosen applications come through `appsChosen`.
    AppPickerButton(AppPickerServices services, QWidget *parent = nullptr);
    ~AppPickerButton() override;

    // The dialog while it is shown, the alert while a failure is shown.
    AppPickerDialog *dialog() const { return m_dialog; }
    QMessageBox *alert() const { return m_alert; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }

    // Opens the dialog once the entries are listed (what a press does).
    void present();

Q_SIGNALS:
    // The applications the user chose, by desktop-file id.
    void appsChosen(const QList<QString> &bundleIDs);
    // The dialog or the alert came up.
    void presented();
    // A choice was handed to the owner (or dropped, because the button went away meanwhile).
    void choiceHandled();

private:
    QCoro::Task<> listAndShow(CancellationToken token);
    QCoro::Task<> handOver(QList<DesktopEntry> chosen, CancellationToken token);
    void setErrorMessage(std::optional<QString> message);

    AppPickerServices m_services;
    CancellationSource m_lifetime;
    QPointer<AppPickerDialog> m_dialog;
    QPointer<QMessageBox> m_alert;
    std::optional<QString> m_errorMessage;
    bool m_isPresented = false;
};

} // namespace lumetra
