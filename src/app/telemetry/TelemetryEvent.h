#pragma once
// The closed set of usage events the application reports, with the name and string parameters each
// one sends. An event carries nothing but these fixed identifiers: never clipboard content, titles,
// file or application names, or search text. Plain values.
#include "app/items/ClipboardItemAction.h"

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QtGlobal>
#include <optional>
#include <variant>

namespace lumetra {

class TelemetryEvent {
public:
    // The screen that was shown.
    enum class Screen { welcome, clipboard, editor };
    // A piece of work whose outcome is reported.
    enum class Operation { storageOpen, storageReset, clipboardAction, copy, snippetSave, typing, search, export_ };
    enum class Outcome { started, succeeded, failed, cancelled };
    // A feature that was used.
    enum class Feature { general, snippets, snippetShortcuts, reveal, export_, typing };

    // The cases, in declaration order, with their payloads.
    struct ScreenViewed {
        Screen screen;
        bool operator==(const ScreenViewed &) const = default;
    };
    struct OperationResult {
        Operation operation;
        Outcome outcome;
        bool operator==(const OperationResult &) const = default;
    };
    struct FeatureUsed {
        Feature feature;
        bool operator==(const FeatureUsed &) const = default;
    };
    struct ActionInvoked {
        ClipboardItemAction action;
        bool operator==(const ActionInvoked &) const = default;
    };
    struct AppStarted {
        bool operator==(const AppStarted &) const = default;
    };
    struct OnboardingCompleted {
        bool operator==(const OnboardingCompleted &) const = default;
    };
    struct SnippetShortcutUsed {
        bool operator==(const SnippetShortcutUsed &) const = default;
    };
    struct UpdateCheck {
        bool operator==(const UpdateCheck &) const = default;
    };
    using Value = std::variant<ScreenViewed, OperationResult, FeatureUsed, ActionInvoked, AppStarted,
                               OnboardingCompleted, SnippetShortcutUsed, UpdateCheck>;

    explicit TelemetryEvent(Value value) : m_value(value) {}

    static TelemetryEvent screenViewed(Screen screen) { return TelemetryEvent(ScreenViewed{screen}); }
    static TelemetryEvent operation(Operation operation, Outcome outcome)
    {
        return TelemetryEvent(OperationResult{operation, outcome});
    }
    static TelemetryEvent featureUsed(Feature feature) { return TelemetryEvent(FeatureUsed{feature}); }
    static TelemetryEvent actionInvoked(ClipboardItemAction action) { return TelemetryEvent(ActionInvoked{action}); }
    static TelemetryEvent appStarted() { return TelemetryEvent(AppStarted{}); }
    static TelemetryEvent onboardingCompleted() { return TelemetryEvent(OnboardingCompleted{}); }
    static TelemetryEvent snippetShortcutUsed() { return TelemetryEvent(SnippetShortcutUsed{}); }
    static TelemetryEvent updateCheck() { return TelemetryEvent(UpdateCheck{}); }

    const Value &value() const { return m_value; }
    // The operation and outcome of an `operation` event; nothing for every other case.
    std::optional<OperationResult> operationResult() const;

    // The name sent for the event ("screen_view", "operation_result" …).
    QString name() const;
    // The parameters sent with it; empty for the cases without payload.
    QMap<QString, QString> parameters() const;

    bool operator==(const TelemetryEvent &) const = default;

private:
    Value m_value;
};

// Raw values are what is sent: lower case with underscores ("storage_open", "snippet_shortcuts").
QString toRaw(TelemetryEvent::Screen screen);
QString toRaw(TelemetryEvent::Operation operation);
QString toRaw(TelemetryEvent::Outcome outcome);
QString toRaw(TelemetryEvent::Feature feature);
// Exact, case-sensitive; nothing for any other text.
std::optional<TelemetryEvent::Screen> telemetryScreenFromRaw(const QString &raw);
std::optional<TelemetryEvent::Operation> telemetryOperationFromRaw(const QString &raw);
std::optional<TelemetryEvent::Outcome> telemetryOutcomeFromRaw(const QString &raw);
std::optional<TelemetryEvent::Feature> telemetryFeatureFromRaw(const QString &raw);
// Every value of each payload, in declaration order.
const QList<TelemetryEvent::Screen> &allTelemetryScreens();
const QList<TelemetryEvent::Operation> &allTelemetryOperations();
const QList<TelemetryEvent::Outcome> &allTelemetryOutcomes();
const QList<TelemetryEvent::Feature> &allTelemetryFeatures();

// The payloads are kept in hashed sets (the analytics backend remembers reported operations).
inline size_t qHash(TelemetryEvent::Operation operation, size_t seed = 0) noexcept
{
    return ::qHash(int(operation), seed);
}

} // namespace lumetra

Q_DECLARE_METATYPE(lumetra::TelemetryEvent)
