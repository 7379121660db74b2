#pragma once
// One Vornic per machine. A plain start takes the lock "Vornic.exe" and quits at once when
// another process holds it. The relaunch after an update ("UPDATE") skips that lock (the old
// process may still be closing) and takes a second one instead, whose holder makes any plain
// start quit: an updated instance always wins.

#include <QLockFile>
#include <memory>

namespace vornic {

class SingleInstance {
public:
    // Folder of the lock files: the system's temporary folder (TMPDIR).
    SingleInstance();

    bool acquireMain();            // false: another instance is running
    bool updatedInstanceRunning(); // an instance started with "UPDATE" is alive
    bool acquireUpdated();         // taken by the instance started with "UPDATE"

private:
    std::unique_ptr<QLockFile> main_;
    std::unique_ptr<QLockFile> updated_;
};

} // namespace vornic
