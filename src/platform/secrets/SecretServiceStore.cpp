#include "platform/secrets/SecretServiceStore.h"

#include "platform/support/SecureWipe.h"

#include <QCoreApplication>
#include <QThread>

#include <libsecret/secret.h>

#include <memory>
#include <stdexcept>

namespace lumetra {

namespace {

// The schema name stands for the keychain's "generic password" item class; the two attributes
// select the item.
const SecretSchema *itemSchema()
{
    static SecretSchema *schema =
        secret_schema_new("com.lumetra.mac.GenericPassword", SECRET_SCHEMA_NONE, "service",
                          SECRET_SCHEMA_ATTRIBUTE_STRING, "account", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
    return schema;
}

void refuseGuiThread()
{
    auto *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        throw std::logic_error("the keyring is never called on the GUI thread");
}

struct AttributeTable {
    explicit AttributeTable(const SecretItemAttributes &attributes)
        : service(attributes.service.toUtf8()), account(attributes.account.toUtf8())
    {
        table = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(table, const_cast<char *>("service"), service.data());
        g_hash_table_insert(table, const_cast<char *>("account"), account.data());
    }
    ~AttributeTable() { g_hash_table_unref(table); }
    AttributeTable(const AttributeTable &) = delete;
    AttributeTable &operator=(const AttributeTable &) = delete;

    QByteArray service;
    QByteArray account;
    GHashTable *table;
};

// One call's state. It lives on the heap because a call that ignores its cancellation is left
// behind (see runCall) and may still finish later; then the callback frees it.
struct PendingCall {
    GAsyncResult *result = nullptr;
    bool abandoned = false;
    bool gaveUp = false;
    GCancellable *cancellable = nullptr;
};

void onFinished(GObject *, GAsyncResult *result, gpointer data)
{
    auto *call = static_cast<PendingCall *>(data);
    if (call->abandoned) {
        g_object_unref(call->cancellable);
        delete call;
        return;
    }
    call->result = G_ASYNC_RESULT(g_object_ref(result));
}

gboolean onDeadline(gpointer data)
{
    g_cancellable_cancel(static_cast<PendingCall *>(data)->cancellable);
    return G_SOURCE_REMOVE;
}

gboolean onGiveUp(gpointer data)
{
    static_cast<PendingCall *>(data)->gaveUp = true;
    return G_SOURCE_REMOVE;
}

SecretStoreError toError(const GError *error)
{
    // Storing into a locked collection whose unlock was refused.
    if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED))
        return SecretStoreError(SecretStoreError::lockedCode, QString::fromUtf8(g_quark_to_string(error->domain)),
                                QString::fromUtf8(error->message));
    return SecretStoreError(error->code, QString::fromUtf8(g_quark_to_string(error->domain)),
                            QString::fromUtf8(error->message));
}

SecretStoreError timedOut()
{
    return SecretStoreError(SecretServiceStore::timedOutCode(), QStringLiteral("g-io-error-quark"),
                            QStringLiteral("the keyring did not answer in time"));
}

GSource *attachTimeout(GMainContext *context, std::chrono::milliseconds after, GSourceFunc function, PendingCall *call)
{
    GSource *source = g_timeout_source_new(guint(after.count()));
    g_source_set_callback(source, function, call, nullptr);
    g_source_attach(source, context);
    return source;
}

void dropSource(GSource *source)
{
    g_source_destroy(source);
    g_source_unref(source);
}

// Runs one asynchronous libsecret call on a private main context of this thread until it finishes,
// cancelling it at the deadline (which also dismisses a pending unlock prompt), then hands its
// result to `finish`, which returns false with `error` set on failure. A cancelled call normally
// ends at once; one that waits on for a prompt that never reports back (a prompter that ignores
// the dismissal) is left behind after a short grace, so that no call outlives its bound: its state
// and context then stay allocated until it finishes, if ever.
template <typename Start, typename Finish> void runCall(std::chrono::milliseconds timeout, Start start, Finish finish)
{
    refuseGuiThread();
    GMainContext *context = g_main_context_new();
    g_main_context_push_thread_default(context);
    auto *call = new PendingCall;
    call->cancellable = g_cancellable_new();

    start(call->cancellable, call);

    GSource *deadline = attachTimeout(context, timeout, onDeadline, call);
    GSource *giveUp = attachTimeout(context, timeout + SecretServiceStore::cancellationGrace, onGiveUp, call);

    while (!call->result && !call->gaveUp)
        g_main_context_iteration(context, TRUE);

    const bool timedOutNow = g_cancellable_is_cancelled(call->cancellable);
    dropSource(deadline);
    dropSource(giveUp);

    if (!call->result) {
        call->abandoned = true;
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
        throw timedOut();
    }

    GError *error = nullptr;
    const bool ok = finish(call->result, &error);
    g_object_unref(call->result);
    g_object_unref(call->cancellable);
    delete call;
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);

    if (!ok && error) {
        if (timedOutNow && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            g_error_free(error);
            throw timedOut();
        }
        SecretStoreError failure = toError(error);
        g_error_free(error);
        throw failure;
    }
}

} // namespace

SecretServiceStore::SecretServiceStore(std::chrono::milliseconds timeout) : m_timeout(timeout) {}

std::int32_t SecretServiceStore::timedOutCode()
{
    return G_IO_ERROR_TIMED_OUT;
}

std::optional<crypto::SecureBytes> SecretServiceStore::lookup(const SecretItemAttributes &attributes)
{
    AttributeTable table(attributes);
    std::optional<crypto::SecureBytes> found;
    runCall(
        m_timeout,
        [&](GCancellable *cancellable, PendingCall *call) {
            secret_password_lookupv(itemSchema(), table.table, cancellable, onFinished, call);
        },
        [&](GAsyncResult *result, GError **error) {
            SecretValue *value = secret_password_lookup_binary_finish(result, error);
            if (!value)
                return *error == nullptr; // no error and no value: no such item, or a locked one
            gsize length = 0;
            const gchar *bytes = secret_value_get(value, &length);
            QByteArray copy(bytes, qsizetype(length));
            found = crypto::SecureBytes(copy);
            wipe(copy);
            secret_value_unref(value);
            return true;
        });
    // The lookup answers a locked item whose unlock was refused (or whose prompt could not be shown)
    // as if there were none; a search that does not unlock tells the two apart.
    if (!found && anyMatchingItem(attributes))
        throw SecretStoreError(SecretStoreError::lockedCode, QStringLiteral("lumetra-keyring"),
                               QStringLiteral("the item is locked"));
    return found;
}

bool SecretServiceStore::anyMatchingItem(const SecretItemAttributes &attributes) const
{
    AttributeTable table(attributes);
    bool any = false;
    runCall(
        m_timeout,
        [&](GCancellable *cancellable, PendingCall *call) {
            secret_password_searchv(itemSchema(), table.table, SECRET_SEARCH_ALL, cancellable, onFinished, call);
        },
        [&](GAsyncResult *result, GError **error) {
            GList *items = secret_password_search_finish(result, error);
            any = items != nullptr;
            g_list_free_full(items, g_object_unref);
            return *error == nullptr;
        });
    return any;
}

bool SecretServiceStore::add(const SecretItemAttributes &attributes, const QString &label,
                             const crypto::SecureBytes &value)
{
    if (lookup(attributes))
        return false;
    update(attributes, label, value);
    return true;
}

void SecretServiceStore::update(const SecretItemAttributes &attributes, const QString &label,
                                const crypto::SecureBytes &value)
{
    AttributeTable table(attributes);
    const QByteArray labelText = label.toUtf8();
    // secret_value_new copies the bytes into the keyring library's own (non-swappable) memory.
    std::unique_ptr<SecretValue, decltype(&secret_value_unref)> secret(
        secret_value_new(value.bytes().constData(), value.size(), "application/octet-stream"), secret_value_unref);
    runCall(
        m_timeout,
        [&](GCancellable *cancellable, PendingCall *call) {
            secret_password_storev_binary(itemSchema(), table.table, SECRET_COLLECTION_DEFAULT, labelText.constData(),
                                          secret.get(), cancellable, onFinished, call);
        },
        [&](GAsyncResult *result, GError **error) { return secret_password_store_finish(result, error) != FALSE; });
}

bool SecretServiceStore::remove(const SecretItemAttributes &attributes)
{
    AttributeTable table(attributes);
    bool removed = false;
    runCall(
        m_timeout,
        [&](GCancellable *cancellable, PendingCall *call) {
            secret_password_clearv(itemSchema(), table.table, cancellable, onFinished, call);
        },
        [&](GAsyncResult *result, GError **error) {
            removed = secret_password_clear_finish(result, error) != FALSE;
            return removed || *error == nullptr;
        });
    return removed;
}

} // namespace lumetra
