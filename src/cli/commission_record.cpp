// SPDX-License-Identifier: MIT
#include "commission_record.h"

#include "cli_context.h"

#include <QJsonArray>
#include <QStringList>

#include <algorithm>

namespace cli {

// Each enumerator maps to the name that both the JSON keys "step" and "failedStep" and the text
// line use.
QString commissionStepName(CommissionStep step)
{
    switch (step) {
    case CommissionStep::Identify:
        return QStringLiteral("identify");
    case CommissionStep::PartCheck:
        return QStringLiteral("part");
    case CommissionStep::FactoryReset:
        return QStringLiteral("factory-reset");
    case CommissionStep::ResetStatus:
        return QStringLiteral("reset-status");
    case CommissionStep::SelfCal:
        return QStringLiteral("selfcal");
    case CommissionStep::Zero:
        return QStringLiteral("zero");
    case CommissionStep::MultiturnZero:
        return QStringLiteral("mt-zero");
    case CommissionStep::Verify:
        return QStringLiteral("verify");
    }
    // Reached only for a value outside the enumerators, which gives an empty name.
    return {};
}

bool CommissionRecord::ok() const
{
    // An empty step list is never ok. A step counts only when it ran with exit code 0, so one
    // planned step left unrun makes the record not ok even when nothing failed.
    return !steps.isEmpty() && std::all_of(steps.cbegin(), steps.cend(), [](const StepOutcome &s) { return s.ok(); });
}

const StepOutcome *CommissionRecord::failedStep() const
{
    // Takes the first step, in planned order, that was interrupted or that ran with a nonzero
    // code. A step that simply never ran is passed over. For example, with identify ok, zero exit
    // 5 and verify not run, the result is zero.
    const auto failed = std::find_if(steps.cbegin(), steps.cend(),
                                     [](const StepOutcome &s) { return s.interrupted || (s.ran && s.exitCode != 0); });
    // The pointer points into this record's own step list, so it is valid only while the record
    // and its list stay unchanged.
    return failed == steps.cend() ? nullptr : &*failed;
}

// An interrupted step gives whatever exitCode it carries. With no failed step, a record whose
// steps all succeeded gives ExitSuccess. Any other record gives ExitInterrupted, including one
// with no steps at all.
int CommissionRecord::exitCode() const
{
    if (const StepOutcome *failed = failedStep())
        return failed->exitCode;
    // A step that never ran without one that failed: the run stopped before it.
    return ok() ? ExitSuccess : ExitInterrupted;
}

namespace {

// Turns an empty string into JSON null, so an unknown port, device or encoder field reads null
// rather than "".
QJsonValue textOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

QJsonObject stepJson(const StepOutcome &step)
{
    // "result" comes only from ran and exitCode. An interrupted step that never ran therefore
    // reads "not-run", yet the check below still gives it "exitCode", "kind" and "message". "ms"
    // is null unless the step ran.
    QJsonObject object{{QStringLiteral("step"), commissionStepName(step.step)},
                       {QStringLiteral("result"), !step.ran              ? QStringLiteral("not-run")
                                                  : step.exitCode == 0 ? QStringLiteral("ok")
                                                                       : QStringLiteral("failed")},
                       {QStringLiteral("ms"), step.ran ? QJsonValue(step.ms) : QJsonValue()}};
    if (step.interrupted || (step.ran && step.exitCode != 0)) {
        object.insert(QStringLiteral("exitCode"), step.exitCode);
        object.insert(QStringLiteral("kind"), kindName(step.kind));
        object.insert(QStringLiteral("message"), step.message);
    }
    // When the step reported nothing, "details" is left out rather than written as null.
    if (!step.details.isEmpty())
        object.insert(QStringLiteral("details"), step.details);
    return object;
}

} // namespace

QJsonObject commissionRecordJson(const CommissionRecord &record)
{
    QJsonArray steps;
    for (const StepOutcome &step : record.steps)
        steps.append(stepJson(step));
    // The record-level "kind", "failedStep" and "message" come from the first failed step. A
    // record that was stopped with no step marked keeps them null, while "exitCode" still comes
    // from exitCode().
    const StepOutcome *failed = record.failedStep();
    const std::optional<CommissionedEncoder> &encoder = record.encoder;
    return QJsonObject{
        {QStringLiteral("event"), QStringLiteral("commissioned")},
        {QStringLiteral("port"), textOrNull(record.port)},
        {QStringLiteral("device"), textOrNull(record.device)},
        {QStringLiteral("partNumber"), encoder ? textOrNull(encoder->partNumber) : QJsonValue()},
        {QStringLiteral("serialNumber"), encoder ? textOrNull(encoder->serialNumber) : QJsonValue()},
        {QStringLiteral("firmware"), encoder ? textOrNull(encoder->firmware) : QJsonValue()},
        {QStringLiteral("baudRate"), encoder ? QJsonValue(encoder->baudRate) : QJsonValue()},
        {QStringLiteral("ok"), record.ok()},
        {QStringLiteral("exitCode"), record.exitCode()},
        {QStringLiteral("kind"), failed != nullptr ? QJsonValue(kindName(failed->kind)) : QJsonValue()},
        {QStringLiteral("failedStep"), failed != nullptr ? QJsonValue(commissionStepName(failed->step)) : QJsonValue()},
        {QStringLiteral("message"), failed != nullptr ? QJsonValue(failed->message) : QJsonValue()},
        {QStringLiteral("ms"), record.ms},
        {QStringLiteral("steps"), steps},
    };
}

// Below a second the count is shown as whole milliseconds; from 1000 up it is shown in seconds
// with two decimals. For example, 999 gives "999 ms" and 1620 gives "1.62 s".
QString durationText(qint64 ms)
{
    if (ms < 1000)
        return QStringLiteral("%1 ms").arg(ms);
    return QStringLiteral("%1 s").arg(static_cast<double>(ms) / 1000.0, 0, 'f', 2);
}

QString commissionRecordLine(const CommissionRecord &record)
{
    // The port always leads the line, even when it is empty. The fields are joined by two spaces.
    QStringList fields{record.port};
    if (record.encoder) {
        fields << record.encoder->partNumber << record.encoder->serialNumber
               << QStringLiteral("firmware ") + record.encoder->firmware;
    }
    if (const StepOutcome *failed = record.failedStep()) {
        // The two-argument arg fills %3 and %4 in one pass, so a percent sign followed by a digit
        // inside the message is left as it is. A failed record's line ends here, without the step
        // timings.
        fields << QStringLiteral("FAILED at %1 (exit %2, %3): %4")
                      .arg(commissionStepName(failed->step))
                      .arg(failed->exitCode)
                      .arg(kindName(failed->kind), failed->message);
        return fields.join(QStringLiteral("  "));
    }
    QStringList steps;
    for (const StepOutcome &step : record.steps) {
        if (step.ran)
            steps.append(commissionStepName(step.step) + u' ' + durationText(step.ms));
    }
    // Only the steps that ran are listed. The line says "STOPPED" when some planned step never ran
    // and none failed.
    fields << (record.ok() ? QStringLiteral("ok") : QStringLiteral("STOPPED")) << steps.join(QStringLiteral(", "));
    return fields.join(QStringLiteral("  "));
}

namespace {

// ok counts the records whose every step succeeded. failed holds one label for each other record,
// in record order.
struct Tally {
    int ok = 0;
    QStringList failed; // "/dev/ttyUSB1 at zero"
};

Tally tally(const QList<CommissionRecord> &records)
{
    Tally counts;
    for (const CommissionRecord &record : records) {
        if (record.ok()) {
            ++counts.ok;
            continue;
        }
        const StepOutcome *failed = record.failedStep();
        // A record that is not ok but has no failed step, because it was stopped before a step or
        // has no steps, is labelled "<port> stopped".
        counts.failed.append(record.port + (failed != nullptr ? QStringLiteral(" at ") + commissionStepName(failed->step)
                                                              : QStringLiteral(" stopped")));
    }
    return counts;
}

} // namespace

QString commissionSummaryLine(const QList<CommissionRecord> &records, qint64 ms)
{
    const Tally counts = tally(records);
    // For example, three records with one failing at zero on /dev/ttyUSB1 and a run of 2400 ms
    // give "3 encoders: 2 commissioned, 1 failed (/dev/ttyUSB1 at zero) in 2.40 s". The failed
    // part is left out when none failed.
    QString line = QStringLiteral("%1 %2: %3 commissioned")
                       .arg(records.size())
                       .arg(records.size() == 1 ? QStringLiteral("encoder") : QStringLiteral("encoders"))
                       .arg(counts.ok);
    if (!counts.failed.isEmpty())
        line += QStringLiteral(", %1 failed (%2)").arg(counts.failed.size()).arg(counts.failed.join(QStringLiteral(", ")));
    return line + QStringLiteral(" in ") + durationText(ms);
}

QJsonObject commissionSummaryJson(const QList<CommissionRecord> &records, qint64 ms)
{
    const Tally counts = tally(records);
    return QJsonObject{{QStringLiteral("event"), QStringLiteral("summary")},
                       {QStringLiteral("encoders"), records.size()},
                       {QStringLiteral("commissioned"), counts.ok},
                       {QStringLiteral("failed"), static_cast<int>(counts.failed.size())},
                       {QStringLiteral("ok"), counts.failed.isEmpty() && !records.isEmpty()},
                       {QStringLiteral("exitCode"), commissionExitCode(records)},
                       {QStringLiteral("ms"), ms}};
}

int commissionExitCode(const QList<CommissionRecord> &records)
{
    // Walks the records in order and keeps the first nonzero code. A record that was interrupted,
    // either by its own code or because its failed step is marked interrupted, ends the walk at
    // once and its code wins. For example, codes 0, 5, 130 give 130, and codes 0, 5, 7 give 5.
    int code = ExitSuccess;
    for (const CommissionRecord &record : records) {
        const int recordCode = record.exitCode();
        const StepOutcome *failed = record.failedStep();
        if (recordCode == ExitInterrupted || (failed != nullptr && failed->interrupted))
            return recordCode;
        if (code == ExitSuccess)
            code = recordCode;
    }
    return code;
}

} // namespace cli
