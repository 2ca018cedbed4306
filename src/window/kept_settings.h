// SPDX-License-Identifier: MIT
#pragma once

// What the window keeps between runs: the self-calibration's arc and timeout, the delay between
// readings and where the window stood. A value that is missing, not a number or outside what its
// box takes is read as nothing, so the box keeps its first value.

#include <QPoint>
#include <QString>

#include <optional>

class QSettings;
class QSpinBox;

namespace kept_settings {

// The keys in the settings file.
inline const QString ArcKey = QStringLiteral("selfCalibration/arcDegrees");
inline const QString TimeoutKey = QStringLiteral("selfCalibration/timeoutSeconds");
inline const QString DelayKey = QStringLiteral("poll/delayMs");
inline const QString PositionKey = QStringLiteral("window/position");

// The number stored under `key` when it is whole and within `minimum` to `maximum`; nothing
// otherwise.
std::optional<int> readNumber(const QSettings &settings, const QString &key, int minimum, int maximum);

// The value under `key` for a spin box: one it takes (any whole number within its range, as
// typed into it).
std::optional<int> readSpinValue(const QSettings &settings, const QString &key, const QSpinBox &box);

// A window position stored as "x,y" with whole numbers; nothing otherwise.
std::optional<QPoint> readPosition(const QSettings &settings, const QString &key);
QString positionText(QPoint position);

} // namespace kept_settings
