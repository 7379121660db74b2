/*
 * Parses the arguments after an optional leading UPDATE; an unknown argument or a bad --time-scale
 * sets error, and a later error replaces an earlier one.
 */
#include "app/CommandLine.h"

namespace vornic {

CommandLine CommandLine::parse(const QStringList& args) {
    CommandLine cl;
    cl.afterUpdate = !args.isEmpty() && args.first() == "UPDATE";
    for (int i = cl.afterUpdate ? 1 : 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == "--headless") {
            cl.headless = true;
        } else if (arg == "--probe") {
            cl.probe = true;
        } else if (arg == "--time-scale" && i + 1 < args.size()) {
            bool ok = false;
            // Accepts 0 < F <= 1, e.g. 0.1; a --time-scale with no value after it falls to the
            // unknown-argument branch.
            cl.timeScale = args[++i].toDouble(&ok);
            if (!ok || cl.timeScale <= 0.0 || cl.timeScale > 1.0)
                cl.error = "--time-scale espera um número maior que 0 e até 1";
        } else {
            cl.error = "argumento desconhecido: " + arg;
        }
    }
    return cl;
}

} // namespace vornic
