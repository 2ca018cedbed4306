// SPDX-License-Identifier: MIT
// Poll replies for every command index and both turn types, decoded the way the poll step does
// (echo line, hexadecimal text, position word, the command's own quantity, readouts, lamps, dial)
// and the way the command-line companion does (the whole reply at once).
//
// Input: byte 0 the command index (as a signed byte, so indexes outside 1 to 7 occur too),
// byte 1 the turn type (bit 0), resolution (bits 1-3) and code length (bits 4-6), byte 2 the
// locale, byte 3 the dial's width; the rest is the reply.

#include "fuzz_support.h"

#include "dial_geometry.h"
#include "identification.h"
#include "part_number.h"
#include "poll_decoding.h"
#include "poll_reading.h"
#include "quarn_konstante.h"
#include "status_bits.h"
#include "write_confirmation.h"

#include <cmath>
#include <optional>

namespace {

// Fuzzes poll-reply decoding: the first four input bytes choose the command index, turn type,
// resolution, code length, locale and dial width, and the rest is decoded as a reply step by step,
// as echo line, hex text, position word, the index's own quantity, texts, lamps and dial.
// decodePollReading, usablePosition and pollReplyIntact are then checked against those same steps.
// Each property is asserted with FUZZ_CHECK, while the shaft-motion and zero-read-back judges are
// only required to return on any input. isUpperHex and resolutionChoice are small helpers for the
// hex check and for turning three bits into a resolution.
bool isUpperHex(const QByteArray &text)
{
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

// The resolution the identification leaves: one of the six codes, or the preset.
quarn::Resolution resolutionChoice(int choice)
{
    // The choice comes from three bits, so 0 to 7. Choices 0 to 5 give 16 to 21 bits with 2^bits
    // counts per turn; for example, choice 2 gives 18 bits and 262144 counts. Choices 6 and 7 give
    // the preset.
    if (choice < 6) {
        const auto bits = static_cast<std::uint8_t>(16 + choice);
        return {bits, std::int32_t{1} << bits};
    }
    return quarn::StartupResolution;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace quarn;
    fuzz::Input input(data, size);
    // Read as a signed byte, 0xFF becomes -1 and 0x80 becomes -128, so pollCycleIndex and
    // nextPollIndex must fold such values into 1 to PollCycleLength.
    const int requestedIndex = static_cast<std::int8_t>(input.byte());
    const std::uint8_t identityByte = input.byte();
    const QLocale &locale = fuzz::locale(input.byte());
    const int dialWidth = input.byte();
    const QByteArray reply = input.rest();

    const bool multiturn = (identityByte & 1u) != 0;
    const Resolution resolution = resolutionChoice((identityByte >> 1) & 7);
    // (bits & 7) % 5 is 0 to 4, so code lengths run from 5 to 9. Bit values 5 to 7 wrap around;
    // for example, 6 gives length 6.
    const int codeLength = 5 + ((identityByte >> 4) & 7) % 5;
    const AirGapCoefficients airGap = airGapCoefficients(codeLength).value();
    const std::uint32_t mask = singleTurnMask(resolution.bits);

    const int index = pollCycleIndex(requestedIndex);
    FUZZ_CHECK(index >= 1 && index <= PollCycleLength);
    FUZZ_CHECK(nextPollIndex(requestedIndex) >= 1 && nextPollIndex(requestedIndex) <= PollCycleLength);
    const char command = pollCommand(index);
    FUZZ_CHECK(isPollCommand(command));

    // The echo keeps every byte, surplus included.
    const QString echo = hexEchoLine(command, reply);
    // The echo has two leading characters, three per reply byte and the closing CR LF. A 4-byte
    // reply gives 2 + 12 + 2 = 16 characters.
    FUZZ_CHECK(echo.size() == 2 + 3 * reply.size() + 2);
    FUZZ_CHECK(echo.at(0) == QLatin1Char(command) && echo.endsWith(QStringLiteral("\r\n")));
    const QByteArray hex = replyHex(reply);
    FUZZ_CHECK(hex.size() == 2 * reply.size() && isUpperHex(hex));

    const PositionWord word =
        decodePositionWord(reply, requestedIndex, multiturn, resolution.bits, mask, resolution.countsPerTurn);
    // An index 2 reply carries no echo byte, so its position word starts at 0; every other index
    // starts after the echo. For example, index 5 on a multiturn encoder has its payload at 1 + 5
    // = 6.
    const int start = index == 2 ? 0 : 1;
    const int wordLength = multiturn ? 5 : 3;
    FUZZ_CHECK(word.payloadOffset == start + wordLength);
    FUZZ_CHECK(word.complete == (reply.size() >= start + wordLength));
    // A word is an error when the reply is too short for it or when bit 1 of its raw value is
    // clear.
    FUZZ_CHECK(word.error == (!word.complete || (word.raw & 2) == 0));
    FUZZ_CHECK(word.raw >= 0 && word.raw < (std::int64_t{1} << (8 * wordLength)));
    FUZZ_CHECK(word.singleTurn >= 0 && word.singleTurn < resolution.countsPerTurn);
    FUZZ_CHECK(word.angleDegrees >= 0.0 && word.angleDegrees < 360.0);
    FUZZ_CHECK(word.kot >= 0.0f && word.kot < 360.0f);
    FUZZ_CHECK(multiturn || word.multiTurn == 0);
    // A reply at least as long as the table's length for its index must always hold a complete
    // word.
    FUZZ_CHECK(reply.size() >= PollReplyLengths[multiturn ? 1 : 0][index] ? word.complete : true);

    const PositionTexts texts = positionTexts(word, locale);
    // On error, all three position panels show the same error text.
    if (word.error) {
        FUZZ_CHECK(texts.degrees == QString::fromLatin1(PositionErrorText));
        FUZZ_CHECK(texts.counts == texts.degrees && texts.multiturn == texts.degrees);
    } else {
        FUZZ_CHECK(texts.degrees.endsWith(QStringLiteral(" °")));
        bool ok = false;
        const double shown = locale.toDouble(texts.degrees.chopped(2), &ok);
        // The shown angle is parsed back in the fuzzed locale and must lie within 0.005 degrees of
        // the decoded one. The 1e-9 only absorbs floating-point slack.
        FUZZ_CHECK(ok && shown >= 0.0 && shown <= 360.0 && std::fabs(shown - word.angleDegrees) <= 0.005 + 1e-9);
        FUZZ_CHECK(texts.counts == QString::number(word.singleTurn));
        FUZZ_CHECK(texts.multiturn == QString::number(word.multiTurn));
    }

    // The command's own quantity: present exactly when the reply is long enough to hold it.
    const int payload = word.payloadOffset;
    // The payload width is counted from the word's end. For example, a single-turn index 7 reply
    // has its payload at 4, so a level needs at least 6 bytes.
    const auto holds = [&](int width) { return reply.size() >= payload + width; };
    switch (index) {
    case 3:
    case 4: {
        const std::optional<std::uint16_t> status = decodeStatusWord(reply, payload);
        FUZZ_CHECK(status.has_value() == holds(2));
        const auto colours = lampColours(status.value_or(0));
        FUZZ_CHECK(colours.size() == 14);
        for (std::size_t i = 0; i < colours.size(); ++i) {
            // Each lamp is lit from its own status bit. A reply too short for the status word
            // counts as 0, so every lamp is grey.
            const bool on = (status.value_or(0) >> StatusLamps[i].bit) & 1u;
            FUZZ_CHECK(colours[i] == (on ? StatusLamps[i].onColour : colour::Grey));
        }
        break;
    }
    case 5: {
        const std::optional<std::int32_t> speed = decodeSpeed(reply, payload);
        FUZZ_CHECK(speed.has_value() == holds(3));
        if (speed) {
            // The bounds are the range of a signed 24-bit number, which is what the three payload
            // bytes hold.
            FUZZ_CHECK(*speed >= -8388608 && *speed <= 8388607);
            const QString text = speedText(*speed, word.error, locale);
            FUZZ_CHECK(word.error ? text == QStringLiteral("Speed: - - - - -")
                                  : text == QStringLiteral("Speed: ") + locale.toString(*speed));
        }
        break;
    }
    case 6: {
        const std::optional<std::int8_t> celsius = decodeTemperature(reply, payload);
        FUZZ_CHECK(celsius.has_value() == holds(1));
        if (celsius)
            FUZZ_CHECK(temperatureText(*celsius) == QStringLiteral("Temp: ") + QString::number(*celsius) + QStringLiteral(" °C"));
        break;
    }
    case 7: {
        const std::optional<std::uint16_t> level = decodeSignalLevel(reply, payload);
        FUZZ_CHECK(level.has_value() == holds(2));
        if (level) {
            FUZZ_CHECK(signalLevelText(*level) == QStringLiteral("Signal level: ") + QString::number(*level));
            FUZZ_CHECK(storedSignalLevel(*level) >= 1);
            const double gap = airGapMicrometres(*level, airGap.k, airGap.n);
            FUZZ_CHECK(std::isfinite(gap));
            // A level of 0 or 1 must give exactly the coefficient n as the air gap.
            FUZZ_CHECK(*level > 1 || gap == double{airGap.n});
            const QString text = airGapText(gap, locale);
            FUZZ_CHECK(text.startsWith(QStringLiteral("Air gap: ")) && text.endsWith(QStringLiteral(" (±20) µm")));
        }
        break;
    }
    default:
        break;
    }

    // The whole-reply decoder agrees with the steps above and fills only its command's quantity.
    EncoderIdentity identity;
    identity.multiturn = multiturn;
    identity.resolution = resolution;
    identity.singleTurnMask = mask;
    identity.airGapK = airGap.k;
    identity.airGapN = airGap.n;
    const PollReading reading = decodePollReading(reply, requestedIndex, identity);
    FUZZ_CHECK(reading.index == index && reading.command == command);
    FUZZ_CHECK(reading.position.raw == word.raw && reading.position.error == word.error
               && reading.position.singleTurn == word.singleTurn && reading.position.multiTurn == word.multiTurn
               && reading.position.complete == word.complete);
    // The whole-reply decoder fills only the quantity of its own index and leaves the other four
    // empty.
    FUZZ_CHECK(reading.status == (index == 3 ? decodeStatusWord(reply, payload) : std::nullopt));
    FUZZ_CHECK(reading.persistentStatus == (index == 4 ? decodeStatusWord(reply, payload) : std::nullopt));
    FUZZ_CHECK(reading.speed == (index == 5 ? decodeSpeed(reply, payload) : std::nullopt));
    FUZZ_CHECK(reading.temperature == (index == 6 ? decodeTemperature(reply, payload) : std::nullopt));
    FUZZ_CHECK(reading.signalLevel == (index == 7 ? decodeSignalLevel(reply, payload) : std::nullopt));
    FUZZ_CHECK(reading.airGapMicrometres.has_value() == reading.signalLevel.has_value());
    if (reading.airGapMicrometres)
        FUZZ_CHECK(*reading.airGapMicrometres == airGapMicrometres(*reading.signalLevel, airGap.k, airGap.n));

    FUZZ_CHECK(anglePanelColour(word.error) == (word.error ? colour::LightRed : colour::White));

    // A zero or a write's read-back takes only a whole reply with its echo and no error flag,
    // and then the same position the display decodes.
    const std::optional<PositionWord> usable = usablePosition(reply, requestedIndex, identity);
    // Whole means the exact table length, so a reply with surplus bytes is never usable even if
    // its word decodes.
    const bool whole = reply.size() == pollReplyLength(multiturn ? 1 : 0, index);
    // Index 2 has no echo, so it always counts as echoed; any other index needs its command letter
    // as the first byte.
    const bool echoed = index == 2 || (!reply.isEmpty() && reply.at(0) == command);
    FUZZ_CHECK(usable.has_value() == (whole && echoed && !word.error));
    if (usable)
        FUZZ_CHECK(usable->singleTurn == word.singleTurn && usable->multiTurn == word.multiTurn);
    const std::int32_t fromZero = countsFromZero(word.singleTurn, resolution.countsPerTurn);
    // countsFromZero must lie in (-counts/2, counts/2]. With 65536 counts that is -32767 to 32768.
    // The products are 64-bit so that doubling cannot overflow.
    FUZZ_CHECK(2 * std::int64_t{fromZero} > -resolution.countsPerTurn
               && 2 * std::int64_t{fromZero} <= resolution.countsPerTurn);
    FUZZ_CHECK(pollReplyIntact(reply, requestedIndex, multiturn) == (whole && echoed));
    // Any readings and moments are judged without a fault; a standing shaft at 0 is at zero.
    const std::int64_t ms = static_cast<std::int64_t>(word.raw & 0xFFFFFF) - 100;
    const std::int64_t whole0 = wholePosition(word, multiturn, resolution.countsPerTurn);
    // The readings mix the whole position, the turn count and a zero, so the motion judge gets
    // inconsistent sequences as well as plausible ones.
    const TimedPosition readings[] = {{whole0, ms}, {word.multiTurn, ms * 3 + word.multiTurn}, {0, ms + 7}};
    const ShaftMotion motion = judgeShaftMotion(readings, multiturn, resolution.countsPerTurn);
    (void)judgeZeroReadBack({whole0, ms}, motion, multiturn, resolution.countsPerTurn);
    (void)multiturnZeroReadBack(word, resolution.countsPerTurn, fromZero);
    // A reading of exactly 0 with a default (standing) motion must be judged at zero, whatever the
    // turn type or resolution.
    FUZZ_CHECK(judgeZeroReadBack({0, 600}, ShaftMotion{}, multiturn, resolution.countsPerTurn) == ZeroReadBack::AtZero);

    if (!word.error) {
        // The dial is only drawn for a valid word. The pointer's end must stay inside the dial's
        // bounding square, from 0 to twice the radius on each axis, for any width byte.
        const DialGeometry dial = dialGeometry(dialWidth, word.kot);
        const int r = dial.radius;
        FUZZ_CHECK(dial.pointerTo.x >= 0 && dial.pointerTo.x <= 2 * r);
        FUZZ_CHECK(dial.pointerTo.y >= 0 && dial.pointerTo.y <= 2 * r);
    }
    return 0;
}
