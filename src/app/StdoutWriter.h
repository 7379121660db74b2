#pragma once
// Standard output written by a thread of its own. A write to a file can wait for the disk (the
// kernel holds back a writer while much is still unwritten), and the console's thread is the
// window thread when headless: it only hands the text over and never waits.

#include <QByteArray>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vornic {

class StdoutWriter {
public:
    StdoutWriter();
    // Writes what is still pending, then ends the thread.
    ~StdoutWriter();
    StdoutWriter(const StdoutWriter&) = delete;
    StdoutWriter& operator=(const StdoutWriter&) = delete;

    void write(const QByteArray& text);
    // Returns once everything handed over so far is written.
    void waitWritten();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;    // text pending, or the end
    std::condition_variable written_; // nothing pending, nothing being written
    QByteArray pending_;
    bool writing_ = false;
    bool ending_ = false;
    std::thread thread_;
};

} // namespace vornic
