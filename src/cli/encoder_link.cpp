// SPDX-License-Identifier: MIT
#include "encoder_link.h"

namespace cli {

QString encoderSerial(const quarn::EncoderIdentity &identity)
{
    // Reads the byte field as Latin-1 and trims whitespace at both ends, so the padding around the
    // value is dropped.
    return QString::fromLatin1(identity.serialNumber).trimmed();
}

QString encoderPart(const quarn::EncoderIdentity &identity)
{
    return QString::fromLatin1(identity.partNumber).trimmed();
}

// The strings fill %1 to %3 in one arg() call, and the integer rate fills %4 in a second call.
QString encoderText(const EncoderLink &link)
{
    return QStringLiteral("encoder %1 serial %2 on %3 at %4 baud")
        .arg(encoderPart(link.identity), encoderSerial(link.identity), link.entry.path)
        .arg(link.baudRate);
}

} // namespace cli
