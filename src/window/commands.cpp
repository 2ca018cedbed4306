// SPDX-License-Identifier: MIT
// The configuration commands: multiturn zero, set zero here, reset to factory, reset of the
// persistent status (their sequences live in src/sequences, shared with the companion); and the
// lock that keeps the command buttons from starting a second sequence inside the pauses of a
// running one.
#include "main_form.h"

#include "sequence_link.h"

#include "ui_main_form.h"
#include "wait_ms.h"

#include "configuration_sequences.h"
#include "encoder_exchange.h"
#include "identification.h"
#include "quarn_konstante.h"

#include <algorithm>

TMainForm::CommandRunGuard::CommandRunGuard(TMainForm &form) : m_form(&form), m_searchHold(form)
{
    if (form.m_commandRunDepth++ == 0) {
        form.m_commandStartedWithPort = form.ComID != -1;
        form.disableCommandButtons();
    }
}

TMainForm::CommandRunGuard::~CommandRunGuard()
{
    // The window outlives every handler, but a guard must not reach through a dangling form.
    if (m_form == nullptr)
        return;
    if (--m_form->m_commandRunDepth == 0)
        m_form->restoreCommandButtons();
}

QByteArray TMainForm::commandIdentity() const
{
    QByteArray identity = ver_header + '\0' + prebrana_serijska + '\0' + prebran_ident + '\0';
    identity.append(static_cast<char>(Firmware_Verzija_Jedra_Major));
    identity.append(static_cast<char>(Firmware_Verzija_Jedra_Minor));
    return identity;
}

void TMainForm::disableCommandButtons()
{
    m_identityAtCommandStart = commandIdentity();
    m_commandButtonStates.clear();
    const std::initializer_list<QWidget *> buttons{
        ui->btnMTzero, ui->btnSTzero, ui->btnResetFactory, ui->btnResetPersistentStatus,
        ui->btnStartSelfCal};
    // A focused button that is disabled hands the focus on along the tab order, as far as the
    // next enabled control: "Partial arc (deg)", with its text selected, where a stray key
    // changes the arc. The window itself keeps the focus meanwhile, which no key changes.
    m_commandFocus = nullptr;
    if (std::find(buttons.begin(), buttons.end(), focusWidget()) != buttons.end()) {
        m_commandFocus = focusWidget();
        setFocus(Qt::OtherFocusReason);
    }
    for (QWidget *button : buttons) {
        m_commandButtonStates.append({QPointer<QWidget>(button), button->isEnabled()});
        button->setEnabled(false);
    }
}

void TMainForm::restoreCommandButtons()
{
    // Identification sets "Reset" by the firmware; when it ran for another encoder during the
    // sequence, its decision stands instead of the state the button had before.
    const bool identityChanged = commandIdentity() != m_identityAtCommandStart;
    for (const auto &[button, enabled] : std::as_const(m_commandButtonStates)) {
        if (button == nullptr)
            continue;
        if (identityChanged && button == ui->btnResetPersistentStatus)
            button->setEnabled(Firmware_Verzija_Jedra_Minor >= quarn::PersistentStatusMinimumMinor);
        else
            button->setEnabled(enabled);
    }
    m_commandButtonStates.clear();
    // The button gets the focus back, unless the operator put it elsewhere during the run.
    const bool focusKept = focusWidget() == this || focusWidget() == nullptr;
    if (m_commandFocus != nullptr && focusKept && m_commandFocus->isEnabled()
        && m_commandFocus->isVisible())
        m_commandFocus->setFocus(Qt::OtherFocusReason);
    m_commandFocus = nullptr;
}

void TMainForm::runCommandSequence(
    const std::function<sequences::SequenceOutcome(sequences::EncoderExchange &)> &sequence)
{
    CommandRunGuard guard(*this);
    showCommandResult(QString());
    const bool wasReading = ui->cbBeriEnkoder->isChecked();
    ui->cbBeriEnkoder->setChecked(false);
    // Without a port nothing is sent and nothing said: the guard's end leaves the window waiting
    // to search, as after a failed poll step.
    if (ComID == -1)
        return;
    SequenceLink link(*this);
    const sequences::SequenceOutcome outcome = sequence(link);
    if (orodja::applicationTerminating())
        return;
    // What the encoder confirmed stays in the top band until the next command.
    if (outcome.ok())
        showCommandResult(outcome.text);
    if (!outcome.ok()) {
        // An encoder that stopped answering is let go as a failed poll step lets it go: the
        // guard's end re-arms the search. One that answers, if spoilt, is kept.
        if (outcome.failure == sequences::SequenceFailure::NoReply && link.lastReplyMissing() && ComID != -1)
            CloseComPort();
        showMessage(MessageKind::Error, outcome.title + u'\n' + outcome.text);
    }
    if (ComID != -1)
        ui->cbBeriEnkoder->setChecked(wasReading);
}

void TMainForm::showCommandResult(const QString &text)
{
    ui->lblCommandResult->setText(text);
    // The band holds about four lines; the whole line is a hover away.
    ui->lblCommandResult->setToolTip(text);
}

void TMainForm::btnMTzeroClick()
{
    runCommandSequence([this](sequences::EncoderExchange &link) {
        return sequences::runMultiturnZeroSequence(link, pollIdentity(), sequences::DefaultSettleMs);
    });
}

void TMainForm::btnSTzeroClick()
{
    // An error-flagged position is no place to set the zero.
    if (Encoder_Error)
        return;
    runCommandSequence([this](sequences::EncoderExchange &link) {
        return sequences::runZeroSequence(link, pollIdentity(), sequences::DefaultSettleMs);
    });
}

void TMainForm::btnResetFactoryClick()
{
    runCommandSequence([this](sequences::EncoderExchange &link) {
        return sequences::runFactoryResetSequence(link, pollIdentity());
    });
}

void TMainForm::btnResetPersistentStatusClick()
{
    runCommandSequence([this](sequences::EncoderExchange &link) {
        return sequences::runResetStatusSequence(link, pollIdentity());
    });
}
