// SPDX-License-Identifier: MIT
#include "readouts.h"

#include "angle_dial.h"
#include "colours.h"
#include "covered_window_watch.h"
#include "echo_label.h"
#include "lamp_panel.h"
#include "paint_pacer.h"
#include "readout_label.h"

#include "poll_decoding.h"
#include "poll_reading.h"
#include "quarn_konstante.h"
#include "self_calibration.h"
#include "status_bits.h"

#include <QCheckBox>
#include <QLabel>
#include <QLocale>

#include <array>
#include <utility>

namespace {

// The time between two repaints of the window while polling: 20 frames a second, the rate at
// which the window shows readings at the poll timer's starting interval. Polling changes the
// readouts up to a hundred times a second; a faster poll interval makes the readings fresher,
// not the screen busier.
constexpr int FrameIntervalMs = 50;

// A palette change repolishes the widget; most lamps keep their colour from step to step.
void setColourIfChanged(QWidget *widget, quint32 colour)
{
    if (lampColour(widget) != colour)
        setLampColour(widget, colour);
}

} // namespace

// The latest reading of each kind since the readouts were last brought up to date. The
// readouts, lamps, dial and echo take them once a painted frame (or at once while the window is
// not shown at all): a reading replaced before the next frame would never be seen.
struct Readouts::Pending {
    std::optional<quarn::PollReading> latest; // every reply carries the position
    std::optional<quarn::PollReading> speed;
    std::optional<quarn::PollReading> temperature;
    std::optional<quarn::PollReading> signalLevel;
    std::optional<quarn::PollReading> status;
    std::optional<quarn::PollReading> persistentStatus;
    // The angle of the latest reply without the error flag: the dial keeps the last good
    // pointer, also when a flagged reply follows it within the frame.
    std::optional<float> dialAngle;
    // The echo label on show with the latest reply, and whether a reply (spoilt or not)
    // added a line since the echo was last brought up to date.
    bool echoShowsFirstLabel = false;
    bool echoChanged = false;
    // Per echo label (the first one first), the cycle it completed last while it was still on
    // show: the window was out of sight, or no frame had changed the labels' places yet. The
    // label takes it at the next frame in sight, so that a window no one sees repaints no echo.
    std::array<std::optional<QString>, 2> echoCycles;
};

Readouts::Readouts(QWidget &window, const Controls &controls, quint8 &echoOnShow, std::function<bool()> onScreen)
    : m_controls(controls), m_echoOnShow(echoOnShow), m_onScreen(std::move(onScreen)), m_window(window),
      m_pending(std::make_unique<Pending>())
{
    m_pacer = new PaintPacer(&window, FrameIntervalMs);
    // The poll replies reach the readouts once a frame, and not while the window cannot be seen.
    m_pacer->setBeforeFrame([this] {
        if (m_onScreen())
            showPending();
    });
    // A wholly covered window paints nothing, not even a focused box's blinking caret. Back in
    // sight (restored, or no longer covered) it shows the latest reply at its next frame, also
    // when no further reply comes to ask for one.
    m_coveredWatch = new CoveredWindowWatch(&window);
    QObject::connect(m_coveredWatch, &CoveredWindowWatch::wentOutOfSight, m_pacer,
                     [this] { m_pacer->setOutOfSight(true); });
    QObject::connect(m_coveredWatch, &CoveredWindowWatch::cameIntoSight, m_pacer, [this] {
        m_pacer->setOutOfSight(false);
        m_pacer->requestFrame();
    });
    // A label whose size may change posts a layout request to its parent at every new text,
    // up to a hundred times a second while polling. These stand at fixed places in a form
    // without layouts, so a size that cannot change loses nothing and spares those events.
    const QList<QWidget *> pinned{m_controls.degrees,     m_controls.counts,  m_controls.turns,
                                  m_controls.speed,       m_controls.temperature, m_controls.signalLevel,
                                  m_controls.airGap,      m_controls.echoFirst,   m_controls.echoSecond};
    for (QWidget *readout : pinned)
        readout->setFixedSize(readout->size());
    m_commLampFirstColour = lampColour(m_controls.comm);
}

Readouts::~Readouts() = default;

bool Readouts::coveredWholly() const
{
    return m_coveredWatch->fullyCovered();
}

void Readouts::take(const quarn::PollReading &reading, int index, const QByteArray &reply)
{
    collectEchoLine(index, reply, true);
    Pending &pending = *m_pending;
    pending.latest = reading;
    if (reading.speed)
        pending.speed = reading;
    if (reading.temperature)
        pending.temperature = reading;
    if (reading.signalLevel)
        pending.signalLevel = reading;
    if (reading.status)
        pending.status = reading;
    if (reading.persistentStatus)
        pending.persistentStatus = reading;
    if (!reading.position.error)
        pending.dialAngle = reading.position.kot;
    showOrAskForFrame();
}

void Readouts::takeSpoilt(int index, const QByteArray &reply)
{
    // No reading: the readouts, lamps and dial keep the last good one, and the echo shows the
    // reply marked (on screen with the next good reply's frame).
    collectEchoLine(index, reply, false);
    showOrAskForFrame();
}

void Readouts::showOrAskForFrame()
{
    // A window that is not shown at all paints no frames to wait for. One that is shown but out
    // of sight (minimised, wholly covered) needs no frame until it comes back into sight, which
    // asks for one itself.
    if (!m_window.isVisible())
        showPending();
    else if (m_onScreen())
        m_pacer->requestFrame();
}

void Readouts::collectEchoLine(int index, const QByteArray &reply, bool intact)
{
    // One echo label is on show with the last complete cycle while the other collects this one;
    // they change places once a cycle, with the reply after the cycle's last.
    m_pending->echoShowsFirstLabel = m_echoOnShow == 1;
    m_pending->echoChanged = true;
    QLabel *collecting = m_echoOnShow == 1 ? static_cast<QLabel *>(m_controls.echoSecond) : m_controls.echoFirst;
    std::optional<QString> &waiting = m_pending->echoCycles[collecting == m_controls.echoFirst ? 0 : 1];
    // The collecting label stays hidden until the cycle is complete, so it takes the cycle's
    // lines in one go then rather than a longer text at every step.
    if (index == 1)
        m_echoCollected = QString();
    else if (!m_echoCollected)
        m_echoCollected = waiting ? *waiting : collecting->text();
    // A label breaks the line at the LF alone.
    const char command = quarn::pollCommand(index);
    QString line = intact ? quarn::hexEchoLine(command, reply) : quarn::spoiltEchoLine(command, reply);
    line.replace(line.size() - 2, 2, u'\n');
    *m_echoCollected += line;
    if (index == 7) {
        if (collecting->isHidden()) {
            collecting->setText(*m_echoCollected);
            waiting.reset();
        } else {
            waiting = *m_echoCollected;
        }
        m_echoCollected.reset();
        m_echoOnShow = m_echoOnShow == 1 ? 2 : 1;
    }
}

void Readouts::showPending()
{
    Pending pending = std::exchange(*m_pending, Pending{});
    if (!pending.latest && !pending.echoChanged)
        return;

    // Showing a shown widget is not free: only a change of place touches the echo labels.
    QLabel *first = m_controls.echoFirst;
    QLabel *second = m_controls.echoSecond;
    QLabel *showing = pending.echoShowsFirstLabel ? first : second;
    QLabel *collecting = pending.echoShowsFirstLabel ? second : first;
    for (QLabel *echo : {first, second}) {
        if (const std::optional<QString> &cycle = pending.echoCycles[echo == first ? 0 : 1])
            echo->setText(*cycle);
    }
    if (showing->isHidden())
        showing->show();
    if (!collecting->isHidden())
        collecting->hide();
    // Spoilt replies bring their echo lines only.
    if (!pending.latest)
        return;
    const QLocale locale;

    // The communication lamp shows that replies come. Painted frames are paced, and at a poll
    // interval below the frame interval two changes within one frame would cancel out on screen,
    // so the lamp changes once its last colour has been painted: once per frame with a reply.
    // A lamp that is not on screen has no frames to wait for and follows every reply.
    if (m_controls.comm->colourShown() || !m_controls.comm->isVisible())
        setLampColour(m_controls.comm, quarn::toggledCommLampColour(lampColour(m_controls.comm)));

    const quarn::PositionWord &word = pending.latest->position;
    const quarn::PositionTexts texts = quarn::positionTexts(word, locale);
    m_controls.degrees->setText(texts.degrees);
    m_controls.counts->setText(texts.counts);
    m_controls.turns->setText(texts.multiturn);

    // "Persistent status" chooses which of the two status words reaches the lamps.
    if (m_controls.persistentStatus->isChecked()) {
        if (pending.persistentStatus)
            showStatusBits(*pending.persistentStatus->persistentStatus);
    } else if (pending.status) {
        showStatusBits(*pending.status->status);
    }
    if (pending.speed)
        m_controls.speed->setText(quarn::speedText(*pending.speed->speed, pending.speed->position.error, locale));
    if (pending.temperature)
        m_controls.temperature->setText(quarn::temperatureText(*pending.temperature->temperature));
    if (pending.signalLevel) {
        m_controls.signalLevel->setText(quarn::signalLevelText(*pending.signalLevel->signalLevel));
        m_controls.airGap->setText(quarn::airGapText(*pending.signalLevel->airGapMicrometres, locale));
    }

    // While the encoder reports an error the dial keeps its last good pointer.
    if (pending.dialAngle)
        m_controls.dial->setAngle(*pending.dialAngle);
    setColourIfChanged(m_controls.degrees, quarn::anglePanelColour(word.error));
}

void Readouts::clear()
{
    const QString dashes = QStringLiteral("- - - - -");
    // Each readout keeps its caption, so that a newcomer sees what will be read there.
    m_controls.speed->setText(QStringLiteral("Speed: ") + dashes);
    m_controls.signalLevel->setText(QStringLiteral("Signal level: ") + dashes);
    m_controls.airGap->setText(QStringLiteral("Air gap: ") + dashes);
    m_controls.temperature->setText(QStringLiteral("Temp: ") + dashes);
    m_controls.degrees->setText(QStringLiteral("not connected"));
    m_controls.counts->setText(dashes);
    m_controls.turns->setText(dashes);

    *m_pending = Pending{};
    m_echoCollected.reset();
    m_controls.echoFirst->setText(QString());
    m_controls.echoSecond->setText(QString());
    m_controls.dial->clearReading();
    setColourIfChanged(m_controls.degrees, colour::White);
    // No reply comes: the lamp that toggles with each one stands at its first colour.
    setColourIfChanged(m_controls.comm, m_commLampFirstColour);
    // Silver, as before the first reply: no state known.
    for (QWidget *lamp : m_controls.statusLamps) {
        if (lamp != nullptr)
            setColourIfChanged(lamp, colour::Silver);
    }
}

void Readouts::showStatusBits(quint16 word)
{
    const QList<QWidget *> &panels = m_controls.statusLamps;
    const auto colours = quarn::lampColours(word);
    for (qsizetype lamp = 0; lamp < panels.size(); ++lamp) {
        if (QWidget *panel = panels.at(lamp))
            setColourIfChanged(panel, colours.at(static_cast<std::size_t>(lamp)));
    }
}
