// SPDX-License-Identifier: MIT
#pragma once

// The trend of the signal level, the air gap, the temperature and the speed over the last
// minutes, one strip each, for an engineer setting the air gap: what changes is seen as a line
// rather than as digits. It draws the history the poll cycle keeps, at most four times a second
// and only while it is shown and something new came.

#include <QWidget>

#include <functional>

class QTimer;

namespace quarn {
class TrendHistory;
}

class TrendChart : public QWidget {
    Q_OBJECT
public:
    // `history` outlives the chart; `nowMs` is the clock the history's times are on.
    TrendChart(quarn::TrendHistory &history, std::function<qint64()> nowMs, QWidget *parent = nullptr);

    QSize sizeHint() const override { return {520, 420}; }
    const quarn::TrendHistory &history() const { return m_history; }
    // How often a shown chart looks for something new to draw.
    static constexpr int RefreshMs = 250;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refreshIfChanged();

    quarn::TrendHistory &m_history;
    std::function<qint64()> m_nowMs;
    QTimer *m_refresh = nullptr;
};

// A small window of its own for the chart, beside the main window; Ctrl+T opens it.
class TrendWindow : public QWidget {
    Q_OBJECT
public:
    TrendWindow(quarn::TrendHistory &history, std::function<qint64()> nowMs, QWidget *parent);
    TrendChart *chart() const { return m_chart; }

private:
    TrendChart *m_chart;
};
