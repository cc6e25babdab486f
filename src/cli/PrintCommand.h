#pragma once
#include <string>

namespace kvnt {
class AppConfig;
class LocalStore;
class Prompter;
struct LoginContext;
} // namespace kvnt

namespace kvnt::cli {

struct PrintOptions {
    std::string kpjlLsh;
    std::string pdfFile;
    std::string home;  // ProgramDir; empty: the usual resolution
};

// Writes a stored invoice into a PDF with its kind's issue layout and the stored margins.
// Starts the windowing system for the drawing only now, offscreen unless QT_QPA_PLATFORM
// says otherwise, so that a command without a PDF stays headless. Throws on failure.
void WriteInvoicePdf(LocalStore& store, const AppConfig& config, Prompter& prompter, const LoginContext& login,
                     const std::string& kpjlLsh, const std::string& file);

// `kvnt print`: prints a stored invoice again into a PDF; local, no login. Exit status 0
// written, 1 not written.
int RunPrint(const PrintOptions& options, const std::string& executablePath);

} // namespace kvnt::cli
