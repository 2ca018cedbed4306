// SPDX-License-Identifier: MIT
#include "simulated_encoder.h"

#include "pty_server.h"

#include <optional>
#include <stdexcept>

namespace sim {

// The pseudo-terminal is opened before the thread starts. If opening fails the constructor throws,
// no thread exists, and server_ is released by its unique_ptr.
SimulatedEncoder::SimulatedEncoder(const EncoderConfig &config)
    : server_(std::make_unique<PtyServer>(config))
{
    QString error;
    if (!server_->open(&error))
        throw std::runtime_error(error.toStdString());
    // The thread holds a raw pointer to the server. It stays valid because the destructor joins
    // the thread through stop() before server_ is destroyed.
    thread_ = std::thread([server = server_.get()] { server->run(); });
}

SimulatedEncoder::~SimulatedEncoder()
{
    stop();
}

// After a join the thread is no longer joinable, so later calls, including the destructor's, do
// nothing. The stop request is made before join so the thread is told to leave run() before it is
// waited for.
void SimulatedEncoder::stop()
{
    if (thread_.joinable()) {
        server_->requestStop();
        thread_.join();
    }
}

QString SimulatedEncoder::portPath() const
{
    return server_->portPath();
}

bool SimulatedEncoder::setLinkPath(const QString &path)
{
    // No error text is asked for; only the success flag reaches the caller.
    return server_->setLinkPath(path, nullptr);
}

std::vector<LogEntry> SimulatedEncoder::log() const
{
    return server_->log();
}

void SimulatedEncoder::clearLog()
{
    server_->clearLog();
}

bool SimulatedEncoder::writeLogTo(const QString &path)
{
    return server_->openLogFile(path, nullptr);
}

std::int64_t SimulatedEncoder::nowMs() const
{
    return server_->nowMs();
}

template <typename Change>
void SimulatedEncoder::changeFaults(Change &&change)
{
    // Copy, change and store all happen in one withModel call, which hands the lambda the model's
    // current time as `now`. Setters that change one field therefore keep the other fault settings
    // as they were.
    server_->withModel([&](EncoderModel &model, std::int64_t now) {
        FaultConfig faults = model.faults();
        change(faults, now);
        model.setFaults(faults);
    });
}

void SimulatedEncoder::setFaults(const FaultConfig &faults)
{
    changeFaults([&](FaultConfig &f, std::int64_t) { f = faults; });
}

FaultConfig SimulatedEncoder::faults() const
{
    // withModel passes the lambda's return value back to the caller.
    return server_->withModel([](EncoderModel &model, std::int64_t) { return model.faults(); });
}

void SimulatedEncoder::setErrorFlag(bool on)
{
    changeFaults([on](FaultConfig &f, std::int64_t) { f.errorFlag = on; });
}

void SimulatedEncoder::setSilent(bool on)
{
    changeFaults([on](FaultConfig &f, std::int64_t now) {
        // Silence starts at the encoder's current time. false clears the start, so the encoder
        // answers again.
        f.silentFromMs = on ? std::optional<std::int64_t>(now) : std::nullopt;
    });
}

void SimulatedEncoder::setWrongDebugHeader(bool on)
{
    changeFaults([on](FaultConfig &f, std::int64_t) { f.wrongDebugHeader = on; });
}

void SimulatedEncoder::setMixedFaultEvery(int n)
{
    changeFaults([n](FaultConfig &f, std::int64_t) { f.mixedFaultEvery = n; });
}

void SimulatedEncoder::setIgnoredCommands(const QByteArray &commands)
{
    changeFaults([&](FaultConfig &f, std::int64_t) { f.ignoredCommands = commands; });
}

void SimulatedEncoder::setSpeed(std::int32_t countsPerSecond)
{
    server_->withModel(
        [&](EncoderModel &model, std::int64_t now) { model.setSpeed(countsPerSecond, now); });
}

void SimulatedEncoder::setPosition(std::int64_t rawCounts)
{
    server_->withModel(
        [&](EncoderModel &model, std::int64_t now) { model.setPosition(rawCounts, now); });
}

void SimulatedEncoder::setPositionNoise(std::int32_t counts)
{
    server_->withModel([&](EncoderModel &model, std::int64_t) { model.setPositionNoise(counts); });
}

void SimulatedEncoder::stopAfter(std::int64_t msFromNow)
{
    server_->withModel(
        [&](EncoderModel &model, std::int64_t now) { model.stopAfter(msFromNow, now); });
}

void SimulatedEncoder::setStatusWord(std::uint16_t word)
{
    server_->withModel([&](EncoderModel &model, std::int64_t) { model.setStatusWord(word); });
}

void SimulatedEncoder::setTemperature(std::int8_t celsius)
{
    server_->withModel([&](EncoderModel &model, std::int64_t) { model.setTemperature(celsius); });
}

void SimulatedEncoder::setSignalLevel(std::uint16_t level)
{
    server_->withModel([&](EncoderModel &model, std::int64_t) { model.setSignalLevel(level); });
}

void SimulatedEncoder::setSelfCalibration(const SelfCalibrationConfig &selfCalibration)
{
    server_->withModel(
        [&](EncoderModel &model, std::int64_t) { model.setSelfCalibration(selfCalibration); });
}

void SimulatedEncoder::setReplyLatencyUs(std::int64_t latency)
{
    server_->withModel([&](EncoderModel &model, std::int64_t) { model.setReplyLatencyUs(latency); });
}

EncoderSnapshot SimulatedEncoder::snapshot() const
{
    // The snapshot is taken at the encoder's current time.
    return server_->withModel(
        [](EncoderModel &model, std::int64_t now) { return model.snapshot(now); });
}

void SimulatedEncoder::vanish()
{
    server_->vanish();
}

void SimulatedEncoder::reappear()
{
    server_->reappear();
}

} // namespace sim
