// SPDX-License-Identifier: MIT
#include "output.h"

#include <QDateTime>
#include <QJsonDocument>

#include <charconv>
#include <cstdlib>
#include <iterator>

namespace cli {

namespace {

// Output goes on only while every write went through; the first failure is kept for the
// message at the end.
void flushChecked(Context &context)
{
    // Flushing after every write shows a failure in the stream status at once. Only the first
    // failure is kept, and once outputError is set every write function returns without writing.
    context.out->flush();
    if (context.out->status() == QTextStream::Ok || !context.outputError.isEmpty())
        return;
    const QIODevice *device = context.out->device();
    // Uses the device's error text when there is a device with one, and a fixed text otherwise.
    context.outputError = device != nullptr && !device->errorString().isEmpty() ? device->errorString()
                                                                               : QStringLiteral("output not written");
}

// One line on standard error: the program's prefix, the kind of the line, the port when several
// run side by side, the text.
void writeMessage(Context &context, const char *kind, const QString &text)
{
    *context.err << "trevisor-cli: " << kind;
    // messagePort, when set, comes between the kind and the text, as in "trevisor-cli: error:
    // /dev/ttyUSB0: no reply".
    if (!context.messagePort.isEmpty())
        *context.err << context.messagePort << ": ";
    *context.err << text << '\n';
}

} // namespace

void writeLine(Context &context, const QString &line)
{
    if (!context.outputError.isEmpty())
        return;
    *context.out << line << '\n';
    flushChecked(context);
}

void writeText(Context &context, const QString &text)
{
    if (!context.outputError.isEmpty())
        return;
    *context.out << text;
    // A text that already ends with a line break gets no second one. An empty text writes one
    // empty line.
    if (!text.endsWith(u'\n'))
        *context.out << '\n';
    flushChecked(context);
}

void writeJson(Context &context, const QJsonObject &object)
{
    if (!context.outputError.isEmpty())
        return;
    QJsonObject stamped = object;
    // Every line tells when it was written, in UTC with milliseconds.
    if (!stamped.contains(QLatin1String("time")))
        stamped.insert(QStringLiteral("time"), isoTimestamp(QDateTime::currentDateTimeUtc()));
    for (auto key = context.jsonKeys.constBegin(); key != context.jsonKeys.constEnd(); ++key) {
        if (!stamped.contains(key.key()))
            stamped.insert(key.key(), key.value());
    }
    *context.out << QString::fromUtf8(QJsonDocument(stamped).toJson(QJsonDocument::Compact)) << '\n';
    flushChecked(context);
}

QString isoTimestamp(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

int finishRun(Context &context, int exitCode)
{
    // A failed write to standard output becomes a failure only here, at the end. If an earlier
    // failure was already recorded, that one keeps its kind and so decides the exit code.
    if (!context.outputError.isEmpty())
        exitCode = fail(context, FailureKind::Failed, QStringLiteral("write error: ") + context.outputError);
    // A non-zero exit code with no recorded failure is returned unchanged.
    if (exitCode == ExitSuccess || !context.failure)
        return exitCode;
    Failure failure = *context.failure;
    if (context.json) {
        // A failure without its own port takes the "port" value from context.jsonKeys, and stays
        // null when there is none.
        if (failure.port.isEmpty())
            failure.port = context.jsonKeys.value(QLatin1String("port")).toString();
        // When standard output itself failed, writeJson returns at once, so no error object is
        // written and only the line on standard error remains.
        writeJson(context, errorJson(failure));
    }
    // The code comes from the recorded first failure, not from the exitCode passed in.
    return exitCodeOf(failure.kind);
}

QJsonObject errorJson(const Failure &failure)
{
    QJsonObject object{{QStringLiteral("event"), QStringLiteral("error")},
                       {QStringLiteral("kind"), kindName(failure.kind)},
                       {QStringLiteral("message"), failure.message},
                       {QStringLiteral("port"), failure.port.isEmpty() ? QJsonValue() : QJsonValue(failure.port)}};
    if (!failure.details.isEmpty())
        object.insert(QStringLiteral("details"), failure.details);
    return object;
}

int fail(Context &context, FailureKind kind, const QString &message, const QString &port)
{
    writeMessage(context, "error: ", message);
    context.err->flush();
    // Only the first failure of a run is kept. Later ones still write their line and return their
    // own kind's code.
    if (!context.failure)
        context.failure = Failure{kind, message, port, {}};
    return exitCodeOf(kind);
}

int fail(Context &context, FailureKind kind, const QString &message, const QJsonObject &details)
{
    const int code = fail(context, kind, message);
    // Details are attached only when this call's failure is the recorded one, matched by its
    // message, and that failure has no details yet.
    if (context.failure && context.failure->message == message && context.failure->details.isEmpty())
        context.failure->details = details;
    return code;
}

void writeWarning(Context &context, const QString &text)
{
    writeMessage(context, "warning: ", text);
    context.err->flush();
}

void writeInfo(Context &context, const QString &text)
{
    writeMessage(context, "", text);
    context.err->flush();
}

void writeNote(Context &context, const QString &note)
{
    if (context.verbose)
        writeInfo(context, note);
}

QString floatText(float value)
{
    char buffer[32];
    // Without a precision argument, std::to_chars writes the shortest text that reads back to the
    // same float, independent of the locale, and 32 characters hold any float.
    const auto result = std::to_chars(std::begin(buffer), std::end(buffer), value);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

double floatAsDouble(float value)
{
    // The double is parsed from the shortest decimal rather than widened from the float bit for
    // bit, so it carries the digits the text shows.
    return floatText(value).toDouble();
}

QString doubleText(double value)
{
    char buffer[32];
    // The same shortest round-trip form as floatText, for a double; 32 characters hold any double
    // written this way.
    const auto result = std::to_chars(std::begin(buffer), std::end(buffer), value);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

} // namespace cli
