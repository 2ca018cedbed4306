// SPDX-License-Identifier: MIT
// The encoder's self-calibration (its sequence lives in src/sequences, shared with the
// companion): the settings it takes from the form, the progress bar while it waits, and the
// lamps and report of the outcome.
#include "main_form.h"

#include "sequence_link.h"

#include "colours.h"
#include "ui_main_form.h"
#include "wait_ms.h"

#include "self_calibration.h"
#include "self_calibration_sequence.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>

namespace {

// A bar ignores positions outside its range; the run wants it full (or empty) there instead.
void setProgress(QProgressBar *bar, int position)
{
    bar->setValue(std::clamp(position, bar->minimum(), bar->maximum()));
}

} // namespace

void TMainForm::btnStartSelfCalClick()
{
    CommandRunGuard guard(*this);
    const QString statusFailed = QStringLiteral("Command \"i\" failed!");

    // What is lit describes this run only: a run that ends before its outcome must not leave
    // the previous run's result on screen. The report gives way to the counter once the status
    // before the start has been read.
    showSelfCalLamps(quarn::SelfCalLamps{});
    setProgress(ui->pbSelfCalProgress, 0);
    markSelfCalResult(QString());
    showCommandResult(QString());
    const QString serialNumber = QString::fromLatin1(prebrana_serijska);

    const bool wasReading = ui->cbBeriEnkoder->isChecked();
    ui->cbBeriEnkoder->setChecked(false);

    sequences::SelfCalSettings settings;
    settings.arcDegrees = static_cast<quint16>(ui->seSelfCalArc->value());
    if (quarn::timeoutRequestApplies(Firmware_Verzija_Jedra_Major, Firmware_Verzija_Jedra_Minor)) {
        const quarn::SelfCalTimeout timeout = quarn::selfCalTimeoutValue(ui->seSelfCalTimeout->value());
        if (timeout.setSpinEdit)
            ui->seSelfCalTimeout->setValue(timeout.seconds);
        ui->pbSelfCalProgress->setMaximum(timeout.seconds * 10);
        settings.timeoutSeconds = timeout.seconds;
    }
    sequences::SelfCalProgress progress;
    progress.started = [this](const QByteArray &initialStatus) {
        ui->lblAselfCalResult->setText(quarn::selfCalInitialText(initialStatus));
    };
    progress.waited = [this](int position) { setProgress(ui->pbSelfCalProgress, position); };

    SequenceLink link(*this);
    const sequences::SelfCalRunOutcome run = sequences::runSelfCalSequence(link, settings, progress);
    // A closing window ends the run where it stands: nothing shown.
    if (orodja::applicationTerminating() || run.failure == sequences::SequenceFailure::Interrupted)
        return;
    if (!run.ok()) {
        // Without the encoder nothing of its calibration is known: the lamps silver and the
        // report empty, as before the first run.
        if (run.failure == sequences::SequenceFailure::PortLost) {
            showSelfCalLamps(quarn::SelfCalLamps::all(colour::Silver));
            ui->lblAselfCalResult->setText(QStringLiteral("..."));
        }
        // Without a port from the start, no status could be read.
        const bool noPortFromStart = run.failure == sequences::SequenceFailure::PortLost && !m_commandStartedWithPort;
        showMessage(MessageKind::Error, noPortFromStart ? statusFailed : run.title);
        return;
    }

    RxBuffer = *run.finalStatus;
    const quarn::SelfCalOutcome outcome = quarn::selfCalOutcome(*run.initialStatus, *run.finalStatus,
                                                                run.timeoutSeconds, PremerKodeRinga, QLocale());
    showSelfCalLamps(outcome.lamps);
    ui->lblAselfCalResult->setText(outcome.report);
    setProgress(ui->pbSelfCalProgress, outcome.progress);
    // The result stays until the next run, a lost encoder and another one found included: it
    // says whose it is and when it was made.
    markSelfCalResult(serialNumber);

    ui->cbBeriEnkoder->setChecked(wasReading);
}

void TMainForm::showSelfCalLamps(const quarn::SelfCalLamps &lamps)
{
    setLampColour(ui->pnlAselfCalFinished, lamps.finished);
    setLampColour(ui->pnlAselfCalTimeout, lamps.timeoutExpired);
    setLampColour(ui->pnlAselfCalOutOfRange, lamps.outOfRange);
    setLampColour(ui->pnlAselfCalParamOutOfRange, lamps.arcOutOfRange);
    setLampColour(ui->pnlAselfCalNoCorrection, lamps.noCorrection);
    setLampColour(ui->pnlASelfCalUserErrMap, lamps.userErrorMap);
    setLampColour(ui->pnlAselfCalSucessfull, lamps.successful);
}

void TMainForm::markSelfCalResult(const QString &serialNumber)
{
    if (serialNumber.isNull()) {
        ui->lblSelfCalMark->clear();
        ui->lblSelfCalMark->setToolTip(QString());
        return;
    }
    const QDateTime now = selfCalResultTime();
    const QLocale locale;
    ui->lblSelfCalMark->setText(QStringLiteral("s/n %1, %2").arg(serialNumber, locale.toString(now.time(), QStringLiteral("HH:mm"))));
    ui->lblSelfCalMark->setToolTip(QStringLiteral("Self-calibration of the encoder with s/n %1, %2. It stays until the "
                                                  "next run; select the report to copy it.")
                                       .arg(serialNumber, locale.toString(now, QLocale::LongFormat)));
}

QDateTime TMainForm::selfCalResultTime() const
{
    return QDateTime::currentDateTime();
}
