// Small chores of scripts/app-screenshots on a test desktop, where the real application runs:
//
//   lumetra_desktoptool grab FILE          saves the whole screen as a PNG
//   lumetra_desktoptool welcome-done       marks the welcome as seen in this HOME's settings
//   lumetra_desktoptool offer KIND VALUE   owns the clipboard until another program takes it: KIND
//                                          "text" (VALUE is the text), "concealed" (the text marked
//                                          as a password manager marks it) or "image" (a drawn picture
//                                          captioned VALUE); prints "served" once a program read it
#include "app/shell/WelcomeState.h"
#include "platform/settings/UserDefaults.h"
#include "platform/text/TypeIdentifiers.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QLinearGradient>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

using namespace lumetra;

namespace {

// Says once when a program first asks for the contents (not merely for the list of formats).
class ReportingMimeData : public QMimeData {
protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override
    {
        if (!m_served) {
            m_served = true;
            std::printf("served %s\n", qPrintable(mimeType));
            std::fflush(stdout);
        }
        return QMimeData::retrieveData(mimeType, type);
    }

private:
    mutable bool m_served = false;
};

int offer(QApplication &application, const QByteArray &kind, const QString &value)
{
    auto *data = new ReportingMimeData;
    if (kind == "image") {
        QImage image(640, 400, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient sky(0, 0, 0, 400);
        sky.setColorAt(0, QColor(0x2b, 0x5f, 0xa8));
        sky.setColorAt(1, QColor(0xf2, 0xa6, 0x5a));
        painter.fillRect(image.rect(), sky);
        painter.setBrush(QColor(0x30, 0x6b, 0x3a));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPoint(200, 520), 420, 220);
        painter.setPen(Qt::white);
        QFont font = painter.font();
        font.setPixelSize(36);
        painter.setFont(font);
        painter.drawText(image.rect().adjusted(0, 40, 0, 0), Qt::AlignHCenter | Qt::AlignTop, value);
        painter.end();
        // PNG alone: a reader has one format to read, not every format Qt could encode.
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        data->setData(QStringLiteral("image/png"), png);
    } else if (kind == "text" || kind == "concealed") {
        data->setText(value);
        if (kind == "concealed")
            data->setData(kConcealedType, QByteArray());
    } else {
        return 2;
    }
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setMimeData(data);
    QObject::connect(clipboard, &QClipboard::dataChanged, &application, [clipboard, &application] {
        if (!clipboard->ownsClipboard())
            application.quit();
    });
    return application.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    const QByteArray command = argc >= 2 ? QByteArray(argv[1]) : QByteArray();
    if (command == "welcome-done" && argc == 2) {
        UserDefaults defaults(UserDefaults::standardFilePath());
        WelcomeState(defaults).setHasSeenWelcome(true);
        return defaults.synchronize() ? 0 : 1;
    }
    QApplication application(argc, argv);
    if (command == "grab" && argc == 3) {
        QScreen *screen = QGuiApplication::primaryScreen();
        if (!screen || !screen->grabWindow(0).save(QString::fromLocal8Bit(argv[2]), "PNG")) {
            std::fprintf(stderr, "lumetra_desktoptool: the screen could not be saved\n");
            return 1;
        }
        return 0;
    }
    if (command == "offer" && argc == 4) {
        const int status = offer(application, argv[2], QString::fromLocal8Bit(argv[3]));
        if (status != 2)
            return status;
    }
    std::fprintf(stderr, "usage: lumetra_desktoptool grab FILE | welcome-done | offer text|concealed|image VALUE\n");
    return 2;
}
