// SPDX-License-Identifier: MIT
#pragma once

// What the window probes share: the one line a probe prints when a check fails, and the
// "Cable disconnected!" box the window has open.

#include <QList>
#include <QMessageBox>
#include <QString>
#include <QWidget>

#include <cstdio>

namespace probe {

// Prints `what` as the probe's one line and gives the exit code to return: 1 for a failed check,
// 2 when the window system did not do what the probe asked.
inline int fail(const char *what, int code = 1)
{
    std::printf("%s\n", what);
    return code;
}

// The "Cable disconnected!" boxes on show over `window`.
inline QList<QMessageBox *> shownLossBoxes(const QWidget &window)
{
    QList<QMessageBox *> shown;
    for (QMessageBox *box : window.findChildren<QMessageBox *>())
        if (box->isVisible() && box->text() == QStringLiteral("Cable disconnected!"))
            shown.append(box);
    return shown;
}

} // namespace probe
