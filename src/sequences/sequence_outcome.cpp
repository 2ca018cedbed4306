// SPDX-License-Identifier: MIT
#include "sequence_outcome.h"

namespace sequences {

// Gives the short label a write has in a list of what was sent; ZeroOffsetCleared always reads
// "zero offset 2", while ZeroOffset puts in its value, so 123456 gives "zero offset 123456".
QString SentWrite::name() const
{
    switch (write) {
    case Write::ZeroOffsetCleared:
        return QStringLiteral("zero offset 2");
    case Write::ZeroOffset:
        return QStringLiteral("zero offset %1").arg(value);
    case Write::MultiturnZero:
        return QStringLiteral("multiturn 0");
    case Write::Save:
        return QStringLiteral("save");
    case Write::FactoryReset:
        return QStringLiteral("factory reset");
    case Write::ResetStatus:
        return QStringLiteral("persistent status reset");
    }
    // Reached only for a value outside the enumerators; such a write gets an empty name.
    return {};
}

QStringList SequenceOutcome::sentNames() const
{
    QStringList names;
    for (const SentWrite &write : sent)
        names.append(write.name());
    return names;
}

QString changesText(const QList<SentWrite> &sent)
{
    if (sent.isEmpty())
        return QStringLiteral("nothing was sent");
    // Each setting once, as the last write left it.
    struct Change {
        QString subject;
        QString participle;
        bool plural = false;
    };
    QList<Change> changes;
    // A later write to a subject already listed replaces only its participle, keeping its place
    // and plural flag: ZeroOffsetCleared then ZeroOffset 5 leaves one entry, "set to 5 counts".
    const auto change = [&changes](const QString &subject, const QString &participle, bool plural = false) {
        for (Change &earlier : changes) {
            if (earlier.subject == subject) {
                earlier.participle = participle;
                return;
            }
        }
        changes.append({subject, participle, plural});
    };
    bool saved = false;
    for (const SentWrite &write : sent) {
        switch (write.write) {
        case Write::ZeroOffsetCleared:
            change(QStringLiteral("the zero offset"), QStringLiteral("cleared"));
            break;
        case Write::ZeroOffset:
            change(QStringLiteral("the zero offset"), QStringLiteral("set to %1 counts").arg(write.value));
            break;
        case Write::MultiturnZero:
            change(QStringLiteral("the turn count"), QStringLiteral("set to 0"));
            break;
        case Write::Save:
            // A save changes no subject of its own; it only chooses the closing clause.
            saved = true;
            break;
        case Write::FactoryReset:
            change(QStringLiteral("the factory settings"), QStringLiteral("restored"), true);
            break;
        case Write::ResetStatus:
            change(QStringLiteral("the persistent status"), QStringLiteral("cleared"));
            break;
        }
    }
    QStringList clauses;
    for (qsizetype i = 0; i < changes.size(); ++i) {
        const Change &c = changes.at(i);
        // Only the first clause carries the verb, and later ones leave it out: "the zero offset
        // was cleared, the turn count set to 0".
        clauses.append(i == 0 ? QStringLiteral("%1 %2 %3").arg(c.subject, c.plural ? QStringLiteral("were") : QStringLiteral("was"), c.participle)
                              : QStringLiteral("%1 %2").arg(c.subject, c.participle));
    }
    QString text;
    // All clauses but the last are joined by commas and the last by "and", so three give "A, B and
    // C".
    if (clauses.size() > 1)
        text = clauses.mid(0, clauses.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + clauses.constLast();
    else if (!clauses.isEmpty())
        text = clauses.constFirst();
    const QString saving = saved ? QStringLiteral("the settings were saved") : QStringLiteral("nothing was saved");
    // When every write was a save, no clause is built, and only "the settings were saved" comes
    // back.
    return text.isEmpty() ? saving : text + QStringLiteral("; ") + saving;
}

// For why "Port lost." and a single save, this gives "Port lost. Sent: save: the settings were
// saved."
QString failureText(const QString &why, const QList<SentWrite> &sent)
{
    if (sent.isEmpty())
        return why + QStringLiteral(" Nothing was sent.");
    QStringList names;
    for (const SentWrite &write : sent)
        names.append(write.name());
    return QStringLiteral("%1 Sent: %2: %3.").arg(why, names.join(QStringLiteral(", ")), changesText(sent));
}

} // namespace sequences
