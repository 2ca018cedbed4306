// SPDX-License-Identifier: MIT
#include "soak_window.h"

#include "port_lister.h"

#include <QEvent>
#include <QLabel>
#include <QTimer>

#include <algorithm>

namespace soak {

// Opens the inner file first and opens this device only when that succeeds, so the device is never
// reported open over a file that failed to open.
bool CountingFile::open(OpenMode mode)
{
    return m_file.open(mode) && QIODevice::open(mode);
}

void CountingFile::close()
{
    m_file.close();
    QIODevice::close();
}

// Bytes and CRLF line ends are counted only when the inner file took the whole block; a short
// write is passed back to the caller uncounted. For example, writing "a\r\nb\r\n" whole adds 6
// bytes and 2 lines.
qint64 CountingFile::writeData(const char *data, qint64 length)
{
    const qint64 written = m_file.write(data, length);
    if (written == length) {
        m_bytes += written;
        m_lines += QByteArray::fromRawData(data, static_cast<qsizetype>(length)).count("\r\n");
    }
    return written;
}

// The communication lamp's paint events drive checkFrame through this object's eventFilter, and
// the timer's own filter starts the tick clock before any timeout handler runs.
SoakWindow::SoakWindow(QString portPath, QString recordingFolder)
    : m_portPath(std::move(portPath)), m_recordingFolder(std::move(recordingFolder))
{
    m_commLamp = findChild<QWidget *>(QStringLiteral("pnlComm"));
    m_commLamp->installEventFilter(this);
    // The window connected its handler first, so this one runs when the tick is done.
    TimerBeriEnkoder->installEventFilter(&m_tickStart);
    connect(TimerBeriEnkoder, &QTimer::timeout, this, [this] {
        // An invalid clock means no tick has started yet, so a timeout before the first one is not
        // measured.
        if (m_tickClock.isValid())
            m_figures.longestTickMs = std::max<std::int64_t>(m_figures.longestTickMs, m_tickClock.elapsed());
    });
}

// A QTimer's timeout is raised from its QTimerEvent, and the filter sees that event first, so the
// clock starts before every timeout slot. Returning false lets the timer still handle the event.
bool SoakWindow::TickStart::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == QEvent::Timer)
        m_clock.start();
    return false;
}

QList<serial::PortEntry> SoakWindow::listPorts() const
{
    return serial::extraPortEntries(m_portPath);
}

// Ownership passes to the caller, and m_recording only points at the file for as long as the
// caller keeps it.
std::unique_ptr<QIODevice> SoakWindow::createRecordingFile(const QString &path)
{
    auto file = std::make_unique<CountingFile>(path);
    m_recording = file.get();
    return file;
}

// Messages are only counted, per distinct text, so a repeated message raises one entry.
void SoakWindow::showMessage(MessageKind, const QString &text)
{
    ++m_messages[text];
}

void SoakWindow::portSearchEnded(bool found)
{
    if (found) {
        // A found port opens a new connection: its first decoded reply is checked for index 1, and
        // the next checked frame counts as a recovery.
        ++m_figures.reconnects;
        m_justConnected = true;
        m_decodedSinceConnect = 0;
        // The readouts were reset while the port was away: nothing of the replies before counts.
        m_faultPending = true;
        m_latestIndex = 0;
        m_lastOfIndexTrue = {};
    }
}

// Slot 0 is unused, so the seven poll indexes 1 to 7 each need a reference reply, and the shown
// texts must also be learnt.
bool SoakWindow::referencesComplete() const
{
    for (int index = 1; index <= 7; ++index) {
        if (m_references[static_cast<std::size_t>(index)].isEmpty())
            return false;
    }
    return m_textsLearned;
}

// One entry per name, in order, with an empty string for a missing label, so lists compare
// position by position.
QStringList SoakWindow::texts(std::initializer_list<const char *> names) const
{
    QStringList shown;
    for (const char *name : names) {
        const auto *label = findChild<QLabel *>(QString::fromLatin1(name));
        shown << (label != nullptr ? label->text() : QString());
    }
    return shown;
}

// Every wrong frame is counted, but only the first one is described.
void SoakWindow::noteWrong(const QString &what, const QStringList &shown, const QStringList &expected)
{
    ++m_figures.goodWrong;
    if (m_firstWrong.isEmpty())
        m_firstWrong = QStringLiteral("%1: %2 instead of %3")
                           .arg(what, shown.join(QStringLiteral(" | ")), expected.join(QStringLiteral(" | ")));
}

void SoakWindow::DecodeResponse(int index)
{
    // The reply is copied before the base decode, so the comparison uses the buffer as it stood
    // when decoding began.
    const QByteArray reply = RxBuffer;
    TMainForm::DecodeResponse(index);
    ++m_figures.decoded;
    ++m_decodedSinceConnect;
    if (m_justConnected) {
        m_justConnected = false;
        if (index != 1)
            ++m_figures.firstIndexNotOne;
    }
    // Replies of other indexes count as decoded but are never compared.
    if (index < 1 || index > 7)
        return;
    QByteArray &reference = m_references[static_cast<std::size_t>(index)];
    // While learning, the first reply of each index becomes its reference, and later replies must
    // match it byte for byte.
    if (m_learning && reference.isEmpty())
        reference = reply;
    if (reference.isEmpty())
        return;
    m_latestIndex = index;
    m_latestTrue = reply == reference;
    m_lastOfIndexTrue[static_cast<std::size_t>(index)] = m_latestTrue;
    if (m_latestTrue) {
        ++m_figures.good;
    } else {
        ++m_figures.faulty;
        // The next fully checked frame will then count as a recovery.
        m_faultPending = true;
        if (onFaultyReply)
            onFaultyReply();
    }
}

bool SoakWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The communication lamp is painted in every frame that followed a reply, after the frame's
    // readouts were set; and once more when the port is lost, back at its first colour.
    if (watched == m_commLamp && event->type() == QEvent::Paint)
        checkFrame();
    return TMainForm::eventFilter(watched, event);
}

// Checks each lamp paint in two phases: first it learns the texts shown for true replies, then it
// compares later frames against them.
void SoakWindow::checkFrame()
{
    // Without a port the readouts say "not connected", whatever came before.
    if (m_latestIndex == 0 || !m_latestTrue || ComID == -1)
        return;
    const QStringList position = texts({"pnlAbsPosDeg", "pnlAbsPosCnt", "pnlAbsPosMT"});
    const auto lastTrue = [this](int index) {
        const std::optional<bool> last = m_lastOfIndexTrue[static_cast<std::size_t>(index)];
        return last.has_value() && *last;
    };
    if (m_learning) {
        // The line is clean while the readings are learnt: what the frame shows is right.
        if (m_shown.position.isEmpty())
            m_shown.position = position;
        if (m_shown.speed.isEmpty() && lastTrue(5))
            m_shown.speed = texts({"lblSpeed"}).constFirst();
        if (m_shown.temperature.isEmpty() && lastTrue(6))
            m_shown.temperature = texts({"lblTempAsic_C"}).constFirst();
        if (m_shown.signal.isEmpty() && lastTrue(7))
            m_shown.signal = texts({"lblSignalLevel", "lblQuarnairGap"});
        m_textsLearned = !m_shown.position.isEmpty() && !m_shown.speed.isEmpty()
                         && !m_shown.temperature.isEmpty() && !m_shown.signal.isEmpty();
        // Learning ends only once all seven references and all four shown texts are held.
        m_learning = !referencesComplete();
        return;
    }
    if (!m_textsLearned)
        return;
    ++m_figures.frames;
    // right stays true only if the position and every true quantity match, and it decides whether
    // a recovery was shown wrongly.
    bool right = position == m_shown.position;
    if (!right)
        noteWrong(QStringLiteral("position after index %1").arg(m_latestIndex), position, m_shown.position);
    // A quantity shows its command's last reply; a true one must show the true texts.
    const struct {
        int index;
        std::initializer_list<const char *> names;
        QStringList expected;
    } quantities[] = {
        {5, {"lblSpeed"}, {m_shown.speed}},
        {6, {"lblTempAsic_C"}, {m_shown.temperature}},
        {7, {"lblSignalLevel", "lblQuarnairGap"}, m_shown.signal},
    };
    for (const auto &quantity : quantities) {
        if (!lastTrue(quantity.index))
            continue;
        const QStringList shown = texts(quantity.names);
        if (shown != quantity.expected) {
            right = false;
            noteWrong(QStringLiteral("quantity of index %1").arg(quantity.index), shown, quantity.expected);
        }
    }
    // Only the first frame checked after a fault or reconnection counts as a recovery.
    if (m_faultPending) {
        m_faultPending = false;
        ++m_figures.recoveries;
        if (!right)
            ++m_figures.recoveriesWrong;
    }
}

} // namespace soak
