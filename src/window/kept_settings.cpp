// SPDX-License-Identifier: MIT
#include "kept_settings.h"

#include <QSettings>
#include <QSpinBox>
#include <QStringList>

namespace kept_settings {

std::optional<int> readNumber(const QSettings &settings, const QString &key, int minimum, int maximum)
{
    bool ok = false;
    // The text is trimmed, so " 25 " reads as 25; text that is not a whole int fails toInt.
    const int value = settings.value(key).toString().trimmed().toInt(&ok);
    // Both bounds count: with minimum 0 and maximum 200, 200 is taken and 250 is not.
    if (!ok || value < minimum || value > maximum)
        return std::nullopt;
    return value;
}

std::optional<int> readSpinValue(const QSettings &settings, const QString &key, const QSpinBox &box)
{
    return readNumber(settings, key, box.minimum(), box.maximum());
}

std::optional<QPoint> readPosition(const QSettings &settings, const QString &key)
{
    // Example: "10, 20" gives QPoint(10, 20) once each part is trimmed; "10,20,30" or a value
    // without a comma gives nothing.
    const QStringList parts = settings.value(key).toString().split(u',');
    if (parts.size() != 2)
        return std::nullopt;
    bool xOk = false;
    bool yOk = false;
    const int x = parts.at(0).trimmed().toInt(&xOk);
    const int y = parts.at(1).trimmed().toInt(&yOk);
    if (!xOk || !yOk)
        return std::nullopt;
    return QPoint(x, y);
}

QString positionText(QPoint position)
{
    // Written without spaces as "x,y", the form readPosition reads back.
    return QStringLiteral("%1,%2").arg(position.x()).arg(position.y());
}

} // namespace kept_settings
