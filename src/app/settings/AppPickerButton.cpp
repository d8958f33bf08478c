/*
 * Lets the user pick installed applications in three stages: a job lists the entries on the worker
 * pool, a dialog records which rows are selected and in what order, and a second job reads the
 * chosen entries again before the ids are emitted. `m_isPresented` spans the first two stages, so
 * a further press does nothing until the listing fails or the dialog finishes. The button and the
 * list model can be destroyed while a coroutine waits, so each coroutine holds a QPointer to its
 * object and tests it before using members again.
 */
#include "app/settings/AppPickerButton.h"

#include "app/access/ErrorSentence.h"
#include "app/settings/SourceAppResolution.h"
#include "app/tasks/Job.h"
#include "app/tasks/RunBlocking.h"
#include "app/ui/DialogWindow.h"
#include "app/ui/InterfaceStrings.h"
#include "app/ui/PanelStyle.h"
#include "app/ui/PlainText.h"
#include "app/ui/SourceAppIcons.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPixmap>
#include <QScopeGuard>
#include <QVBoxLayout>
#include <algorithm>

namespace lumetra {

namespace {

constexpr int iconPixels = 24;

// Sorting and the display role both use this, so a nameless entry stands where its id belongs in
// the order.
QString displayName(const DesktopEntry &entry)
{
    return entry.name.isEmpty() ? entry.id : entry.name;
}

// Every installed entry that menus show (NoDisplay=true ones left out: prompters, portals, helpers),
// sorted by the name the list shows. Blocking; throws when nothing can be listed.
QList<DesktopEntry> sortedEntries(DesktopEntries &entries)
{
    QList<DesktopEntry> all = entries.list();
    all.removeIf([](const DesktopEntry &entry) { return entry.noDisplay; });
    const QCollator collator = nameCollator();
    // Entries whose names compare equal keep the order in which `list` returned them.
    std::stable_sort(all.begin(), all.end(), [&collator](const DesktopEntry &left, const DesktopEntry &right) {
        return collator.compare(displayName(left), displayName(right)) < 0;
    });
    return all;
}

} // namespace

QList<QString> appBundleIdentifiers(const QList<DesktopEntry> &chosen)
{
    QList<QString> ids;
    // The result can be shorter than `chosen`, so positions in the two lists need not match:
    // choosing A, B, A with B gone by now gives A, A.
    for (const DesktopEntry &entry : chosen) {
        if (const std::optional<DesktopEntry> read = DesktopEntries::read(entry.id, entry.path))
            ids.append(read->id);
    }
    return ids;
}

AppPickerListModel::AppPickerListModel(QList<DesktopEntry> entries, SourceAppIcons *icons,
                                       const CancellationToken &lifetime, QObject *parent)
    : QAbstractListModel(parent), m_entries(std::move(entries)), m_icons(icons), m_lifetime(lifetime)
{
    // Until its own icon is loaded (or when it has none), a row shows the generic application symbol.
    const QPalette palette = QGuiApplication::palette();
    m_genericIcon = QIcon(panel::symbolPixmap(QStringLiteral("app"), iconPixels, panel::secondaryLabelColor(palette),
                                              qApp->devicePixelRatio()));
}

int AppPickerListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is itself a row and has no children.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant AppPickerListModel::data(const QModelIndex &index, int role) const
{
    // Turns away invalid indexes, those of another model and rows out of range, so `at` below gets
    // an existing row.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const DesktopEntry &entry = m_entries.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return displayName(entry);
    case Qt::ToolTipRole:
        return entry.id;
    case Qt::DecorationRole: {
        if (const auto found = m_loaded.constFind(entry.id); found != m_loaded.constEnd())
            return *found;
        // Icons are loaded for the rows that are shown, once each.
        if (m_icons && !m_requested.contains(entry.id)) {
            // Marked before the job starts, so repaints during the load do not start a second one.
            // The mark is never removed, so an id whose load gave no image is not tried again.
            // Since `data` is const, the bookkeeping is mutable and the job needs the const_cast.
            m_requested.insert(entry.id);
            ++m_iconsLoading;
            startJob(m_lifetime.token(), &AppPickerListModel::loadIcon, const_cast<AppPickerListModel *>(this),
                     entry.id);
        }
        return m_genericIcon;
    }
    default:
        return {};
    }
}

// The id is taken by value, so the coroutine has its own copy for after the wait.
QCoro::Task<> AppPickerListModel::loadIcon(QString id, CancellationToken token)
{
    const QPointer<AppPickerListModel> self(this);
    // Ended however the load ends, cancelled too.
    const auto ended = qScopeGuard([self] {
        if (self)
            --self->m_iconsLoading;
    });
    const std::optional<QImage> image = co_await m_icons->icon(id, token);
    // Without an image the row keeps the generic symbol, and no change is announced.
    if (!self || !image)
        co_return;
    m_loaded.insert(id, QIcon(QPixmap::fromImage(*image)));
    // The loop does not stop at the first match: icons are stored by id, so every row with this id
    // has to be redrawn.
    for (int row = 0; row < m_entries.size(); ++row) {
        if (m_entries.at(row).id == id)
            Q_EMIT dataChanged(index(row), index(row), {Qt::DecorationRole});
    }
}

AppPickerDialog::AppPickerDialog(QList<DesktopEntry> entries, SourceAppIcons *icons, const CancellationToken &lifetime,
                                 QWidget *parent)
    : QDialog(parent), m_list(new QListView(this)),
      m_model(new AppPickerListModel(std::move(entries), icons, lifetime, this)),
      m_addButton(new QPushButton(strings::text("Add"), this))
{
    setWindowTitle(strings::text("Add Apps"));
    auto *layout = new QVBoxLayout(this);
    auto *heading = new QLabel(strings::text("Choose the apps to add:"), this);
    layout->addWidget(heading);
    // Has to come before the selection connection below, because `setModel` gives the view a new
    // selection model.
    m_list->setModel(m_model);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setIconSize(QSize(iconPixels, iconPixels));
    m_list->setUniformItemSizes(true);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(m_list, 1);
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(strings::text("Cancel"), QDialogButtonBox::RejectRole);
    buttons->addButton(m_addButton, QDialogButtonBox::AcceptRole);
    m_addButton->setDefault(true);
    // Nothing is selected at first; the selection handler enables the button once `m_order` has a
    // row.
    m_addButton->setEnabled(false);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_list, &QListView::doubleClicked, this, &QDialog::accept);
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection &selected, const QItemSelection &deselected) {
                // Deselected rows leave first, and newly selected ones go to the end. Selecting
                // rows 5, 2 and 9 gives 5, 2, 9; dropping 2 gives 5, 9; selecting it again gives
                // 5, 9, 2. Rows that arrive in one change, as with a Shift range, are added in the
                // order the selection lists them.
                for (const QModelIndex &index : deselected.indexes())
                    m_order.removeAll(index.row());
                for (const QModelIndex &index : selected.indexes()) {
                    if (!m_order.contains(index.row()))
                        m_order.append(index.row());
                }
                m_addButton->setEnabled(!m_order.isEmpty());
            });
    resize(420, 480);
}

QList<DesktopEntry> AppPickerDialog::chosen() const
{
    QList<DesktopEntry> entries;
    // Row numbers remain valid for the life of the dialog because the model does not change its
    // entries after construction.
    for (const int row : m_order)
        entries.append(m_model->entryAt(row));
    return entries;
}

AppPickerButton::AppPickerButton(AppPickerServices services, QWidget *parent)
    : QPushButton(panel::symbolIcon(QStringLiteral("plus")), strings::text("Add Apps…"), parent),
      m_services(std::move(services)), m_lifetime(m_services.lifetime)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QPushButton::clicked, this, &AppPickerButton::present);
}

AppPickerButton::~AppPickerButton()
{
    // Both windows are children of the top-level window, not of the button, so they would outlive
    // it. The pointers are null once a window has deleted itself, and deleting null does nothing.
    delete m_dialog.data();
    delete m_alert.data();
}

void AppPickerButton::present()
{
    if (m_isPresented)
        return;
    // Set before the job starts, because the dialog appears only after the listing; a second press
    // in between would otherwise open another one.
    m_isPresented = true;
    startJob(m_lifetime.token(), &AppPickerButton::listAndShow, this);
}

QCoro::Task<> AppPickerButton::listAndShow(CancellationToken token)
{
    const QPointer<AppPickerButton> self(this);
    // The lambda holds its own shared pointer, so the entries reader stays alive on the pool even
    // if the button is destroyed during the listing.
    const auto list = [entries = m_services.entries] { return sortedEntries(*entries); };
    QList<DesktopEntry> entries;
    std::exception_ptr failure;
    try {
        const QList<DesktopEntry> listed = co_await runBlocking(m_services.pool, token, list);
        entries = listed;
    } catch (...) {
        // Only kept here, because reporting it uses members and has to wait for the check that the
        // button still exists.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // No dialog will finish to clear the flag, so it is cleared here and the user can try
        // again.
        m_isPresented = false;
        setErrorMessage(errorSentence(failure));
        co_return;
    }
    auto *dialog = new AppPickerDialog(std::move(entries), m_services.icons, m_lifetime.token(), window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // `finished` is emitted before the deferred deletion set up by WA_DeleteOnClose, so the
    // selection can still be read. `chosen` returns a list of its own, which the job keeps after
    // the dialog is gone.
    connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
        m_isPresented = false;
        if (result == QDialog::Accepted)
            startJob(m_lifetime.token(), &AppPickerButton::handOver, this, dialog->chosen());
    });
    m_dialog = dialog;
    // `open` returns at once, so `presented` is emitted while the dialog is up and the result
    // arrives through `finished`.
    dialog->open();
    Q_EMIT presented();
}

QCoro::Task<> AppPickerButton::handOver(QList<DesktopEntry> chosen, CancellationToken token)
{
    const QPointer<AppPickerButton> self(this);
    const auto read = [chosen] { return appBundleIdentifiers(chosen); };
    QList<QString> ids;
    // Tells a failed read from an empty result: if every chosen entry has vanished, `appsChosen`
    // is still emitted, with an empty list.
    bool wasRead = false;
    try {
        const QList<QString> readIds = co_await runBlocking(m_services.pool, token, read);
        ids = readIds;
        wasRead = true;
    } catch (const std::exception &) {
        // Cancelled: the button went away; nothing is handed over.
    }
    if (!self)
        co_return;
    if (wasRead)
        Q_EMIT appsChosen(ids);
    // Emitted whether or not the read succeeded, and after `appsChosen` when it did.
    Q_EMIT choiceHandled();
}

void AppPickerButton::setErrorMessage(std::optional<QString> message)
{
    m_errorMessage = std::move(message);
    // Clearing the message closes an alert that is still up; a new message goes on to build one.
    if (!m_errorMessage) {
        if (m_alert)
            m_alert->close();
        return;
    }
    const QString title = strings::text("Couldn’t Select Apps");
    auto *alert = new QMessageBox(QMessageBox::Warning, title, *m_errorMessage, QMessageBox::NoButton, window());
    // The message box shows its title inside the box as well: window managers may not.
    alert->setText(title);
    ui::setPlainInformativeText(alert, *m_errorMessage);
    alert->addButton(strings::text("OK"), QMessageBox::RejectRole);
    ui::widenMessage(alert);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    ui::useDialogFlags(alert);
    // However the alert goes, the message goes with it.
    connect(alert, &QMessageBox::finished, this, [this] { m_errorMessage.reset(); });
    m_alert = alert;
    alert->open();
    Q_EMIT presented();
}

} // namespace lumetra
