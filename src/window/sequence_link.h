// SPDX-License-Identifier: MIT
#pragma once

// The command sequences' link to the encoder from the window: its transaction (a failed write
// closes the port and says "Cable disconnected!"), its pauses, which keep the window responsive
// and end when it closes, and every position a sequence reads decoded for the display as a
// poll reply is.

#include "main_form.h"
#include "wait_ms.h"

#include "encoder_exchange.h"

class TMainForm::SequenceLink : public sequences::EncoderExchange {
public:
    explicit SequenceLink(TMainForm &form) : m_form(form) {}

    sequences::ExchangeResult exchange(const QByteArray &request, int expectedLength, QByteArray &reply) override
    {
        const int result = m_form.ComTransaction(m_form.ComID, request, expectedLength, reply);
        m_lastReplyMissing = result == -1;
        switch (result) {
        case 0:
            return sequences::ExchangeResult::Complete;
        case -1:
            return sequences::ExchangeResult::Incomplete;
        default:
            return sequences::ExchangeResult::PortLost;
        }
    }

    // Whether the last exchange's reply did not come whole, as a failed poll step's.
    bool lastReplyMissing() const { return m_lastReplyMissing; }

    // A closing window ends the sequence where it stands, writes sent or not.
    bool pause(int ms, bool) override
    {
        orodja::WaitMs(ms);
        return !orodja::applicationTerminating();
    }

    // A position the sequence reads is shown as a poll step's would be.
    void pollReplyRead(int index, const QByteArray &reply) override
    {
        m_form.RxBuffer = reply;
        m_form.DecodeResponse(index);
    }

private:
    TMainForm &m_form;
    bool m_lastReplyMissing = false;
};
