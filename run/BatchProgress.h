#pragma once

#include <QString>

namespace yorsabat::run {

// What a batch run shows while it goes: "database i of n", the database's
// name, the elapsed time and a Cancel button. The window implementation is
// window-modal over the main window.
class BatchProgress
{
public:
    virtual ~BatchProgress() = default;
    // Before the first database; `total` is the number of checked items.
    virtual void begin(int total) = 0;
    // Lets the windows repaint and take the Cancel click, then says whether
    // Cancel was pressed. Asked before each database and after each turn.
    virtual bool cancelRequested() = 0;
    // Database `number` (from 1) of `total` is starting.
    virtual void databaseStarting(int number, int total, const QString &name) = 0;
    // After the last database, on Cancel and when an error ends the run.
    virtual void end() = 0;
};

} // namespace yorsabat::run
