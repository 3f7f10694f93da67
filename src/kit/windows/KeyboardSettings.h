#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace lumenframe::KeyboardSettings {

// A desktop's own keyboard settings program.
struct Tool {
    QString program;
    QStringList arguments;
};

// The known tools, most common desktop first.
const QList<Tool> &tools();

// Starts the first tool that `start` manages to start (by default: one found on the PATH, started
// detached). Nothing happens, and nothing is reported, when none can be started.
void open(const std::function<bool(const Tool &)> &start = {});

} // namespace lumenframe::KeyboardSettings
