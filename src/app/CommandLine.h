#pragma once
// vornic [UPDATE] [--headless] [--time-scale F] [--probe]

#include <QString>
#include <QStringList>

namespace vornic {

struct CommandLine {
    bool headless = false;
    bool afterUpdate = false; // first argument "UPDATE": the relaunch after a self-update
    double timeScale = 1.0;
    bool probe = false; // measure how late the window thread serves its events
    QString error;      // empty when the arguments are valid

    static CommandLine parse(const QStringList& arguments); // without the program name
};

} // namespace vornic
