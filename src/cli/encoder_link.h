// SPDX-License-Identifier: MIT
#pragma once

// The encoder on its port as the sub-commands hold it: the open port, the rate and what the
// encoder said it is. Finding it is in encoder_search.h, the exchanges on it in link_exchange.h.

#include "identification.h"
#include "port_lister.h"
#include "serial_port.h"

#include <QString>

#include <memory>

namespace cli {

struct EncoderLink {
    std::unique_ptr<serial::SerialPort> port;
    serial::PortEntry entry;
    qint32 baudRate = 0;
    quarn::EncoderIdentity identity;
    // Requests in a row that the command sequences sent without a byte coming back.
    int repliesMissedInARow = 0;
    // Requests that went out (or were tried) on the link, to tell a step that sent nothing.
    int requestsSent = 0;
};

// The part and serial number as the encoder gives them, without their padding.
QString encoderPart(const quarn::EncoderIdentity &identity);
QString encoderSerial(const quarn::EncoderIdentity &identity);
// "encoder QX105---18M----- serial 000042 on /dev/ttyUSB0 at 115200 baud"
QString encoderText(const EncoderLink &link);

} // namespace cli
