// SPDX-License-Identifier: MIT
// The poll cycle: one command per tick of the poll timer, its reply decoded into the position
// fields, the readouts, the status lamps and the dial.
#include "main_form.h"

#include "angle_dial.h"
#include "colours.h"
#include "covered_window_watch.h"
#include "paint_pacer.h"
#include "poll_state.h"
#include "ui_main_form.h"

#include "identification.h"
#include "poll_decoding.h"
#include "poll_reading.h"
#include "quarn_konstante.h"
#include "self_calibration.h"
#include "status_bits.h"
#include "trend_history.h"
#include "write_confirmation.h"

#include <QLocale>
#include <QTimer>
#include <QWindow>

#include <utility>

namespace {

// A palette change repolishes the widget; most lamps keep their colour from step to step.
void setColourIfChanged(QWidget *widget, quint32 colour)
{
    if (lampColour(widget) != colour)
        setLampColour(widget, colour);
}

} // namespace

void TMainForm::pinPollReadoutSizes()
{
    // A label whose size may change posts a layout request to its parent at every new text,
    // up to a hundred times a second while polling. These stand at fixed places in a form
    // without layouts, so a size that cannot change loses nothing and spares those events.
    const QList<QWidget *> readouts{ui->pnlAbsPosDeg,  ui->pnlAbsPosCnt,   ui->pnlAbsPosMT,
                                    ui->lblSpeed,      ui->lblTempAsic_C, ui->lblSignalLevel,
                                    ui->lblQuarnairGap, ui->lblRxBuffer1,  ui->lblRxBuffer2};
    for (QWidget *readout : readouts)
        readout->setFixedSize(readout->size());
}

void TMainForm::cbBeriEnkoderClick()
{
    // The reply of the last tick belongs to the poll that is stopping (or was stopped before).
    collectLeftPollReply();
    TrenutniUkazIdx = 1;
    if (ui->cbBeriEnkoder->isChecked())
        TimerBeriEnkoder->start();
    else
        TimerBeriEnkoder->stop();
}

void TMainForm::TimerBeriEnkoderTimer()
{
    const bool readsDebugToo = ui->cbBeriDebug->isChecked() || ui->cbShranjujMeritveDebug->isChecked();
    // A tick that goes on to read the debug record must have its reply first.
    if (readsDebugToo) {
        BeriPozicijo();
        btnDebugReadClick();
        return;
    }
    // Above the short intervals the reply is looked at when it is due rather than at the next
    // tick, so that it shows at once.
    pollStepLeavingReply(TimerBeriEnkoder->interval() > LeavesReplyUpToIntervalMs);
}

bool TMainForm::collectLeftPollReply()
{
    if (!m_leftPollReply)
        return true;
    const LeftPollReply left = std::move(*m_leftPollReply);
    m_leftPollReply.reset();
    serial::SerialPort *port = openPort();
    if (transactionCode(serial::collectReply(port, left.sent, RxBuffer, {}, true)) == 0) {
        DecodeResponse(left.index);
        return true;
    }
    // A device unplugged while its reply was left is mostly found by a step that waits for
    // each reply at its next request, whose write fails: say so as that step would.
    if (port != nullptr && port->lineHungUp())
        transactionCode(serial::TransactionResult::WriteFailed);
    endFailedPollStep();
    return false;
}

void TMainForm::endFailedPollStep()
{
    // As a step that waited for its reply: "Read encoder" unticked (the cycle back at 1), the
    // search re-armed, and the index moved on from there.
    CloseComPort();
    InitTimer->start();
    TrenutniUkazIdx = static_cast<quint8>(quarn::nextPollIndex(quarn::pollCycleIndex(TrenutniUkazIdx)));
}

TMainForm::LeftReplyLook TMainForm::lookAtLeftPollReply(serial::ReplyLook look)
{
    if (!m_leftPollReply)
        return LeftReplyLook::None;
    serial::SerialPort *port = openPort();
    const std::optional<serial::TransactionResult> result =
        serial::lookForReply(port, m_leftPollReply->sent, RxBuffer, look);
    if (!result)
        return LeftReplyLook::Pending;
    const LeftPollReply left = std::move(*m_leftPollReply);
    m_leftPollReply.reset();
    if (transactionCode(*result) == 0) {
        DecodeResponse(left.index);
        return LeftReplyLook::Taken;
    }
    // A device unplugged while its reply was left is mostly found by a step that waits for each
    // reply at its next request, whose write fails: say so as that step would.
    if (port != nullptr && port->lineHungUp())
        transactionCode(serial::TransactionResult::WriteFailed);
    endFailedPollStep();
    return LeftReplyLook::Failed;
}

void TMainForm::lookAgainWhenDue()
{
    if (!m_leftPollReply)
        return;
    // Soon while a reply of the encoder may still be crossing the line, then less often until
    // the reply window ends.
    const qint64 sinceLastByte = m_leftPollReply->sent.sinceLastByte.elapsed();
    m_replyLookTimer->start(sinceLastByte < 20 ? 2 : 10);
}

void TMainForm::replyLookTimerTimer()
{
    const bool due = m_replyLookIsDue;
    m_replyLookIsDue = false;
    if (lookAtLeftPollReply(due ? serial::ReplyLook::WhenDue : serial::ReplyLook::Again) == LeftReplyLook::Pending)
        lookAgainWhenDue();
}

void TMainForm::pollStepLeavingReply(bool lookWhenDue)
{
    // A reply still on its way holds the cycle: the tick sends nothing, and the window is not
    // held waiting for it.
    const LeftReplyLook left = lookAtLeftPollReply(serial::ReplyLook::Late);
    if (left == LeftReplyLook::Pending || left == LeftReplyLook::Failed)
        return;
    const int index = quarn::pollCycleIndex(TrenutniUkazIdx);
    if (quarn::isIdlePollStep(index, Firmware_Verzija_Jedra_Minor)) {
        TrenutniUkazIdx = static_cast<quint8>(quarn::nextPollIndex(index));
        return;
    }
    LeftPollReply sending{index, {}};
    if (const std::optional<serial::TransactionResult> failed = serial::sendRequest(
            openPort(), QByteArray(1, quarn::pollCommand(index)), quarn::pollReplyLength(Multiturn, index),
            sending.sent)) {
        transactionCode(*failed);
        endFailedPollStep();
        return;
    }
    m_leftPollReply = std::make_unique<LeftPollReply>(std::move(sending));
    TrenutniUkazIdx = static_cast<quint8>(quarn::nextPollIndex(index));
    if (!lookWhenDue)
        return;
    // At the time the port has learnt that such a reply comes whole; soon when not yet known.
    const std::optional<qint64> dueUs = serial::replyDueUs(openPort(), m_leftPollReply->sent);
    m_replyLookIsDue = dueUs.has_value();
    m_replyLookTimer->start(dueUs ? static_cast<int>((*dueUs + 999) / 1000) : 1);
}

bool TMainForm::BeriPozicijo()
{
    // A reply left by the last tick comes first; without it the port is gone.
    if (!collectLeftPollReply())
        return false;
    const int index = quarn::pollCycleIndex(TrenutniUkazIdx);
    if (quarn::isIdlePollStep(index, Firmware_Verzija_Jedra_Minor)) {
        TrenutniUkazIdx = static_cast<quint8>(quarn::nextPollIndex(index));
        return false;
    }

    const QByteArray request(1, quarn::pollCommand(index));
    const bool decoded =
        ComTransaction(ComID, request, quarn::pollReplyLength(Multiturn, index), RxBuffer) == 0;
    if (decoded) {
        DecodeResponse(index);
    } else {
        // Unticks "Read encoder", which stops the timer and restarts the cycle at 1.
        CloseComPort();
        InitTimer->start();
    }
    // From the index as it stands now: a lost port has just set it back to 1.
    TrenutniUkazIdx = static_cast<quint8>(quarn::nextPollIndex(quarn::pollCycleIndex(TrenutniUkazIdx)));
    return decoded;
}

quarn::EncoderIdentity TMainForm::pollIdentity() const
{
    quarn::EncoderIdentity identity;
    identity.multiturn = Multiturn == 1;
    identity.resolution = {resolucija_bitov, Enkoder_CPR};
    identity.singleTurnMask = Singleturn_maska;
    identity.airGapK = AirGapK;
    identity.airGapN = AirGapN;
    identity.firmwareMajor = Firmware_Verzija_Jedra_Major;
    identity.firmwareMinor = Firmware_Verzija_Jedra_Minor;
    identity.persistentStatusSupported = Firmware_Verzija_Jedra_Minor >= quarn::PersistentStatusMinimumMinor;
    identity.ringDiameterMm = PremerKodeRinga;
    return identity;
}

void TMainForm::DecodeResponse(int index)
{
    // A reply that is not what its command gets back (the wrong echo byte, the wrong length) is
    // no reading: the readouts, lamps and dial keep the last good one, and the echo shows it
    // marked (on screen with the next good reply's frame).
    if (!quarn::pollReplyIntact(RxBuffer, index, Multiturn == 1)) {
        collectEchoLine(index, false);
        RxBuffer.clear();
        showOrAskForFrame();
        return;
    }
    const quarn::PollReading reading = quarn::decodePollReading(RxBuffer, index, pollIdentity());
    const quarn::PositionWord &word = reading.position;
    MTST_value = word.raw;
    Encoder_Error = word.error;
    ST_value = word.singleTurn;
    MT_value = word.multiTurn;
    kot = word.kot;
    if (reading.temperature)
        Temperatura = *reading.temperature;
    if (reading.signalLevel)
        SignalLevel = quarn::storedSignalLevel(*reading.signalLevel);
    RxBufferHex = quarn::replyHex(RxBuffer);
    collectEchoLine(index, true);
    RxBuffer.clear();

    // The trend keeps every decoded value; it is drawn only when its window is shown.
    m_trend->add(reading, m_trendClock.elapsed());
    m_trendLiveSinceLoss = true;

    PendingReadouts &pending = *m_pendingReadouts;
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

void TMainForm::showOrAskForFrame()
{
    // A window that is not shown at all paints no frames to wait for. One that is shown but out
    // of sight (minimised, wholly covered) needs no frame until it comes back into sight, which
    // asks for one itself.
    if (!isVisible())
        showPendingReadouts();
    else if (readoutsOnScreen())
        m_paintPacer->requestFrame();
}

bool TMainForm::readoutsOnScreen() const
{
    const QWindow *window = windowHandle();
    return isVisible() && window != nullptr && window->isExposed() && !m_coveredWatch->fullyCovered();
}

void TMainForm::collectEchoLine(int index, bool intact)
{
    // One echo label is on show with the last complete cycle while the other collects this one;
    // they change places once a cycle, with the reply after the cycle's last.
    m_pendingReadouts->echoShowsFirstLabel = BufDisp == 1;
    m_pendingReadouts->echoChanged = true;
    QLabel *collecting = BufDisp == 1 ? ui->lblRxBuffer2 : ui->lblRxBuffer1;
    std::optional<QString> &waiting = m_pendingReadouts->echoCycles[collecting == ui->lblRxBuffer1 ? 0 : 1];
    // The collecting label stays hidden until the cycle is complete, so it takes the cycle's
    // lines in one go then rather than a longer text at every step.
    if (index == 1)
        m_echoCollected = QString();
    else if (!m_echoCollected)
        m_echoCollected = waiting ? *waiting : collecting->text();
    // A label breaks the line at the LF alone.
    const char command = quarn::pollCommand(index);
    QString line = intact ? quarn::hexEchoLine(command, RxBuffer) : quarn::spoiltEchoLine(command, RxBuffer);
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
        BufDisp = BufDisp == 1 ? 2 : 1;
    }
}

void TMainForm::showPendingReadouts()
{
    PendingReadouts pending = std::exchange(*m_pendingReadouts, PendingReadouts{});
    if (!pending.latest && !pending.echoChanged)
        return;

    // Showing a shown widget is not free: only a change of place touches the echo labels.
    QLabel *showing = pending.echoShowsFirstLabel ? ui->lblRxBuffer1 : ui->lblRxBuffer2;
    QLabel *collecting = pending.echoShowsFirstLabel ? ui->lblRxBuffer2 : ui->lblRxBuffer1;
    for (QLabel *echo : {ui->lblRxBuffer1, ui->lblRxBuffer2}) {
        if (const std::optional<QString> &cycle = pending.echoCycles[echo == ui->lblRxBuffer1 ? 0 : 1])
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
    if (ui->pnlComm->colourShown() || !ui->pnlComm->isVisible())
        setLampColour(ui->pnlComm, quarn::toggledCommLampColour(lampColour(ui->pnlComm)));

    const quarn::PositionWord &word = pending.latest->position;
    const quarn::PositionTexts texts = quarn::positionTexts(word, locale);
    ui->pnlAbsPosDeg->setText(texts.degrees);
    ui->pnlAbsPosCnt->setText(texts.counts);
    ui->pnlAbsPosMT->setText(texts.multiturn);

    // "Persistent status" chooses which of the two status words reaches the lamps.
    if (ui->cbPersistentStatus->isChecked()) {
        if (pending.persistentStatus)
            ShowStatusBits(*pending.persistentStatus->persistentStatus);
    } else if (pending.status) {
        ShowStatusBits(*pending.status->status);
    }
    if (pending.speed)
        ui->lblSpeed->setText(quarn::speedText(*pending.speed->speed, pending.speed->position.error, locale));
    if (pending.temperature)
        ui->lblTempAsic_C->setText(quarn::temperatureText(*pending.temperature->temperature));
    if (pending.signalLevel) {
        ui->lblSignalLevel->setText(quarn::signalLevelText(*pending.signalLevel->signalLevel));
        ui->lblQuarnairGap->setText(quarn::airGapText(*pending.signalLevel->airGapMicrometres, locale));
    }

    // While the encoder reports an error the dial keeps its last good pointer.
    if (pending.dialAngle)
        ui->PaintBoxKot->setAngle(*pending.dialAngle);
    setColourIfChanged(ui->pnlAbsPosDeg, quarn::anglePanelColour(word.error));
}

void TMainForm::showNotConnected()
{
    const QString dashes = QStringLiteral("- - - - -");
    // Each readout keeps its caption, so that a newcomer sees what will be read there.
    ui->lblSpeed->setText(QStringLiteral("Speed: ") + dashes);
    ui->lblSignalLevel->setText(QStringLiteral("Signal level: ") + dashes);
    ui->lblQuarnairGap->setText(QStringLiteral("Air gap: ") + dashes);
    ui->lblTempAsic_C->setText(QStringLiteral("Temp: ") + dashes);
    ui->pnlAbsPosDeg->setText(QStringLiteral("not connected"));
    ui->pnlAbsPosCnt->setText(dashes);
    ui->lblHeader->setText(QStringLiteral("Header: "));
    ui->lblResolucija->setText(QStringLiteral("Resolution: "));
    ui->lblEncoderInfo->setText(QStringLiteral("Encoder information..."));
    setLampColour(ui->lblHeader, buttonFaceColour());

    *m_pendingReadouts = PendingReadouts{};
    m_echoCollected.reset();
    ui->pnlAbsPosMT->setText(QStringLiteral("- - - - -"));
    ui->lblRxBuffer1->setText(QString());
    ui->lblRxBuffer2->setText(QString());
    ui->PaintBoxKot->clearReading();
    setColourIfChanged(ui->pnlAbsPosDeg, colour::White);
    // No reply comes: the lamp that toggles with each one stands at its first colour.
    setColourIfChanged(ui->pnlComm, m_commLampFirstColour);
    // Silver, as before the first reply: no state known.
    for (QWidget *lamp : statusLampPanels()) {
        if (lamp != nullptr)
            setColourIfChanged(lamp, colour::Silver);
    }
    // What was read before the loss and is kept: the self-calibration's result (marked with its
    // encoder and time) and the debug record, marked as the last one.
    markDebugRecordAsLast();
    if (m_trendLiveSinceLoss) {
        m_trend->markLoss(m_trendClock.elapsed());
        m_trendLiveSinceLoss = false;
    }
}

const QList<QWidget *> &TMainForm::statusLampPanels()
{
    if (m_statusLamps.isEmpty()) {
        for (const quarn::StatusLamp &lamp : quarn::StatusLamps)
            m_statusLamps.append(findChild<QWidget *>(QString::fromLatin1(lamp.objectName)));
    }
    return m_statusLamps;
}

void TMainForm::ShowStatusBits(quint16 word)
{
    const QList<QWidget *> &panels = statusLampPanels();
    const auto colours = quarn::lampColours(word);
    for (qsizetype lamp = 0; lamp < panels.size(); ++lamp) {
        if (QWidget *panel = panels.at(lamp))
            setColourIfChanged(panel, colours.at(static_cast<std::size_t>(lamp)));
    }
}
