// SPDX-License-Identifier: MIT
// The poll cycle: one command per tick of the poll timer and its reply decoded into the
// position fields; the readouts (readouts/readouts.cpp) show what was decoded.
#include "main_form.h"

#include "colours.h"
#include "poll_state.h"
#include "readouts/readouts.h"
#include "ui_main_form.h"
#include "wait_ms.h"

#include "identification.h"
#include "poll_decoding.h"
#include "poll_reading.h"
#include "quarn_konstante.h"
#include "trend_history.h"
#include "write_confirmation.h"

#include <QCheckBox>
#include <QTimer>
#include <QWindow>

#include <utility>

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
    // Above the short intervals the reply is looked at when it is due rather than at the next
    // tick, so that it shows at once; so is it on a tick that goes on to read the debug record,
    // whose request follows the poll reply.
    const bool sentBefore = m_leftPollReply != nullptr;
    pollStepLeavingReply(readsDebugToo || TimerBeriEnkoder->interval() > LeavesReplyUpToIntervalMs);
    if (!readsDebugToo || sentBefore || ComID == -1)
        return;
    if (m_leftPollReply != nullptr)
        m_debugAfterPollReply = true;
    else
        sendDebugRecordRequest(); // an idle step of the cycle: the record at once
}

void TMainForm::sendDebugRecordRequest()
{
    // A reading whose header message box is open starts no other.
    if (m_debugReadingActive)
        return;
    LeftPollReply sending{LeftPollReply::DebugRecord, {}};
    if (const std::optional<serial::TransactionResult> failed = serial::sendRequest(
            openPort(), QByteArray(1, quarn::cmd::DebugRead), quarn::DebugRecordLength, sending.sent)) {
        transactionCode(*failed);
        ui->cbBeriDebug->setChecked(false);
        searchAgainIfPortLost();
        return;
    }
    m_leftPollReply = std::make_unique<LeftPollReply>(std::move(sending));
    startReplyLook();
}

bool TMainForm::collectLeftPollReply()
{
    if (!m_leftPollReply)
        return true;
    const LeftPollReply left = std::move(*m_leftPollReply);
    m_leftPollReply.reset();
    const bool debugAfter = std::exchange(m_debugAfterPollReply, false);
    serial::SerialPort *port = openPort();
    if (left.index == LeftPollReply::DebugRecord) {
        QByteArray reply;
        takeLeftDebugRecord(serial::collectReply(port, left.sent, reply, {}, true), reply);
        return true;
    }
    if (transactionCode(serial::collectReply(port, left.sent, RxBuffer, {}, true)) == 0) {
        DecodeResponse(left.index);
        // The tick's debug record follows its poll reply, as it would have: a recording's last
        // row carries the last poll reply.
        if (debugAfter)
            btnDebugReadClick();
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
    const bool debugRecord = m_leftPollReply->index == LeftPollReply::DebugRecord;
    QByteArray debugReply;
    const std::optional<serial::TransactionResult> result =
        serial::lookForReply(port, m_leftPollReply->sent, debugRecord ? debugReply : RxBuffer, look);
    if (!result)
        return LeftReplyLook::Pending;
    const LeftPollReply left = std::move(*m_leftPollReply);
    m_leftPollReply.reset();
    if (debugRecord) {
        takeLeftDebugRecord(*result, debugReply);
        return LeftReplyLook::Taken;
    }
    if (transactionCode(*result) == 0) {
        DecodeResponse(left.index);
        // The tick reads the debug record too: its request goes now, and the tick's next step
        // waits for it.
        if (std::exchange(m_debugAfterPollReply, false)) {
            sendDebugRecordRequest();
            if (m_leftPollReply != nullptr)
                return LeftReplyLook::Pending;
        }
        return LeftReplyLook::Taken;
    }
    m_debugAfterPollReply = false;
    // A device unplugged while its reply was left is mostly found by a step that waits for each
    // reply at its next request, whose write fails: say so as that step would.
    if (port != nullptr && port->lineHungUp())
        transactionCode(serial::TransactionResult::WriteFailed);
    endFailedPollStep();
    return LeftReplyLook::Failed;
}

void TMainForm::takeLeftDebugRecord(serial::TransactionResult result, const QByteArray &reply)
{
    if (result == serial::TransactionResult::Complete) {
        takeDebugRecord(reply);
        return;
    }
    // As a reading that waited for its reply: "Read const" unticked, polling goes on; a device
    // that went away says so, and the window searches for it again.
    serial::SerialPort *port = openPort();
    if (port != nullptr && port->lineHungUp())
        transactionCode(serial::TransactionResult::WriteFailed);
    ui->cbBeriDebug->setChecked(false);
    searchAgainIfPortLost();
}

void TMainForm::searchAgainIfPortLost()
{
    if (ComID == -1 && !orodja::applicationTerminating())
        InitTimer->start();
}

void TMainForm::startReplyLook()
{
    // At the time the port has learnt that such a reply comes whole; soon when not yet known.
    const std::optional<qint64> dueUs = serial::replyDueUs(openPort(), m_leftPollReply->sent);
    m_replyLookIsDue = dueUs.has_value();
    m_replyLookTimer->start(dueUs ? static_cast<int>((*dueUs + 999) / 1000) : 1);
}

void TMainForm::lookAgainWhenDue()
{
    // A request sent meanwhile (the debug record's) has its own look already.
    if (!m_leftPollReply || m_replyLookTimer->isActive())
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
    startReplyLook();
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
    // marked.
    if (!quarn::pollReplyIntact(RxBuffer, index, Multiturn == 1)) {
        m_readouts->takeSpoilt(index, RxBuffer);
        RxBuffer.clear();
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
    // The trend keeps every decoded value; it is drawn only when its window is shown.
    m_trend->add(reading, m_trendClock.elapsed());
    m_readouts->take(reading, index, RxBuffer);
    RxBuffer.clear();
}

bool TMainForm::readoutsOnScreen() const
{
    const QWindow *window = windowHandle();
    return isVisible() && window != nullptr && window->isExposed() && !m_readouts->coveredWholly();
}

void TMainForm::showNotConnected()
{
    m_readouts->clear();
    ui->lblHeader->setText(QStringLiteral("Header: "));
    ui->lblResolucija->setText(QStringLiteral("Resolution: "));
    ui->lblEncoderInfo->setText(QStringLiteral("Encoder information..."));
    setLampColour(ui->lblHeader, buttonFaceColour());
    // What was read before the loss and is kept: the self-calibration's result (marked with its
    // encoder and time) and the debug record, marked as the last one.
    markDebugRecordAsLast();
    m_trend->markLoss(m_trendClock.elapsed());
}
