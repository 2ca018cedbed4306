// SPDX-License-Identifier: MIT
#include "poll_decoding.h"

#include "identification.h"
#include "quarn_konstante.h"
#include "status_bits.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quarn {

namespace {

// Byte counts of the position word. A multiturn word puts two more bytes, the turn count, in front
// of the three single-turn bytes, which is why the turn count is read from above bit 24 below.
constexpr int SingleTurnWordLength = 3;
constexpr int MultiturnWordLength = 5;
constexpr int WordBits = 24; // the single-turn position is left-aligned in the low 24 bits

// Big-endian unsigned value of `length` bytes from `offset`; nothing when the reply is shorter.
std::optional<std::uint32_t> readBigEndian(const QByteArray &reply, int offset, int length)
{
    // The bound is written as a difference so that offset + length is never formed. A negative
    // offset or a reply that ends early gives nothing instead of a read past the end.
    if (offset < 0 || reply.size() - offset < length)
        return std::nullopt;
    std::uint32_t value = 0;
    // Bytes are shifted in most significant first, so 01 02 03 gives 0x010203. The callers ask for
    // at most three bytes, which fits 32 bits.
    for (int i = 0; i < length; ++i)
        value = (value << 8) | static_cast<std::uint8_t>(reply.at(offset + i));
    return value;
}

} // namespace

int positionWordOffset(int index)
{
    // An index outside 1 to 7 counts as 1 through pollCycleIndex, so it gets offset 1 as well.
    return pollCycleIndex(index) == 2 ? 0 : 1;
}

PositionWord decodePositionWord(const QByteArray &reply, int index, bool multiturn, int resolutionBits,
                                std::uint32_t singleTurnMask, std::int32_t countsPerTurn)
{
    PositionWord word;
    const int start = positionWordOffset(index);
    const int length = multiturn ? MultiturnWordLength : SingleTurnWordLength;

    // The word is assembled in 64 bits because a multiturn word has 40 bits.
    std::uint64_t w = 0;
    word.complete = true;
    for (int i = 0; i < length; ++i) {
        std::uint8_t byte = 0;
        // Missing bytes are shifted in as zeros so the word keeps its width and the shifts below
        // still pick the same bits. For example, a single-turn reply holding only the echo and two
        // bytes gives b1 b2 00.
        if (start + i < reply.size())
            byte = static_cast<std::uint8_t>(reply.at(start + i));
        else
            word.complete = false;
        w = (w << 8) | byte;
    }
    word.raw = static_cast<std::int64_t>(w);
    word.payloadOffset = start + length;
    // Bit 1 sits in the last byte of the word. An incomplete word is marked as an error here
    // explicitly, not just through the zero fill.
    word.error = (w & 0x2u) == 0 || !word.complete;

    // The single-turn value is left-aligned in 24 bits, so it is shifted down by 24 minus the
    // resolution. For example, 18 bits gives a shift of 6, and the mask then keeps the value's
    // bits. The clamp keeps the shift within 0 to 24.
    const int shift = WordBits - std::clamp(resolutionBits, 0, WordBits);
    word.singleTurn = static_cast<std::int32_t>((w >> shift) & singleTurnMask);
    // The top 16 bits of the 40-bit word are reinterpreted as signed, so 0xFFFF gives -1 turns.
    word.multiTurn = multiturn ? static_cast<std::int16_t>(static_cast<std::uint16_t>((w >> WordBits) & 0xFFFFu)) : 0;
    // For example, singleTurn 65536 with 262144 counts per turn gives 90.0 degrees. The guard
    // avoids a division by zero.
    word.angleDegrees = countsPerTurn > 0 ? word.singleTurn * 360.0 / countsPerTurn : 0.0;
    word.kot = static_cast<float>(word.angleDegrees);
    return word;
}

std::optional<std::uint16_t> decodeStatusWord(const QByteArray &reply, int offset)
{
    const auto value = readBigEndian(reply, offset, 2);
    if (!value)
        return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

std::optional<std::int32_t> decodeSpeed(const QByteArray &reply, int offset)
{
    const auto value = readBigEndian(reply, offset, 3);
    if (!value)
        return std::nullopt;
    const auto speed = static_cast<std::int32_t>(*value);
    // Sign extension of a 24-bit value: 0xFFFFFF gives -1 and 0x800000 gives -8388608.
    return (*value & 0x800000u) ? speed - 0x1000000 : speed;
}

std::optional<std::int8_t> decodeTemperature(const QByteArray &reply, int offset)
{
    const auto value = readBigEndian(reply, offset, 1);
    if (!value)
        return std::nullopt;
    // The byte is reinterpreted as two's complement, so 0xF6 gives -10 °C.
    return static_cast<std::int8_t>(static_cast<std::uint8_t>(*value));
}

std::optional<std::uint16_t> decodeSignalLevel(const QByteArray &reply, int offset)
{
    return decodeStatusWord(reply, offset);
}

std::uint16_t storedSignalLevel(std::uint16_t level)
{
    // Because ln(1) is 0, a level of 0 makes the air gap equal to n alone.
    return level == 0 ? 1 : level;
}

double airGapMicrometres(std::uint16_t level, float k, float n)
{
    return double{k} * std::log(static_cast<double>(storedSignalLevel(level))) + double{n};
}

QString angleText(double degrees, const QLocale &locale)
{
    // Round to hundredths first so that exact halves go to the even digit; adding 0.0 turns a
    // negative zero into a plain zero.
    const double hundredths = std::nearbyint(degrees * 100.0) + 0.0;
    // The window writes an angle at every poll step. Below 1000 there is no group separator,
    // so with the locale's digits being 0 to 9 the text is the digits, the locale's decimal
    // point and two more digits, put together here without the general number formatting.
    if (hundredths >= 0.0 && hundredths < 100000.0 && locale.zeroDigit() == u'0') {
        // The range test above keeps the value below 100000, so the whole part has at most three
        // digits and fits `whole`.
        const auto value = static_cast<int>(hundredths);
        char whole[4];
        qsizetype wholeDigits = 0;
        // The loop runs at least once, so 0.004 still gives a "0" before the point. Digits are
        // collected least significant first and reversed below. For example, 12345 hundredths give
        // "123", then "4" and "5".
        for (int rest = value / 100; wholeDigits == 0 || rest > 0; rest /= 10)
            whole[wholeDigits++] = static_cast<char>('0' + rest % 10);
        QString text;
        text.reserve(wholeDigits + 8);
        while (wholeDigits > 0)
            text += QLatin1Char(whole[--wholeDigits]);
        text += locale.decimalPoint();
        text += QLatin1Char(static_cast<char>('0' + value / 10 % 10));
        text += QLatin1Char(static_cast<char>('0' + value % 10));
        text += QStringLiteral(" °");
        return text;
    }
    // Negative angles, angles of 1000 and more, and locales with other digits go here. Dividing by
    // 100 brings back the already rounded value, and the locale may add group separators.
    return locale.toString(hundredths / 100.0, 'f', 2) + QStringLiteral(" °");
}

PositionTexts positionTexts(const PositionWord &word, const QLocale &locale)
{
    if (word.error) {
        const QString dashes = QString::fromLatin1(PositionErrorText);
        return {dashes, dashes, dashes};
    }
    // The count panels use QString::number, so they are not localized, unlike the angle.
    return {angleText(word.angleDegrees, locale), QString::number(word.singleTurn), QString::number(word.multiTurn)};
}

QString speedText(std::int32_t speed, bool encoderError, const QLocale &locale)
{
    if (encoderError)
        return QStringLiteral("Speed: - - - - -");
    return QStringLiteral("Speed: ") + locale.toString(speed);
}

QString temperatureText(std::int8_t celsius)
{
    return QStringLiteral("Temp: ") + QString::number(celsius) + QStringLiteral(" °C");
}

QString signalLevelText(std::uint16_t level)
{
    return QStringLiteral("Signal level: ") + QString::number(level);
}

QString airGapText(double micrometres, const QLocale &locale)
{
    // std::nearbyint rounds in the current rounding mode; under the default mode 2.5 gives 2 and
    // 3.5 gives 4.
    const double whole = std::nearbyint(micrometres);
    // Only a value that fits a 64-bit integer goes through one; that also drops a negative zero.
    const bool fits = std::isfinite(whole) && std::fabs(whole) < 1e18;
    // NaN, infinities and very large values take the floating-point path with no decimals.
    const QString number = fits ? locale.toString(static_cast<qlonglong>(whole)) : locale.toString(whole, 'f', 0);
    return QStringLiteral("Air gap: ") + number + QStringLiteral(" (±20) µm");
}

QString spoiltEchoLine(char command, const QByteArray &reply)
{
    QString line = hexEchoLine(command, reply);
    // This relies on hexEchoLine ending in CR LF: the mark goes in front of those two characters.
    line.insert(line.size() - 2, SpoiltEchoMark);
    return line;
}

QString hexEchoLine(char command, const QByteArray &reply)
{
    // Written straight into the string: the window makes a line at every poll step.
    static constexpr char Digits[] = "0123456789ABCDEF";
    // The size is the command and a blank, three characters per byte, then CR LF. A 2-byte reply
    // gives 10 characters, and an empty reply gives "c " plus CR LF. Every slot is written below,
    // so none stays uninitialized.
    QString line(2 + 3 * reply.size() + 2, Qt::Uninitialized);
    QChar *out = line.data();
    *out++ = QLatin1Char(command);
    *out++ = u' ';
    for (const char byte : reply) {
        const auto value = static_cast<std::uint8_t>(byte);
        *out++ = QLatin1Char(Digits[value >> 4]);
        *out++ = QLatin1Char(Digits[value & 0x0F]);
        *out++ = u' ';
    }
    *out++ = u'\r';
    *out = u'\n';
    return line;
}

QByteArray replyHex(const QByteArray &reply)
{
    // toHex gives lowercase digits, so they are turned to uppercase.
    return reply.toHex().toUpper();
}

int pollCycleIndex(int index)
{
    return (index >= 1 && index <= PollCycleLength) ? index : 1;
}

int nextPollIndex(int index)
{
    // For example, 7 goes back to 1 and 3 goes to 4; 0 counts as 1 and goes to 2.
    return pollCycleIndex(index) % PollCycleLength + 1;
}

bool isIdlePollStep(int index, int firmwareMinor)
{
    // Only the persistent-status step can be idle, and only below the minimum firmware minor.
    return pollCommand(pollCycleIndex(index)) == cmd::PersistentStatus && firmwareMinor < PersistentStatusMinimumMinor;
}

std::uint32_t toggledCommLampColour(std::uint32_t colour)
{
    // XOR with green flips only the green channel, so toggling twice gives back the starting
    // colour.
    return colour ^ colour::Green;
}

std::uint32_t anglePanelColour(bool encoderError)
{
    return encoderError ? colour::LightRed : colour::White;
}

} // namespace quarn
