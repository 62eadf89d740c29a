#include "controls/Pointer.h"
#include "store/base/RuntimeError.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QVariant>

namespace Pointer {

namespace {
const char* valueProperty = "cinedexMousePointer";
const char* iconProperty = "cinedexMouseIcon";

const char* ownProperty = "cinedexOwnCursor";

// Controls with a pointer of their own (the I-beam of a text box) get it back
// when the window's pointer returns to the default.
void apply(QWidget* widget, const QCursor& cursor, bool unset)
{
    if (!widget->property(ownProperty).isValid())
        widget->setProperty(ownProperty, widget->testAttribute(Qt::WA_SetCursor) ? QVariant::fromValue(widget->cursor())
                                                                                 : QVariant(false));
    if (!unset) {
        widget->setCursor(cursor);
        return;
    }
    const QVariant own = widget->property(ownProperty);
    if (own.canConvert<QCursor>() && own.userType() == qMetaTypeId<QCursor>())
        widget->setCursor(own.value<QCursor>());
    else
        widget->unsetCursor();
}
} // namespace

int get(const QWidget* form)
{
    return form->property(valueProperty).toInt();
}

void set(QWidget* form, int value)
{
    // The hover handlers set the pointer at every mouse move; the controls'
    // cursors only need changing when the value does.
    const QVariant current = form->property(valueProperty);
    if (current.isValid() && current.toInt() == value)
        return;
    form->setProperty(valueProperty, value);
    QCursor cursor;
    bool unset = false;
    if (value == vbHourglass) {
        cursor = QCursor(Qt::WaitCursor);
    } else if (value == vbCustom && hasMouseIcon(form)) {
        cursor = form->property(iconProperty).value<QCursor>();
    } else if (value == vbCustom) {
        cursor = QCursor(Qt::ArrowCursor);
    } else {
        unset = true;
    }
    // The window's pointer holds over every control on it.
    if (unset)
        form->unsetCursor();
    else
        form->setCursor(cursor);
    const auto children = form->findChildren<QWidget*>();
    for (QWidget* child : children) {
        // Controls of the window itself, not of a window it owns.
        if (child->window() != form)
            continue;
        apply(child, cursor, unset);
    }
}

void setMouseIcon(QWidget* form, const QCursor& cursor)
{
    form->setProperty(iconProperty, QVariant::fromValue(cursor));
}

bool hasMouseIcon(const QWidget* form)
{
    return form->property(iconProperty).isValid();
}

Wait::Wait()
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        m_shown = true;
    }
}

Wait::~Wait()
{
    if (m_shown && QCoreApplication::instance())
        QGuiApplication::restoreOverrideCursor();
}

double cursorScale(double devicePixelRatio)
{
    const double ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    // The user's cursor size, where the desktop gives it: 24 is the size the
    // drawing's 32 pixels go with. On X11 it counts the screen's pixels, on
    // Wayland the desktop's (the screen's scale comes on top).
    bool ok = false;
    const int size = qEnvironmentVariableIntValue("XCURSOR_SIZE", &ok);
    const bool wayland = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    if (ok && size >= 8 && size <= 512)
        return size / 24.0 * (wayland ? ratio : 1.0);
    return ratio;
}

QCursor loadCursorFile(const QString& path, double devicePixelRatio)
{
    QImage image(path);
    if (image.isNull())
        throw Err::invalidPicture();
    int hotX = -1;
    int hotY = -1;
    // A .cur file keeps its hot spot in the first directory entry (bytes 10 to
    // 13 of the file); the picture reader does not report it.
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray head = file.read(14);
        if (head.size() == 14 && head.at(0) == 0 && head.at(1) == 0 && head.at(2) == 2 && head.at(3) == 0) {
            hotX = quint8(head.at(10)) | (quint8(head.at(11)) << 8);
            hotY = quint8(head.at(12)) | (quint8(head.at(13)) << 8);
            if (hotX >= image.width() || hotY >= image.height())
                hotX = hotY = -1;
        }
    }
    const double scale = cursorScale(devicePixelRatio);
    if (scale == 1.0)
        return QCursor(QPixmap::fromImage(image), hotX, hotY);
    // Pixel for pixel larger, so the drawing keeps its shape, on the
    // screen's own pixels.
    const QSize size(qMax(1, qRound(image.width() * scale)), qMax(1, qRound(image.height() * scale)));
    QPixmap pixmap = QPixmap::fromImage(image.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    if (hotX < 0)
        return QCursor(pixmap);
    int x = int(hotX * scale);
    int y = int(hotY * scale);
    // Wayland takes the hot spot in the desktop's pixels and the picture at
    // the screen's scale; X11 takes both in the screen's pixels.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")) && devicePixelRatio > 1) {
        pixmap.setDevicePixelRatio(devicePixelRatio);
        x = int(x / devicePixelRatio);
        y = int(y / devicePixelRatio);
    }
    return QCursor(pixmap, x, y);
}

} // namespace Pointer
