#pragma once
// Metatypes for standard-library types that tests use as data-table columns. The project's own
// types declare theirs in their own headers; these have no header of ours, so they are declared
// here, once.
#include <QMetaType>
#include <QPointF>
#include <QString>
#include <QVariant>
#include <optional>

Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::optional<QPointF>)
Q_DECLARE_METATYPE(std::optional<QVariant>)
