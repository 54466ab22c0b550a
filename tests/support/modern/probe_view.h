// Views that write what reaches them into a shared journal, so tests can check in which order
// a host and the groups route pointer, key and command events, and that nothing reaches a view
// after it was destroyed.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "win32_ui/modern/view.h"
#include "win32_ui/modern/view_events.h"

namespace vantrel::testing {

std::string_view action_name(win32_ui::modern::PointerAction action);

// The entries of one test, oldest first; outlives every probe that writes to it.
class Journal {
public:
    void add(std::string entry) { entries_.push_back(std::move(entry)); }
    const std::vector<std::string>& entries() const noexcept { return entries_; }
    // The entries that end with one of the words (" enter", " destroyed", ...).
    std::vector<std::string> ending_with(std::initializer_list<std::string_view> words) const;
    void clear() { entries_.clear(); }

private:
    std::vector<std::string> entries_;
};

// A view of type Base (a plain View or any group) that is clickable and focusable, journals
// "<name> <action>" for every pointer event its on_pointer sees, "<name> on_key" and
// "<name> destroyed", and accepts the pointer actions it is told to (by default what a
// clickable view accepts).
template <typename Base>
class Probe : public Base {
public:
    template <typename... Args>
    Probe(std::string name, Journal& journal, Args&&... args)
        : Base(std::forward<Args>(args)...), name_(std::move(name)), journal_(&journal) {
        this->set_clickable(true);
        this->set_focusable(true);
    }
    ~Probe() override { journal_->add(name_ + " destroyed"); }

    const std::string& name() const noexcept { return name_; }
    // Replaces the set of accepted actions.
    Probe& accept(std::initializer_list<win32_ui::modern::PointerAction> actions) {
        accepted_.assign(actions);
        accepts_default_ = false;
        return *this;
    }
    Probe& handle_keys(bool handle) {
        handles_keys_ = handle;
        return *this;
    }
    // Raises an invoked event from on_pointer when the pointer goes up, as a button does.
    Probe& raise_on_up() {
        raises_on_up_ = true;
        return *this;
    }

    bool on_key(win32_ui::modern::KeyEvent&) override {
        journal_->add(name_ + " on_key");
        return handles_keys_;
    }

protected:
    bool on_pointer(win32_ui::modern::PointerEvent& event) override {
        journal_->add(name_ + " " + std::string(action_name(event.action)));
        if (raises_on_up_ && event.action == win32_ui::modern::PointerAction::up) {
            win32_ui::modern::Event invoked;
            this->raise_event(invoked);
            return true;  // the view may be gone: only the answer remains
        }
        if (accepts_default_) {
            return Base::on_pointer(event);
        }
        for (const win32_ui::modern::PointerAction action : accepted_) {
            if (action == event.action) {
                return true;
            }
        }
        return false;
    }

private:
    std::string name_;
    Journal* journal_;  // not owned
    std::vector<win32_ui::modern::PointerAction> accepted_;
    bool accepts_default_ = true;
    bool handles_keys_ = false;
    bool raises_on_up_ = false;
};

using ProbeView = Probe<win32_ui::modern::View>;

}  // namespace vantrel::testing
