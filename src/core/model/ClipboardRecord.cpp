#include "core/model/ClipboardRecord.h"

#include "platform/text/TypeIdentifiers.h"

#include <QCoreApplication>

namespace lumetra {

const SourceApp &SourceApp::universalClipboard()
{
    // Built once, on first use (thread-safe static initialisation), in the language of that moment.
    static const SourceApp app{kUniversalClipboardType,
                               QCoreApplication::translate("ClipboardCore", "Universal Clipboard")};
    return app;
}

const QUuid &ClipboardRecord::typedTextID()
{
    static const QUuid id(QStringLiteral("C0A1C9CE-766F-4C30-85D2-1F98DD3AEC66"));
    return id;
}

} // namespace lumetra
