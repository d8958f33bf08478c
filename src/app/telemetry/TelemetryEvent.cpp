/*
 * Gives telemetry events their wire form: a name and a map of string parameters. An event holds
 * one of several alternatives in a variant, and name and parameters visit it to choose the text.
 * The enum values inside go through constant tables that pair each value with its raw string. The
 * same tables serve conversion to text, parsing and the lists of values, so the directions cannot
 * drift apart.
 */
#include "app/telemetry/TelemetryEvent.h"

#include <iterator>
#include <utility>

namespace lumetra {

namespace {
using Event = TelemetryEvent;

// A new enum value needs a row in its table: without one, toRaw returns an empty string, parsing
// never yields the value and the list of all values omits it. Raw strings must be unique within a
// table, as parsing takes the first match.
constexpr std::pair<Event::Screen, const char *> kScreens[] = {
    {Event::Screen::welcome, "welcome"},
    {Event::Screen::clipboard, "clipboard"},
    {Event::Screen::editor, "editor"},
};
// The underscore in export_ is there because export is a C++ keyword; the raw string goes without
// it. These strings also end up in the error domains of failed operations, so changing one changes
// its domain.
constexpr std::pair<Event::Operation, const char *> kOperations[] = {
    {Event::Operation::storageOpen, "storage_open"},
    {Event::Operation::storageReset, "storage_reset"},
    {Event::Operation::clipboardAction, "clipboard_action"},
    {Event::Operation::copy, "copy"},
    {Event::Operation::snippetSave, "snippet_save"},
    {Event::Operation::typing, "typing"},
    {Event::Operation::search, "search"},
    {Event::Operation::export_, "export"},
};
constexpr std::pair<Event::Outcome, const char *> kOutcomes[] = {
    {Event::Outcome::started, "started"},
    {Event::Outcome::succeeded, "succeeded"},
    {Event::Outcome::failed, "failed"},
    {Event::Outcome::cancelled, "cancelled"},
};
// Some strings also occur among the operations, such as "typing" and "export", so a raw string has
// a meaning only together with its enum type.
constexpr std::pair<Event::Feature, const char *> kFeatures[] = {
    {Event::Feature::general, "general"},
    {Event::Feature::snippets, "snippets"},
    {Event::Feature::snippetShortcuts, "snippet_shortcuts"},
    {Event::Feature::reveal, "reveal"},
    {Event::Feature::export_, "export"},
    {Event::Feature::typing, "typing"},
};

// Takes the table as an array reference so that its length N is deduced. The scan is linear, which
// is enough for tables of a few rows.
template <typename Enum, size_t N> QString rawOf(const std::pair<Enum, const char *> (&table)[N], Enum value)
{
    for (const auto &[entry, raw] : table) {
        if (entry == value)
            return QString::fromLatin1(raw);
    }
    return {};
}

// The match is exact and case-sensitive: "copy" gives Operation::copy, while "Copy", " copy" and
// an empty string give nullopt.
template <typename Enum, size_t N>
std::optional<Enum> parse(const std::pair<Enum, const char *> (&table)[N], const QString &text)
{
    for (const auto &[entry, raw] : table) {
        if (text == QLatin1String(raw))
            return entry;
    }
    return std::nullopt;
}

// Keeps the order of the rows, so kScreens gives welcome, clipboard, editor.
template <typename Enum, size_t N> QList<Enum> valuesOf(const std::pair<Enum, const char *> (&table)[N])
{
    QList<Enum> list;
    for (const auto &entry : table)
        list.append(entry.first);
    return list;
}

// Merges several lambdas into one visitor by inheriting from them. The using declaration brings
// their call operators into one overload set; without it, a call would be ambiguous between the
// bases.
template <class... Handlers> struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
// Lets Overloaded{...} deduce its handler types, which cannot be written out because lambda types
// have no names.
template <class... Handlers> Overloaded(Handlers...) -> Overloaded<Handlers...>;
} // namespace

std::optional<TelemetryEvent::OperationResult> TelemetryEvent::operationResult() const
{
    // get_if returns null when the event holds another alternative, so other kinds of event give
    // nullopt rather than an exception.
    if (const auto *result = std::get_if<OperationResult>(&m_value))
        return *result;
    return std::nullopt;
}

QString TelemetryEvent::name() const
{
    // There is no catch-all handler, so a new kind of event does not compile until it is given a
    // name here.
    return std::visit(Overloaded{
                          [](const ScreenViewed &) { return QStringLiteral("screen_view"); },
                          [](const OperationResult &) { return QStringLiteral("operation_result"); },
                          [](const FeatureUsed &) { return QStringLiteral("feature_used"); },
                          [](const ActionInvoked &) { return QStringLiteral("clipboard_action_invoked"); },
                          [](const AppStarted &) { return QStringLiteral("app_started"); },
                          [](const OnboardingCompleted &) { return QStringLiteral("onboarding_completed"); },
                          [](const SnippetShortcutUsed &) { return QStringLiteral("snippet_shortcut_used"); },
                          [](const UpdateCheck &) { return QStringLiteral("update_check_requested"); },
                      },
                      m_value);
}

QMap<QString, QString> TelemetryEvent::parameters() const
{
    using Parameters = QMap<QString, QString>;
    // Handlers for a specific type win over the generic one at the end, which gives the remaining
    // kinds an empty map. A new kind of event therefore compiles without a handler and reports no
    // parameters. All handlers must return the same type, as std::visit requires.
    return std::visit(Overloaded{
                          [](const ScreenViewed &event) {
                              return Parameters{{QStringLiteral("screen_name"), toRaw(event.screen)}};
                          },
                          [](const OperationResult &event) {
                              // A failed copy gives operation=copy and outcome=failed. The map
                              // sorts by key, so its log line reads "operation_result
                              // operation=copy outcome=failed".
                              return Parameters{{QStringLiteral("operation"), toRaw(event.operation)},
                                                {QStringLiteral("outcome"), toRaw(event.outcome)}};
                          },
                          [](const FeatureUsed &event) {
                              return Parameters{{QStringLiteral("feature"), toRaw(event.feature)}};
                          },
                          [](const ActionInvoked &event) {
                              return Parameters{{QStringLiteral("action"), toRaw(event.action)}};
                          },
                          [](const auto &) { return Parameters{}; },
                      },
                      m_value);
}

QString toRaw(TelemetryEvent::Screen screen)
{
    return rawOf(kScreens, screen);
}

QString toRaw(TelemetryEvent::Operation operation)
{
    return rawOf(kOperations, operation);
}

QString toRaw(TelemetryEvent::Outcome outcome)
{
    return rawOf(kOutcomes, outcome);
}

QString toRaw(TelemetryEvent::Feature feature)
{
    return rawOf(kFeatures, feature);
}

// The inverse of toRaw for each value in the table; unknown text gives nullopt, which the caller
// has to handle.
std::optional<TelemetryEvent::Screen> telemetryScreenFromRaw(const QString &raw)
{
    return parse(kScreens, raw);
}

std::optional<TelemetryEvent::Operation> telemetryOperationFromRaw(const QString &raw)
{
    return parse(kOperations, raw);
}

std::optional<TelemetryEvent::Outcome> telemetryOutcomeFromRaw(const QString &raw)
{
    return parse(kOutcomes, raw);
}

std::optional<TelemetryEvent::Feature> telemetryFeatureFromRaw(const QString &raw)
{
    return parse(kFeatures, raw);
}

// The list is built on the first call, with thread-safe initialisation, and the reference stays
// valid until static objects are destroyed at exit. The three functions below work the same way.
const QList<TelemetryEvent::Screen> &allTelemetryScreens()
{
    static const auto all = valuesOf(kScreens);
    return all;
}

const QList<TelemetryEvent::Operation> &allTelemetryOperations()
{
    static const auto all = valuesOf(kOperations);
    return all;
}

const QList<TelemetryEvent::Outcome> &allTelemetryOutcomes()
{
    static const auto all = valuesOf(kOutcomes);
    return all;
}

const QList<TelemetryEvent::Feature> &allTelemetryFeatures()
{
    static const auto all = valuesOf(kFeatures);
    return all;
}

} // namespace lumetra
