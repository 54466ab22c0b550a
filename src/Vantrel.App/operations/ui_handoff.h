// The way back from a background thread to the UI thread of the window that started the work.
#pragma once

#include <functional>

namespace vantrel::ui {

// What a serial action, a query thread or a restore thread holds (in shared ownership, so a
// late report after the window is gone is harmless) to report to its window. A page window's
// hand-off implements it; tests use a queue they drain themselves. Any thread.
class UiHandoff {
public:
    using Task = std::function<void()>;

    virtual ~UiHandoff() = default;

    // False once the window is gone: nothing posted runs any more.
    virtual bool alive() const noexcept = 0;
    // Runs the task on the window's UI thread while the window lives; dropped otherwise.
    virtual void post(Task task) = 0;
};

}  // namespace vantrel::ui
