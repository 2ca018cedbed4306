// SPDX-License-Identifier: MIT
// Finding the encoder: the search over the listed ports and the seven baud rates, and the
// identification that each attempt runs.
#include "main_form.h"

#include "colours.h"
#include "paint_pacer.h"
#include "port_search_run.h"
#include "readouts/readouts.h"
#include "ui_main_form.h"
#include "wait_ms.h"

#include "identification.h"
#include "quarn_konstante.h"

#include <QAbstractButton>
#include <QBrush>
#include <QListWidget>

#include <optional>
#include <utility>
#include <vector>

// Virtual so that a subclass can give the search other ports; the row and port indexes the search
// reports are positions in this list.
QList<serial::PortEntry> TMainForm::listPorts() const
{
    return serial::listPorts();
}

void TMainForm::startPortSearch()
{
    // The serial number and resolution are reset first, so that nothing of an earlier encoder
    // stays while the search runs.
    prebrana_serijska.clear();
    resolucija_bitov = quarn::StartupResolution.bits;
    Enkoder_CPR = quarn::StartupResolution.countsPerTurn;

    const QList<serial::PortEntry> ports = listPorts();
    ui->listCom->clear();
    for (const serial::PortEntry &entry : ports) {
        auto *item = new QListWidgetItem(serial::portItemText(entry), ui->listCom);
        // The list is narrow: the whole path is on the item.
        item->setToolTip(entry.path);
    }
    m_readouts->pacer().repaintNow(ui->listCom);

    // One closed port object per listed entry, in the same order, so the port object at index i is
    // for ports[i]; the run owns them from here on.
    std::vector<std::unique_ptr<serial::SerialPort>> portObjects;
    for (qsizetype index = 0; index < ports.size(); ++index)
        portObjects.push_back(createPort());
    m_searchRun = new PortSearchRun(ports, std::move(portObjects), quarn::StartupResolution, this);
    // The lambdas capture this copy, not m_searchRun, which takeSearchResult sets to null.
    PortSearchRun *run = m_searchRun;
    // Each attempt waits until the window has shown it; a program on its way out lets none start.
    const auto showing = [run] {
        if (orodja::applicationTerminating())
            run->stop();
        else
            run->acknowledge();
    };
    // portIndex is a list row too, since the items were added in the order of ports.
    connect(run, &PortSearchRun::portSelected, this, [this, showing](int portIndex) {
        ui->listCom->setCurrentRow(portIndex);
        m_readouts->pacer().repaintNow(ui->listCom);
        showing();
    });
    connect(run, &PortSearchRun::openFailed, this, [this](int portIndex, const QString &why) {
        // A row the list does not have is skipped; otherwise its tooltip now holds the reason the
        // port would not open, instead of its path.
        if (QListWidgetItem *item = ui->listCom->item(portIndex)) {
            item->setToolTip(why);
            item->setForeground(QBrush(alertTextOn(ui->listCom->palette().color(QPalette::Base))));
        }
    });
    connect(run, &PortSearchRun::rateSelected, this, [this, showing](int, int rateIndex) {
        // rateIndex is a button id; the constructor gave each rgBaudrateItemN the id N.
        if (QAbstractButton *item = ui->rgBaudrateButtons->button(rateIndex))
            item->setChecked(true);
        m_readouts->pacer().repaintNow(ui->rgBaudrate);
        showing();
    });
    connect(run, &PortSearchRun::portReleased, this, [this](int) {
        ui->listCom->setCurrentRow(-1);
        m_readouts->pacer().repaintNow(ui->listCom);
    });
    connect(run, &PortSearchRun::writeFailed, this, [this](int) {
        CloseComPort();
        showMessage(MessageKind::ConnectionLost, QStringLiteral("Cable disconnected!"));
    });
    connect(run, &PortSearchRun::finished, this, &TMainForm::takeSearchResult);
    run->start();
}

void TMainForm::takeSearchResult()
{
    // Clearing m_searchRun first means a second call, or a later stopPortSearch, never reaches a
    // run that is being deleted.
    PortSearchRun *run = std::exchange(m_searchRun, nullptr);
    if (run == nullptr)
        return;
    PortSearchRun::Result result = run->takeResult();
    // deleteLater rather than delete, since this may run from the run's own finished signal.
    run->deleteLater();
    if (orodja::applicationTerminating())
        return;
    // A sequence that began meanwhile talks to no port it did not begin with; its end searches
    // again.
    const bool found = result.port != nullptr && result.identity && m_searchHoldDepth == 0 && ComID == -1;
    if (found) {
        adoptPort(std::move(result.port));
        showIdentity(*result.identity);
        // Its cause has passed.
        if (m_connectionLostBox != nullptr)
            m_connectionLostBox->close();
        // Ticking the box fires its toggled handler, which restarts the poll cycle; a box that is
        // already ticked emits nothing.
        ui->cbBeriEnkoder->setChecked(true);
    }
    // Set in both cases; the timer is restarted only when nothing was found, so the next search
    // comes 800 ms later.
    InitTimer->setInterval(800);
    if (!found)
        InitTimer->start();
    portSearchEnded(found);
}

void TMainForm::stopPortSearch()
{
    if (m_searchRun != nullptr)
        m_searchRun->stop();
}

bool TMainForm::BeriVerzijo()
{
    // A failed identification leaves the serial number empty.
    prebrana_serijska.clear();
    if (ComTransaction(ComID, QByteArray(1, quarn::cmd::Identify), quarn::IdentifyReplyLength,
                       RxBuffer)
        != 0)
        return false;
    const std::optional<quarn::EncoderIdentity> identity =
        quarn::parseIdentification(RxBuffer, {resolucija_bitov, Enkoder_CPR});
    // On a parse failure RxBuffer keeps the reply; it is cleared only once an identity was taken
    // from it.
    if (!identity)
        return false;
    RxBuffer.clear();
    showIdentity(*identity);
    return true;
}

void TMainForm::showIdentity(const quarn::EncoderIdentity &identity)
{
    ver_header = identity.header;
    prebrana_serijska = identity.serialNumber;
    prebran_ident = identity.partNumber;
    Firmware_Verzija_Jedra_Major = identity.firmwareMajor;
    Firmware_Verzija_Jedra_Minor = identity.firmwareMinor;
    Firmware_Verzija_Protokola = identity.protocolVersion;
    Firmware_Verzija_Jedra_Revision = identity.firmwareRevision;

    resolucija_bitov = identity.resolution.bits;
    Enkoder_CPR = identity.resolution.countsPerTurn;
    Multiturn = identity.multiturn ? 1 : 0;
    ui->pnlAbsPosMT->setVisible(identity.multiturn);
    ui->btnMTzero->setVisible(identity.multiturn);
    Singleturn_maska = identity.singleTurnMask;

    ui->lblHeader->setText(quarn::headerText(identity));
    setLampColour(ui->lblHeader, colour::Green);
    // The two lines are separated by CR LF; a label breaks the line at the LF alone.
    ui->lblEncoderInfo->setText(
        quarn::encoderInfoText(identity).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    ui->lblResolucija->setText(quarn::resolutionText(resolucija_bitov));

    PremerKodeRinga = identity.ringDiameterMm;
    EncDolzinaKode = identity.codeLength;
    AirGapK = identity.airGapK;
    AirGapN = identity.airGapN;

    // Each of the four controls follows this one flag: the box is ticked and enabled only when the
    // encoder supports persistent status.
    const bool persistentStatus = identity.persistentStatusSupported;
    ui->seSelfCalTimeout->setEnabled(persistentStatus);
    ui->cbPersistentStatus->setChecked(persistentStatus);
    ui->cbPersistentStatus->setEnabled(persistentStatus);
    ui->btnResetPersistentStatus->setEnabled(persistentStatus);
}
