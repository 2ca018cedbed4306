// SPDX-License-Identifier: MIT
#include "port_search_run.h"

#include "device_access.h"
#include "open_failure.h"
#include "port_search.h"
#include "quarn_konstante.h"
#include "transaction.h"

#include <QThread>

// m_windowThread records the thread the run is constructed on, which is where a found port is
// moved back to at the end of run().
PortSearchRun::PortSearchRun(QList<serial::PortEntry> entries, std::vector<std::unique_ptr<serial::SerialPort>> ports,
                             quarn::Resolution retained, QObject *parent)
    : QObject(parent), m_entries(std::move(entries)), m_ports(std::move(ports)), m_retained(retained),
      m_windowThread(thread())
{
    // Gives every entry a slot by index: missing ports become null slots, and any ports beyond the
    // entry count are destroyed here.
    m_ports.resize(static_cast<std::size_t>(m_entries.size()));
}

PortSearchRun::~PortSearchRun()
{
    // The stop comes before the wait: stop() also releases the semaphore, so a run blocked in
    // awaitShown() can return and the thread can end.
    stop();
    if (m_thread != nullptr)
        m_thread->wait();
}

void PortSearchRun::start()
{
    m_thread.reset(QThread::create([this] { run(); }));
    m_thread->setObjectName(QStringLiteral("port search"));
    // Each port is moved to the new thread before it starts, so that the thread that uses the port
    // owns it.
    for (const std::unique_ptr<serial::SerialPort> &port : m_ports) {
        if (port != nullptr)
            port->moveToThread(m_thread.get());
    }
    m_thread->start();
}

void PortSearchRun::stop()
{
    m_stop.store(true);
    m_shown.release();
}

void PortSearchRun::acknowledge()
{
    m_shown.release();
}

PortSearchRun::Result PortSearchRun::takeResult()
{
    // Waiting for the thread means m_result has been fully written before it is moved out; a
    // second call returns the moved-from result.
    if (m_thread != nullptr)
        m_thread->wait();
    return std::move(m_result);
}

bool PortSearchRun::awaitShown()
{
    // Bounded waits, so that a window that stops the search is never kept waiting for one.
    while (!m_shown.tryAcquire(1, 20)) {
        if (stopping())
            return false;
    }
    return !stopping();
}

void PortSearchRun::run()
{
    // The port whose request could not be written: its remaining rates fail at once instead of
    // writing into a device that is gone.
    int writeFailedPort = -1;
    std::optional<quarn::EncoderIdentity> identity;

    serial::PortSearchHooks hooks;
    hooks.makePort = [this](const serial::PortEntry &, int portIndex) {
        // The slot is moved out, so a second request for the same index gets null.
        return std::move(m_ports[static_cast<std::size_t>(portIndex)]);
    };
    hooks.portSelected = [this](int portIndex) {
        emit portSelected(portIndex);
        awaitShown();
    };
    hooks.openFailed = [this](int portIndex, const QString &errorText) {
        // The first thing a Linux user meets is a port they may not open: say why, and who
        // holds it when the system tells.
        const QString &path = m_entries.at(portIndex).path;
        const std::optional<doctor::Finding> why = doctor::openFailureFinding({}, doctor::currentUser(), path);
        emit openFailed(portIndex, path + QStringLiteral(": ") + errorText
                                       + (why ? u'\n' + doctor::adviceLine(*why) : QString()));
    };
    hooks.rateSelected = [this](int portIndex, int rateIndex) {
        emit rateSelected(portIndex, rateIndex);
        awaitShown();
    };
    hooks.identify = [&](serial::SerialPort &port, int portIndex, int) {
        if (stopping() || portIndex == writeFailedPort)
            return false;
        QByteArray reply;
        switch (serial::runTransaction(&port, QByteArray(1, quarn::cmd::Identify), quarn::IdentifyReplyLength,
                                       reply)) {
        case serial::TransactionResult::Complete:
            // Only a reply that parses counts as identified; identity holds whatever the latest
            // complete reply parsed to.
            identity = quarn::parseIdentification(reply, m_retained);
            return identity.has_value();
        case serial::TransactionResult::WriteFailed:
            writeFailedPort = portIndex;
            emit writeFailed(portIndex);
            return false;
        case serial::TransactionResult::Incomplete:
        case serial::TransactionResult::NoPort:
            return false;
        }
        return false;
    };
    hooks.portReleased = [this](int portIndex) { emit portReleased(portIndex); };
    hooks.shouldStop = [this] { return stopping(); };

    serial::PortSearchResult result = serial::searchPorts(m_entries, hooks);
    if (result.outcome == serial::PortSearchOutcome::Found && !stopping()) {
        // The found port goes back to the window's thread while still open, together with the
        // identity from its last attempt.
        result.port->moveToThread(m_windowThread);
        m_result.port = std::move(result.port);
        m_result.portIndex = result.portIndex;
        m_result.rateIndex = result.rateIndex;
        m_result.identity = identity;
    } else if (result.port != nullptr) {
        // A port that the search returned without a find, or after a stop, is closed here.
        result.port->close();
    }
    // Ports never reached belong to this thread now: they go with it.
    result.port.reset();
    // Ports that were never taken are destroyed on this thread before finished() is emitted.
    m_ports.clear();
    emit finished();
}
