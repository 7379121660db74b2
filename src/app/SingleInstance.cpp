#include "app/SingleInstance.h"

#include <QDir>

namespace vornic {

namespace {
std::unique_ptr<QLockFile> lockFile(const QString& name) {
    auto lock = std::make_unique<QLockFile>(QDir::tempPath() + "/" + name + ".lock");
    lock->setStaleLockTime(0); // a crashed holder is detected by its process id, not by age
    return lock;
}
} // namespace

SingleInstance::SingleInstance()
    : main_(lockFile("Vornic.exe")), updated_(lockFile("Vornic.exe.updated")) {}

bool SingleInstance::acquireMain() {
    return main_->tryLock(0);
}

bool SingleInstance::updatedInstanceRunning() {
    if (updated_->isLocked())
        return false; // it is ours
    if (!updated_->tryLock(0))
        return true;
    updated_->unlock();
    return false;
}

bool SingleInstance::acquireUpdated() {
    return updated_->tryLock(0);
}

} // namespace vornic
