// SPDX-License-Identifier: MIT
// How long the window takes to answer the X server while it searches and polls: a thread of
// this program with a connection of its own sends the window a _NET_WM_PING every 50 ms, as a
// window manager does to tell a hung window, and times each answer. A window whose thread is
// held, by a wait for a reply or anything else, answers late.
//
// Phases, on the display of $DISPLAY:
//   search   three silent encoders are tried at every rate before the fourth answers
//   polling  the window polls the fourth
//   silence  the fourth stops answering while it is polled, and the search starts over
// One line per phase with the number of pings and the median and longest answer in ms.
// With --check MS: exits 1 when a phase's longest answer took more than MS (2 when the window
// system did not show the window).

#include "main_form.h"

#include "port_lister.h"
#include "simulated_encoder.h"
#include "wait_for.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Marks this program's pings among those a window manager sends.
constexpr quint32 PingMark = 0x51A2B3C4u;
constexpr int PingEveryMs = 50;

class PingForm : public TMainForm {
public:
    QList<serial::PortEntry> ports;
    QList<serial::PortEntry> listPorts() const override { return ports; }

protected:
    // No box waits for anybody here.
    void showMessage(MessageKind, const QString &) override {}
};

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// Pings one window from a thread of its own and keeps how long each answer took, by phase.
class Pinger {
public:
    explicit Pinger(xcb_window_t window) : m_window(window) {}
    ~Pinger() { stop(); }

    bool start()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection) != 0)
            return false;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_protocols = internAtom(m_connection, "WM_PROTOCOLS");
        m_ping = internAtom(m_connection, "_NET_WM_PING");
        // The window answers on the root window, to whoever listens there.
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
        m_thread = std::thread([this] { run(); });
        return true;
    }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_connection != nullptr)
            xcb_disconnect(m_connection);
        m_connection = nullptr;
    }
    // Pings sent from now on count for `phase`; -1 sends none.
    void setPhase(int phase) { m_phase = phase; }

    // The answer times of a phase in ms; a ping never answered counts with its age when the
    // pinging stopped.
    std::vector<double> answers(int phase) const
    {
        std::lock_guard lock(m_mutex);
        std::vector<double> times;
        for (const auto &[id, ping] : m_pings) {
            if (ping.phase == phase)
                times.push_back(ping.answeredMs >= 0 ? ping.answeredMs - ping.sentMs : m_stoppedMs - ping.sentMs);
        }
        return times;
    }

private:
    struct Ping {
        int phase;
        double sentMs;
        double answeredMs = -1;
    };

    double nowMs() const
    {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_start).count();
    }

    void send(quint32 id)
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = m_window;
        event.type = m_protocols;
        event.data.data32[0] = m_ping;
        // The window takes the second word for the server's time: none is given.
        event.data.data32[1] = XCB_CURRENT_TIME;
        event.data.data32[2] = m_window;
        event.data.data32[3] = PingMark;
        event.data.data32[4] = id;
        xcb_send_event(m_connection, 0, m_window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
        xcb_flush(m_connection);
    }

    void takeAnswers()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
                const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
                if (message->data.data32[0] == m_ping && message->data.data32[3] == PingMark) {
                    std::lock_guard lock(m_mutex);
                    const auto found = m_pings.find(message->data.data32[4]);
                    if (found != m_pings.end() && found->second.answeredMs < 0)
                        found->second.answeredMs = nowMs();
                }
            }
            std::free(event);
        }
    }

    void run()
    {
        quint32 nextId = 1;
        double nextPingMs = nowMs();
        pollfd descriptor{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        while (!m_stop) {
            const double now = nowMs();
            if (now >= nextPingMs) {
                if (const int phase = m_phase; phase >= 0) {
                    {
                        std::lock_guard lock(m_mutex);
                        m_pings[nextId] = {phase, now};
                    }
                    send(nextId++);
                }
                nextPingMs += PingEveryMs;
            }
            ::poll(&descriptor, 1, std::max(1, static_cast<int>(nextPingMs - nowMs())));
            takeAnswers();
        }
        std::lock_guard lock(m_mutex);
        m_stoppedMs = nowMs();
    }

    xcb_window_t m_window;
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_protocols = XCB_ATOM_NONE;
    xcb_atom_t m_ping = XCB_ATOM_NONE;
    std::thread m_thread;
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_phase = -1;
    const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    mutable std::mutex m_mutex;
    std::map<quint32, Ping> m_pings;
    double m_stoppedMs = 0;
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    double checkMs = -1;
    const QStringList arguments = QCoreApplication::arguments();
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--check")); at >= 0 && at + 1 < arguments.size())
        checkMs = arguments.at(at + 1).toDouble();

    sim::EncoderConfig silentConfig;
    silentConfig.faults.silentFromMs = 0;
    sim::SimulatedEncoder silent1(silentConfig);
    sim::SimulatedEncoder silent2(silentConfig);
    sim::SimulatedEncoder silent3(silentConfig);
    sim::SimulatedEncoder answering;

    PingForm form;
    form.ports = serial::extraPortEntries(silent1.portPath() + u':' + silent2.portPath() + u':' + silent3.portPath()
                                          + u':' + answering.portPath());
    // The search waits for the pinging to begin.
    form.InitTimer->stop();
    form.show();
    if (!QTest::qWaitForWindowExposed(&form, 30000)) {
        std::printf("the window was never exposed\n");
        return 2;
    }
    Pinger pinger(static_cast<xcb_window_t>(form.winId()));
    if (!pinger.start()) {
        std::printf("no connection to the X server\n");
        return 2;
    }
    auto *readEncoder = form.findChild<QCheckBox *>(QStringLiteral("cbBeriEnkoder"));

    enum Phase { Search, Polling, Silence };
    pinger.setPhase(Search);
    form.InitTimer->start();
    QElapsedTimer searchClock;
    searchClock.start();
    const bool found = waitFor([&] { return readEncoder->isChecked(); }, 30000);
    const qint64 searchMs = searchClock.elapsed();
    pinger.setPhase(Polling);
    orodja::WaitMs(2000);
    pinger.setPhase(Silence);
    answering.setSilent(true);
    orodja::WaitMs(2000);
    pinger.setPhase(-1);
    orodja::WaitMs(300);
    pinger.stop();
    if (!found) {
        std::printf("the search did not find the fourth encoder\n");
        return 1;
    }

    bool held = true;
    const char *names[] = {"search", "polling", "silence"};
    for (int phase : {Search, Polling, Silence}) {
        const std::vector<double> times = pinger.answers(phase);
        const double longest = times.empty() ? 0 : *std::max_element(times.begin(), times.end());
        std::printf("%s: %zu pings, median %.1f ms, longest %.1f ms", names[phase], times.size(), median(times),
                    longest);
        if (phase == Search)
            std::printf(" (the search took %lld ms)", static_cast<long long>(searchMs));
        std::printf("\n");
        if (times.empty() || (checkMs >= 0 && longest > checkMs))
            held = false;
    }
    return held ? 0 : 1;
}
