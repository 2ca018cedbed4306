// SPDX-License-Identifier: MIT
#include "side_by_side.h"

#include "link_exchange.h"

#include <QTextStream>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace cli {

// Opened write-only at once, so that a QTextStream can write to it straight away.
LineRelay::LineRelay(std::function<void(const QString &)> onLine) : onLine_(std::move(onLine))
{
    open(QIODevice::WriteOnly);
}

// Appends the bytes and hands on each complete line without its '\n'. A trailing piece with no
// newline waits in partial_ for a later write, so "a\nb" gives "a" and keeps "b". While held_ is
// set, the lines collect in kept_ instead.
qint64 LineRelay::writeData(const char *data, qint64 size)
{
    partial_.append(data, size);
    qsizetype end = 0;
    while ((end = partial_.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(partial_.first(end));
        partial_.remove(0, end + 1);
        if (held_)
            kept_.append(line);
        else
            onLine_(line);
    }
    return size;
}

// Stops holding and passes the kept lines on, in their order.
void LineRelay::release()
{
    held_ = false;
    for (const QString &line : std::exchange(kept_, {}))
        onLine_(line);
}

// Stops holding and gives the kept lines to the caller instead of passing them on.
QStringList LineRelay::takeHeld()
{
    held_ = false;
    return std::exchange(kept_, {});
}

namespace {

constexpr auto StopPollInterval = std::chrono::milliseconds(50);

// What the jobs hand to the calling thread: a message line, or the end of a job.
struct JobEvent {
    int index = 0;
    QString line;
    bool finished = false;
};

class JobEvents {
public:
    // Notifies under the lock: once the caller has taken a job's last event, that job no longer
    // touches this object, which the caller may then destroy.
    void push(JobEvent event)
    {
        const std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
        ready_.notify_one();
    }

    // The events so far; waits for one up to `wait` first.
    std::deque<JobEvent> take(std::chrono::milliseconds wait)
    {
        std::unique_lock lock(mutex_);
        // The predicate guards against spurious wakeups. After the timeout, whatever has arrived
        // is returned, possibly nothing.
        ready_.wait_for(lock, wait, [this] { return !events_.empty(); });
        return std::exchange(events_, {});
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<JobEvent> events_;
};

} // namespace

// Runs `count` jobs, each on its own thread with its own Context. A job's standard error goes line
// by line through a LineRelay into the shared queue. onMessage and onFinished run only on the
// calling thread. Every 50 ms at most, the caller's stop request is checked and passed to all jobs
// through the shared atomic.
void runSideBySide(int count, Context &parent, const std::function<void(SideBySideJob &)> &job,
                   const std::function<void(int index, const QString &line)> &onMessage,
                   const std::function<void(int index)> &onFinished)
{
    JobEvents events;
    std::atomic<bool> stop = false;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int index = 0; index < count; ++index) {
        threads.emplace_back(QThread::create([&, index] {
            LineRelay messages([&events, index](const QString &line) { events.push({index, line, false}); });
            QTextStream err(&messages);
            QString output;
            QTextStream out(&output);
            Context context;
            context.out = &out;
            context.err = &err;
            context.errIsTerminal = false;
            context.stopRequested = [&stop] { return stop.load(); };
            context.stopExitCode = parent.stopExitCode;
            context.makePort = parent.makePort;
            context.listPorts = parent.listPorts;
            context.verbose = parent.verbose;
            context.trace = parent.trace;
            context.started = parent.started;
            SideBySideJob running{index, context, messages};
            job(running);
            // Flushing before the finished event makes a job's last message lines arrive before
            // its end.
            err.flush();
            events.push({index, {}, true});
        }));
        threads.back()->start();
    }
    int running = count;
    while (running > 0) {
        for (const JobEvent &event : events.take(StopPollInterval)) {
            if (event.finished) {
                // The thread is joined before it is counted as done, so none is left running when
                // the function returns.
                threads.at(static_cast<std::size_t>(event.index))->wait();
                --running;
                onFinished(event.index);
            } else {
                onMessage(event.index, event.line);
            }
        }
        // Checked even when no events arrived. Once set, the stop stays set for all jobs.
        if (!stop && parent.stopRequested())
            stop = true;
    }
}

} // namespace cli
