// SPDX-License-Identifier: MIT
#pragma once

// What the poll cycle keeps between its steps, for the form's own sources only: the readings
// waiting for a painted frame and a request whose reply the next tick collects. Kept out of
// main_form.h so that the form's users do not compile against the poll decoding.

#include "main_form.h"

#include "poll_reading.h"
#include "transaction.h"

#include <QString>

#include <array>
#include <optional>

struct TMainForm::LeftPollReply {
    int index = 0;
    serial::SentRequest sent;
};

// The latest reading of each kind since the readouts were last brought up to date. The
// readouts, lamps, dial and echo take them once a painted frame (or at once while the window is
// not shown at all): a reading replaced before the next frame would never be seen.
struct TMainForm::PendingReadouts {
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
    // Per echo label (lblRxBuffer1 first), the cycle it completed last while it was still on
    // show: the window was out of sight, or no frame had changed the labels' places yet. The
    // label takes it at the next frame in sight, so that a window no one sees repaints no
    // echo.
    std::array<std::optional<QString>, 2> echoCycles;
};
