// SPDX-License-Identifier: MIT
#pragma once

// The encoder's self-calibration, written once for the window and the companion: the arc and,
// where the firmware takes it, the timeout; the status before the start, confirmed by two
// agreeing replies; the start; the wait for a confirmed change of the status (or 1.1 × the
// timeout); and the final status, confirmed the same way, with the run's verdict.

#include "encoder_exchange.h"
#include "sequence_outcome.h"

#include "self_calibration.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace sequences {

struct SelfCalSettings {
    std::uint16_t arcDegrees = 360;
    // The timeout sent (1 to 40 s) on firmware that takes one; nothing: none is sent and the
    // wait lasts as for 10 s.
    std::optional<int> timeoutSeconds;
};

// What a face shows while the run goes on.
struct SelfCalProgress {
    // The status before the start, once confirmed.
    std::function<void(const QByteArray &initialStatus)> started;
    // At every check of the wait: the progress bar's position, tenths of seconds since the start.
    std::function<void(int position)> waited;
};

struct SelfCalRunOutcome {
    SequenceFailure failure = SequenceFailure::None;
    // The window's words for the step that failed ("Command \"i\" failed!").
    QString title;
    // Why, one sentence (empty where the title says it all).
    QString why;
    std::optional<QByteArray> initialStatus;
    std::optional<QByteArray> finalStatus;
    bool finished = false; // the final status differs from the status before the start
    int timeoutSeconds = quarn::DefaultSelfCalTimeoutSeconds;
    std::int64_t waitedMs = 0;
    quarn::SelfCalVerdict verdict = quarn::SelfCalVerdict::NotFinished;

    bool ok() const { return failure == SequenceFailure::None; }
};

SelfCalRunOutcome runSelfCalSequence(EncoderExchange &link, const SelfCalSettings &settings,
                                     const SelfCalProgress &progress = {});

} // namespace sequences
