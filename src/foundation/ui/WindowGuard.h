#pragma once
#include <functional>
#include <string>

namespace kvnt {

class ErrorLog;
class Prompter;

// The one guard for window code that reaches the store or the core: a slot, a step of showing
// a window, the making of a window. What the work throws is written to the error log under the
// window's tag and reported, and goes no further: an exception that leaves a slot crosses the
// event loop, and that ends the program.
class WindowGuard {
public:
    // How a failure is reported; by default an error box "发生系统异常：" + the error text.
    using Report = std::function<void(const std::string& error)>;

    WindowGuard(const ErrorLog& log, Prompter& prompter, std::string tag);

    // False when the work threw.
    bool Run(const std::function<void()>& work, const Report& report = {}) const;

private:
    void Fail(const std::string& error, const Report& report) const;

    const ErrorLog& log_;
    Prompter& prompter_;
    std::string tag_;
};

} // namespace kvnt
