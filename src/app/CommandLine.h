#pragma once
// vornic [UPDATE] [--headless] [--time-scale F]

#include <QString>
#include <QStringList>

namespace vornic {

struct CommandLine {
    bool headless = false;
    bool afterUpdate = false; // first argument "UPDATE": the relaunch after a self-update
    double timeScale = 1.0;
    QString error; // empty when the arguments are valid

    static CommandLine parse(const QStringList& arguments); // without the program name
};

} // namespace vornic
