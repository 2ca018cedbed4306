// SPDX-License-Identifier: MIT
#pragma once

// Finding the encoder (the window's search over ports and rates, or the port and rate given) and
// identifying it. Every failure is reported in one line on standard error by the function that
// meets it.

#include "cli_context.h"
#include "encoder_link.h"

#include "identification.h"
#include "port_lister.h"
#include "serial_port.h"

#include <QString>

#include <optional>

namespace cli {

// An empty path searches every listed port; a rate of 0 tries the seven rates in order.
struct PortChoice {
    QString path;
    qint32 baudRate = 0;
    // Only the encoder with this serial number (the search goes on past others); empty: any,
    // as long as the search finds only one.
    QString serialNumber;
};

// The entry of a port named on the command line: the path as it is (by-path names hold colons),
// relative to the working directory.
serial::PortEntry namedPortEntry(const QString &path);

// Why a port did not open: another program holding it (by name and pid), the dialout advice, not
// a serial port, or the driver's text; and the kind of failure that is.
struct PortOpenFailure {
    FailureKind kind = FailureKind::Failed;
    QString reason;
};
PortOpenFailure portOpenFailure(const QString &path, const QString &errorText);

// Other programs that have the port open, whether they locked it or not: "in use by picocom
// (pid 42)"; empty when none has. A port that opens is still no port of ours while another
// program reads from it: it would take the encoder's replies. The process that serves a
// pseudo-terminal (a simulator) is its far end, and this process is no other program.
QString otherProgramsHolding(const QString &path);

// A serial number as written on the command line matches the encoder's with or without its
// leading zeros: 42 is 000042.
bool serialNumberMatches(const QString &wanted, const QString &encoderSerial);

// The search of the window on the chosen ports and rates. The encoder that identifies itself is
// kept with its port open; more than one (without --serial to choose) is a failure that names
// them all. Every failure is reported with its kind (ports that did not open named with why).
std::optional<EncoderLink> connectEncoder(const PortChoice &choice, Context &context);

// One identification exchange on an open, configured port.
std::optional<quarn::EncoderIdentity> identifyEncoder(serial::SerialPort &port, const QString &portPath,
                                                      Context &context);

struct IdentifyAttempt {
    std::optional<quarn::EncoderIdentity> identity;
    bool gotBytes = false; // something answered, whole or not
};
// The exchange, once more when the first brought bytes but no identity.
IdentifyAttempt identifyWithRetry(serial::SerialPort &port, const QString &portPath, Context &context);

} // namespace cli
