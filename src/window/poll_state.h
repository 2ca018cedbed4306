// SPDX-License-Identifier: MIT
#pragma once

// What the poll cycle keeps between its steps, for the form's own sources only: a request whose
// reply is still to be taken. Kept out of main_form.h so that the form's users do not compile
// against the transaction.

#include "main_form.h"

#include "transaction.h"


struct TMainForm::LeftPollReply {
    // The poll index 1 to 7, or DebugRecord for the debug record a poll tick reads after its
    // poll reply.
    int index = 0;
    serial::SentRequest sent;
    static constexpr int DebugRecord = 0;
};
