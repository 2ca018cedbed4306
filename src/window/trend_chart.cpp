// SPDX-License-Identifier: MIT
#include "trend_chart.h"

#include "colours.h"

#include "trend_history.h"

#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The title and unit a strip shows; the unit is appended straight after the number, so it carries
// its own leading space.
struct StripInfo {
    quarn::TrendQuantity quantity;
    const char *caption;
    const char *unit;
    // As the readout writes it: the air gap and the speed in the locale's format, the others as
    // plain integers.
    bool localeFormat;
};

// The order here is the order of the strips from top to bottom, and the chart's height is split
// evenly between these four entries.
constexpr StripInfo Strips[] = {
    {quarn::TrendQuantity::SignalLevel, "Signal level", "", false},
    {quarn::TrendQuantity::AirGap, "Air gap", " µm", true},
    {quarn::TrendQuantity::Temperature, "Temp", " °C", false},
    {quarn::TrendQuantity::Speed, "Speed", " counts/s", true},
};

// std::lround rounds halves away from zero (2.5 gives 3, -2.5 gives -3); the locale form adds the
// locale's digit grouping, so 12345 may read "12,345".
QString valueText(double value, const StripInfo &info)
{
    const long rounded = std::lround(value);
    return (info.localeFormat ? QLocale().toString(rounded) : QString::number(rounded)) + QString::fromUtf8(info.unit);
}

} // namespace

// The refresh timer is a child of the chart and only runs while the chart is shown.
TrendChart::TrendChart(quarn::TrendHistory &history, std::function<qint64()> nowMs, QWidget *parent)
    : QWidget(parent), m_history(history), m_nowMs(std::move(nowMs)), m_refresh(new QTimer(this))
{
    setObjectName(QStringLiteral("trendChart"));
    setMinimumSize(320, 240);
    m_refresh->setInterval(RefreshMs);
    connect(m_refresh, &QTimer::timeout, this, &TrendChart::refreshIfChanged);
}

// Starting on show and stopping on hide means a hidden trend window causes no repaints.
void TrendChart::showEvent(QShowEvent *event)
{
    m_refresh->start();
    QWidget::showEvent(event);
}

void TrendChart::hideEvent(QHideEvent *event)
{
    m_refresh->stop();
    QWidget::hideEvent(event);
}

void TrendChart::refreshIfChanged()
{
    // The time axis moves too: once anything was kept the chart is redrawn at every refresh, new
    // point or not, so that old points slide out.
    if (m_history.revision() != 0)
        update();
}

void TrendChart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor background = palette().color(QPalette::Base);
    const QColor text = palette().color(QPalette::Text);
    painter.fillRect(rect(), background);
    const QColor line = palette().color(QPalette::Highlight);
    const QColor lossColour = alertTextOn(background);

    // The time is read once, so every strip and every loss marker shares one time axis.
    const qint64 now = m_nowMs();
    // The time axis covers what is kept: until the history fills its span it starts at the
    // oldest point (but shows at least ten seconds), so that a fresh chart is not a sliver.
    qint64 oldest = now;
    for (const quarn::TrendQuantity quantity : quarn::TrendQuantities) {
        if (const std::deque<quarn::TrendPoint> &points = m_history.points(quantity, now); !points.empty())
            oldest = std::min(oldest, points.front().atMs);
    }
    for (const qint64 lostAt : m_history.losses(now))
        oldest = std::min(oldest, lostAt);
    // With the oldest point 3 s back the span is 10000 ms; 15 s back gives 15000 ms; the history's
    // own span caps it. std::clamp needs spanMs() to be at least 10000.
    const qint64 span = std::clamp<qint64>(now - oldest, 10000, m_history.spanMs());
    const QFontMetrics metrics = fontMetrics();
    // Integer division: at a height of 241 each strip is 60 px high, and the last pixel row stays
    // blank.
    const int stripHeight = height() / static_cast<int>(std::size(Strips));
    const int left = 4;
    const int plotWidth = std::max(1, width() - 2 * left);
    const std::deque<qint64> &losses = m_history.losses(now);

    for (std::size_t index = 0; index < std::size(Strips); ++index) {
        const StripInfo &info = Strips[index];
        const QRect strip(0, static_cast<int>(index) * stripHeight, width(), stripHeight);
        // The plot leaves room above it for one line of caption text plus 4 px.
        const QRect plot = strip.adjusted(left, metrics.height() + 4, -left, -4);
        painter.setPen(QPen(palette().color(QPalette::Mid), 1));
        painter.drawLine(strip.bottomLeft(), strip.bottomRight());

        const std::deque<quarn::TrendPoint> &points = m_history.points(info.quantity, now);
        const quarn::TrendStrip drawn = quarn::trendStrip(points, losses, now, span, plotWidth);
        QString caption = QString::fromUtf8(info.caption);
        if (!points.empty())
            caption += QStringLiteral(": ") + valueText(points.back().value, info);
        else
            caption += QStringLiteral(": - - - - -");
        painter.setPen(text);
        painter.drawText(strip.adjusted(left, 2, -left, 0), Qt::AlignLeft | Qt::AlignTop, caption);
        // With nothing to draw, the strip shows only its caption, without a range.
        if (drawn.empty())
            continue;
        painter.drawText(strip.adjusted(left, 2, -left, 0), Qt::AlignRight | Qt::AlignTop,
                         valueText(drawn.lowest, info) + QStringLiteral(" to ")
                             + valueText(drawn.highest, info));

        // A flat line sits in the middle of its strip.
        const double range = drawn.highest - drawn.lowest;
        const auto toPoint = [&](const quarn::TrendPoint &point) {
            // With a span of 10000 ms and a plot 300 px wide, a point 5000 ms old lands 150 px
            // from the plot's left edge.
            const double x = plot.left() + double(point.atMs - (now - span)) * plot.width() / double(span);
            // The share runs from 0 at the lowest value to 1 at the highest; 1 puts the point at
            // the top of the plot, since y grows downwards.
            const double share = range > 0 ? (point.value - drawn.lowest) / range : 0.5;
            return QPointF(x, plot.bottom() - share * plot.height());
        };
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(line, 1.5));
        for (const std::vector<quarn::TrendPoint> &run : drawn.runs) {
            QPainterPath path(toPoint(run.front()));
            for (std::size_t at = 1; at < run.size(); ++at)
                path.lineTo(toPoint(run[at]));
            // A one-point path has no segment to stroke, so a lone point is drawn as a dot
            // instead.
            if (run.size() == 1)
                painter.drawPoint(toPoint(run.front()));
            else
                painter.drawPath(path);
        }
        painter.setRenderHint(QPainter::Antialiasing, false);
    }

    // Where the encoder was lost, across every strip.
    painter.setPen(QPen(lossColour, 1, Qt::DashLine));
    for (const qint64 lostAt : losses) {
        // This is computed in qint64 before narrowing to int: a loss 2500 ms old in a 10000 ms
        // span on a 300 px plot sits at left + 225. Unlike the points, it is placed on the full
        // width rather than the plot rectangle.
        const int x = left + static_cast<int>((lostAt - (now - span)) * plotWidth / span);
        painter.drawLine(x, 0, x, height());
        painter.drawText(x + 3, height() - 4, QStringLiteral("lost"));
    }
}

TrendWindow::TrendWindow(quarn::TrendHistory &history, std::function<qint64()> nowMs, QWidget *parent)
    : QWidget(parent, Qt::Tool), m_chart(new TrendChart(history, std::move(nowMs), this))
{
    setObjectName(QStringLiteral("trendWindow"));
    // The minutes come from integer division, so a span of 90000 ms would read as 1.
    setWindowTitle(QStringLiteral("Trend of the last %1 minutes").arg(history.spanMs() / 60000));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(m_chart, 1);
    auto *legend = new QLabel(QStringLiteral("As the poll cycle reads them; a dashed line marks where the encoder was "
                                             "lost. Each strip spans its own range, given on its right."),
                              this);
    legend->setWordWrap(true);
    layout->addWidget(legend);
}
