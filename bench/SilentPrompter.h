#pragma once
// The benchmarks' person: agrees to everything and keeps quiet, but for warnings and errors, which
// go to stderr: they mean the run is not measuring what it should.
#include "foundation/Prompter.h"

#include <cstdio>
#include <string>

namespace bench {

class SilentPrompter : public kvnt::Prompter {
public:
    void ShowPlain(const std::string&) override {}
    void ShowInfo(const std::string&) override {}
    void ShowWarning(const std::string& text) override { Say(text); }
    void ShowError(const std::string& text) override { Say(text); }
    void ShowSystemWarning(const std::string& text) override { Say(text); }
    bool AskConfirm(const std::string&) override { return true; }
    std::string AskInput(const std::string&) override { return {}; }
    void InfoLine(const std::string&) override {}

private:
    static void Say(const std::string& text) { std::fprintf(stderr, "warning: %s\n", text.c_str()); }
};

} // namespace bench
