// SPDX-License-Identifier: MIT
#include "encoder_model.h"

#include "code_track.h"
#include "encoder_replies.h"
#include "quarn_konstante.h"

#include <algorithm>
#include <cmath>

namespace sim {
namespace {

// Folds the bytes most significant first into an unsigned word, so shifts wrap instead of
// overflowing. An empty argument gives 0, bytes 01 00 give 256, and with more than four bytes only
// the last four remain. The final cast turns FF FF FF FE into -2.
std::int32_t int32FromBigEndian(const QByteArray &bytes)
{
    std::uint32_t value = 0;
    for (const char byte : bytes)
        value = (value << 8) | static_cast<std::uint8_t>(byte);
    return static_cast<std::int32_t>(value);
}

} // namespace

// geometry_ is declared before shaft_, so its counts per turn are ready when the shaft is built.
// The shaft's jitter and this model's own generator start from the same seed but draw separately.
EncoderModel::EncoderModel(const EncoderConfig &config, std::int64_t nowMs)
    : config_(config)
    , geometry_(geometryOf(config.partNumber))
    , shaft_(geometry_.countsPerTurn, config.startPosition, config.speedCountsPerSecond, nowMs,
             config.randomSeed)
    , latchedStatus_(config.statusWord)
    , resetCount_(config.resetCount)
    , random_(config.randomSeed)
{
    // The shaft gets its noise and its stop only after it is built. A configured stop counts from
    // nowMs, so stopAfterMs 500 at time 100 stops the shaft at 600.
    shaft_.setNoise(config.positionNoiseCounts);
    if (config.stopAfterMs)
        stopAfter(*config.stopAfterMs, nowMs);
}

std::vector<Exchange> EncoderModel::receive(const QByteArray &bytes, std::int64_t nowMs,
                                            std::int32_t lineBaud)
{
    std::vector<Exchange> exchanges;
    // Each request the parser completes from these bytes gets one Exchange, in order, all stamped
    // with this call's time and rate. Bytes that complete nothing give an empty vector.
    for (const ParsedRequest &request : parser_.feed(bytes, nowMs))
        exchanges.push_back(handle(request, nowMs, lineBaud));
    return exchanges;
}

std::vector<Exchange> EncoderModel::advance(std::int64_t nowMs, std::int32_t lineBaud)
{
    std::vector<Exchange> exchanges;
    for (const ParsedRequest &request : parser_.expire(nowMs))
        exchanges.push_back(handle(request, nowMs, lineBaud));
    return exchanges;
}

std::optional<std::int64_t> EncoderModel::nextDeadline() const
{
    return parser_.deadline();
}

Exchange EncoderModel::handle(const ParsedRequest &request, std::int64_t nowMs,
                              std::int32_t lineBaud)
{
    Exchange exchange;
    exchange.entry.timeMs = request.timeMs;
    exchange.entry.baudRate = lineBaud;
    exchange.entry.bytes = request.bytes;
    // The rate is checked before the kind, so even an unknown request on a wrong-rate line is
    // logged only as wrong-rate.
    if (lineBaud != config_.baudRate) {
        // At another rate the encoder's receiver sees other bytes than these: nothing is done.
        exchange.entry.note = ParseNote::WrongRate;
        return exchange;
    }
    switch (request.kind) {
    case RequestKind::Unknown:
        exchange.entry.note = ParseNote::Unknown;
        return exchange;
    case RequestKind::Truncated:
        exchange.entry.note = ParseNote::Truncated;
        return exchange;
    default:
        exchange.entry.note = ParseNote::Ok;
        // Only recognised requests reach respond() and the fault counters. Silence is applied
        // after respond(), so a command still takes effect while the encoder sends nothing.
        exchange.reply = withFaults(respond(request, nowMs), request.command, nowMs);
        return exchange;
    }
}

QByteArray EncoderModel::respond(const ParsedRequest &request, std::int64_t nowMs)
{
    // Nothing in this file clears debugMode_, so "G" and the debug record stay available once
    // debug mode is entered.
    if (request.kind == RequestKind::DebugEntry) {
        debugMode_ = true;
        return debugEntryReply();
    }
    if (request.kind == RequestKind::Protected) {
        // A protected write gets no reply here. An ignored letter is still logged as Ok by
        // handle(), yet leaves every setting as it was.
        if (!config_.faults.ignoredCommands.contains(request.command))
            execute(request.command, request.arguments, nowMs);
        return {};
    }

    const char command = request.command;
    if (quarn::isPollCommand(command)) {
        PollValues values;
        values.statusWord = config_.statusWord;
        values.persistentStatusWord = persistentStatusWord();
        values.speed = shaft_.speedAt(nowMs);
        values.temperatureC = config_.temperatureC;
        values.signalLevel = config_.signalLevel;
        if (config_.noise) {
            // The jitter spans a 50th of the level either way, by integer division: level 1700
            // varies between 1666 and 1734, and a level below 50 gets no jitter.
            std::uniform_int_distribution<int> jitter(-config_.signalLevel / 50,
                                                      config_.signalLevel / 50);
            values.signalLevel = static_cast<std::uint16_t>(
                std::clamp(config_.signalLevel + jitter(random_), 0, 0xFFFF));
        }
        // Each poll takes a fresh measurement, so with position noise two polls at the same moment
        // can differ.
        return pollReply(command, positionBytesAt(nowMs), values);
    }
    switch (command) {
    case quarn::cmd::Identify:
        return identificationReply(config_);
    case quarn::cmd::SelfCalStatus:
        return calibrationStatusReply(calibration_.statusAt(nowMs));
    case quarn::cmd::DebugConfirm:
        // The wrong echo goes out whether or not debug mode was entered; the proper "G" comes only
        // in debug mode.
        if (config_.faults.wrongConfirmEcho)
            return QByteArrayLiteral("g");
        return debugMode_ ? QByteArrayLiteral("G") : QByteArray();
    case quarn::cmd::DebugRead:
        return debugMode_ ? debugRecordAt(nowMs) : QByteArray();
    default:
        return {};
    }
}

void EncoderModel::execute(char command, const QByteArray &arguments, std::int64_t nowMs)
{
    switch (command) {
    case quarn::cmd::MultiturnZero:
        // The encoder zeroes the position it measures, jitter included.
        shaft_.zeroMultiturnAt(shaft_.measureAt(nowMs));
        break;
    case quarn::cmd::ZeroOffset: {
        // The value 2 clears the offset; any other value is the raw position that reads 0.
        const std::int32_t value = int32FromBigEndian(arguments);
        if (value == 2)
            shaft_.clearZeroOffset();
        else
            shaft_.setZeroOffset(value);
        break;
    }
    case quarn::cmd::Save:
        // Only a save copies the live settings into savedSettings_. The zero commands change only
        // the live settings, and snapshot() shows both side by side.
        savedSettings_ = shaft_.settings();
        ++saveCount_;
        break;
    case quarn::cmd::FactoryReset:
        shaft_.setSettings({});
        savedSettings_ = {};
        latchedStatus_ = 0;
        break;
    case quarn::cmd::ResetPersistentStatus:
        latchedStatus_ = 0;
        break;
    case quarn::cmd::SelfCalArc:
        // The argument is cut to its low 16 bits, so 0x00012345 sets an arc of 0x2345. The timeout
        // below keeps only the low 8 bits.
        calibration_.setArc(static_cast<std::uint16_t>(int32FromBigEndian(arguments)));
        break;
    case quarn::cmd::SelfCalTimeout:
        calibration_.setTimeout(static_cast<std::uint8_t>(int32FromBigEndian(arguments)));
        break;
    case quarn::cmd::SelfCalStart:
        calibration_.start(nowMs, config_.selfCalibration);
        break;
    default:
        break;
    }
}

QByteArray EncoderModel::positionBytesAt(std::int64_t nowMs)
{
    // One jittered measurement, with the zero offset and multiturn zero applied; a single-turn
    // part always reports turn 0.
    const ShaftReading reading = shaft_.readingOf(shaft_.measureAt(nowMs));
    const std::int16_t turns = geometry_.multiturn ? reading.turns : std::int16_t{0};
    return positionBytes(positionWord(reading.singleTurn, turns, geometry_.bits,
                                      config_.faults.errorFlag),
                         geometry_.multiturn);
}

QByteArray EncoderModel::debugRecordAt(std::int64_t nowMs)
{
    // Unlike the position word, the debug record uses the true position without jitter and the raw
    // single-turn count, ignoring the zero offset.
    const ShaftReading reading = shaft_.readingAt(nowMs);
    const int codeLength = geometry_.codeLength;
    const std::uint16_t word = codeWordAt(
        codeLength, codePositionOf(codeLength, reading.rawSingleTurn, geometry_.countsPerTurn));

    DebugRecordFields fields;
    fields.header = config_.faults.wrongDebugHeader ? 'd' : 'D';
    fields.samples = codeTrackSamples(word, codeLength, 900.0, config_.noise ? &random_ : nullptr);
    fields.absPos = reading.rawSingleTurn;
    fields.decodSelect = decodeSelect(codeLength);
    fields.codeA = word;
    fields.codeB = word;
    // The controller runs 6 degrees above the sensor, in hundredths; the field is unsigned, so a
    // controller below 0 degrees reads 0 rather than wrapping to a hot one.
    fields.mcuTemp = static_cast<std::uint16_t>(std::max(0, (config_.temperatureC + 6) * 100));
    // The two draws below come from the generator that the signal noise and garbage replies also
    // use. Each debug read therefore shifts their sequence, and a seed repeats a run only for the
    // same order of requests.
    std::uniform_int_distribution<int> jitter(-12, 12);
    fields.cycleTime = static_cast<std::uint16_t>(4800 + jitter(random_));
    fields.debugStatus = config_.statusWord;
    fields.vdda = static_cast<std::uint16_t>(3300 + jitter(random_));
    fields.resetCount = resetCount_;
    return debugRecord(fields);
}

QByteArray EncoderModel::withFaults(QByteArray reply, char command, std::int64_t nowMs)
{
    // Empty replies pass untouched and count towards nothing, so commands without a reply never
    // shift the fault cycles.
    if (reply.isEmpty())
        return reply;
    const FaultConfig &faults = config_.faults;
    // Silence is checked before counting, so replies dropped while silent advance neither counter.
    if (faults.silentFromMs && nowMs >= *faults.silentFromMs)
        return {};
    ++replyCount_;
    // Garbage counts all replies together: with garbageEvery 3, the 3rd, 6th and 9th replies are
    // scrambled whatever their command. Those replies skip the per-command count below.
    if (faults.garbageEvery > 0
        && replyCount_ % static_cast<std::uint64_t>(faults.garbageEvery) == 0) {
        std::uniform_int_distribution<int> byte(0, 255);
        for (char &c : reply)
            c = static_cast<char>(byte(random_));
        return reply;
    }
    // Indexed by the command byte read as unsigned, and bumped only when mixed faults are on. With
    // mixedFaultEvery 2 and alternating A and B, the second A and the second B are spoilt.
    if (faults.mixedFaultEvery > 0
        && ++repliesPerCommand_[static_cast<std::uint8_t>(command)]
                   % static_cast<std::uint64_t>(faults.mixedFaultEvery)
               == 0)
        return withMixedFault(std::move(reply), command);
    if (faults.shortReplies)
        reply.chop(1);
    return reply;
}

QByteArray EncoderModel::withMixedFault(QByteArray reply, char command)
{
    // One turn counter serves all commands, so the three kinds rotate over all spoilt replies, not
    // per command.
    switch (mixedFaultCount_++ % 3) {
    case 0: {
        std::uniform_int_distribution<int> byte(0, 255);
        for (char &c : reply)
            c = static_cast<char>(byte(random_));
        return reply;
    }
    case 1:
        reply.chop(1);
        return reply;
    default:
        break;
    }
    if (quarn::isPollCommand(command)) {
        // Bit 1 of the word's last byte, active low; "3" has no echo before the word.
        const qsizetype wordEnd = (command == '3' ? 0 : 1) + (geometry_.multiturn ? 5 : 3);
        if (reply.size() >= wordEnd)
            reply[wordEnd - 1] = static_cast<char>(reply.at(wordEnd - 1) & ~0x02);
    }
    return reply;
}

EncoderSnapshot EncoderModel::snapshot(std::int64_t nowMs)
{
    EncoderSnapshot snapshot;
    // Both position fields come from the true position, so a snapshot draws no jitter and leaves
    // later measurements as they would have been.
    snapshot.rawPosition = shaft_.rawAt(nowMs);
    snapshot.reading = shaft_.readingAt(nowMs);
    snapshot.settings = shaft_.settings();
    snapshot.savedSettings = savedSettings_;
    snapshot.debugMode = debugMode_;
    snapshot.statusWord = config_.statusWord;
    snapshot.persistentStatusWord = persistentStatusWord();
    snapshot.calibration = calibration_.statusAt(nowMs);
    snapshot.calibrationArc = calibration_.arc();
    snapshot.calibrationTimeout = calibration_.timeout();
    snapshot.saveCount = saveCount_;
    return snapshot;
}

void EncoderModel::setSpeed(std::int32_t countsPerSecond, std::int64_t nowMs)
{
    shaft_.setSpeed(countsPerSecond, nowMs);
    config_.speedCountsPerSecond = countsPerSecond;
}

void EncoderModel::setPosition(std::int64_t rawCounts, std::int64_t nowMs)
{
    shaft_.setRaw(rawCounts, nowMs);
}

void EncoderModel::setPositionNoise(std::int32_t counts)
{
    config_.positionNoiseCounts = counts;
    shaft_.setNoise(counts);
}

void EncoderModel::stopAfter(std::int64_t msFromNow, std::int64_t nowMs)
{
    // Negative delays are clamped, so the stop never lies before nowMs, and each call replaces any
    // earlier stop.
    shaft_.stopAt(nowMs + std::max<std::int64_t>(msFromNow, 0));
}

void EncoderModel::setStatusWord(std::uint16_t word)
{
    config_.statusWord = word;
    // Bits are added to the latch but never removed here: setting 0x0140 and then 0 leaves the
    // persistent word at 0x0140 until a reset command clears the latch.
    latchedStatus_ |= word;
}

void EncoderModel::setSelfCalibration(const SelfCalibrationConfig &selfCalibration)
{
    config_.selfCalibration = selfCalibration;
}

} // namespace sim
